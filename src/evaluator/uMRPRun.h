// The requirements run that "domrp" starts. The computation belongs to the function library;
// until it is built here, TMRPRun is a stand-in whose run reports that it is not available, and
// owners (and tests) supply their own run through TEVAL::NewMRPRun.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "platform/uFormatSettings.h"

namespace qrv {

class TDBManager;
class TEvalProvider;

class TMRPRun {
 public:
  virtual ~TMRPRun() = default;

  TDBManager* dbm = nullptr;     // borrowed
  TEvalProvider* qrv = nullptr;  // borrowed
  TDateTime StartDate = 0;
  TDateTime EndDate = 0;
  std::function<void(const std::string&)> SetProgress;

  // Raises "The requirements run is not available in this program".
  virtual void RunMRP();
};

using TMRPRunFactory = std::function<std::unique_ptr<TMRPRun>()>;

}  // namespace qrv
