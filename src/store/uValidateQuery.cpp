// Field queries: the query open over a path backend, the import path's per-field cache, and
// the one resolution of the dynamic parts "{name}", "{name*}" and "(:name)".
//
// Values never change what a statement does: each placeholder goes through the evaluator's
// placeholder walk, which escapes a value standing inside a quoted literal and accepts only a
// number or a list of well-formed quoted literals anywhere else.
#include <fmt/format.h>

#include <algorithm>

#include "database/uDBManager.h"
#include "database/uSqlLiteral.h"
#include "database/uXDS.h"
#include "definitions/uStructUtil.h"
#include "evaluator/UFennicEVAL.h"
#include "platform/uErrors.h"
#include "platform/uListItems.h"
#include "provider/uZnProvider.h"
#include "session/uGeneralFunctions.h"
#include "store/uStoreData.h"
#include "store/uValidate.h"
#include "store/uValidateText.h"

namespace qrv {

using structutil::IEquals;
using structutil::Trim;

namespace {

// Slots 0 to 10 of each field. Once they are all in use, NewQueryCacheSlot reuses the one unused
// for longest.
constexpr size_t kCacheSlots = 11;
constexpr char kListParamMark = '\x01';  // marks a "(:name)" group inside the brace walk

// The name is placed between braces behind the mark, so a brace or mark inside it would end the
// placeholder early or imitate another one.
bool PlainName(std::string_view name) {
  if (name.empty()) return false;
  for (char c : name)
    if (c == '{' || c == '}' || c == kListParamMark || c == '\0') return false;
  return true;
}

}  // namespace

// The field's own SQL lines win, joined by line feeds; otherwise the select's command text is
// used. A field with neither gives empty text.
std::string TValidate::SqlTextOf(const TFld& f) const {
  if (f.SQL) {
    std::string text;
    for (size_t i = 0; i < f.SQL->size(); ++i) {
      if (i) text += "\n";
      text += (*f.SQL)[i];
    }
    return text;
  }
  return f.QSelect ? f.QSelect->CommandText : std::string();
}

std::string TValidate::CutForLog(const std::string& s) const { return Utf8Prefix(s, 200); }

// ---- Dynamic parts ---------------------------------------------------------------------------

std::string TValidate::ConvertListParams(const std::string& text, bool& any) {
  any = false;
  std::string out;
  size_t from = 0;
  while (true) {
    const size_t p = text.find("(:", from);
    // An opening without a closing parenthesis ends the scan, and the rest of the text is copied
    // unchanged.
    if (p == std::string::npos) break;
    const size_t close = text.find(')', p + 2);
    if (close == std::string::npos) break;
    any = true;
    const std::string name = text.substr(p + 2, close - p - 2);
    // Stands in when the name cannot be used or a value that is not quoted is empty, so that the
    // statement still has a complete list at this place.
    std::string group = "(' ')";
    if (PlainName(name)) {
      // This lookup must come before the type test, because it leaves the variable's type in
      // LastVarType.
      const std::string v = Parser->GetVarValue(name);
      const bool quoted = !TGeneralFunctions::IsSysVar(LowerCase(name)) && LowerCase(Parser->LastVarType) == "c";
      if (quoted)
        group = std::string("('{") + kListParamMark + name + "}')";
      else if (!v.empty())
        group = std::string("({") + kListParamMark + name + "})";
    }
    out += text.substr(from, p - from) + group;
    from = close + 1;
  }
  return out + text.substr(from);
}

// Gives the value of "{name*}": for a grid field the values of all its rows as one comma list,
// otherwise a single value. The result is never empty text for a number, which falls back to 0.
std::string TValidate::ListPartValue(const std::string& name, int RowNo, bool fromBuffer) {
  const std::string db = dbm().DbType();
  pFld f = sdef ? sdef->GetField(name) : nullptr;
  auto numberText = [&](const std::string& v) {
    // Thousands separators must go, because in a list "1,250" would read as two items.
    std::string n = gf().RemoveCommas(v);
    return n.empty() ? std::string("0") : n;
  };
  if (!f) {
    // The name is no field of the definition, so there are no rows to collect. Its single value is
    // used without adding quotes, apart from '' for an empty one.
    const std::string v = GetValue(name, RowNo);
    if (UpperCase(GetValueType(name)) == "N") return numberText(v);
    return v.empty() ? std::string("''") : v;
  }
  const bool number = UpperCase(f->DataType) == "N";
  auto quoted = [&](const std::string& v) {
    // A multi-select cell holds several items in one text, so each is quoted by itself: "A;B" with
    // the separator ";" gives 'A','B'. With no items the result is one empty literal.
    if (LowerCase(f->ComponentType) == "cl" || f->cl_multiselect) {
      std::string list;
      const std::string sep = f->Separator.empty() ? std::string(",") : f->Separator;
      for (const std::string& item : ItemsToFirstEmpty(v, sep)) {
        if (!list.empty()) list += ",";
        list += QuoteLiteral(db, item);
      }
      return list.empty() ? QuoteLiteral(db, "") : list;
    }
    return QuoteLiteral(db, v);
  };
  const bool grid = f->FrameNo >= 1 && f->FrameNo <= static_cast<int>(sdef->frames.size()) &&
                    sdef->frames[f->FrameNo - 1]->AsGrid;
  if (grid) {
    std::vector<std::string> values;
    if (fromBuffer) {
      for (int k = 0; k < f->FieldValList.Count(); ++k) values.push_back(f->FieldValList.Value(k));
    } else if (fStoreData) {
      std::vector<const TFieldRec*> cells;
      // The store's field list is scanned for the cells of this name, then sorted by row. The
      // stable sort keeps cells of the same row in their stored order. The pointers serve only
      // within this block.
      for (const auto& c : fStoreData->FieldList)
        if (c->RowNo >= 1 && IEquals(c->FieldName, name)) cells.push_back(c.get());
      std::stable_sort(cells.begin(), cells.end(),
                       [](const TFieldRec* a, const TFieldRec* b) { return a->RowNo < b->RowNo; });
      for (const TFieldRec* c : cells) values.push_back(c->Value);
    }
    std::string list;
    for (const std::string& v : values) {
      if (!list.empty()) list += ",";
      // Rows holding "5", "" and "1,200" in a number field give "5,0,1200": an empty cell counts
      // as 0 and is not left out.
      list += number ? numberText(v) : quoted(v);
    }
    // A grid without rows still yields one item, since an empty "in ()" is not valid SQL on common
    // databases.
    if (list.empty()) return number ? "0" : "''";
    return list;
  }
  std::string v;
  if (fromBuffer) {
    // The buffer path reads the given row, whereas the store path reads row 1 whatever row was
    // asked for.
    v = GetValue(name, RowNo);
  } else if (fStoreData) {
    if (const TFieldRec* c = fStoreData->GetFieldRec(name, 1)) v = c->Value;
  }
  if (number) return numberText(v);
  // Only the store path quotes a single text; the buffer path passes it on as it stands, with ''
  // for an empty one.
  if (fromBuffer) return v.empty() ? std::string("''") : v;
  return quoted(v);
}

// Works in a fixed order: check the braces, turn "(:name)" groups into marked placeholders, insert
// the schema prefix, then let one brace walk fill in all the rest.
std::string TValidate::ResolveDynamicSQL(const std::string& text, int RowNo, bool fromBuffer) {
  for (size_t i = text.find('{'); i != std::string::npos; i = text.find('{', i)) {
    const size_t close = text.find('}', i + 1);
    // An opening brace without its closing one is refused here, before any value is read or
    // replaced.
    if (close == std::string::npos) throw EDatabaseError("Invalid SQL");
    i = close + 1;
  }
  bool any = false;
  std::string t = ConvertListParams(text, any);
  // The schema prefix comes from the definition: an identifier followed by "." or nothing.
  for (size_t i = t.find('{'); i != std::string::npos; i = t.find('{', i + 1)) {
    const size_t close = t.find('}', i + 1);
    if (close == std::string::npos) break;
    // Handled apart from the walk because the prefix is a bare identifier, which the walk does not
    // accept outside quotes. Case and surrounding blanks are ignored.
    if (LowerCase(Trim(t.substr(i + 1, close - i - 1))) != "comp_name") continue;
    std::string prefix = GetValue("comp_name", RowNo);
    if (!prefix.empty()) {
      // The dot is taken off for the identifier check and put back afterwards, so "main" and
      // "main." both insert "main.". An empty prefix simply removes the placeholder.
      const std::string schema = prefix.back() == '.' ? prefix.substr(0, prefix.size() - 1) : prefix;
      CheckSqlIdentifier(schema, "schema");
      if (prefix.back() != '.') prefix += ".";
    }
    Trace("comp_name = " + prefix);
    t.replace(i, close - i + 1, prefix);
  }
  return Parser->ReplaceBraces(t, [&](const std::string& inner) -> std::string {
    // Recognises the groups made by ConvertListParams; they read the parser's variable on both
    // paths.
    if (!inner.empty() && inner[0] == kListParamMark) {
      const std::string name = inner.substr(1);
      const std::string v = Parser->GetVarValue(name);
      Trace(name + " = (" + v + ")");
      return v;
    }
    const std::string name = Trim(inner);
    if (!name.empty() && name.back() == '*') {
      const std::string list = Trim(name.substr(0, name.size() - 1));
      const std::string v = ListPartValue(list, RowNo, fromBuffer);
      Trace(list + " = " + v);
      return v;
    }
    const std::string type = GetValueType(name);
    // The buffer path takes its value from the parser, the store path through GetValue for the
    // row.
    std::string v = fromBuffer ? Parser->GetVarValue(name) : GetValue(name, RowNo);
    if (UpperCase(type) == "N") {
      v = gf().RemoveCommas(v);
      // An empty number becomes 0, so a comparison such as "qty > {qty}" stays complete; "1,500"
      // goes in as 1500.
      if (v.empty()) v = "0";
    }
    Trace(name + " = " + v);
    return v;
  });
}

std::string TValidate::RapidReplaceListParams(const std::string& SQLText) {
  bool any = false;
  std::string t = ConvertListParams(SQLText, any);
  // Without a group the text returns exactly as it came and never enters the walk below, which
  // accepts marked groups only.
  if (!any) return SQLText;
  // Only the groups made here hold the mark; other braces are left to the caller's walk.
  return Parser->ReplaceBraces(t, [&](const std::string& inner) -> std::string {
    if (!inner.empty() && inner[0] == kListParamMark) return Parser->GetVarValue(inner.substr(1));
    throw EDatabaseError("Invalid SQL");
  });
}

// ---- Query open -----------------------------------------------------------------------------------

std::string TValidate::RapidParamValue(const std::string& Name, int Posn) {
  std::string v = Parser->GetVarValue(Name);
  // A position of -1 asks for text ready to stand in the statement, so text variables come back
  // quoted; system variables do not. The type test relies on the lookup just before it.
  if (!TGeneralFunctions::IsSysVar(LowerCase(Name)) && Posn == -1 && LowerCase(Parser->LastVarType) == "c")
    return QuotedStr(v);
  return v;
}

void TValidate::RapidApplyDynamicSQL(TXDS* Q, int RowNo) { ApplyDynamicSQL(bufferPath_, Q, RowNo); }

void TValidate::ApplyDynamicSQL(TValidatePath& path, TXDS* Q, int RowNo) {
  if (DynamicSQL.empty()) return;
  const std::string resolved = ResolveDynamicSQL(DynamicSQL, RowNo, path.Rules.FromBuffer);
  // The text serves one open only; left in place, it would replace the statement of the next
  // query.
  DynamicSQL.clear();
  if (UpperCase(Trim(resolved)) != UpperCase(Trim(Q->SqlText()))) {
    if (path.Rules.KeepsParams) Trace("Query component recreating again");
    Q->SetSqlText(resolved);
  }
  XQuery = Q;
}

// ---- Client-side filter ----------------------------------------------------------------------------

namespace {

// The comparison of each column-name prefix, used while the session lists none of its own.
const std::vector<std::string>& DefaultFilterKeys() {
  // Each entry is a prefix and its operator, parted at the first "=". So "ldsfrom_= >= " means the
  // prefix "ldsfrom_" with the operator " >= ", whose blanks later separate it from column and
  // value.
  static const std::vector<std::string> keys = {
      "ldsfrom_= >= ",         "ldsto_= <= ",       "ldsgt_= > ",         "ldslt_= < ",
      "ldscontains_=c_like",   "ldsstarts_=s_like", "ldsends_=e_like",    "ldslower_=lower",
      "ldsupper_=upper",       "ldsin_= in ",
  };
  return keys;
}

bool IsNumberText(const std::string& s) {
  double v = 0;
  return !s.empty() && TryStrToFloat(s, FormatSettings(), v);
}

// True for one complete literal: 'O''Brien' passes, 'a'b' does not, because a single inner quote
// would end the text early.
bool IsQuotedLiteral(const std::string& s) {
  if (s.size() < 2 || s.front() != '\'' || s.back() != '\'') return false;
  for (size_t i = 1; i + 1 < s.size(); ++i) {
    if (s[i] != '\'') continue;
    // The bound keeps the closing quote from being counted as the second half of a doubled one, so
    // three quotes in a row are refused.
    if (i + 2 < s.size() && s[i + 1] == '\'') {
      ++i;
      continue;
    }
    return false;
  }
  return true;
}

}  // namespace

// Returns the name whose value is compared and puts the operator in Op: "ldsfrom_price" gives
// "price" and " >= ". The first matching prefix wins, ignoring case, so the order of the keys
// matters if one begins with another. Without a match the whole key is compared by "=". A list
// kept by the session replaces the defaults entirely.
std::string TValidate::SplitFilterKey(const std::string& Key, std::string& Op) {
  const std::vector<std::string>& keys = gf().LDSKeys.empty() ? DefaultFilterKeys() : gf().LDSKeys;
  const std::string lower = LowerCase(Key);
  for (const std::string& line : keys) {
    const size_t eq = line.find('=');
    if (eq == std::string::npos) continue;
    const std::string prefix = LowerCase(line.substr(0, eq));
    if (!prefix.empty() && lower.rfind(prefix, 0) == 0) {
      Op = line.substr(eq + 1);
      return Key.substr(prefix.size());
    }
  }
  Op = "=";
  return Key;
}

// Builds one condition from the FilterCols lines, joined by "and", and sets it on the client
// dataset; the statement itself is not changed. Each line is a column with an optional type after
// "=".
void TValidate::ApplyFieldFilter(pFld Fld, TXDS* Q, int RowNo) {
  if (!Fld || !Q || !Q->CDS() || Fld->FilterCols.empty()) return;
  std::string condition;
  for (const std::string& line : Fld->FilterCols) {
    const size_t eq = line.find('=');
    const std::string key = Trim(eq == std::string::npos ? line : line.substr(0, eq));
    const std::string type = LowerCase(Trim(eq == std::string::npos ? std::string() : line.substr(eq + 1)));
    std::string op;
    const std::string name = SplitFilterKey(key, op);
    std::string v = GetValue(name, RowNo);
    const bool in = LowerCase(Trim(op)) == "in";
    // The three like forms differ only in where the wildcard goes: "Blue" becomes "%blue%",
    // "blue%" or "%blue". The value is in lower case in all of them.
    if (op == "c_like")
      v = "%" + LowerCase(v) + "%";
    else if (op == "s_like")
      v = LowerCase(v) + "%";
    else if (op == "e_like")
      v = "%" + LowerCase(v);
    else if (op == "lower")
      v = LowerCase(v);
    else if (op == "upper")
      v = UpperCase(v);
    // Comes after the value was shaped, because this step replaces the marker words that say which
    // shape is wanted.
    if (op.find("like") != std::string::npos)
      op = " like ";
    else if (op == "lower" || op == "upper")
      op = "=";
    if (in) {
      // Each item of the list stands as a number or a quoted literal, so that a value never
      // adds a condition of its own.
      std::string list;
      // The "<=" lets the last item through and ends the loop after it. The value A, 12,,'B' gives
      // ('A',12,'B'): the empty item is dropped, the number and the quoted literal stay as they
      // are.
      for (size_t from = 0; from <= v.size();) {
        size_t comma = v.find(',', from);
        if (comma == std::string::npos) comma = v.size();
        const std::string item = Trim(v.substr(from, comma - from));
        from = comma + 1;
        if (item.empty()) continue;
        if (!list.empty()) list += ",";
        list += IsNumberText(item) || IsQuotedLiteral(item) ? item : QuotedStr(item);
      }
      // An empty list becomes one empty literal, so the condition remains well formed.
      v = "(" + (list.empty() ? QuotedStr("") : list) + ")";
    } else if (type == "n") {
      if (v.empty()) v = "0";
      // Text that is not a number is quoted even in a number column, so it is compared as a value
      // and not read as part of the condition. A like pattern such as "%12%" takes this way too.
      if (!IsNumberText(v)) v = QuotedStr(v);
    } else {
      // An empty date is replaced by the session's dummy date, so the column is not compared with
      // empty text.
      if (v.empty() && type == "d") v = gf().DummyDate();
      v = QuotedStr(v);
    }
    if (!condition.empty()) condition += " and ";
    // The column keeps its full key while the value came from the name without prefix:
    // "ldsfrom_price >= 10" tests the column ldsfrom_price against the value of price.
    condition += key + op + v;
  }
  // The filter is switched off while its text changes and on again afterwards, so the new
  // condition is applied as a whole.
  Q->CDS()->SetFiltered(false);
  Q->CDS()->SetFilter(condition);
  Q->CDS()->SetFiltered(true);
}

void TValidate::QueryOpen(TXDS* Q, int RowNo) { OpenQuery(storePath_, Q, RowNo); }

void TValidate::QueryOpen(TXDS* Q, int RowNo, const std::string& fName, const std::string& fValue) {
  (void)fName;
  // The value does not reach the statement; OpenQuery only tests it for "~", which turns paging
  // off.
  OpenQuery(storePath_, Q, RowNo, TOpenForm::Long, fValue);
}

void TValidate::AutoQueryOpen(TXDS* Q, int RowNo, const std::string& FName, const std::string& fValue) {
  (void)FName;
  // In the automatic form a parameter's type comes from the parser's last lookup and not from
  // GetValueType.
  OpenQuery(storePath_, Q, RowNo, TOpenForm::Auto, fValue);
}

// The statement as the page of the session asks for it; page 1 with DisplayTotRows first runs
// the count statement ("recno") into pagination_totalrows, and a count of 0 leaves it unpaged.
void TValidate::Paginate(TXDS& Q, bool autoForm) {
  TGeneralFunctions& g = gf();
  const bool service = g.IsService || autoForm;
  // Zeroed so that OpenQuery can tell that no count was made and use the number of records
  // instead.
  if (service) g.pagination_totalrows = 0;
  const std::string name = Q.CDSName;
  const std::string text = Q.SqlText();
  // A service pages by page size and not while NonDynamicFilterSQL is set; other sessions page
  // whenever a page number is given.
  const bool pages = service ? !NonDynamicFilterSQL && g.pagination_pagesize > 0 : g.pagination_pageno > 0;
  if (pages) {
    if (g.pagination_pageno != 1) {
      Q.SetSqlText(dbm().ChangeSqlForPagination(text, false));
    } else if (g.DisplayTotRows) {
      if (autoForm) Q.SetCDSName(name + "_SQLPagination");
      else if (!service) Q.SetCDSName(name + "_SQLPagination_");
      const std::string count = dbm().ChangeSqlForPagination(text, true);
      // If the statement comes back unchanged there is no count form of it, so no count is run.
      if (LowerCase(count) != LowerCase(text)) {
        Q.SetSqlText(count);
        Q.open();
        int total = 0;
        // A count that does not convert leaves the total at 0.
        TryStrToInt(Trim(Q.fieldbyname("recno").AsString()), total);
        g.pagination_totalrows = total;
        Q.close();
      }
      // The dataset still holds the count statement here, so the original text must be restored
      // before it is opened for rows.
      Q.SetSqlText(text);
      if (g.pagination_totalrows > 0) Q.SetSqlText(dbm().ChangeSqlForPagination(text, false));
    } else {
      Q.SetSqlText(dbm().ChangeSqlForPagination(text, false));
    }
  }
  // The name may have been changed for the count; the rows must appear under the dataset's own
  // name.
  Q.SetCDSName(name);
}

void TValidate::RapidQueryOpen(TXDS* Q, int RowNo, const std::string& Marker) {
  (void)Marker;  // import-path field queries are never cut to a page
  OpenQuery(bufferPath_, Q, RowNo);
}

// Opens a query for either path in fixed steps: settle the statement, bind its parameters, then
// open or execute it. The rules of the path and the form decide the details. On return XQuery is
// the dataset used.
void TValidate::OpenQuery(TValidatePath& path, TXDS* Q, int RowNo, TOpenForm form, const std::string& fValue) {
  const TValidatePathRules& rules = path.Rules;
  const bool longForm = form != TOpenForm::Short;
  if (!Q->buffered()) Q->Setbuffered(true);
  bool executeCall = false;
  // Line breaks and repeated blanks are squeezed out, so the long forms resolve a statement on one
  // line.
  if (longForm && !DynamicSQL.empty()) {
    std::string t = DynamicSQL;
    for (size_t k = t.find("\r\n"); k != std::string::npos; k = t.find("\r\n", k)) t.replace(k, 2, " ");
    std::replace(t.begin(), t.end(), '\n', ' ');
    DynamicSQL = TGeneralFunctions::RemoveExtraSpaces(t);
  }
  if (!longForm && rules.CallAsSelect && dbm().DbType() == "postgre") {
    const std::string t = Trim(Q->SqlText());
    if (StartsWithText(t, "call")) {
      // "call f(1)" is sent as a select of f(1). The flag set below still sends it to execsql,
      // although the text now begins with "select".
      const std::string rewritten = "select " + t.substr(4);
      Q->SetSqlText(rewritten);
      // The dynamic text must change as well, or ApplyDynamicSQL would put the "call" back.
      if (!DynamicSQL.empty()) DynamicSQL = rewritten;
      executeCall = true;
    }
  }
  // Taken before the dynamic parts are resolved, for paths that decide between open and execute on
  // the text as given.
  const std::string given = Trim(Q->SqlText());
  XQuery = Q;
  ApplyDynamicSQL(path, Q, RowNo);
  Q = XQuery;
  const std::vector<std::string> names = Q->GetParamNames();
  if (rules.KeepsParams && fld) fld->QParamNames = names;
  std::string ParamData;
  for (size_t i = 0; i < names.size(); ++i) {
    std::string name = names[i];
    std::string type;
    // The prefix marks a numeric parameter whose value belongs to the name after it: "id__cust" is
    // bound to the value of cust as type "n".
    if (StartsWithText(name, "id__")) {
      name = name.substr(4);
      type = "n";
    } else if (form != TOpenForm::Auto) {
      type = LowerCase(GetValueType(name));
    }
    const std::string value = path.ParamValue(*this, name, RowNo);
    // Possible only after the value was read, because that lookup is what sets the parser's type.
    if (form == TOpenForm::Auto && type.empty()) type = LowerCase(Parser->LastVarType);
    Q->AssignParam(static_cast<int>(i), value, type);
    // Every value is wrapped in the marks, so "5" and "A" give "!@$5!@$!@$A!@$". QueryCacheKey
    // writes its keys in the same form, including "**" for no parameters.
    if (rules.KeepsParams) ParamData += "!@$" + value + "!@$";
  }
  if (rules.KeepsParams) LastParamData = ParamData.empty() ? "**" : ParamData;
  // A dataset that is already open has only had its parameters assigned; it is not run again.
  if (Q->Active()) return;
  // A remote login opens the dataset directly, without paging and without the test for a select.
  if (gf().RemoteLogin) {
    Q->open();
    return;
  }
  const std::string decided = rules.DecidesOnResolvedText || longForm ? Trim(Q->SqlText()) : given;
  // Statements other than a select return no rows to open, so they are executed.
  if (!StartsWithText(decided, "select") || executeCall) {
    Q->execsql();
    return;
  }
  if (longForm) {
    if (fValue != "~") Paginate(*Q, form == TOpenForm::Auto);
    Q->open();
    // Where no count filled the total, the number of records just opened serves as it.
    if (gf().pagination_totalrows == 0) gf().pagination_totalrows = Q->RecordCount();
    // The flag holds for one open and is cleared for the next query.
    NonDynamicFilterSQL = false;
    return;
  }
  Q->open();
  if (rules.KeepsParams && Tracing()) {
    gf().DoDebug->Log(gf().Qrv_logstr + " q.cds.CommandText : " + CutForLog(Q->SqlText()));
    gf().DoDebug->Log(gf().Qrv_logstr + " ParamData : " + CutForLog(ParamData));
  }
}

// Names a result by the values its parameters would be bound with, in their order. All queries
// without parameters share the key "**" and so need one slot per field.
std::string TValidate::QueryCacheKey(pFld fd, int RowNo) {
  if (!fd->QSelect) return "**";
  const std::vector<std::string> params = fd->QSelect->Params();
  if (params.empty()) return "**";
  std::string key;
  for (const std::string& p : params) {
    // An "id__" parameter is bound with the value of the name after the prefix.
    const std::string name = StartsWithText(p, "id__") ? p.substr(4) : p;
    key += "!@$" + GetValue(name, RowNo) + "!@$";
  }
  return key;
}

// A slot number indexes QParamvalues and QSelectCDS alike, so the two must change together.
// LRUList holds the slots as three-digit texts, the longest unused in front. Slots are added until
// the limit; after that the front one loses its query and takes the new key.
int TValidate::NewQueryCacheSlot(pFld fd, const std::string& Key) {
  int slot;
  if (fd->QParamvalues.size() >= kCacheSlots && !fd->LRUList.empty()) {
    slot = std::stoi(fd->LRUList.front());
    fd->LRUList.erase(fd->LRUList.begin());
    // The key is in place before the new query exists. If creating it fails, the slot has a key
    // without an object, and GetCachedQuery fills it again.
    fd->QSelectCDS[slot].reset();
    fd->QParamvalues[slot] = Key;
  } else {
    fd->QParamvalues.push_back(Key);
    slot = static_cast<int>(fd->QParamvalues.size()) - 1;
  }
  std::unique_ptr<TXDS> q = NewBufferedQuery("nolds_Validate_RapidQuery_" + fd->FieldName);
  q->SetSqlText(SqlTextOf(*fd));
  fd->QSelectCDS[slot] = std::move(q);
  fd->LRUList.push_back(fmt::format("{:03d}", slot));
  return slot;
}

// Returns the query for the row's current parameter values, made on a miss but not opened here.
// The field keeps ownership, and a later call with other values may discard the object, so the
// pointer should not be held across calls.
TXDS* TValidate::GetCachedQuery(pFld fd, int RowNo) {
  if (!fd || !fd->QSelect) return nullptr;
  const std::string key = QueryCacheKey(fd, RowNo);
  auto it = std::find(fd->QParamvalues.begin(), fd->QParamvalues.end(), key);
  int slot;
  if (it == fd->QParamvalues.end() || !fd->QSelectCDS[it - fd->QParamvalues.begin()]) {
    if (it != fd->QParamvalues.end()) {
      // A key without its object (a failed creation): drop it and make the slot again.
      const std::string mark = fmt::format("{:03d}", static_cast<int>(it - fd->QParamvalues.begin()));
      // The slot's old mark is removed before it is added at the end, because a slot listed twice
      // could be evicted right after it was used.
      fd->LRUList.erase(std::remove(fd->LRUList.begin(), fd->LRUList.end(), mark), fd->LRUList.end());
      slot = static_cast<int>(it - fd->QParamvalues.begin());
      fd->QSelectCDS[slot] = NewBufferedQuery("nolds_Validate_RapidQuery_" + fd->FieldName);
      fd->QSelectCDS[slot]->SetSqlText(SqlTextOf(*fd));
      fd->LRUList.push_back(mark);
    } else {
      slot = NewQueryCacheSlot(fd, key);
    }
  } else {
    slot = static_cast<int>(it - fd->QParamvalues.begin());
    const std::string mark = fmt::format("{:03d}", slot);
    auto used = std::find(fd->LRUList.begin(), fd->LRUList.end(), mark);
    // A hit moves the slot to the end of the list, which keeps the front as the next one to be
    // reused.
    if (used != fd->LRUList.end()) fd->LRUList.erase(used);
    fd->LRUList.push_back(mark);
  }
  QSelectCDSIndex = slot;
  return fd->QSelectCDS[slot].get();
}

// Prefers the cached query at the field's remembered index and falls back to its own RapidQuery if
// the index is out of range or the slot is empty. The result can be null.
TXDS* TValidate::RapidQueryOf(pFld fd) const {
  if (!fd) return nullptr;
  if (fd->RapidQSelectCDSIndex >= 0 && fd->RapidQSelectCDSIndex < static_cast<int>(kCacheSlots) &&
      fd->QSelectCDS[fd->RapidQSelectCDSIndex])
    return fd->QSelectCDS[fd->RapidQSelectCDSIndex].get();
  return fd->RapidQuery.get();
}

}  // namespace qrv
