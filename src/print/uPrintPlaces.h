#pragma once
// The places prints read and write files in: the start folder and the folders the local
// property printfolders lists.

#include "platform/uDataFiles.h"

namespace qrv {

class TGeneralFunctions;

TDataPlaces PrintPlacesOf(const TGeneralFunctions& gf);

}  // namespace qrv
