/*
 * Builds the list of folders open to prints, with StartPath put ahead of the folders split from
 * the local property printfolders.
 */
#include "print/uPrintPlaces.h"

#include <string>
#include <utility>
#include <vector>

#include "platform/uOwnFiles.h"
#include "session/uGeneralFunctions.h"
#include "session/uLocalProps.h"

namespace qrv {

TDataPlaces PrintPlacesOf(const TGeneralFunctions& gf) {
  std::vector<std::string> allowed = SplitFolderList(LocalProp(gf.LocalProps, "printfolders"));
  allowed.insert(allowed.begin(), gf.StartPath);
  return TDataPlaces::Folders(std::move(allowed));
}

}  // namespace qrv
