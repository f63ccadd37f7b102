// An action's import task handed to the classic readers through the engine registry.
#include "import/uImport.h"
#include "import/uWorksheetQuery.h"
#include "database/uDBManager.h"
#include "platform/uDataFiles.h"
#include "provider/uZnProvider.h"
#include "session/uGeneralFunctions.h"
#include "session/uLocalProps.h"

namespace qrv {

void TImport::ClassicRead(const TClassicRead& r, TValidate* mainValidate) {
  // The delimited reader splits a line at one character: a longer separator would match
  // nowhere and give empty columns.
  if (r.Reader == TClassicRead::TReader::Csv && r.Separator.size() > 1)
    throw std::invalid_argument("The separator \"" + r.Separator +
                                "\" is more than one character: a delimited file is split at one character");
  CSFList = r.MapList;
  seperator = r.Separator.empty() ? "," : r.Separator;
  if (!r.ReportFile.empty()) ReportFile = r.ReportFile;
  MapInFile = r.MapInFile;
  remoteUse = r.RemoteUse;
  isScheduled = r.IsScheduled;
  schActName = r.ActionName;
  switch (r.Reader) {
    case TClassicRead::TReader::Csv:
      if (r.SourceFile != nullptr)
        ReadFromCSV(*r.SourceFile, r.Target, r.GroupField, r.PrimaryField, r.Hline);
      else
        ReadFromCSV(r.Source, r.Target, r.GroupField, r.PrimaryField, r.Hline);
      return;
    case TClassicRead::TReader::Excel: {
      TWorkbookCsvOptions options;
      options.Limits = LocalFileLimits(qrv->dbm->gf->LocalProps);
      TWorksheetQuery sheet(r.Source, options);
      if (MapInFile && CSFList.empty())
        for (int i = 0; i < sheet.FieldCount(); ++i) CSFList.push_back(sheet.FieldName(i) + "=col_" + std::to_string(i));
      ReadFromExcel(r.Source, r.Target, r.GroupField, r.PrimaryField, r.Hline, sheet);
      return;
    }
    case TClassicRead::TReader::SqlResult:
      AsUserDefinedTask = r.AsUserDefinedTask;
      actSqlpost = r.ActSqlpost;
      DOSQLMapFields = r.DoSqlMapFields;
      breakonerror = r.BreakOnError;
      IsCSVDataUpload = r.IsCSVDataUpload;
      TempTableName = r.TempTableName;
      SQLName = r.SQLName;
      PrimaryId = r.PrimaryId;
      MainValidate = mainValidate;
      ReadFromSqlResult(r.Source, r.Target, r.GroupField, r.PrimaryField, r.Hline);
      return;
    case TClassicRead::TReader::IviewRows:
      CSFList.clear();
      GetColNames = r.GetColNames;
      GetIViewRow = r.GetIViewRow;
      ReadFromIviewRows(r.Target, r.GroupField, r.PrimaryField, r.MapString);
      return;
  }
}

}  // namespace qrv
