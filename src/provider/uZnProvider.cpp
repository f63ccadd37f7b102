/*
 * Runs SQL text on one shared work dataset and turns the rows into XML documents owned by the
 * caller. Both query methods bind their parameters through the same preparation step, then either
 * execute the statement or open it and walk the cursor to its end. One of them adds a schema and
 * repeats the run after a lost connection; the other makes a single attempt and lets errors
 * through. Because the dataset is shared, a second query must not start while the first is still
 * being read.
 */
#include "platform/uText.h"
#include "provider/uZnProvider.h"

#include <cctype>

#include "database/uDBManager.h"
#include "database/uSqlLiteral.h"
#include "database/uXDS.h"
#include "provider/uZnQueryText.h"
#include "session/uGeneralFunctions.h"

namespace qrv {

XmlDocPtr EmptyRoot() {
  auto doc = std::make_unique<XmlDoc>();
  doc->LoadXml("<root></root>");
  return doc;
}

// The error itself is asked first, then the connection's state, so an exception of another type
// still counts when the link is down. A missing connection or database object gives false.
bool TZnProvider::ConnectionLost(const std::exception& e) const {
  if (IsLostConnection(e)) return true;
  return dbm->Connection && dbm->Connection->Db && dbm->Connection->Db->IsLost();
}

// ---- Construction ----------------------------------------------------------------------

TZnProvider::TZnProvider(TDBManager* pdbm) : dbm(pdbm) {
  // Fetched in the body because dbm is declared after the datasets: in an initialiser list they
  // would be set before it.
  x = dbm->GetXDS();
  q = dbm->GetXDS();
  forcds = dbm->GetXDS();
  xTransCheck = dbm->GetXDS();
}

std::unique_ptr<TZnProvider> TZnProvider::create(TDBManager* pdbm) {
  return std::make_unique<TZnProvider>(pdbm);
}

TZnProvider::~TZnProvider() {
  x.reset();
  for (auto* ds : {q.get(), forcds.get(), xTransCheck.get()}) CloseQuietly(ds);
}

TGeneralFunctions& TZnProvider::gf() const { return *dbm->gf; }

// The stored type in lower case, as the connection compares it: "MS SQL" and "ms sql" are one engine.
std::string TZnProvider::Engine() const { return LowerCase(dbm->Connection->DbType); }

std::string TZnProvider::Quoted(const std::string& value) const {
  return QuoteLiteral(LowerCase(Engine()), value);
}

XmlDocPtr TZnProvider::XMLFromText(const std::string& text) {
  auto doc = std::make_unique<XmlDoc>();
  doc->LoadXml(text);
  return doc;
}

// ---- Query results -----------------------------------------------------------------------

void TZnProvider::FillResult(XmlDoc& doc, bool WithData) {
  // The column count is read once and serves both schema and rows. A query without rows still gets
  // its schema and an empty data element. The cursor is left at its end, with q open until the
  // next preparation closes it.
  XmlNode root = doc.Root();
  xnode = AddChild(root, "schema");
  const int count = q->FieldCount();
  for (int i = 0; i < count; ++i) {
    XmlNode col = AddChild(xnode, q->Fields()[i].FieldName());
    SetAttr(col, "type", ColumnTypeLetter(q->Fields()[i].DataType()));
  }
  if (!WithData) return;
  xnode = AddChild(root, "data");
  while (!q->eof()) {
    XmlNode row = AddChild(xnode, "row");
    for (int i = 0; i < count; ++i) {
      AddChild(row, q->Fields()[i].FieldName(), q->Fields()[i].AsString());
    }
    q->next();
  }
}

// Closes whatever an earlier query left open on q, then binds by position: the first list entry
// goes to parameter 0, the second to 1.
void TZnProvider::PrepareWorkQuery(const std::string& SQLText, const std::string& ParamValues,
                                   const std::string& ParamTypes) {
  q->close();
  q->SetSqlText(SQLText);
  const auto params = SplitParamList(ParamValues, ParamTypes);
  for (size_t n = 0; n < params.size(); ++n) {
    q->AssignParam(static_cast<int>(n), params[n].Value, params[n].Type);
  }
}

XmlDocPtr TZnProvider::ExecSQL(const std::string& SQLText, const std::string& ParamValues,
                               const std::string& ParamTypes, bool WithData) {
  PrepareWorkQuery(SQLText, ParamValues, ParamTypes);
  const bool opens = ExecSQLOpens(SQLText, Engine());
  std::string firstMessage, firstState;
  unsigned firstCode = 0;
  bool firstLost = false;
  for (int attempt = 1;; ++attempt) {
    // A fresh document for each attempt, so rows read before a failure don't appear twice.
    auto doc = EmptyRoot();
    try {
      if (!opens) {
        q->execsql();
      } else {
        q->open();
        FillResult(*doc, WithData);
      }
      return doc;
    } catch (const std::exception& e) {
      // Traces each failed attempt, although only the first failure is raised.
      gf().DoDebug->Msg(std::string("SQL Error - ") + e.what());
      if (firstMessage.empty()) {
        firstMessage = e.what();
        // Other exception types leave the code at 0 and the state empty.
        if (const auto* db = dynamic_cast<const EDatabaseError*>(&e)) {
          firstCode = db->NativeCode;
          firstState = db->SqlState;
        }
        firstLost = ConnectionLost(e);
      }
      // Only a lost connection is worth another attempt, and never inside a transaction:
      // the server has aborted it and every further attempt would fail the same way.
      const bool retry = attempt < kExecSQLAttempts && ConnectionLost(e) &&
                         !dbm->InTransaction();
      // With three attempts, failures 1 and 2 may be retried and the third is raised. If attempt 1
      // loses the connection and attempt 2 fails on the statement, the loop ends there and the
      // caller gets attempt 1's message, marked as a lost connection.
      if (!retry) {
        // A lost connection stays one for the callers that end their work on it.
        if (firstLost) throw EDatabaseError(firstMessage, true, firstState, firstCode);
        throw EProviderError(firstMessage, firstCode);
      }
      q->close();
    }
  }
}

// Adds every row the query returns, not just one: three rows give three row elements.
XmlDocPtr TZnProvider::GetOneRecord(const std::string& SQLText, const std::string& ParamValues,
                                    const std::string& ParamTypes, const std::string&) {
  auto doc = EmptyRoot();
  PrepareWorkQuery(SQLText, ParamValues, ParamTypes);
  if (!StartsWithSelect(SQLText)) {
    q->execsql();
    return doc;
  }
  q->open();
  XmlNode root = doc->Root();
  const int count = q->FieldCount();
  while (!q->eof()) {
    XmlNode row = AddChild(root, "row");
    for (int i = 0; i < count; ++i) {
      AddChild(row, q->Fields()[i].FieldName(), q->Fields()[i].AsString());
    }
    q->next();
  }
  return doc;
}

}  // namespace qrv
