// Files from text templates ({name} placeholders filled from the record, the variables or
// an SQL result) and new word-processor documents.
#include <unistd.h>
#include <cerrno>
#include <filesystem>
#include <iterator>
#include <map>

#include "database/uDBManager.h"
#include "platform/uDataFiles.h"
#include "database/uXDS.h"
#include "evaluator/UFennicEVAL.h"
#include "evaluator/UParseLibrary.h"
#include "evaluator/UParseText.h"
#include "evaluator/uWordDocFactory.h"
#include "platform/uErrors.h"
#include "platform/uOwnFiles.h"
#include "platform/uPaths.h"
#include "platform/uProcessLauncher.h"
#include "platform/uText.h"
#include "session/uGeneralFunctions.h"

namespace qrv {

namespace fs = std::filesystem;

namespace {

std::vector<std::string> ReadTemplate(TEVAL& eval, const std::string& path) {
  try {
    return SplitLines(TEvalLibrary::ReadAll(eval, TEvalLibrary::OpenToRead(path)));
  } catch (const EDataFileError& e) {
    if (e.Code() == 0) throw;  // a refusal says why
    throw EInOutError(e.Code(), "The template " + path + " cannot be read");
  }
}

void SaveLines(const std::string& path, const std::vector<std::string>& lines) {
  CheckFileForData(path);
  std::string text;
  for (const std::string& l : lines) (text += l) += '\n';
  try {
    TFd out = OpenDataFileToWrite(path, TWriteMode::kTruncate);
    WriteAllToFd(out.get(), text, path);
    if (::close(out.Release()) != 0) throw EDataFileError(errno, "close");
  } catch (const EDataFileError& e) {
    if (e.Code() == 0) throw;  // a refusal says why
    throw EInOutError(e.Code(), "The file " + path + " cannot be written");
  }
}

// The first placeholder of the line at or after `from`: positions of "{" and the "}" after it.
bool FindPlaceholder(const std::string& line, size_t from, size_t& open, size_t& close) {
  open = line.find('{', from);
  if (open == std::string::npos) return false;
  close = line.find('}', open + 1);
  return close != std::string::npos;
}

std::string ServiceTarget(const std::string& startPath, const std::string& name) {
  ForceDirectories(startPath);
  return (fs::path(startPath) / fs::path(name).filename()).string();
}

}  // namespace

std::string TFennicEVAL::ExpandTemplateLine(std::string line, TOccurrences& seen, const TOnGridField& onGrid) {
  // The line and every value put into it are charged before the line holds them; so is the
  // copy of the line the file's text is made of.
  ChargeBytes(2 * line.size());
  size_t open = 0, close = 0, from = 0;
  // Each placeholder is replaced once; a value is never searched for further placeholders.
  while (FindPlaceholder(line, from, open, close)) {
    const std::string name = line.substr(open + 1, close - open - 1);
    std::string value;
    if (fStoreData != nullptr) {
      TRecordField field;
      if (fStoreData->GetField(name, field)) {
        if (field.AsGrid && onGrid) onGrid(field.FrameNo, line);
        const int row = ++seen[name];
        fStoreData->FindCell(name, row, [&](const TRecordCell& c) {
          value.assign(c.Value);
          return true;
        });
      }
    } else {
      value = GetVarValue(name);
    }
    ChargeBytes(2 * value.size());
    line.replace(open, close - open + 1, value);
    from = open + value.size();
  }
  return line;
}

void TFennicEVAL::DoFileWrite(const std::string& Formatfile, const std::string& TargetFile) {
  const std::vector<std::string> lines = ReadTemplate(*this, Formatfile);
  std::vector<std::string> output;
  TOccurrences seen;
  std::string repeated;  // ",frame," of each frame already repeated in this file
  // The copies still to be written of lines that met a grid, the latest on top: they come next,
  // before the copies of the line they were made from and before the template's next line.
  struct TCopies {
    std::string text;
    size_t left;
  };
  std::vector<TCopies> pending;
  size_t next = 0;
  for (;;) {
    std::string line;
    if (!pending.empty()) {
      line = pending.back().text;
      if (--pending.back().left == 0) pending.pop_back();
    } else if (next < lines.size()) {
      line = lines[next++];
    } else {
      break;
    }
    size_t copies = 0;
    std::string copyText;
    auto onGrid = [&](int frame, const std::string& partial) {
      const std::string key = "," + std::to_string(frame) + ",";
      if (repeated.find(key) != std::string::npos || fStoreData == nullptr) return;
      repeated += key;
      const int rows = fStoreData->FrameRowCount(frame);
      if (rows > 1) {
        copies = static_cast<size_t>(rows - 1);
        copyText = partial;
      }
    };
    output.push_back(ExpandTemplateLine(line, seen, onGrid));
    // The other rows repeat the line as it stood when the grid field was met.
    if (copies > 0) {
      ChargeBytes(static_cast<std::uint64_t>(copies) * copyText.size());
      pending.push_back({std::move(copyText), copies});
    }
  }
  SaveLines(TargetFile, output);
}

void TFennicEVAL::WriteToFile(const std::string& FormatFile, const std::string& TargetFile) {
  std::string format = FormatFile;
  if (gf->IsService) {
    format = fs::path(FormatFile).filename().string();
    TraceLine("Format File Name : " + format);
  }
  std::vector<std::string> output;
  TOccurrences seen;
  for (const std::string& l : ReadTemplate(*this, format)) output.push_back(ExpandTemplateLine(l, seen, {}));
  std::string target = TargetFile;
  if (gf->IsService) {
    const std::string name = fs::path(TargetFile).filename().string();
    FilesGeneratedByFunctions += name + ",";
    target = ServiceTarget(gf->StartPath, name);
    TraceLine("Target File Name : " + target);
  }
  SaveLines(target, output);
}

void TFennicEVAL::BulkFileWrite(const std::string& Formatfile, const std::string& TargetFile,
                                const std::string& Sql) {
  BulkFileOutput.clear();
  try {
    std::string target = TargetFile;
    if (gf->IsService && !target.empty()) target = ServiceTarget(gf->StartPath, target);
    if (Formatfile.empty()) {
      TraceLine("source file not found");
      return;
    }
    const std::string extension = fs::path(Formatfile).extension().string();
    const std::string savedExtension = extension.empty() ? ".txt" : extension;
    const std::vector<std::string> lines = ReadTemplate(*this, Formatfile);
    TraceLine("Reading parameters from the source file");
    if (dbm == nullptr) throw EEvalError("No database manager for the evaluator's datasets");
    std::unique_ptr<TXDS> x = dbm->GetXDS();
    x->SetCDSName("x");
    x->Setbuffered(true);
    x->SetSqlText(Sql);
    const std::vector<std::string> params = x->GetParamNames();
    for (size_t i = 0; i < params.size(); ++i) {
      std::string value, type = "c";
      TRecordField field;
      if (fStoreData != nullptr && fStoreData->GetField(params[i], field)) {
        fStoreData->FindCell(params[i], 1, [&](const TRecordCell& c) {
          value.assign(c.Value);
          return true;
        });
        if (!field.DataType.empty()) type = std::string(1, parse::LowerChar(field.DataType[0]));
      } else {
        const int idx = VarIndexOf(params[i]);
        if (idx >= 0) {
          value = ValueList[static_cast<size_t>(idx)];
          type = std::string(1, VarTypeStr[static_cast<size_t>(idx)]);
        }
      }
      x->AssignParam(static_cast<int>(i), value, type);
    }
    OpenWithinRoom(*x);
    TraceLine("Executing Sql:");
    TraceLine(Sql);
    // Each line gets the column named by its first placeholder, only that one.
    auto fillRow = [&](std::vector<std::string>& out) {
      for (std::string line : lines) {
        size_t open = 0, close = 0;
        if (FindPlaceholder(line, 0, open, close)) {
          const std::string column = line.substr(open + 1, close - open - 1);
          line.replace(open, close - open + 1, x->fieldbyname(column).AsString());
        }
        ChargeBytes(2 * line.size());  // the line, and the file's text made of the lines
        out.push_back(std::move(line));
      }
    };
    std::vector<std::string> output;
    if (target.empty()) {
      TraceLine("Writing file for each Row in Sql");
      for (x->first(); !x->eof(); x->next()) {
        output.clear();
        fillRow(output);
        std::string name = x->fieldbyname("filename").AsString();
        if (gf->IsService && !name.empty()) name = ServiceTarget(gf->StartPath, name);
        if (name.empty()) {
          TraceLine("Target Filename not found :");
          continue;
        }
        SaveLines(name + savedExtension, output);
        TraceLine("File saved in :" + name + savedExtension);
        BulkFileOutput = name + savedExtension;
      }
    } else {
      for (x->first(); !x->eof(); x->next()) fillRow(output);
      SaveLines(target + savedExtension, output);
      TraceLine("File saved in :" + target + savedExtension);
      BulkFileOutput = target + savedExtension;
    }
    x->close();
  } catch (const std::exception& e) {
    BulkFileOutput = std::string("error") + e.what();
    if (qrv != nullptr) {
      LogRoutine("BulkFileWrite", e.what());
      TraceLine(std::string("Exception on file write :") + e.what());
    }
  }
}

void TFennicEVAL::CreateWordDoc(const std::string& FileName) {
  if (!ProbePath(FileName, true).Exists()) {
    const TWordDocumentFactory factory = WordDocumentFactory();
    if (!factory) throw EEvalError("No word processor is available to create " + FileName);
    std::unique_ptr<INewWordDocument> doc = factory();
    doc->SaveAs(FileName);
    doc->Close();
  }
  // Nothing is opened where no desktop is.
  if (Launcher != nullptr && !gf->IsService) Launcher->OpenFile(FileName, {}, "");
}

}  // namespace qrv
