#pragma once
// TProvidePrintdata: gathers the values of a print into the field list of a print document:
// every value of the current record (with the width, decimals and grid flag of its field's
// definition) and every row of the print form's data-source statements, filed under frame 99.
// The caller sets Printdoc, StoreData, Parser and XML, then runs PrintTransaction.
//
// Errors of the statements and of the lookups pass to the caller; values already added stay.
// One object belongs to one thread.

#include <memory>
#include <string>
#include <vector>

#include "session/uXmlDoc.h"

namespace qrv {

class TFennicEVAL;
class TStoreData;
class TXDS;
class TZnProvider;
class Tprintdocument;

class TProvidePrintdata {
 public:
  explicit TProvidePrintdata(TZnProvider* ZnPro);  // Create
  virtual ~TProvidePrintdata();                    // Destroy
  TProvidePrintdata(const TProvidePrintdata&) = delete;
  TProvidePrintdata& operator=(const TProvidePrintdata&) = delete;

  // Fills Printdoc's field list: the record's cells, then the rows of each non-blank child of
  // the definition's datasource element.
  void PrintTransaction();

  // The document lookup: DOCNAME and DOCTYPE from DOCTABLE, then the form-field statement of
  // that document from INPUTSQL (opened on its first row).
  int DocTableId() const { return fDocTableId; }
  void SetDocTableId(int value);

  Tprintdocument* Printdoc = nullptr;  // borrowed
  TStoreData* StoreData = nullptr;     // borrowed
  TFennicEVAL* Parser = nullptr;       // borrowed
  XmlDoc* XML = nullptr;               // borrowed: the print-form definition
  std::string DOCNAME, DOCTYPE;

 private:
  XmlNode enode, xnode;
  std::unique_ptr<TXDS> InputSQL, Doctable;
  int fDocTableId = 0;
  TZnProvider* qrv = nullptr;
  std::vector<std::string> SlNoFrameNos;

  void AddRecordValues();
  void AddDataSourceRows();
};

}  // namespace qrv
