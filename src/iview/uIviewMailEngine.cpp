/*
 * Runs report views into a caller's grid through one query object kept between runs. The
 * constructor sets what stays the same; Run resets the rest, opens the view, sets the grid's look
 * from its settings, executes it and copies the columns for Cols.
 */
#include "iview/uIviewMailEngine.h"

#include "database/uDBManager.h"
#include "database/uXDS.h"
#include "platform/uFormatSettings.h"
#include "platform/uText.h"
#include "provider/uZnProvider.h"

namespace qrv {

TFennicQueryMailEngine::TFennicQueryMailEngine(TZnProvider& provider)
    : provider_(provider), fontDs_(provider.dbm->GetXDS()), query_(&provider) {
  fontDs_->Setbuffered(true);
  query_.dbm = provider.dbm;
  query_.ForZnService = true;
  query_.GetParamValue = nullptr;
  query_.SortIView = nullptr;
  query_.OnLoadtstruct = nullptr;
  query_.ZnProvider = &provider_;
  query_.fontCDS = fontDs_->CDS();
  query_.paramvalues = XmlNode();
  query_.displayParamWin = false;
  query_.ParamsGiven = true;
  query_.FromLoadIview = true;
}

// Defined here, where uXDS.h is included: the header only forward-declares TXDS, and unique_ptr
// needs the complete type to delete it.
TFennicQueryMailEngine::~TFennicQueryMailEngine() = default;

std::string TFennicQueryMailEngine::Setting(const std::string& code) { return ChildText(query_.XMaster, code); }

std::string TFennicQueryMailEngine::RePlaceCaption(const std::string& text, const std::string& kind) {
  return query_.RePlaceCaption(kind, text);
}

void TFennicQueryMailEngine::Run(const std::string& name, TFennicEVAL* parent, TStringGrid& grid) {
  query_.SetStringGrid(&grid);
  query_.ParentParser = parent;
  query_.purpose.clear();
  query_.xml.Clear();
  query_.bPerfData = false;
  query_.Open(name, "");

  grid.FixedVertLine = true;
  grid.FixedHorzLine = false;
  grid.VertLine = !query_.hideColLines;
  grid.HorzLine = query_.rowseparator;
  // An empty a50 leaves the grid's own default height; a text of 18 sets it to 18.
  const std::string height = Trim(ChildText(query_.XMaster, "a50"));
  if (!height.empty()) grid.DefaultRowHeight = StrToInt(height);

  query_.ExecuteQuery();
  // Copied by value, so the list does not depend on query_.Cols afterwards; the next Run replaces
  // it.
  cols_.clear();
  for (const auto& c : query_.Cols) cols_.push_back(*c);
}

void RegisterIviewMailEngine() {
  RegisterMailReportEngine([](TZnProvider& provider) -> std::unique_ptr<IMailReportEngine> {
    return std::make_unique<TFennicQueryMailEngine>(provider);
  });
}

}  // namespace qrv
