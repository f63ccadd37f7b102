// Internal messages between users: one znmessage row per recipient, a shared group number
// for a message to several, and per side a box, a trash and a finished state; rows finished
// on both sides move to znmessage_archive.
#include <string>

#include "database/uDBManager.h"
#include "database/uXDS.h"
#include "platform/uFormatSettings.h"
#include "platform/uText.h"
#include "provider/uZnProvider.h"
#include "provider/uZnQueryText.h"
#include "session/uGeneralFunctions.h"

namespace qrv {

namespace {

constexpr const char* kMessageColumns =
    "msgid, groupid, fromwhom, towhom, fromstatus, tostatus, readstatus, message, upddatetime";
constexpr const char* kSenderColumns =
    "msgid, groupid, fromwhom, towhoms as towhom, fromstatus, tostatus, readstatus, message, upddatetime";

std::string Enclosed(const std::string& message) { return "<error>" + message + "<\\error>"; }

}  // namespace

std::string TZnProvider::MessageSent(const std::string& fromwhom, const std::string& towhom,
                                     const std::string& msgstring) {
  std::string result = "done";
  try {
    const bool grouped = towhom.find(';') != std::string::npos;
    const std::string groupid = grouped ? FloatToStr(gf().Gen_id(), gf().ShortDateFormat) : "0";
    const std::string sent = DateTimeToStr(dbm->GetServerDateTime(), gf().ShortDateFormat);
    std::string list = Trim(towhom) + ";";
    for (int n = 1; !list.empty(); ++n) {
      const size_t end = list.find(';');
      const std::string recipient = list.substr(0, end);
      const std::string msgid = FloatToStr(dbm->Gen_id(), gf().ShortDateFormat);
      x->close();
      x->Submit("msgid", msgid, "n");
      x->Submit("groupid", groupid, "n");
      x->Submit("fromwhom", fromwhom, "c");
      x->Submit("towhom", recipient, "c");
      x->Submit("message", msgstring, "c");
      x->Submit("upddatetime", sent, "d");
      x->Submit("fromstatus", "0", "n");
      x->Submit("tostatus", "0", "n");
      x->Submit("readstatus", "0", "n");
      if (n == 1 && grouped) x->Submit("towhoms", list.substr(0, list.size() - 1), "c");
      x->AddOrEdit("znmessage", "msgid = :m", {{msgid, "n"}});
      list = Trim(list.substr(end + 1));
    }
  } catch (const std::exception& e) {
    result = e.what();
  }
  x->close();
  return result;
}

XmlDocPtr TZnProvider::GetAllMessages(const std::string& loc, const std::string& fs) {
  auto doc = std::make_unique<XmlDoc>();
  XmlNode root = doc->CreateRoot("root");
  try {
    auto ds = dbm->GetXDS();
    ds->Setbuffered(true);
    x->close();
    // Every part of a box binds the user and the filter under markers of its own.
    int part = 0;
    auto select = [&](const char* columns, const std::string& where) {
      const std::string n = std::to_string(++part);
      std::string sql = std::string("select ") + columns + " from znmessage where " +
                        TGeneralFunctions::FindAndReplace(where, ":u", ":u" + n);
      if (!fs.empty()) sql += " and " + gf().SQLLower + "(message) like :fs" + n;
      return sql;
    };
    const std::string lower = gf().SQLLower;
    const std::string box = UpperCase(loc);
    std::string sql;
    if (box == "R") {
      sql = select(kMessageColumns, lower + "(towhom) = :u and tostatus = 0");
    } else if (box == "S") {
      sql = select(kSenderColumns, lower + "(fromwhom) = :u and fromstatus = 0 and groupid > 0 and towhoms is not null") +
            " union " + select(kMessageColumns, lower + "(fromwhom) = :u and fromstatus = 0 and groupid = 0");
    } else if (box == "D") {
      sql = select(kSenderColumns, lower + "(fromwhom) = :u and fromstatus = 1 and groupid > 0 and towhoms is not null") +
            " union " + select(kMessageColumns, lower + "(fromwhom) = :u and fromstatus = 1") + " union " +
            select(kMessageColumns, lower + "(towhom) = :u and tostatus = 1");
    } else {
      throw EProviderError("No message box " + loc);
    }
    sql += " order by upddatetime desc";
    auto bind = [&](const std::string& statement) {
      ds->close();
      ds->SetSqlText(statement);
      for (int n = 1; n <= part; ++n) {
        ds->parambyname("u" + std::to_string(n)).SetAsString(LowerCase(gf().username));
        if (!fs.empty()) ds->parambyname("fs" + std::to_string(n)).SetAsString("%" + LowerCase(fs) + "%");
      }
      ds->open();
    };
    if (gf().pagination_pageno == 1) {
      bind(dbm->ChangeSqlForPagination(sql, true));
      gf().pagination_totalrows = static_cast<int>(ds->fieldbyname("recno").AsInteger());
    }
    const std::string page = dbm->ChangeSqlForPagination(sql, false);
    gf().DoDebug->Msg("SQL:" + page);
    bind(page);
    gf().DoDebug->Msg("Open Successfully");
    for (; !ds->eof(); ds->next()) {
      XmlNode row = AddChild(root, "row_" + box);
      for (const char* column : {"msgid", "groupid", "upddatetime", "fromwhom", "towhom", "fromstatus", "tostatus"}) {
        AddChild(row, column, ds->fieldbyname(column).AsString());
      }
      AddChild(row, "read", ds->fieldbyname("readstatus").AsString());
      AddChild(row, "message", ds->fieldbyname("message").AsString());
    }
    SetAttr(root, "total_rows", std::to_string(gf().pagination_totalrows));
  } catch (const std::exception& e) {
    SetAttr(root, "error", e.what());
  }
  return doc;
}

std::string TZnProvider::MessageDelete(const std::string& msgid) {
  std::string result = "done";
  try {
    x->close();
    x->SetSqlText("select groupid, towhom, fromwhom from znmessage where msgid = :m");
    x->AssignParam(0, msgid, "n");
    x->open();
    const bool found = !x->isempty();
    const std::string groupid = found ? x->fieldbyname("groupid").AsString() : "";
    const double group = found ? x->fieldbyname("groupid").AsFloat() : 0;
    const std::string to = LowerCase(x->fieldbyname("towhom").AsString());
    const std::string from = LowerCase(x->fieldbyname("fromwhom").AsString());
    x->close();
    const std::string user = LowerCase(gf().username);
    // A side that has finished (2) stays finished, so the row is archived once the other side is.
    if (found && from == user) {
      if (group == 0) {
        ExecSQL("update znmessage set fromstatus = fromstatus + 1 where msgid = :m and fromstatus < 2", msgid, "n",
                false);
      } else {
        ExecSQL("update znmessage set fromstatus = fromstatus + 1 where groupid = :g and fromstatus < 2", groupid, "n",
                false);
      }
    } else if (found && to == user) {
      ExecSQL("update znmessage set tostatus = tostatus + 1 where msgid = :m and tostatus < 2", msgid, "n", false);
    }
    ExecSQL("insert into znmessage_archive select * from znmessage where fromstatus=2 and tostatus=2", "", "", false);
    ExecSQL("delete from znmessage where fromstatus = 2 and tostatus =2", "", "", false);
  } catch (const std::exception& e) {
    result = Enclosed(e.what());
  }
  x->close();
  return result;
}

XmlDocPtr TZnProvider::GetMessage(const std::string& msgid) {
  auto doc = EmptyRoot();
  XmlNode root = doc->Root();
  try {
    x->close();
    // The recipient text: the whole list where the row has one, else its own recipient.
    x->SetSqlText("select fromwhom, case when towhoms is null or towhoms = '' then towhom else towhoms end "
                  "as recipients, message from znmessage where msgid = :m");
    x->AssignParam(0, msgid, "n");
    x->open();
    if (!x->isempty()) {
      AddChild(root, "fromwhom", x->fieldbyname("fromwhom").AsString());
      AddChild(root, "towhom", x->fieldbyname("recipients").AsString());
      AddChild(root, "message", x->fieldbyname("message").AsString());
    }
  } catch (const std::exception& e) {
    SetAttr(root, "error", e.what());
  }
  x->close();
  return doc;
}

std::string TZnProvider::MessageSetReadStatus(const std::string& msgid) {
  try {
    ExecSQL("update znmessage set readstatus = 1 where msgid = :m", msgid, "n", false);
    return "done";
  } catch (const std::exception& e) {
    return Enclosed(e.what());
  }
}

}  // namespace qrv
