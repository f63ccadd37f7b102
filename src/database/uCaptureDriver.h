#pragma once
// A driver that runs nothing: it records every statement with its parameters and answers
// from a scripted catalogue. It lets the SQL written for engines without a server here be
// checked as text, and lets faults be injected.

#include <memory>
#include <string>
#include <vector>

#include "database/uDriver.h"

namespace qrv {

struct TCapturedStatement {
  std::string sql;
  std::vector<TDbParam> params;
  bool direct = false;  // sent by ExecuteDirect
};

class TCaptureCatalogue {
 public:
  // The first rule whose text occurs in a statement answers it; rules may be limited to a
  // number of uses, after which they are skipped.
  void Answer(std::string sqlPart, TDbResult result, int times = -1);
  void Fail(std::string sqlPart, std::string message, bool lostConnection = false, int times = -1);
  // A one-row result of text columns.
  static TDbResult Row(const std::vector<std::string>& names, const std::vector<TDbValue>& values,
                       FieldKind kind = FieldKind::String);

  std::vector<TCapturedStatement> Statements;  // every statement, in order
  std::string DriverName = "dbx";
  bool Lost = false;
  std::vector<std::string> Connects;  // engine of each connect
  int NextConnectNo = 1;              // the next connection number a draw gives by default

 private:
  friend class TCaptureConnection;
  struct Rule {
    std::string part;
    TDbResult result;
    std::string error;
    bool lost = false;
    int times = -1;
  };
  TDbResult Run(const std::string& sql, const std::vector<TDbParam>& params, bool direct);
  TDbResult DefaultAnswer(const std::string& sql);
  std::vector<Rule> rules_;
};

// A factory for TDBManager::DriverFactory whose connections share `catalogue`.
TDriverFactory CaptureDriverFactory(std::shared_ptr<TCaptureCatalogue> catalogue);

}  // namespace qrv
