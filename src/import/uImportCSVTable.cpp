// A delimited file copied into a plain table: one committed row per line, columns by the map
// list, no form and no validation.
#include <algorithm>
#include <exception>
#include <limits>
#include <memory>

#include "database/uDBManager.h"
#include "database/uXDS.h"
#include "evaluator/UParseLibrary.h"
#include "import/uImport.h"
#include "import/uImportText.h"
#include "platform/uDataFiles.h"
#include "platform/uFormatSettings.h"
#include "platform/uPaths.h"
#include "platform/uText.h"
#include "provider/uZnProvider.h"
#include "session/uGeneralFunctions.h"

namespace qrv {

namespace {

std::string JoinLines(const TStrings& lines) {
  std::string text;
  for (const std::string& line : lines) text += line + "\n";
  return text;
}

}  // namespace

bool TImport::CSVToTable(const std::string& DataFile) {
  ShowMsg("Importing from " + DataFile + " into " + CSVTableName);
  if (!FileExists(DataFile)) {
    ShowMsg(DataFile + " not found");
    return false;
  }
  // The map is checked whole before the table is emptied or a line is written.
  std::string refusal = TableColumnRefusal(CSVTableName, "");
  std::vector<std::string> columns;
  for (const std::string& entry : CSFList) {
    if (!refusal.empty()) break;
    std::string left, right;
    if (!SplitMapEntry(entry, left, right)) {
      refusal = "Map entry \"" + entry + "\" has no \"=\"";
      break;
    }
    columns.push_back(imp::Trim(TGeneralFunctions::GetNthString(left, 1)));
    refusal = TableColumnRefusal(CSVTableName, columns.back());
  }
  // The first line written, read as a whole number of an int with an optional sign: 1, 0 and any
  // negative number all mean the first line.
  size_t skip = 0;
  if (refusal.empty() && !imp::Trim(StartLine).empty()) {
    const std::string text = imp::Trim(StartLine);
    int first = 0;
    if (!TryStrToInt(text, first))
      refusal = "StartLine \"" + text + "\" is not a whole number from " +
                std::to_string(std::numeric_limits<int>::min()) + " to " +
                std::to_string(std::numeric_limits<int>::max());
    else
      skip = first > 1 ? static_cast<size_t>(first) - 1 : 0;
  }
  if (!refusal.empty()) {
    LogLine("\\uImport\\CSVToTable - " + refusal);
    ShowMsg(refusal);
    return false;
  }
  if (InitTable) qrv->ExecSQL("delete from " + CSVTableName, "", "", false);

  TGeneralFunctions& g = *qrv->dbm->gf;
  // Opened once as the expression functions open a file they are named (a regular file, none of
  // the program's own, never waited on) and read through its descriptor.
  const TStrings lines = imp::ReadTextLines(TEvalLibrary::OpenToRead(DataFile));
  FileType = texttype ? "excel" : "";
  FormatSettings fileDates;  // the system's defaults with the file's date and time formats
  fileDates.ShortDateFormat = DateFormat;
  fileDates.ShortTimeFormat = timeformat;
  std::unique_ptr<TXDS> ds = qrv->dbm->GetXDS();
  bool result = true;
  for (size_t i = 0; i < lines.size(); ++i) {
    OneLine = lines[i];
    ShowMsg("Importing line " + std::to_string(i + 1));
    if (imp::Trim(OneLine).empty() || i < skip) continue;
    TraceLine(OneLine);
    std::string types;
    const std::string message = WriteRowAlone(*ds, CSVTableName, [&] {
      for (size_t k = 0; k < CSFList.size(); ++k) {
        std::string left, right;
        SplitMapEntry(CSFList[k], left, right);
        const std::string& column = columns[k];
        if (types.size() < k + 1) types += GetColumnType(CSVTableName, column);
        const std::string type = types.substr(k, 1);
        std::string value = LineColumn(MapColumnNo(right), FileType != "excel");
        // Read in the file's formats; the dataset writes it in the engine's layout.
        if (type == "d" && !value.empty()) value = DateTimeToStr(StrToDateTime(value, fileDates), g.ShortDateFormat);
        TraceLine(column + "=" + value);
        ds->Submit(column, value, type);
      }
    }, "\\uImport\\CSVToTable - ");
    if (!message.empty()) {
      ShowMsg(message);
      if (i < pktslist.size()) pktslist[i] += " Error " + message;
      result = false;
    }
  }
  // An empty list is not written: it would leave an empty file where a file of that name was.
  // Its name comes from data: never written through a link or into a FIFO or device there.
  if (!result && !pktslist.empty()) {
    const std::string copy = g.StartPath + ExtractFileName(DataFile);
    const TFd out = OpenDataFileToWrite(copy, TWriteMode::kTruncate, 0644);
    WriteAllToFd(out.get(), JoinLines(pktslist), copy);
  }
  return result;
}

}  // namespace qrv
