// Server-side XML rows: on "ms sql" and "oracle" the report's statement is rewritten so that
// the server returns every row as one XML text, which is copied into the XML document under
// the heading row instead of walking the rows.
#include <chrono>
#include <stdexcept>

#include "database/uDriver.h"
#include "database/uDBManager.h"
#include "database/uXDS.h"
#include "iview/uFennicQuery.h"
#include "platform/uText.h"
#include "session/uGeneralFunctions.h"

namespace qrv {

namespace {

// The comma counts as a blank so that in "a.x,b.y" dropping the qualifier "b" stops at the comma.
bool IsBlank(char ch) { return ch == ' ' || ch == ',' || ch == '\t' || ch == '\r' || ch == '\n'; }

// Every column reference keeps only what follows its last ".": the qualifier, back to the
// blank or comma before it, is dropped.
std::string Unqualified(const std::string& text) {
  // "order by a.name, b.code desc" becomes "order by name, code desc": at each "." the word
  // already copied is erased back to its blank. With two qualifiers, as in "x.a.name", this
  // happens twice and "name" is left.
  std::string out;
  for (char ch : text) {
    if (ch != '.') {
      out += ch;
      continue;
    }
    size_t from = out.size();
    while (from > 0 && !IsBlank(out[from - 1])) --from;
    out.erase(from);
  }
  return out;
}

// The head opens two parentheses that the tail closes, so the two must be changed together. The
// result is a rowdata element holding one row element per record, with the columns as attributes,
// in a single text column.
const char* kMsSqlHead = "select cast(( ";
const char* kMsSqlTail = " for xml raw, root('rowdata')) as text) as xmlcol ";

}  // namespace

// Returns a position counting from 1, or 0 when there is none. The search runs backwards and is
// case sensitive, so the caller passes lowered text. In "select a from t order by a" the result is
// 17. If "from" or "where" follows the last match, that match is taken to belong to an inner query
// and 0 is returned.
int TFennicQuery::FindTopLevelOrderBy(const std::string& pattern, const std::string& s) {
  const int n = static_cast<int>(s.size()), m = static_cast<int>(pattern.size());
  for (int p = n - m; p >= 1; --p) {
    if (s.compare(static_cast<size_t>(p - 1), pattern.size(), pattern) != 0) continue;
    const std::string rest = s.substr(static_cast<size_t>(p - 1));
    return rest.find("from") != std::string::npos || rest.find("where") != std::string::npos ? 0 : p;
  }
  return 0;
}

// Must run before the queries are opened. On any other engine the statement stays as it is and
// QueryChanges_sql stays empty.
void TFennicQuery::ChangeSqlForXMLRows() {
  QueryChanges_sql.clear();
  if (QueryList.empty() || !QueryList[0]->CDS()) return;
  TXDS& q = *QueryList[0];
  const std::string sql = q.CDS()->CommandText();
  const std::string engine = dbm->Connection ? dbm->Connection->DbType : std::string();
  if (engine == "ms sql") {
    std::string body;
    if (gf().IViewSQLPagination) {
      body = sql;
    } else {
      const int k = FindTopLevelOrderBy("order by", LowerCase(sql));
      // SQL Server refuses a plain "order by" inside a derived table, so the clause is cut off and
      // put after ZnXML. There the inner table aliases are no longer visible, hence Unqualified.
      // With k = 17 the first 16 characters stay inside.
      body = k < 1 ? "select * from ( " + sql + " ) ZnXML "
                   : "select * from ( " + sql.substr(0, k - 1) + " ) ZnXML " + Unqualified(sql.substr(k - 1));
    }
    q.CDS()->SetCommandText(kMsSqlHead + body + kMsSqlTail);
    // A re-run after a reconnection executes the rewritten statement.
    QueryChanges_sql = q.CDS()->CommandText();
  } else if (engine == "oracle") {
    std::string cols;
    for (const std::string& c : ColNames) cols += (cols.empty() ? "" : ",") + c;
    // Builds the same shape as the SQL Server form, a rowdata root with row elements and
    // attributes, so CopyXMLRowsToData needs no case for the engine.
    const std::string head = "select (XMLELEMENT(\"rowdata\",XMLAGG (XMLELEMENT(\"row\", XMLATTRIBUTES(" + cols;
    QueryChanges_sql = head + ")) ))) as xmlcol from ( " + sql + " ) ZnXML ";
    q.close();
    // getClobVal turns the XML value into a character large object, which can be read as text.
    q.CDS()->SetCommandText(head + ")) ))).getClobVal() as xmlcol from ( " + sql + " ) ZnXML ");
  }
}

void TFennicQuery::OpenQueriesForXMLRows() { RunOpenQueries(true); }

// An error on opening is kept in Errorstr instead of being thrown at once, which leaves room for
// the second attempt after a reconnection. Only an error still there after that attempt leaves the
// method.
void TFennicQuery::ShowReportAsXMLRows() {
  const auto start = std::chrono::steady_clock::now();
  TGeneralFunctions& g = gf();
  Errorstr.clear();
  try {
    OpenQueriesForXMLRows();
  } catch (const std::exception& e) {
    Errorstr = e.what();
  }
  if (g.ServiceReconnected) {
    if ((g.pagination_pagesize == 0 || g.pagination_totalrows >= 0) && !QueryList.empty()) {
      TXDS& q = *QueryList[0];
      try {
        q.close();
        q.CDS()->SetCommandText(QueryChanges_sql);
        q.open();
        // The second attempt worked, so the first error no longer counts.
        Errorstr.clear();
      } catch (const std::exception& e) {
        Errorstr = e.what();
      }
      if (!Errorstr.empty()) {
        Trace("Exception on Show Iview :" + Errorstr);
        g.DoDebug->Log(g.Qrv_logstr + "\\uFennicQuery\\ShowReport :" + Errorstr);
      }
    }
    // Reset whether or not the query was run again, so that the next report does not repeat it for
    // this reconnection.
    g.ServiceReconnected = false;
  }
  if (!Errorstr.empty()) throw std::runtime_error(Errorstr);
  try {
    Errorstr.clear();
    CopyXMLRowsToData();
    // CopyXMLRowsToData can also fail by setting Errorstr and returning. Throwing here gives both
    // kinds of failure the same message prefix.
    if (!Errorstr.empty()) throw std::runtime_error(Errorstr);
  } catch (const std::exception& e) {
    const std::string message = std::string("Exception on populating the XML data :") + e.what();
    Trace(message);
    RethrowWithMessage(message);
  }
  const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start);
  Trace("Time elapsed = " + std::to_string(ms.count()));
}

