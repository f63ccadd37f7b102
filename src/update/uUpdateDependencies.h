#pragma once
// TUDependencies: rebuilds, for every stored form definition, which fields depend on which
// other fields of the same form, from a field's expression (a13), validation expression (a14),
// selection SQL parameters (a22 in a7) and fill source (a27 in a7). The result goes into the
// relation rows of znrelations ("ex", "vx", "sp", "fl") and into the dependency element a58 of
// each source field (children s, e, f); the SQL elements get their parameter settings; every
// definition is saved.
//
// Every a58 of a definition is emptied before its fields are walked, so an entry made for a
// source placed after its dependent field survives. Expressions are evaluated in design mode:
// functions that change data do not run. A definition that fails is logged, traced, named in
// FailedDefinitions and not saved; the next one follows.

#include <memory>
#include <string>
#include <vector>

#include "session/uXmlDoc.h"

namespace qrv {

class TDBEvalProvider;
class TFennicEVAL;
class TZnProvider;

class TUDependencies {
 public:
  TUDependencies();
  ~TUDependencies();
  TUDependencies(const TUDependencies&) = delete;
  TUDependencies& operator=(const TUDependencies&) = delete;

  // Raises "znprovider not assigned." without a provider.
  void UpdateDependencies();

  std::string ParamList;   // accepted expression sources, each followed by ","
  std::string sparamtype;  // data type letter of the field the position lookup found last
  TZnProvider* Znprovider = nullptr;  // not owned
  std::vector<std::string> FailedDefinitions;

 private:
  void UpdateStructDependencies(const std::string& name);
  bool CreateRelation(const std::string& mstruct, const std::string& dstruct, const std::string& mfield,
                      const std::string& dfield, const std::string& rtype);
  void DeleteRelationData(const std::string& name);
  void RegisterFieldVar(XmlNode field);
  void UpdateFillGridParams(XmlNode fillgrid);
  void UpdateSqlParams(const std::string& name, XmlNode field, XmlNode root);
  void UpdateExprDependencies(XmlNode field, XmlNode root, int position);
  void UpdateFillDependency(XmlNode field, XmlNode root);
  static XmlNode FindField(const std::string& name, XmlNode root);
  int FieldPosition(const std::string& name, XmlNode root);
  bool IsEarlierField(const std::string& name, int position, XmlNode root);
  // The variables the expression reads, lower-cased, once each, in the order met.
  std::vector<std::string> VariablesUsed(const std::string& expr);
  std::vector<std::string> SqlParamNames(const std::string& sql);
  std::string Quoted(const std::string& value) const;

  std::unique_ptr<TDBEvalProvider> evalProvider_;
  std::unique_ptr<TFennicEVAL> ExpParser;
};

}  // namespace qrv
