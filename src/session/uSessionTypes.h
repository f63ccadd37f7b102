#pragma once
// Enumerations and records shared by the session context and the engine.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "session/uXmlDoc.h"

namespace qrv {

enum TPickListMode { plmStartwith, plmAnywhere, plmEndsWith, plmNone };

// Kind of operation passed to the store's SendToSites.
enum TSend { NewTran, DelTran, CancelTran };

// The import's error policy; the values are stored as numbers.
enum TImpProcessMode { pmProcessWithError = 0, pmOnlyValidData = 1, pmStopOnError = 2 };

// One pending automatically generated value, queued during a save.
struct TAutoGenRec {
  std::string Transid;
  std::string FieldName;
  std::string Prefix;
  std::string Schema;
  std::string TableName;
  std::string RType;
  std::string Expression;
  std::string SQLString;
  std::string MemNo;
  std::string ParentTransid;
  std::string ParentFldName;
  std::string Value;
  std::string PrefixField;
  double RecordId = 0;
  int Rowno = 0;
  std::vector<std::string> ParentList;
  bool Active = false;
  bool RecordidUpdated = false;
};
using pAutoGenRec = TAutoGenRec*;
using TAutoGenList = std::vector<std::unique_ptr<TAutoGenRec>>;

// One column of a report view; copyable as a whole.
struct TColData {
  std::string columnname;
  std::string datatype;
  std::string alignment;
  std::string ColumnHeading;
  std::string colour;
  std::string fontname;
  std::string fontcolor;
  std::string click;
  std::string dblclick;
  std::string beforefill;
  std::string font;
  std::string color;
  std::string langcaption;
  int32_t displayexprn = 0;
  int32_t width = 0;
  int32_t columnno = 0;
  int32_t exprid = 0;
  int32_t decimals = 0;
  int32_t QIndex = 0;
  int32_t VIndex = 0;
  int32_t fontsize = 0;
  int32_t groupno = 0;
  int32_t HlinkColNo = 0;
  int32_t pvcolno = 0;
  bool RunningTotal = false;
  bool ComputePost = false;
  bool ZeroOff = false;
  bool SetFactor = false;
  bool norepeat = false;
  bool hidden = false;
  bool displaytotal = false;
  bool applycomma = false;
  bool fontbold = false;
  bool fontstrike = false;
  bool fontunderline = false;
  bool fontitalic = false;
  bool colseperator = false;
  std::string QuerySQLName;
  std::string Expr;
  std::string DisplayExpr;
  std::string tablename;
  std::string searchname;
  std::string groupheading;
  std::string actname;
  XmlNode cellFont;   // borrowed from the view's definition document
  XmlNode hlinknode;  // borrowed from the view's definition document
};
using pColData = TColData*;

}  // namespace qrv
