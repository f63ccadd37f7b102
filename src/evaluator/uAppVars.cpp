/*
 * Fills the session context with a project's variables: the application properties come first,
 * then the current user's database row is laid over them. LoadAppVars resets the session's lists,
 * keeps the property document in the session and turns its elements into name=value lines, running
 * a script where an element has no value. AddZnGloVariables then replaces or adds lines in the
 * same list. AppVars and AppVarTypes run in parallel: the letter at position i types the line at
 * position i, so code that changes one must change the other.
 */
#include "evaluator/uAppVars.h"

#include <memory>
#include <stdexcept>
#include <vector>

#include "database/uDBManager.h"
#include "database/uXDS.h"
#include "evaluator/UParse.h"
#include "evaluator/uEvalDBProvider.h"
#include "platform/uText.h"
#include "provider/uZnProvider.h"
#include "session/uDoDebug.h"
#include "session/uGeneralFunctions.h"

namespace qrv {

namespace {

// Position of the line "name=..." in a name=value list, names compared ignoring case.
int IndexOfVar(const std::vector<std::string>& list, const std::string& name) {
  const std::string wanted = LowerCase(name);
  for (size_t i = 0; i < list.size(); ++i) {
    // A line without an equals sign is compared whole, because find gives npos and substr then
    // takes everything.
    const size_t eq = list[i].find('=');
    if (LowerCase(list[i].substr(0, eq)) == wanted) return static_cast<int>(i);
  }
  return -1;
}

// Skips text and comments between elements. With no element the result is a null node, which tests
// false and so ends the callers' loops and checks.
XmlNode FirstChildElement(XmlNode n) {
  for (XmlNode c = n.first_child(); c; c = c.next_sibling())
    if (c.type() == pugi::node_element) return c;
  return {};
}

void TraceLine(TGeneralFunctions& g, const TAppVarsLog& log, const std::string& line) {
  if (log.Trace)
    log.Trace(line);
  else if (g.DoDebug)
    g.DoDebug->Msg(line);
}

void ErrorLine(TGeneralFunctions& g, const TAppVarsLog& log, const std::string& tag, const std::string& message) {
  if (log.Error) {
    log.Error(tag, message);
    return;
  }
  // the load goes on without its log line, as it does without the variables
  if (g.DoDebug) g.DoDebug->LogQuietly("", tag, message);
}

// The value of a property: its attribute "value", else its text.
std::string PropValue(XmlNode n) {
  // An empty attribute counts as absent, so an element with value="" and the text t reads as t.
  const std::string value = Attr(n, "value");
  return value.empty() ? NodeText(n) : value;
}

}  // namespace

void LoadAppVars(TZnProvider& provider, TDBManager& dbm, const TAppVarsLog& log) {
  TGeneralFunctions& g = *dbm.gf;
  // Declared before the evaluator that is given its address, so it is destroyed after it.
  TDBEvalProvider evalProvider(&dbm);
  auto eparser = std::make_unique<TEVAL>(&evalProvider);
  g.AppVars.emplace();
  g.UserVars.emplace();
  g.AutoGenData.clear();

  XmlDocPtr doc = provider.GetStructure("znprops", "app", "", "");
  // The session takes over the document before GlobalProps is set, because a node is only a handle
  // into its document and doc ends with this function.
  g.AppXML = std::move(*doc);
  g.GlobalProps = FirstChildElement(g.AppXML.Root());
  if (!g.GlobalProps)
    throw ENoAppProperties("The application properties \"app\" hold no properties");
  // Deferred numbering is a project-wide choice, so it is read with the project's variables.
  g.PostAutoGen = LowerCase(Trim(PropValue(ChildNode(g.GlobalProps, "postauto")))) == "t";

  if (XmlNode appvars = ChildNode(g.GlobalProps, "appvars")) {
    // The match is on a capital T exactly, unlike postauto. The loop below does not skip this
    // element, so value="T" also gives the line millions=T.
    if (XmlNode millions = ChildNode(appvars, "millions");
        millions && (Attr(millions, "value") == "T" || NodeText(millions) == "T"))
      g.Millions = true;
    g.AppVars->clear();
    g.AppVarTypes.clear();
    for (XmlNode e = FirstChildElement(appvars); e; e = e.next_sibling()) {
      if (e.type() != pugi::node_element) continue;
      const std::string name = e.name();
      std::string value = Attr(e, "value");
      // A value of blanks counts as none, but any other value is stored untrimmed. One evaluator
      // runs the scripts, in document order.
      if (Trim(value).empty()) {
        std::vector<std::string> lines;
        for (XmlNode l = FirstChildElement(e); l; l = l.next_sibling())
          if (l.type() == pugi::node_element) lines.push_back(NodeText(l));
        eparser->EvalExps(&lines);
        value = eparser->GetVarValue(name);
      }
      g.AppVars->push_back(name + "=" + value);
      g.AppVarTypes += 'c';
    }
  }

  // Has to follow the property loop, which clears the list. With rate=5 from the properties and 7
  // in the user's column rate, the line ends as rate=7.
  AddZnGloVariables(dbm, eparser.get(), log);

  TraceLine(g, log, "User Vars...");
  if (XmlNode uservars = ChildNode(g.GlobalProps, "uservars")) {
    g.UserVars->clear();
    TraceLine(g, log, "User Vars...");
    for (XmlNode e = FirstChildElement(uservars); e; e = e.next_sibling()) {
      if (e.type() != pugi::node_element) continue;
      g.UserVars->push_back(e.name());
      TraceLine(g, log, std::string("User Vars :") + e.name());
    }
  }
}

void AddZnGloVariables(TDBManager& dbm, TEVAL* eparser, const TAppVarsLog& log) {
  TGeneralFunctions& g = *dbm.gf;
  if (!g.AppVars) g.AppVars.emplace();
  try {
    auto def = dbm.GetXDS();
    def->SetSqlText("select name from tstructs where " + g.SQLLower +
                    "(name) = 'znglo' and blobno = 1");
    def->open();
    // A project without this form keeps its lists as they are; that is not an error.
    if (def->isempty()) return;
    def->close();

    auto types = dbm.GetXDS();
    types->SetSqlText("select fname, datatype from qrvflds where " + g.SQLLower +
                      "(tstruct) = 'znglo'");
    types->open();
    auto vars = dbm.GetXDS();
    vars->SetSqlText("select * from znglovar where znglo_user = :uname");
    vars->parambyname("uname").SetAsString(g.username);
    vars->open();

    for (const TXField& f : vars->Fields()) {
      std::string name = f.FieldName();
      if (TGeneralFunctions::IsDefaultFldName(name)) continue;
      // The columns are walked even when the user has no row, so the variables still exist, with
      // empty values.
      const std::string value = vars->isempty() ? "" : f.AsString();
      std::string type;
      bool typed = false;
      for (types->first(); !types->eof(); types->next()) {
        if (LowerCase(types->fieldbyname("fname").AsString()) == LowerCase(name)) {
          type = types->fieldbyname("datatype").AsString();
          typed = true;
          break;
        }
      }
      // Tells a column without a form field from a field with an empty datatype. The former takes
      // the first letter of its database type, with letters other than d, n and c becoming c; the
      // latter becomes c below.
      if (!typed) {
        type = LowerCase(TGeneralFunctions::GetDataType(f.DataType()).substr(0, 1));
        if (type != "d" && type != "n" && type != "c") type = "c";
      }
      const char letter = type.empty() ? 'c' : type[0];
      // Renamed only after the type lookup, which needs the column's own name.
      if (LowerCase(name) == "znglovarid") name = "znglo_recordid";
      const int at = IndexOfVar(*g.AppVars, name);
      if (at < 0) {
        g.AppVars->push_back(name + "=" + value);
        g.AppVarTypes += letter;
      } else {
        (*g.AppVars)[at] = name + "=" + value;
        // The bound check covers a list that has more lines than type letters.
        if (static_cast<size_t>(at) < g.AppVarTypes.size()) g.AppVarTypes[at] = letter;
      }
      if (eparser) eparser->RegisterVar(name, letter, value);
    }
  } catch (const std::exception& e) {
    // Lines added or replaced before the failure stay in AppVars.
    ErrorLine(g, log, g.Qrv_logstr + "\\uMain\\AddZnGloVariables - ", e.what());
  }
}

}  // namespace qrv
