/*
 * Builds an in-memory XML template from six constant tables, one for each kind of object in a form
 * definition. A table row becomes one element: its first string is the element's name, the second,
 * third, fourth and sixth are its attributes, and the fifth is its text. kCategories pairs the
 * tables with their category names and fixes their order, and ConstructXML hangs them under a
 * fresh root. There is no logic per property, so adding or changing one means editing a row, but
 * TstructInTable reads many of the same keys from stored definitions.
 */
#include "update/uPropsXML.h"

#include "session/uPropTemplate.h"

namespace qrv {
namespace {

// An alias with no text of its own: a change to kTrueFalse reaches the rows that name kTF in the
// six tables at once.
constexpr const char* kTF = kTrueFalse;

// Row order is document order, not number order: a59 stands between a25 and a26, and moving the
// row moves the element. As a worked row, a18 becomes an element a18 with cap Attachment, type
// select, desc from kTF, hide f and the text False. TstructInTable::SaveTStruct reads a6 and a59
// of the stored header directly.
const TPropDef kTStruct[] = {
    {"a1", "TransId", "accept", "", "TSt1", "f"},
    {"a2", "Caption", "accept", "", "TStDesc1", "f"},
    {"a4", "SaveControlField", "select", "fields", "", "f"},
    {"a5", "DeleteControlField", "select", "fields", "", "f"},
    {"a6", "TrackChanges", "others", "trackdialog", "", "f"},
    {"a9", "DateField", "select", "fields", "", "t"},
    {"a10", "OnOpenTStruct", "select", "actions", "", "t"},
    {"a11", "AfterLoadData", "select", "actions", "", "t"},
    {"a12", "BeforeSave", "select", "actions", "", "t"},
    {"a13", "AfterSave", "select", "actions", "", "t"},
    {"a14", "BeforeDelete", "select", "actions", "", "t"},
    {"a15", "AfterDelete", "select", "actions", "", "t"},
    {"a16", "ShowNavigation", "accept", "", "t", "t"},
    {"a17", "TreeParents", "select", "fields", "", "t"},
    {"a18", "Attachment", "select", kTF, "False", "f"},
    {"a19", "SearchCondition", "others", "conddialog", "", "f"},
    {"a20", "ListView", "select", kTF, "True", "f"},
    {"a24", "Schema", "accept", "", "", "f"},
    {"a25", "WorkFlow", "select", kTF, "False", "f"},
    {"a59", "Purpose", "others", "purposedialog", "", "f"},
    {"a26", "SaveDraft", "select", kTF, "False", "f"},
    {"a27", "Traceability", "select", kTF, "False", "f"},
    {"a28", "CachingType", "select", "!None,InMemory,Session", "None", "f"},
    {"a29", "DC Navigation", "select", "!Default,Wizard", "Default", "f"},
    {"a30", "PosScreen", "select", kTF, "False", "f"},
};

// Keys are unique within a table but not across tables: a17 is AllowEmpty here, TreeParents in
// kTStruct and SourceKey in kField. A lookup therefore has to start from the right category
// element, and reusing a key inside this table would give dc two children of the same name.
const TPropDef kDc[] = {
    {"a1", "Name", "accept", "", "", "f"},
    {"a2", "Caption", "accept", "", "", "f"},
    {"a3", "FrameNo", "accept", "", "", "t"},
    {"a4", "PageNo", "accept", "", "", "t"},
    {"a5", "TableName", "accept", "", "", "f"},
    {"a6", "AsGrid", "select", kTF, "False", "f"},
    {"a7", "AllowChange", "select", kTF, "True", "f"},
    {"a17", "AllowEmpty", "select", kTF, "True", "f"},
    {"a26", "AddDcRows", "select", kTF, "True", "f"},
    {"a27", "DeleteDcRows", "select", kTF, "True", "f"},
    {"a9", "Popup", "others", "popupdialog", "", "f"},
    {"a14", "dcborder", "accept", "", "", "t"},
    {"a31", "gui", "accept", "", "", "t"},
    {"a32", "cwidth", "accept", "", "", "t"},
    {"a33", "tlhw", "accept", "", "", "t"},
    {"a34", "cfont", "accept", "", "", "t"},
    {"a35", "ccolor", "accept", "", "", "t"},
    {"a36", "bordercolor", "accept", "", "", "t"},
    {"a37", "showsno", "accept", "", "", "t"},
    {"a15", "OnEnter", "select", "actions", "", "t"},
    {"a16", "OnExit", "select", "actions", "", "t"},
    {"a59", "Purpose", "others", "purposedialog", "", "f"},
};

// In this table a fourth string that begins with ! carries its choices in place, separated by
// commas, and the default repeats one of them exactly: DataType offers five choices and starts as
// Character. The stored a7 is more than a text, since TstructInTable::saveflds walks the rows
// below it for fields that generate their value.
const TPropDef kField[] = {
    {"a1", "Name", "accept", "", "inputfield1", "f"},
    {"a2", "Caption", "accept", "", "inputfield1", "f"},
    {"a69", "CustomDataType", "select", "custtype", "", "f"},
    {"a3", "DataType", "select", "!Character,Numeric,Date/Time,Image,Text", "Character", "f"},
    {"a4", "DataWidth", "accept", "", "10", "f"},
    {"a5", "Decimal", "accept", "", "0", "f"},
    {"a6", "ModeOfEntry", "select", "!Accept,Calculate,AutoGenerate,Select,Fill", "Accept", "f"},
    {"a7", "Details", "others", "listdialog", "", "f"},
    {"a8", "Hidden", "select", kTF, "False", "f"},
    {"a9", "AllowEmpty", "select", kTF, "True", "f"},
    {"a10", "ReadOnly", "select", kTF, "False", "f"},
    {"a11", "SetCarry", "select", kTF, "False", "f"},
    {"a12", "SaveValue", "select", kTF, "True", "f"},
    {"a13", "Expression", "others", "exprdialog", "", "f"},
    {"a14", "ValidateExpression", "others", "exprdialog", "", "f"},
    {"a15", "AllowDuplicate", "select", kTF, "True", "f"},
    {"a16", "OnlyPositive", "select", kTF, "True", "f"},
    {"a17", "SourceKey", "select", kTF, "False", "t"},
    {"a19", "DisplayTotal", "select", kTF, "False", "t"},
    {"a52", "ApplyComma", "select", kTF, "True", "f"},
    {"a31", "gui", "accept", "", "", "t"},
    {"a32", "cwidth", "accept", "", "", "t"},
    {"a33", "tlhw", "accept", "", "", "t"},
    {"a34", "cfont", "accept", "", "", "t"},
    {"a35", "ccolor", "accept", "", "", "t"},
    {"a36", "bordercolor", "accept", "", "", "t"},
    {"a37", "showsno", "accept", "", "", "t"},
    {"a46", "OnEnter", "select", "actions", "", "t"},
    {"a47", "OnExit", "select", "actions", "", "t"},
    {"a48", "Mask", "accept", "", "", "f"},
    {"a49", "Pattern", "accept", "", "", "f"},
    {"a50", "PasswordCharacter", "accept", "", "", "f"},
    {"a51", "Hint", "accept", "", "", "f"},
    {"a55", "ClientValidation", "select", kTF, "True", "f"},
    {"a56", "FormControl", "accept", "", "", "t"},
    {"a57", "ExprFieldList", "accept", "", "", "t"},
    {"a58", "Dependencies", "accept", "", "", "t"},
    {"a64", "SearchSQL", "others", "searchdialog", "", "f"},
    {"a59", "Purpose", "others", "purposedialog", "", "f"},
    {"a60", "DetailStructure", "others", "detstructdialog", "", "t"},
    {"a65", "DisplayDetail", "others", "dispdetaildialog", "", "f"},
    {"a67", "TabStop", "select", kTF, "", "f"},
};

// The AddRows choices contain spaces, so each is wrapped in double quotes inside the list, while
// the default is the bare text without them. A new choice there needs the same form.
const TPropDef kFillGrid[] = {
    {"a1", "Name", "accept", "", "", "f"},
    {"a2", "From Iview", "select", "False", "False", "t"},
    {"a3", "FrameNo", "accept", "", "", "t"},
    {"a4", "Caption", "accept", "", "", "f"},
    {"a5", "SQL", "others", "sqldialog", "", "f"},
    {"a6", "TargetDC", "select", "griddcs", "", "f"},
    {"a7", "MapDetails", "others", "fgmapdialog", "", "f"},
    {"a8", "MultiSelect", "select", kTF, "True", "f"},
    {"a9", "AutoShow", "select", kTF, "False", "f"},
    {"a10", "SourceDC", "select", "dcs", "", "f"},
    {"a11", "Validate", "select", kTF, "False", "f"},
    {"a12", "OnFill", "select", "actions", "", "t"},
    {"a13", "ExecuteOnSave", "select", kTF, "False", "f"},
    {"a14", "Firm Bind", "select", kTF, "False", "f"},
    {"a15", "SelectOn", "select", "!OnClick,OnDoubleClick", "OnClick", "f"},
    {"a16", "FooterString", "others", "footerdialog", "", "f"},
    {"a17", "ValidateExpression", "others", "valexprdiaglog", "", "f"},
    {"a18", "AddRows", "select",
     "!\"Add only when grid is empty\",\"Initialize grid and add\",\"Append rows to grid\"",
     "Add only when grid is empty", "f"},
    {"a19", "ColumnProperty", "others", "fgcolpropsdialog", "", "f"},
    {"a20", "AutoSelectAllRows", "select", kTF, "False", "f"},
    {"a59", "Purpose", "others", "purposedialog", "", "f"},
};

// TstructInTable::saveGenmaps reads the twelve keys listed here from stored genmap elements, so a
// key renamed here has to be renamed there too. It insists on a8 being present, even with no map
// lines below it.
const TPropDef kGenMap[] = {
    {"a1", "Name", "accept", "", "", "f"},
    {"a2", "Caption", "accept", "", "", "f"},
    {"a3", "TargetTStruct", "select", "tstructs", "", "f"},
    {"a4", "Based On DC", "select", "dcs", "", "f"},
    {"a5", "ControlFieldName", "select", "fields", "", "f"},
    {"a6", "Active", "select", kTF, "False", "f"},
    {"a7", "Schema of Target", "select", "fields", "", "f"},
    {"a8", "Map", "others", "genmapdialog", "", "f"},
    {"a9", "OnPost", "others", "genonpost", "", "f"},
    {"a59", "Purpose", "others", "purposedialog", "", "f"},
    {"a17", "OnApprove", "select", kTF, "False", "f"},
    {"a18", "OnReject", "select", kTF, "False", "f"},
};

// a14 is hidden yet carries the default 0, which TstructInTable::saveMDMaps submits as the numeric
// column masdec. The same method fails the form when a stored map has no a15, so that row matters
// even while its text is empty.
const TPropDef kMdMap[] = {
    {"a1", "Name", "accept", "", "", "f"},
    {"a2", "Caption", "accept", "", "", "f"},
    {"a16", "Extended", "select", kTF, "False", "f"},
    {"a3", "MasterTransaction", "select", "tstructs", "", "f"},
    {"a4", "MasterField", "select", "transfields", "", "f"},
    {"a5", "DetailField", "select", "fields", "", "f"},
    {"a6", "MasterSearchField", "select", "transfields", "", "f"},
    {"a7", "DetailSearchField", "select", "fields", "", "f"},
    {"a8", "MasterTable", "accept", "", "", "f"},
    {"a9", "UpdateType", "select", "!Add,Less,Highest,Lowest,Inc,Dec,Replace", "", "f"},
    {"a11", "ControlField", "select", "fields", "", "f"},
    {"a12", "Append", "select", kTF, "False", "f"},
    {"a13", "InitOnDel", "select", kTF, "True", "f"},
    {"a15", "MapText", "others", "mdmapdialog", "", "f"},
    {"a14", "MasterFieldDec", "accept", "", "0", "t"},
    {"a59", "Purpose", "others", "purposedialog", "", "f"},
    {"a17", "OnApprove", "select", kTF, "False", "f"},
    {"a18", "OnReject", "select", kTF, "False", "f"},
};

// The names genmap and mdmap are the same strings TstructInTable compares with the cat attribute
// of stored elements. Being last, mdmap is also the element ConstructXML leaves in pnode.
const TPropSection kCategories[] = {
    {"tstruct", kTStruct}, {"dc", kDc},         {"field", kField},
    {"fillgrid", kFillGrid}, {"genmap", kGenMap}, {"mdmap", kMdMap},
};

}  // namespace

// Every call builds a new document and points xml and pnode at it, so a document returned earlier
// is not touched. The caller and this object share the result: an edit made through one is seen
// through the other.
std::shared_ptr<XmlDoc> TPropsXML::ConstructXML() {
  xml = std::make_shared<XmlDoc>();
  // The root has to exist first, because the categories are added below the element that Root()
  // returns.
  xml->LoadXml("<root></root>");
  pnode = AddPropSections(xml->Root(), kCategories);
  return xml;
}

}  // namespace qrv
