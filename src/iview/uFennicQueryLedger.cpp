// The evaluator's getledgerdetails for a report: a voucher's reference, cheque, narration and
// the accounts on its other side, as "~"-separated lines.
#include <charconv>
#include <string>

#include "database/uDBManager.h"
#include "database/uSqlLiteral.h"
#include "database/uXDS.h"
#include "evaluator/UParse.h"
#include "iview/uFennicQuery.h"
#include "platform/uFormatSettings.h"
#include "platform/uText.h"
#include "session/uGeneralFunctions.h"

namespace qrv {

namespace {

// The platform's word wrap of one line: a break after the last blank or hyphen that keeps a
// line within maxCol characters; quoted text is never broken, a longer word never cut, and a
// break text already in the line counts as a break.
std::string WrapLine(const std::string& line, const std::string& breakStr, size_t maxCol) {
  auto isBreak = [](char c) { return c == ' ' || c == '-'; };
  std::string result;
  size_t col = 1, pos = 0, linePos = 0;
  long breakPos = -1;
  char quote = 0;
  bool existing = false;
  const size_t len = line.size();
  while (pos < len) {
    const char c = line[pos];
    if (c == breakStr[0]) {
      if (quote == 0) {
        existing = line.compare(pos, breakStr.size(), breakStr) == 0;
        if (existing) {
          pos += breakStr.size() - 1;
          breakPos = static_cast<long>(pos);
        }
      }
    } else if (isBreak(c)) {
      if (quote == 0) breakPos = static_cast<long>(pos);
    } else if (c == '\'' || c == '"') {
      if (c == quote) quote = 0;
      else if (quote == 0) quote = c;
    }
    ++pos;
    ++col;
    if (quote == 0 && (existing || (col > maxCol && breakPos > static_cast<long>(linePos)))) {
      col = pos - static_cast<size_t>(breakPos);
      result += line.substr(linePos, static_cast<size_t>(breakPos) - linePos + 1);
      if (c != '\'' && c != '"')
        while (pos < len && isBreak(line[pos])) ++pos;
      if (!existing && pos + 1 < len) result += breakStr;
      linePos = static_cast<size_t>(breakPos) + 1;
      breakPos = -1;
      existing = false;
    }
  }
  if (linePos < len) result += line.substr(linePos);
  return result;
}

// The voucher id as SQL writes a number: plain decimal digits, never an exponent.
std::string PlainNumber(double v) {
  char buf[400];
  const auto r = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::fixed);
  return std::string(buf, r.ptr);
}

}  // namespace

void TFennicQuery::LedgerDetails(const std::string& Refno, double RefDt, const std::string& ChequeNo, double ChqDt,
                                 const std::string& BnkName, const std::string& t1narr, double trans1id,
                                 const std::string& Mname, std::string& ResultStr) {
  TGeneralFunctions& g = gf();
  // The evaluator hands an empty date over as day 0.
  auto dateText = [&g](double d) { return d == 0.0 ? std::string() : DateToStr(d, g.ShortDateFormat); };
  std::string d = dateText(RefDt);
  if (!Refno.empty() || !d.empty()) ResultStr += "Ref. No: " + TEVAL::Rpad(Refno, 15, ' ') + " Ref Dt.:" + d + "~";
  d = dateText(ChqDt);
  if (!ChequeNo.empty() || !d.empty() || !BnkName.empty())
    ResultStr += "Chq. No: " + TEVAL::Rpad(ChequeNo, 15, ' ') + " Chq Dt.:" + d + " Bank :" + BnkName + "~";

  std::unique_ptr<TXDS> aa = TXDS::create("aa", nullptr, dbm->Connection, &g);
  aa->Setbuffered(true);
  aa->SetSqlText(
      "select m1.mname,t2.dbamount,t2.cramount,t2.dbcr from trans2 t2,trans1 t1 ,master m1 where t1.trans1id=" +
      PlainNumber(trans1id) + " and lower(m1.mname) <> " + QuoteLiteral(LowerCase(dbm->DbType()), LowerCase(Mname)) +
      " and t1.trans1id=t2.trans1id and t2.mid=m1.masterid");
  aa->open();
  if (!aa->isempty()) {
    const std::string narration = WrapLine(t1narr, "~", 65);
    if (!narration.empty()) ResultStr += Trim(narration) + "~";
    for (aa->first(); !aa->eof(); aa->next()) {
      const bool debit = LowerCase(aa->fieldbyname("dbcr").AsString()) == "db";
      ResultStr += "~" + aa->fieldbyname("mname").AsString() + " " +
                   aa->fieldbyname(debit ? "dbamount" : "cramount").AsString() + " " +
                   aa->fieldbyname("dbcr").AsString();
    }
  }
  aa->close();
}

}  // namespace qrv
