#pragma once
// TGetDependencies: for one form definition, which fields, variables, fill grids, pop grids and
// frame captions depend on which fields. The results go either into the relational copy of the
// definition (qrvflds, inside the caller's transaction) or into the definition document (a58,
// a66) together with the form-load lists and the structure text that web clients read.
// One object per thread; it is run once.

#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "definitions/uGetDependenciesList.h"
#include "definitions/uStructDef.h"
#include "session/uXmlDoc.h"

namespace qrv {

class TDBManager;
class TEvalProvider;
class TFennicEVAL;
class TXDS;
class TZnProvider;

struct TFldDep {
  std::string FldName;
  std::string DPList;  // direct parents
  std::string PList;   // all parents
  std::string DVList;  // variables used directly
  std::string Slist, Elist, Flist, Aglist, FgList, Sflist, dclist, Vlist;
  std::string DepOrdStr;
};
using pFldDep = TFldDep*;

struct TFgDep {
  std::string FGName;
  std::string DPList, PList, DVList, VList;
};

class TGetDependencies {
 public:
  // `txml` is shared with the caller and written into; the provider is borrowed.
  TGetDependencies(TZnProvider* Znpro, const std::string& TransType, std::shared_ptr<XmlDoc> txml);
  ~TGetDependencies();
  TGetDependencies(const TGetDependencies&) = delete;
  TGetDependencies& operator=(const TGetDependencies&) = delete;

  // Runs the analysis and writes the results (table or document). Errors of the definition's
  // SQL ("Invalid SQL", "Invalid FieldName <name>") propagate; the table step never raises and
  // reports in ErrStr.
  void GetDependencies();
  // The parent fields of one frame's rows; raises std::out_of_range for a number that names no
  // frame.
  std::string GetDCParentList(int FrameNo);

  bool StoreInTable = false;
  std::string ErrStr;
  std::string StructJson;
  std::vector<std::unique_ptr<TFldDep>> FldsList;
  std::vector<std::unique_ptr<TFgDep>> FgDepList;

  // Read-only views for callers and tests.
  TStructDef& Def() { return *sdef; }
  TFennicEVAL& Evaluator() { return *Parser; }
  // The dependents text of a field in evaluation order.
  std::string GetDependentStr(const std::string& fieldName);

 private:
  using NameList = depnames::NameList;

  pFldDep GetFldDep(const std::string& name) const;
  bool IsValidParam(const std::string& name, int Limit);
  std::vector<std::string> ParseSQL(std::string text, int Limit);
  std::vector<std::string> QueryNames(const std::string& sql, const std::vector<std::string>& params);
  std::string GetOrderKey(pFld f);
  std::string PopKey(int popIndex, int lastNumber);

  void CreateRecords();
  void FindDependencies();
  void SelectParents(pFld f);
  void ExpressionParents(pFld f);
  void FillParents(pFld f);
  void PrefixParents(pFld f);
  void FillGridParents(TFg& g);
  void PopGridParents(TPopgrid& p);
  void CaptionParents(TFrm& frm);
  // Fields named by `names` (with their own parents) as the all-parents list.
  std::string ParentsOf(const std::vector<std::string>& names);

  // The lists of one record while the analysis runs, hashed, so that a chain of fields costs
  // time in proportion to the lists it makes; FindDependencies writes them to the record's
  // texts when it ends.
  struct TDepWork {
    NameList P;         // all parents (PList)
    NameList Kinds[8];  // the dependents of each kind, in DepType's order ("v" is Vlist)
  };
  TDepWork& Work(const TFldDep& r);
  // The lists of the record named `name`; null when no record has that name.
  const TDepWork* WorkOf(const std::string& name);
  NameList& KindList(TFldDep& r, const std::string& kind);
  void WriteWorkLists();
  void AddDependent(TFldDep& r, const std::string& kind);
  void PropagateDependents(TFldDep& r, const std::string& kind);

  void UpdateDependencyNodes();
  void StoreDependentInTable();

  // Web client structure.
  bool IsNewVersionXML();
  void SetFormLoadFields(pFld f);
  void NoteFillGrid(const TFg& g);
  void NotePopGrid(const TPopgrid& p);
  void BuildStructure(bool forDcParents);
  void SetWebServiceFields();
  void AddFillGridParents(int frameNo, NameList& d);
  void AppendFrameJson(const TFrm& frm);
  void AppendFieldJson(pFld f, int sno, const std::string& deps, const std::string& parents,
                       const std::string& listValues);

  void Trace(const std::string& s) const;
  TGeneralFunctions& gf() const;

  TZnProvider* Qrv;
  std::string Transid;
  std::shared_ptr<XmlDoc> xml;
  std::unique_ptr<TStructDef> sdef;
  std::unique_ptr<TEvalProvider> evalProvider_;
  std::unique_ptr<TFennicEVAL> Parser;
  std::unique_ptr<TXDS> q;
  std::vector<std::string> DepType{"s", "e", "f", "ag", "fg", "sf", "dc", "v"};
  std::unordered_map<const TFldDep*, TDepWork> work_;
  std::unordered_map<std::string, size_t> recordIndex_;  // lower-case name -> first record
  std::string sParamType;

  bool newverno_xml = false;
  bool callformload = false;
  std::string formloadflds;
  std::string fldswithoutexp;
  std::string formloadfgs;
  std::string formloadpopdcs;
  std::string webserviceflds;
  std::string nonsaveflds;
};

}  // namespace qrv
