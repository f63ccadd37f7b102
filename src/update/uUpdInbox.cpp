// Update steps of the message inbox: its page and its report view written as fixed data.

#include <initializer_list>
#include <utility>

#include "database/uDBManager.h"
#include "provider/uZnProvider.h"
#include "session/uGeneralFunctions.h"
#include "update/uUpdateMgr.h"

namespace qrv {
namespace {

using TAttrs = std::initializer_list<std::pair<const char*, const char*>>;

// Building block for both documents: adds a child to parent, sets its attributes in the order
// given and returns the node, so that callers can hang further children on it.
XmlNode El(XmlNode parent, const char* name, TAttrs attrs = {}, const char* text = nullptr) {
  XmlNode n = AddChild(parent, name);
  for (const auto& [a, v] : attrs) SetAttr(n, a, v);
  // A null text leaves the node without any text call, while an empty string is still passed on.
  // The property lists below rely on this: their empty values arrive as "" and not as null.
  if (text) SetNodeText(n, text);
  return n;
}

// The first inbox page, as it is stored: one line.
const char* const kFirstInboxPage =
    "<root img=\"send.bmp\" visible=\"T\" updatedon=\"\" name=\"inbox\" caption=\"Inbox Messages\" readonly=\"Y\" "
    "updusername=\"admin\"><inboxiview paged=\"False\" align=\"none\" cat=\"cntr\" parent=\"ClientPanel\" "
    "font=\"Tahoma,8,ffff,clWindowText\" tlhw=\"13,9,308,772\" color=\"$00FAF7F1\"/><view__inbox cat=\"iview\" "
    "name=\"inbox\" parent=\"inboxiview\"/><inboxtstruct paged=\"False\" align=\"none\" cat=\"cntr\" "
    "parent=\"ClientPanel\" font=\"Tahoma,8,ffff,clWindowText\" tlhw=\"323,9,297,773\" color=\"$00FAF7F1\"/>"
    "<relations cat=\"rel\"><r1 master=\"iinbox\" source=\"sname\" detail=\":sname\" container=\"inboxtstruct\" "
    "autorefrsh=\"true\"><p1 n=\"recordid\" v=\":recordid\"/></r1></relations></root>";

// Builds the page that UpdateInbox stores, which is a different one from the fixed text update733
// inserts. Its visible="F" agrees with the value UpdateInbox writes into the visible column of the
// same row.
void BuildInboxPage(XmlDoc& d) {
  XmlNode root = d.CreateRoot("root");
  for (const auto& [a, v] : TAttrs{{"updatedon", "18/11/2008 12:27:30 PM"}, {"name", "inbox"}, {"caption", "Inbox"},
                                   {"img", ""}, {"visible", "F"}, {"type", ""}, {"ordno", ""}, {"levelno", ""},
                                   {"parent", ""}})
    SetAttr(root, a, v);
  // The container and the view are siblings under the root. They are tied by name only: st points
  // to view__inbox, and the view's parent attribute points back to inboxiview. Renaming one means
  // changing both.
  El(root, "inboxiview",
     {{"paged", "False"}, {"align", "Client"}, {"cat", "cntr"}, {"parent", "ClientPanel"}, {"font", "Tahoma,,,"},
      {"tlhw", "0,0,645,1022"}, {"color", "$00FAF7F1"}, {"st", "view__inbox"}});
  El(root, "view__inbox",
     {{"cat", "iview"}, {"name", "inbox"}, {"parent", "inboxiview"}, {"align", "Client"}, {"tlhw", "13,9,308,772"}});
}

// Writes the view's general properties as children of one iview node, one element for each pair
// and in the order of the array, which is not the numeric order of the names. Empty values get
// their element too.
void AddIviewHeader(XmlNode root) {
  XmlNode iv = El(root, "iview", {{"cat", "iview"}});
  // Shared by a44, a45 and a47, so a change here alters all three; a43 has its own text.
  const char* const font8 = "[Tahoma,8,clBlack,,True,False,False,False]";
  const std::pair<const char*, const char*> props[] = {
      {"a0", "inbox"},   {"a2", "Inbox"},   {"a3", ""},       {"a4", "0"},           {"a5", "True"},
      {"a6", ""},        {"a7", ""},        {"a8", "0"},      {"a9", ""},            {"a10", "False"},
      {"a11", "False"},  {"a12", ""},       {"a13", ""},      {"a14", ""},           {"a15", "IView"},
      {"a16", ""},       {"a17", "Enabled"}, {"a18", "False"}, {"a19", "False"},     {"a51", ""},
      {"a52", ""},       {"a53", ""},       {"a54", ""},      {"a55", "select row"}, {"a57", "False"},
      {"a63", "False"},  {"a64", "False"},  {"b9", ""},       {"b10", ""},           {"b11", ""},
      {"b12", ""},       {"b13", ""},       {"b14", ""},      {"b15", ""},           {"b16", ""},
      {"b17", ""},       {"a31", ""},       {"a32", "1"},     {"a33", "False"},      {"a34", "False"},
      {"a35", ""},       {"a36", ""},       {"a37", ""},      {"a38", ""},           {"a39", "False"},
      {"a40", "False"},  {"a21", "False"},  {"a41", "False"}, {"a42", "clskyblue"},
      {"a43", "[Tahoma,9,clBlack,,True,False,False,False]"},  {"a44", font8},        {"a45", font8},
      {"a46", "$00F3AFA0"}, {"a47", font8}, {"a48", "$00EEF1F2"}, {"a49", "$00E2E8E9"}, {"a50", "18"},
      {"a60", "1"}};
  for (const auto& [k, v] : props) {
    XmlNode n = El(iv, k, {}, v);
    // The name is a plain character pointer, so it is turned into a string to compare its text and
    // not its address. Only a3 carries the additional ptable attribute.
    if (std::string(k) == "a3") SetAttr(n, "ptable", "");
  }
}

// Seven buttons come from a table, the heading and the delete button are written by hand. The btn
// attribute of the container is 7, the same as the number of table rows.
void AddButtons(XmlNode root) {
  XmlNode comps = El(root, "comps", {{"cat", "comps"}, {"LocalNum", "10"}, {"btn", "7"}, {"pnlheight", "33"}});
  // Holds just what differs between the seven buttons; the attributes they have in common are
  // fixed in the loop below.
  struct Btn {
    const char *name, *hint, *img, *task, *font;
  };
  const Btn btns[] = {{"btn1", "Tasks", "tasks.bmp", "tasks", ",,,"},
                      {"btn2", "Find", "find.bmp", "find", ",,,"},
                      {"btn3", "Analyze", "analyze.bmp", "analyze", "Tahoma,8,ffff,clWindowText"},
                      {"btn4", "Print", "print.bmp", "print", ",,,"},
                      {"btn5", "Preview", "preveiw.bmp", "preview", ",,,"},
                      {"btn6", "View", "view.bmp", "view", ",,,"},
                      {"btn7", "Refresh", "refresh.bmp", "refresh", ",,,"}};
  // The button's name becomes the element name. The buttons share one tlhw value and carry an
  // empty action with a filled task, the reverse of btn10 below.
  for (const Btn& b : btns)
    El(comps, b.name,
       {{"caption", ""}, {"hint", b.hint}, {"img", b.img}, {"position", "Left"}, {"flat", "True"}, {"sname", ""},
        {"container", ""}, {"action", ""}, {"task", b.task}, {"def", "right"}, {"cat", "btn"}, {"parent", "pnlButton"},
        {"tlhw", "7,1,20,20"}, {"font", b.font}});
  El(comps, "x__head",
     {{"caption", "Inbox"}, {"cat", "txt"}, {"parent", "pnlButton"}, {"color", "cl3DLight"}, {"align", "none"},
      {"def", "left"}, {"tlhw", "7,5,19,43"}, {"font", "_________Tahoma,12,tfff,"}, {"type", "pnl"}});
  // Its action, msgdel, is the name of the element AddActions creates, so the two must stay the
  // same. It is written apart from the table because it also has the attributes down, pop and rel.
  El(comps, "btn10",
     {{"cat", "btn"}, {"caption", ""}, {"img", "delete.bmp"}, {"position", ""}, {"flat", "True"}, {"down", "False"},
      {"sname", ""}, {"container", ""}, {"action", "msgdel"}, {"task", ""}, {"hint", "Remove"}, {"def", ""},
      {"pop", "False"}, {"rel", ""}, {"parent", "pnlButton"}, {"tlhw", "8,550,20,20"}, {"font", "MS Sans Serif,,,"}});
}

// Puts six column nodes directly under the root, marked by cat="querycol". Their names are the six
// fields selected by the statement in AddParamsSqlAndLinks, though in another order, so adding or
// renaming a column concerns both places.
void AddColumns(XmlNode root) {
  // The members stand in the order of the rows below, not in numeric order, and all are strings,
  // so a swapped pair would compile unnoticed. In the msg row, a12 is "Clwindow", a9 the font
  // text, a15 "True" and a17 "518".
  struct Col {
    const char *name, *a2, *a3, *a8, *a21, *a10, *a12, *a9, *a15, *a17;
  };
  const Col cols[] = {
      {"readflag", "readflag", "ReadFlag", "False", "True", "False", "clWhite", "", "False", "80"},
      {"sname", "sname", "sname", "False", "True", "False", "clWhite", "", "False", "80"},
      {"msgfrom", "msgfrom", "From", "True", "False", "True", "clWhite", "", "True", "86"},
      {"msgtime", "msgtime", "Received", "False", "False", "False", "clWhite", "", "False", "146"},
      {"recordid", "recordid", "recordid", "True", "True", "True", "clWhite", "", "True", "95"},
      {"msg", "msg", "Message", "True", "False", "True", "Clwindow", "[Arial,8,clBlack,,False,False,False,False]",
       "True", "518"}};
  for (const Col& c : cols) {
    XmlNode col = El(root, c.name, {{"cat", "querycol"}});
    // Rebuilt for each column, because ten of its values at most come from the row and the rest
    // are the same for all. The array order is the order in which the elements are written.
    const std::pair<const char*, const char*> props[] = {
        {"a2", c.a2},    {"a3", c.a3},    {"a1", "Task1"}, {"a4", "Character"}, {"a5", "0"},     {"a6", ""},
        {"a7", "False"}, {"a8", c.a8},    {"a21", c.a21},  {"a13", "False"},    {"a10", c.a10},  {"a11", "False"},
        {"a12", c.a12},  {"a9", c.a9},    {"a14", "Left"}, {"a15", c.a15},      {"a16", "False"}, {"a17", c.a17},
        {"a18", ""},     {"a19", "False"}, {"a53", ""},    {"a54", ""},         {"a55", ""},     {"a58", ""},
        {"a59", ""},     {"a61", "0"},    {"a62", ""}};
    for (const auto& [k, v] : props) El(col, k, {}, v);
  }
}

// Describes the msgdel action that btn10 names. It has two steps in sequence: r1 deletes the
// message and r2 refreshes, so the deletion stands first.
void AddActions(XmlNode root) {
  XmlNode actions = El(root, "actions", {{"cat", "actions"}});
  XmlNode del = El(actions, "msgdel",
                   {{"type", "iview"}, {"apply", "Selected Row"}, {"applyon", ""}, {"sname", "inbox"},
                    {"localnum", "4"}, {"desc", "Message Delete"}});
  XmlNode r1 = El(del, "r1",
                  {{"id", "a1"}, {"op", "5"}, {"task", "User Defined Task"}, {"type", ""}, {"sname", ""},
                   {"apply", ""}, {"applyon", ""}});
  El(r1, "param1", {{"task", "user defined task"}, {"op", "7"}});
  El(r1, "exprset");
  // The pieces in braces are literal text, and usergroupno between them is the parameter
  // AddParamsSqlAndLinks defines. The values :msgfrom and :msgtime carry the names of two columns
  // of the view.
  El(r1, "l0", {},
     "firesql({d11},{delete from msgs}+usergroupno+{ where msgfrom = :msgfrom and msgtime = :msgtime} )");
  XmlNode r2 = El(del, "r2",
                  {{"id", "a2"}, {"op", "5"}, {"task", "Refresh"}, {"type", ""}, {"sname", ""}, {"apply", ""},
                   {"applyon", ""}});
  El(r2, "param2", {{"task", "refresh"}, {"op", "7"}});
  // Repeats the action name 14 times, each with its comma, so the text also ends in one: 14 times
  // 7 gives 98 characters.
  std::string tasks;
  for (int i = 0; i < 14; ++i) tasks += "msgdel,";
  El(root, "dtasks", {{"cat", "dtasks"}}, tasks.c_str());
}

// Adds the parameter, the statement and the link of the view. They depend on each other by name:
// the statement uses the parameter, and the link uses columns of the statement.
void AddParamsSqlAndLinks(XmlNode root) {
  XmlNode p = El(root, "usergroupno", {{"cat", "params"}});
  // The element name, a0 and a2 all carry usergroupno, the name that the statement below and the
  // delete expression in AddActions refer to. Renaming it means changing all of these.
  const std::pair<const char*, const char*> props[] = {
      {"a1", "Task1 "}, {"a0", "usergroupno"}, {"a2", "usergroupno"}, {"a4", "Character"}, {"a9", "False"},
      {"a6", ""},       {"a10", ""},           {"a21", "false"},      {"a11", ""},          {"a5", "0"},
      {"a12", "False"}, {"a14", "False"},      {"a56", "1"},          {"a13", "Accept"}};
  for (const auto& [k, v] : props) El(p, k, {}, v);
  XmlNode sql = El(root, "row1", {{"cat", "sql"}});
  El(sql, "a1", {}, "Task1");
  // The parameter in braces completes the table name, so msgs is only its first part. The newest
  // message numbers come first through the descending order on msgno, which is not itself
  // selected.
  El(sql, "a2", {},
     "select  readflag,msgfrom, msgtime ,msg,sname,recordid   from  msgs{usergroupno} order by msgno desc     ");
  El(sql, "a3", {}, "");
  El(sql, "a4", {}, "reportsql");
  XmlNode links = El(root, "hyperlinks", {{"cat", "hyperlinks"}});
  // The link starts from the msgfrom column. Its child p1 passes recordid, taken from the column
  // of that name, so recordid has to stay in the select list although AddColumns gives it a node
  // like any other.
  XmlNode h1 = El(links, "h1", {{"sname", ""}, {"source", "msgfrom"}, {"pop", "True"}, {"load", "True"}});
  El(h1, "p1", {{"n", "recordid"}, {"v", ":recordid"}});
}

// The order of these calls sets the order of the document: header, buttons, columns, actions, then
// parameter, statement and link. Each helper adds its own nodes under the root and needs nothing
// from the ones before it.
void BuildInboxView(XmlDoc& d) {
  XmlNode root = d.CreateRoot("root");
  for (const auto& [a, v] : TAttrs{{"updatedon", "18/11/2008 01:48:42 PM"}, {"name", "inbox"}, {"caption", "Inbox"},
                                   {"readonly", ""}, {"updusername", ""}})
    SetAttr(root, a, v);
  AddIviewHeader(root);
  AddButtons(root);
  AddColumns(root);
  AddActions(root);
  AddParamsSqlAndLinks(root);
}

}  // namespace

// Puts the fixed inbox rows into the page and view tables and then creates msgs2. It leaves
// existing inbox rows in place, unlike UpdateInbox, which replaces them.
void TupdateMgr::update733() {
  gf().DoDebug->Msg("Executing update733");
  const TUpdEngine e = Engine();
  // The values for name, caption, props and blobno in that order, written so that they fit both
  // after select and inside values(). The page text stands in single quotes unescaped, which works
  // because it contains none itself; an edit must keep it so or double them.
  const std::string page = std::string("'inbox','inbox','") + kFirstInboxPage + "'" + ",'1'";
  if (e == TUpdEngine::Postgre) {
    // The fixed rows only when missing, so that a second run changes nothing.
    RunGuarded("insert into znpages (name,caption,props,blobno) select " + page +
                   " where not exists (select 1 from znpages where name = 'inbox')",
               TTrace::B2);
    // This row gets no props value: the view's definition is not part of this step, while
    // UpdateInbox writes one.
    RunGuarded("insert into iviews (name,caption,blobno) select 'inbox','Inbox','1' where not exists "
               "(select 1 from iviews where name = 'inbox')",
               TTrace::B2);
  } else {
    // A fixed row there already is as the step wants it.
    RunGuarded("insert into znpages (name,caption,props,blobno) values(" + page + ")", TTrace::B2, true);
    RunGuarded("insert into iviews (name,caption,blobno) values('inbox','Inbox','1')", TTrace::B2, true);
  }
  std::vector<std::string> list;
  // The table is described twice, as a column list and as finished statement text. Both name the
  // same six columns in the same order, so a change belongs in both.
  list.push_back(UpdOpSql(UpdCreate({"msgs2",
                                     {{"msgtime", "date"}, {"msg", "Nclob"}, {"msgfrom", "varchar2(30)"},
                                      {"msgto", "varchar2(30)"}, {"sname", "varchar2(5)"}, {"recordid", "numeric(15)"}},
                                     {}},
                                    "create table msgs2(msgtime date, msg Nclob, msgfrom varchar2(30),msgto "
                                    "varchar2(30),sname varchar2(5),recordid numeric(15))"),
                          e));
  RunList(list, TTrace::B2);
}

// When InboxUpgrade is set it replaces the whole step, and nothing below runs. Otherwise the inbox
// rows are deleted, inserted anew and then filled with the two documents.
void TupdateMgr::UpdateInbox() {
  if (InboxUpgrade) {
    InboxUpgrade();
    return;
  }
  gf().DoDebug->Msg("Executing UpdateInbox");
  // Both documents stay in memory: no file of a fixed name is shared with anyone.
  XmlDoc page, view;
  // Both documents are complete before the first statement runs, so an exception while building
  // them leaves the stored rows untouched.
  BuildInboxPage(page);
  BuildInboxView(view);
  // For each table the delete comes before the insert, so old inbox rows are gone when the new one
  // arrives. The inserts leave props out; it is filled further down.
  for (const char* sql : {"delete from znpages where name = 'inbox'",
                          "insert into znpages (name,caption,blobno,visible) values('inbox','Inbox','1','F')",
                          "delete from iviews where name = 'inbox'",
                          "insert into iviews (name,caption,blobno) values('inbox','Inbox','1')"}) {
    StepProgress();
    RunGuarded(sql, TTrace::B2);
  }
  // Selects its row by name, so the inserts above must have run before. The page goes into znpages
  // and the view into iviews, each under the name inbox.
  qrv->dbm->WriteMemo("props", "znpages", "name = 'inbox'", page.Xml(), false);
  qrv->dbm->WriteMemo("props", "iviews", "name = 'inbox'", view.Xml(), false);
}

}  // namespace qrv
