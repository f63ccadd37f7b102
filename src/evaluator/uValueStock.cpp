#include "evaluator/uValueStock.h"

#include "database/uXDS.h"

namespace qrv {

TValueStock::TValueStock() = default;

TValueStock::~TValueStock() {
  SRange.clear();
  ERange.clear();
  RValue.clear();
  for (std::unique_ptr<TXDS>* ds : {&StockValue, &stockplus, &work}) {
    if (!*ds) continue;
    try {
      (*ds)->close();
    } catch (...) {
      // a dataset that cannot close is freed all the same
    }
    ds->reset();
  }
}

void TValueStock::InitStock() { OldItemId = 0; }

void TValueStock::SetQueryMode(bool on) {
  fQueryMode = on;
  OldItemId = 0;
  ParentDocId = 0;
}

}  // namespace qrv
