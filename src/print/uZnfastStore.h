#pragma once
// The report runner's data side: its templates in ZantorReports, the output settings of its
// reports in Znfastlink, copies of produced files in znfastdocs, and the filling of a loaded
// template's queries from the current record (placeholders, parameters, and in local-dataset
// mode the program's own datasets in place of the template's queries).
//
// TZnfastRun derives from this class and owns what it creates: the engine (frxReport, made
// by the runner) and the datasets of local-dataset mode. The provider and the record store
// are lent.
//
// One object belongs to one thread.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/uDataFiles.h"
#include "print/uReportEngine.h"

namespace qrv {

// The most bytes a stored report template inflates to; a larger one is refused before it is
// inflated (the template is then read as its split parts, as for a damaged one).
inline constexpr std::uint64_t kMaxReportTemplateBytes = 64ull << 20;

class TGeneralFunctions;
class TStoreData;
class TXDS;
class TZnProvider;

// The creation statement of znfastdocs for a database type ("mariadb" takes the "mysql"
// one); empty for a type without one.
std::string ZnfastdocsDDL(const std::string& dbtype);

class TZnfastStore {
 public:
  explicit TZnfastStore(TZnProvider* znpro);
  virtual ~TZnfastStore();
  TZnfastStore(const TZnfastStore&) = delete;
  TZnfastStore& operator=(const TZnfastStore&) = delete;

  std::string Embeddedfont;
  std::string Output_Format;
  std::string Errorstr;
  // All objects of the loaded report, copied by the runner before the local-dataset binding.
  std::vector<TfrxComponent*> FrxObjects;
  std::vector<std::unique_ptr<TXDS>> frXDS;
  std::vector<std::unique_ptr<TfrxDBDataset>> frxDBDataset;
  std::unique_ptr<IReportEngine> frxReport;
  TfrxQuery* dbquery = nullptr;   // a component of the report
  TfrxQuery* adoquery = nullptr;  // likewise
  TZnProvider* Znpro1 = nullptr;
  TStoreData* storedata = nullptr;
  std::string Reportname;
  std::string fastpath;  // ends in "/"
  std::string Structname;
  // The places the run's folders, work files and outputs lie in: the output folder and the
  // template work folder in it are made only there, each part reached without a link.
  TDataPlaces Places = TDataPlaces::AnyPlace();

  // ---- Templates and saved outputs ----------------------------------------------------
  // Writes the template of the rows matching Whrstr to tfile (sfile: the work file of the
  // compressed form, deleted afterwards by the caller). Errors raise with their message.
  void ReadFastReport(const std::string& Whrstr, const std::string& sfile, const std::string& tfile);
  // Stores the template file sfile compressed in the single row of Whrstr (tfile: the work
  // file of the compressed form, deleted afterwards).
  void WriteFastReport(const std::string& Whrstr, const std::string& sfile, const std::string& tfile);

  // ---- Query parameters -----------------------------------------------------------------
  // Fills the loaded template's queries from storedata: placeholders in their SQL and the
  // parameters without an expression. Each query's SQL text as loaded is kept and is the
  // text filled for every record.
  void SetParamValues();

 protected:
  // A new template work file pair for this run: <fastpath>frxtemp/<Reportname>-XXXXXX.fr3
  // and the same stem with ".RFDB"; the template is written to the first, whose path is
  // returned. Errors raise with their message (the RFDB file is deleted in every case).
  std::string GetReportTemplateFile(const std::string& where);
  // Output_Format and Embeddedfont of the report (cleared first; nothing more without a
  // Structname).
  void GetOutputFormat();
  bool IsReportHasFileServerImage();
  // Stores folder + filename in znfastdocs for the form and record; raises only for a
  // missing file.
  void SaveFastReportInToDB(const std::string& transid, const std::string& recordid, const std::string& format,
                            const std::string& folder, const std::string& filename);

  // Local-dataset mode: the program's datasets in place of the template's dbExpress queries
  // (or the day's archive datasets of a template without queries). Called again for the next
  // record of the same loaded template, it fills those datasets anew from that record.
  void ExecuteQueryAndAssignDataSet();

  // The SQL with its {field} and {field*} placeholders replaced by the record's values; the
  // text received when a brace is unclosed, a name is not a field, or anything fails.
  std::string ReplaceSQLPlaceholders(const std::string& sql);
  void CopyQueryParams(const std::vector<TfrxParamItem>& source, TXDS& target);
  void BindClientDataSet(TfrxDBDataset& reportDataSet, TXDS& clientDataSet);
  void AssignQueryDataSet(const std::string& queryName, const std::string& dataSetName);
  void AssignBandDataSet(const std::string& dataSetName);
  void AssignObjectDataSet(TfrxComponent& object, TfrxDataSet* dataSet);
  void BindMemoToField(TfrxDataSet& dataSet, TfrxComponent& object);
  static std::string StripDupSuffix(const std::string& name);
  void LoadLocalDataSets();

  TGeneralFunctions& gf() const;
  void Trace(const std::string& line) const;

 private:
  struct TKeptSql {
    const TfrxQuery* Query;
    std::string Sql;
  };
  std::string KeptSql(TfrxQuery& q);
  // The record's values into the parameters without an expression.
  void FillParams(std::vector<TfrxParamItem>& params, bool dbx);
  void FilterArchive(TXDS& cds);
  void RefreshLocalDataSets();
  std::vector<TKeptSql> loadedSql_;
  unsigned loadedSqlOf_ = 0;  // the engine's LoadCount the texts belong to

  // The datasets of local-dataset mode made for the loaded template (LoadCount localOf_):
  // those in place of queries, with the query's SQL and parameters as loaded, and the
  // archive datasets narrowed to the record.
  struct TLocalQuery {
    TXDS* Xds;
    std::string Sql;
    std::vector<TfrxParamItem> Params;
  };
  std::vector<TLocalQuery> localQueries_;
  std::vector<TXDS*> localArchives_;
  unsigned localOf_ = 0;
  std::vector<std::unique_ptr<TXDS>> archives_;
};

}  // namespace qrv
