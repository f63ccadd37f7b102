// The function library's names: registration order with type letters, and the ids of the
// names that have a dispatch row.
#pragma once

#include <string_view>

namespace qrv::fennic {

enum class Fn {
  None,
  // form data
  Total, Sum, SumTill, GetMax, GetMin, GetValue, GetId, GetRow, GetRowCount, GetOld, GetOldId,
  // stock
  GetCostRate, GetStockValue, GetClosingStock, CheckStock,
  // numbers and text
  Getinteger, GetLength, GetMod, FormatAmount, FormatAccAmount, Pad, LeftPad, GetRoundOff,
  // fields, sequences, system
  FieldChanged, SetValue, SetSequence, SetExtSequence, SetSystemVar, XRun, OpenDialog, SaveDialog,
  SqlRegVar, ExplodeBOM, PrepareBOM, CopyFile, SendToSign,
  // files, records, images, API
  FileWrite, BulkFileWrite, WriteToFile, CreateWordDoc, GetAllValues, GetDependency, RandomNo,
  SaveImage, SqlReSave, FetchData, GetSourceImage, DoMassUpdate, ExecuteAPI,
  // host events (first of them: GetLedgerDetails)
  GetLedgerDetails, GetRCell, GetCell, HideColumn, ActivateTotal, GetSubTotal, GetSubDelimitedStr,
  Fill, BulkPrinting, InitGrid, RefreshFrame, DoFillGrid, CreatePkt, LoadAndSave, SaveTrans,
  ValidateTrans, CopyTrans, DupTrans, WithTransaction, EndWith, SetValidValue, SetCaption, NewTrans,
  RefreshField, SetTabStop, SetFont, SendMail, SetFieldStatus, SetFocus, SetBtnStatus, SetDcStatus,
  FillOnLoad, PostRowDataFromIview, ReSendWorkFlowMail, DupRow, SelectNext, SelectFirst,
  SaveJSONData, GetJSONValue, RapidImport, CreateIview, SaveIview, DeleteIview, SendEMail, ZnPrint,
  ZnImport, ZnExecuteAPI,
};

struct NameEntry {
  const char* name;  // as registered
  char type;
  Fn id;  // None: registered without an operation
};

// The 103 names in registration order.
inline constexpr NameEntry kNames[] = {
    {"Total", 'n', Fn::Total}, {"Sum", 'n', Fn::Sum}, {"SumTill", 'n', Fn::SumTill},
    {"GetMax", 'n', Fn::GetMax}, {"GetMin", 'n', Fn::GetMin}, {"GetValue", 'c', Fn::GetValue},
    {"GetId", 'n', Fn::GetId}, {"GetRow", 'n', Fn::GetRow}, {"GetRowCount", 'n', Fn::GetRowCount},
    {"GetStockValue", 'n', Fn::GetStockValue}, {"GetCostRate", 'n', Fn::GetCostRate},
    {"GetClosingStock", 'n', Fn::GetClosingStock}, {"CheckStock", 'c', Fn::CheckStock},
    {"Getinteger", 'n', Fn::Getinteger}, {"GetLength", 'n', Fn::GetLength}, {"GetMod", 'n', Fn::GetMod},
    {"FieldChanged", 's', Fn::FieldChanged}, {"setvalue", 's', Fn::SetValue},
    {"addrow", 's', Fn::None}, {"deleterow", 's', Fn::None}, {"setsequence", 's', Fn::SetSequence},
    {"setextsequence", 's', Fn::SetExtSequence}, {"formatamount", 's', Fn::FormatAmount},
    {"formataccamount", 's', Fn::FormatAccAmount}, {"leftpad", 's', Fn::LeftPad}, {"pad", 's', Fn::Pad},
    {"CreateDbf", 's', Fn::None}, {"CreateFromDBf", 's', Fn::None}, {"getold", 's', Fn::GetOld},
    {"getoldid", 'n', Fn::GetOldId}, {"sqlregvar", 's', Fn::SqlRegVar},
    {"getroundoff", 'n', Fn::GetRoundOff}, {"setsystemvar", 's', Fn::SetSystemVar},
    {"xrun", 's', Fn::XRun}, {"opendialog", 's', Fn::OpenDialog}, {"savedialog", 's', Fn::SaveDialog},
    {"placeform", 's', Fn::None}, {"hideframe", 's', Fn::None}, {"activatetotal", 's', Fn::ActivateTotal},
    {"hidecolumn", 's', Fn::HideColumn}, {"explodebom", 's', Fn::ExplodeBOM},
    {"preparebom", 's', Fn::PrepareBOM}, {"poststring", 's', Fn::None}, {"filewrite", 's', Fn::FileWrite},
    {"bulkfilewrite", 's', Fn::BulkFileWrite}, {"writetofile", 's', Fn::WriteToFile},
    {"createworddoc", 's', Fn::CreateWordDoc}, {"copyfile", 's', Fn::CopyFile},
    {"getallvalues", 's', Fn::GetAllValues}, {"getdependency", 's', Fn::GetDependency},
    {"GetRCell", 's', Fn::GetRCell}, {"getledgerdetails", 's', Fn::GetLedgerDetails},
    {"GetCell", 'c', Fn::GetCell}, {"getsubtotal", 'n', Fn::GetSubTotal},
    {"getsubdelimitedstr", 's', Fn::GetSubDelimitedStr}, {"fill", 's', Fn::Fill},
    {"bulkprinting", 's', Fn::BulkPrinting}, {"initgrid", 's', Fn::InitGrid},
    {"refreshframe", 's', Fn::RefreshFrame}, {"dofillgrid", 's', Fn::DoFillGrid},
    {"createpkt", 's', Fn::CreatePkt}, {"loadandsave", 's', Fn::LoadAndSave},
    {"savetrans", 's', Fn::SaveTrans}, {"validatetrans", 's', Fn::ValidateTrans},
    {"randomno", 's', Fn::RandomNo}, {"saveimage", 's', Fn::SaveImage}, {"copytrans", 's', Fn::CopyTrans},
    {"duptrans", 's', Fn::DupTrans}, {"sqlresave", 's', Fn::SqlReSave},
    {"WithTransaction", 's', Fn::WithTransaction}, {"EndWith", 's', Fn::EndWith},
    {"SetValidValue", 's', Fn::SetValidValue}, {"FetchData", 's', Fn::FetchData},
    {"SetCaption", 's', Fn::SetCaption}, {"NewTrans", 's', Fn::NewTrans},
    {"refreshfield", 's', Fn::RefreshField}, {"SetTabStop", 's', Fn::SetTabStop},
    {"SendMail", 's', Fn::SendMail}, {"GetSourceImage", 's', Fn::GetSourceImage},
    {"SetFont", 's', Fn::SetFont}, {"SetFieldStatus", 's', Fn::SetFieldStatus},
    {"SetBtnStatus", 's', Fn::SetBtnStatus}, {"SetDcStatus", 's', Fn::SetDcStatus},
    {"FillOnLoad", 's', Fn::FillOnLoad}, {"DoMassUpdate", 's', Fn::DoMassUpdate},
    {"SendToSign", 's', Fn::SendToSign}, {"DupRow", 's', Fn::DupRow}, {"SelectFirst", 's', Fn::SelectFirst},
    {"SelectNext", 's', Fn::SelectNext}, {"setfocus", 's', Fn::SetFocus},
    {"PostRowDataFromIview", 's', Fn::PostRowDataFromIview},
    {"ReSendWorkFlowMail", 's', Fn::ReSendWorkFlowMail}, {"ExecuteAPI", 's', Fn::ExecuteAPI},
    {"SaveJSONData", 's', Fn::SaveJSONData}, {"GetJSONValue", 's', Fn::GetJSONValue},
    {"RapidImport", 's', Fn::RapidImport}, {"CreateIview", 's', Fn::CreateIview},
    {"SaveIview", 's', Fn::SaveIview}, {"DeleteIview", 's', Fn::DeleteIview},
    {"SendEMail", 's', Fn::SendEMail}, {"ZnPrint", 's', Fn::ZnPrint}, {"ZnImport", 's', Fn::ZnImport},
    {"ZnExecuteAPI", 's', Fn::ZnExecuteAPI},
};
static_assert(std::size(kNames) == 103);

// The dispatch id of a lower-cased name; None for a name without a row.
Fn Lookup(std::string_view lowerName);

}  // namespace qrv::fennic
