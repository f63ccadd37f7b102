// The validator's checks of the SQL and expression fields of development forms: one checker per
// check, configured from the design form and freed at once.
#include <stdexcept>

#include "definitions/uStructUtil.h"
#include "evaluator/UFennicEVAL.h"
#include "platform/uFormatSettings.h"
#include "platform/uListItems.h"
#include "provider/uZnProvider.h"
#include "session/uGeneralFunctions.h"
#include "store/uASBExecSQL.h"
#include "store/uStoreData.h"
#include "store/uValidate.h"

namespace qrv {

using structutil::Trim;

namespace {

// The host's registration of the design form's fields, when it has one.
void ApplyHostRegistration(TValidate& v, TASBExecSQL& checker) {
  if (!v.RegisterFieldsFromSdef) return;
  const std::string name = v.StoreData() ? v.StoreData()->GetFieldValue("name", 1) : std::string();
  v.RegisterFieldsFromSdef(name, &checker.Parser());
  checker.ForResaveComp = true;
}

// Dummy values for every field of form `form`; its definition's root becomes the checker's.
XmlDocPtr RegisterFormFields(TZnProvider& qrv, TASBExecSQL& checker, const std::string& form) {
  XmlDocPtr doc = qrv.GetStructure("tstructs", form, "", "");
  XmlNode root = doc ? doc->Root() : XmlNode();
  for (XmlNode c = root.first_child(); c; c = c.next_sibling())
    if (c.type() == pugi::node_element && Attr(c, "cat") == "field") checker.RegisterVariableFromSXML(c, "", "");
  checker.enode = root;
  return doc;
}

}  // namespace

bool TValidate::ValidateSQLEditorField(const std::string& transid, const std::string& fname,
                                       const std::string& value) {
  try {
    TASBExecSQL c(qrv);
    ApplyHostRegistration(*this, c);
    XmlDocPtr doc;
    if (!isonline && !transid.empty()) {
      c.transid = transid;
      doc = RegisterFormFields(*qrv, c, transid);
      c.ValidateSQL(c.CheckSQL(value, "", ""));
    } else if (!isonline) {
      for (const std::string& line : ivParamList) {
        for (const std::string& item : ItemsToFirstEmpty(line)) {
          const size_t eq = item.find('=');
          const std::string name = Trim(item.substr(0, eq));
          const std::string type = eq == std::string::npos ? std::string() : Trim(item.substr(eq + 1));
          c.RegisterVariableFromSXML(XmlNode(), name, LowerCase(type));
        }
      }
      c.cmfrom = "foriviewdef";
      c.ValidateSQL(c.CheckSQL(value, "", "foriviewdef"));
    } else {
      TFennicEVAL& p = *Parser;
      std::string mode = LowerCase(p.GetVarValue("modeofentry"));
      if (mode.empty()) mode = "fillgrid";
      if (std::string("accept,select from form,select from sql,fillgrid").find(mode) == std::string::npos)
        throw std::runtime_error("Not a Valid Input Parameter - SourceFrom");
      const std::string stransid = p.GetVarValue("stransid");
      c.transid = stransid;
      c.fldname = fname;
      c.isonline = true;
      c.datatype = p.GetVarValue("datatype");
      c.expression = p.GetVarValue("expression");
      c.fldordno = mode == "fillgrid" ? -1 : StrToInt(Trim(p.GetVarValue("fldordno")));
      c.RegisterVariable(stransid);
      if (mode == "select from sql" || mode == "select from form") {
        const bool fromSql = mode == "select from sql";
        c.savenorm = p.GetVarValue(fromSql ? "savenormalized" : "savenormalized_form");
        c.refresh = p.GetVarValue(fromSql ? "refreshonsav" : "refreshonsave_form");
        c.autoselect = p.GetVarValue(fromSql ? "autoselect_sql" : "autoselect_form");
        c.combobox = p.GetVarValue(fromSql ? "combobox_sql" : "combobox_form");
        c.sourcetable = p.GetVarValue(fromSql ? "sourcetable" : "tname");
        c.sourcefield = p.GetVarValue(fromSql ? "sourcefield" : "selectfield");
        c.cmfrom = "select";
        if (fromSql) c.ValidateSQLforSelect(p.GetVarValue("sql_editor_test"));
        else c.ValidateSQLforSelectForm(p.GetVarValue("sql_editor_sqltextform"));
      } else {
        std::string sql;
        if (mode == "accept") sql = p.GetVarValue("sql_editor_detail");
        else if (mode == "fillgrid") sql = p.GetVarValue("sql_editor_sql");
        sql = c.CheckSQL(sql, "", "");
        if (!sql.empty()) c.ValidateSQL(sql);
      }
    }
    return true;
  } catch (const std::exception& e) {
    ErrorStr = e.what();
    return false;
  }
}

bool TValidate::ValidateExpEditorField(const std::string& transid, const std::string&, const std::string& value) {
  try {
    TASBExecSQL c(qrv);
    ApplyHostRegistration(*this, c);
    if (isonline) {
      c.RegisterVariable(Parser->GetVarValue("stransid"));
      c.ValidateExpression(value);
    } else if (!transid.empty()) {
      c.isonline = false;
      c.transid = transid;
      XmlDocPtr doc = RegisterFormFields(*qrv, c, transid);
      c.ValidateExpression(value);
    }
    return true;
  } catch (const std::exception& e) {
    ErrorStr = e.what();
    return false;
  }
}

}  // namespace qrv
