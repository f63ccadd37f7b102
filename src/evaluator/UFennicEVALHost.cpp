// Host-event functions: each converts its arguments, raises one owner event and passes the
// answer back. An unassigned event leaves the function without effect (empty result; getsubtotal
// gives "0"). GetRCell, getsubtotal, getsubdelimitedstr and WithTransaction convert their numeric
// argument before testing the event, so a bad number fails them even without an owner.
#include "evaluator/UFennicEVAL.h"
#include "evaluator/UFennicEVALNames.h"
#include "session/uXmlDoc.h"

namespace qrv {

using fennic::Fn;

bool TFennicEVAL::DispatchHost(int rawId, TParamArray& p, std::string& Result) {
  auto dateOrEpoch = [&](const std::string& s) { return ToDate(s.empty() ? std::string("30/12/1899") : s); };
  auto failOnAnswer = [](const std::string& answer) {
    if (!answer.empty()) throw EEvalError(answer);
  };
  switch (static_cast<Fn>(rawId)) {
    case Fn::GetLedgerDetails: {
      if (!OnGetLedgerDetails) return true;
      std::string resultStr;
      OnGetLedgerDetails(p[1], dateOrEpoch(p[2]), p[3], dateOrEpoch(p[4]), p[5], p[6],
                         ToNum(p[7].empty() ? std::string("0") : p[7]), p[8], resultStr);
      Result = resultStr;
      return true;
    }
    case Fn::GetRCell: {
      const int row = ToInt(p[2]);
      if (OnGetRCell) Result = OnGetRCell(p[1], row);
      return true;
    }
    case Fn::GetCell:
      if (OnGetCell) Result = OnGetCell(p[1], p[2], p[3]);
      return true;
    case Fn::HideColumn:
      if (OnHidecolumn) OnHidecolumn(p[1]);
      return true;
    case Fn::ActivateTotal:
      if (onActivateTotal) onActivateTotal(p[1], p[2]);
      return true;
    case Fn::GetSubTotal: {
      TraceLine("   Executing GetSubTotal function");
      Used(p[1]);
      const int parent = ToInt(p[2]);
      Result = OnGetSubTotal ? numtext(OnGetSubTotal(p[1], parent)) : "0";
      return true;
    }
    case Fn::GetSubDelimitedStr: {
      TraceLine("   Executing GetSubDelimitedStr function");
      Used(p[1]);
      const int parent = ToInt(p[4]);
      if (OnGetSubDelimitedStr) Result = OnGetSubDelimitedStr(p[1], p[2], p[3], parent);
      return true;
    }
    case Fn::Fill:
      if (OnFill) OnFill(p[1]);
      return true;
    case Fn::BulkPrinting:
      if (OnBulkPrinting) OnBulkPrinting(p[1]);
      return true;
    case Fn::InitGrid:
      if (OnInitGrid) OnInitGrid(ToInt(p[1]));
      return true;
    case Fn::RefreshFrame:
      if (OnRefreshFrame) OnRefreshFrame(ToInt(p[1]));
      return true;
    case Fn::DoFillGrid:
      if (OnDoFillGrid) OnDoFillGrid(p[1]);
      return true;
    case Fn::CreatePkt:
      if (OnCreatePkt) OnCreatePkt(p[1], p[2]);
      return true;
    case Fn::LoadAndSave:
      if (OnLoadAndSave) OnLoadAndSave(p[1], p[2], p[3].empty() ? std::string("f") : p[3]);
      return true;
    case Fn::SaveTrans:
      if (OnSaveTrans) Result = OnSaveTrans();
      return true;
    case Fn::ValidateTrans:
      if (OnValidateTrans) Result = OnValidateTrans();
      return true;
    case Fn::CopyTrans:
      if (!p[2].empty()) {
        if (OnCopyTransAndSave) OnCopyTransAndSave(p[1], ToNum(p[2]), p[3]);
      } else if (OnCopyTrans) {
        OnCopyTrans(ToNum(p[1]));
      }
      return true;
    case Fn::DupTrans:
      if (OnDupTrans) OnDupTrans(p[1], ToNum(p[2]), p[3], ToNum(p[4]));
      return true;
    case Fn::WithTransaction: {
      TraceLine("   Executing WithTransaction.");
      const double recordId = ToNum(p[2]);
      if (OnLoadTrans) Result = OnLoadTrans(p[1], recordId);
      return true;
    }
    case Fn::EndWith:
      TraceLine("   Executing EndWith.");
      if (OnEndTrans) Result = OnEndTrans();
      return true;
    case Fn::SetValidValue:
      if (OnSetValidValue) Result = OnSetValidValue(p[1], ToInt(p[2]));
      return true;
    case Fn::SetCaption:
      if (OnSetCaption) OnSetCaption(p[1], p[2]);
      return true;
    case Fn::NewTrans:
      if (OnNewTrans) OnNewTrans();
      return true;
    case Fn::RefreshField:
      if (OnRefreshField) Result = OnRefreshField(p[1], ToInt(p[2]));
      return true;
    case Fn::SetTabStop:
      if (OnSetTabStop) OnSetTabStop(p[1]);
      return true;
    case Fn::SetFont:
      if (OnSetFont) OnSetFont(p[1], p[2], p[3], p[4]);
      return true;
    case Fn::SendMail:
      if (OnSendMail) {
        XmlDoc doc;
        doc.LoadXml(p[1]);
        OnSendMail(doc.Root());
      }
      return true;
    case Fn::SetFieldStatus:
      if (OnSetFieldStatus) OnSetFieldStatus(p[1]);
      return true;
    case Fn::SetFocus:
      if (OnSetFocus) OnSetFocus(p[1], ToInt(p[2]));
      return true;
    case Fn::SetBtnStatus:
      if (OnSetBtnStatus) OnSetBtnStatus(p[1]);
      return true;
    case Fn::SetDcStatus:
      if (OnSetDcStatus) OnSetDcStatus(p[1]);
      return true;
    case Fn::FillOnLoad:
      if (OnFillOnLoad) OnFillOnLoad(p[1]);
      return true;
    case Fn::PostRowDataFromIview:
      if (PostRowDataFromIview) PostRowDataFromIview(p[1], p[2], p[3]);
      return true;
    case Fn::ReSendWorkFlowMail:
      if (ReSendWorkFlowMail) ReSendWorkFlowMail(p[1], ToNum(p[2]), ToInt(p[3]));
      return true;
    case Fn::DupRow:
      if (OnDupRow) OnDupRow(ToInt(p[1]), ToInt(p[2]), ToInt(p[3]));
      return true;
    case Fn::SelectNext:
      if (OnSelectNext) OnSelectNext(p[1], ToInt(p[2]));
      return true;
    case Fn::SelectFirst:
      if (OnSelectFirst) OnSelectFirst(p[1], ToInt(p[2]));
      return true;
    case Fn::SaveJSONData:
      if (OnSaveJSONData) OnSaveJSONData(p[1]);
      return true;
    case Fn::GetJSONValue:
      if (OnGetJsonValue) Result = OnGetJsonValue(p[1], p[2], p[3], p[4], p[5], p[6]);
      return true;
    case Fn::RapidImport:
      if (OnRapidImport) OnRapidImport(p[1], p[2], p[3], p[4], p[5], p[6], ToInt(p[7]));
      return true;
    case Fn::CreateIview:
      if (OnCreateIview) failOnAnswer(OnCreateIview(p[1], p[2], p[3], p[4]));
      return true;
    case Fn::SaveIview:
      if (OnSaveIview) failOnAnswer(OnSaveIview(p[1], p[2]));
      return true;
    case Fn::DeleteIview:
      if (OnDeleteIview) failOnAnswer(OnDeleteIview(p[1]));
      return true;
    case Fn::SendEMail:
      if (OnSendEMail) OnSendEMail(p[1]);
      return true;
    case Fn::ZnPrint:
      if (OnZnPrint) Result = OnZnPrint(p[1]);
      return true;
    case Fn::ZnImport:
      if (OnZnImport) OnZnImport(p[1], p[2], p[3]);
      return true;
    case Fn::ZnExecuteAPI:
      if (OnZnExecuteAPI) Result = OnZnExecuteAPI(p[1]);
      return true;
    default:
      return false;
  }
}

}  // namespace qrv