void TFennicQuery::CopyXMLRowsToData() {
  if (QueryList.empty() || !QueryList[0]->CDS()) {
    Errorstr = "CDS object is not assigned";
    return;
  }
  TXDS& q = *QueryList[0];
  const std::string text = q.FieldCount() > 0 && !q.eof() ? q.Fields()[0].AsString() : "";
  XmlDoc rows;
  // No text (a null column) is a result without a document element.
  if (!Trim(text).empty()) rows.LoadXml(text);
  XmlNode root = rows.Root();
  // Here xmlrow is a plain count of the served rows starting at 0, so it is used below without
  // subtracting one.
  xmlrow = 0;
  // The template row carries every data column as an empty attribute. Both engines leave null
  // columns out of a row's attributes, so without it a reader of the first row could miss columns.
  XmlDoc templateDoc;
  templateDoc.LoadXml("<row></row>");
  XmlNode templ = templateDoc.Root();
  XmlNode data = Data.Root();
  XmlNode headrow = ChildNode(data, "headrow");
  auto columns = [&headrow](const std::function<void(const std::string&)>& visit) {
    for (XmlNode c = FirstElement(headrow); c; c = NextElement(c)) {
      const std::string name = c.name();
      if (name != "pivotghead" && name != "rowno" && name != "znrowtype" && name != "qrv__font") visit(name);
    }
  };
  if (root && FirstElement(root)) {
    // Counted before the template is put in front, so the template is not part of the record
    // count.
    for (XmlNode r = FirstElement(root); r; r = NextElement(r)) ++xmlrow;
    const XmlNode first = FirstElement(root);
    bool upper = false;
    columns([&](const std::string& name) {
      for (pugi::xml_attribute a = first.first_attribute(); a; a = a.next_attribute()) {
        const std::string served = a.name();
        if (LowerCase(served) != LowerCase(name)) continue;
        // The spelling the server used is kept, since XML names are case sensitive.
        SetAttr(templ, served, "");
        if (!upper && UpperCase(name) == served) upper = true;
        return;
      }
      // The first row lacks this column. It follows the upper case seen on an earlier column:
      // after NAME was served for "name", a missing "qty" becomes QTY.
      SetAttr(templ, upper ? UpperCase(name) : name, "");
    });
    root.prepend_copy(templ);
    SetAttr(data, "perfxml", "true");
    // A deep copy is needed, as the document in rows is gone when the method returns.
    data.append_copy(root);
  } else {
    // With no rows the output still gets a rowdata element, holding just the template.
    columns([&](const std::string& name) { SetAttr(templ, name, ""); });
    XmlNode rowdata = AddChild(data, "rowdata");
    SetAttr(data, "perfxml", "true");
    rowdata.append_copy(templ);
  }
  if (!headrow) return;
  TGeneralFunctions& g = gf();
  std::string reccount;
  if (g.IViewSQLPagination) {
    int n = g.pagination_pagesize != 0 ? g.pagination_pagesize : xmlrow;
    // A page size of 50 with 12 served rows reports 12; with a page size of 0 the served rows are
    // reported.
    if (g.pagination_pagesize > xmlrow) n = xmlrow;
    reccount = std::to_string(n);
  } else {
    reccount = std::to_string(xmlrow);
  }
  SetAttr(headrow, "reccount", reccount);
  if (g.IViewSQLPagination && pagesize != -1) SetAttr(headrow, "pagesize", std::to_string(g.pagination_pagesize));
  if (g.pagination_totalrows <= 1) g.pagination_totalrows = xmlrow;
  if (g.pagination_totalrows > 0) {
    SetAttr(headrow, "totalrows", std::to_string(g.pagination_totalrows));
    SetAttr(headrow, "datarows", std::to_string(g.pagination_totalrows));
  }
  // A total kept from earlier, say 120, would contradict a result without rows, so both totals are
  // set to 0.
  if (reccount == "0") {
    SetAttr(headrow, "totalrows", "0");
    SetAttr(headrow, "datarows", "0");
  }
}

}  // namespace qrv
