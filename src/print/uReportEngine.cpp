#include "print/uReportEngine.h"

namespace qrv {

bool TfrxComponent::CarriesDataSet() const {
  switch (type_) {
    case TfrxObjectType::MasterData:
    case TfrxObjectType::DetailData:
    case TfrxObjectType::Memo:
    case TfrxObjectType::BarCode:
    case TfrxObjectType::Picture:
    case TfrxObjectType::Rich:
      return true;
    default:
      return false;
  }
}

std::unique_ptr<IReportEngine> NewReportEngine(TReportEngineOptions) {
  throw EReportEngineError("The report engine is being built");
}

}  // namespace qrv
