// A record store of the invoice form with posting maps (invmap.xml) on a real PostgreSQL
// database whose master tables the caller has made (test::CreateMasterTables).
#pragma once

#include <memory>

#include "definitions/MapTestSupport.h"
#include "store/uStoreData.h"

namespace qrv::test {

struct MappedStore {
  explicit MappedStore(const PgTestDatabase& db)
      : session(db), def(session.Form("invmap.xml")), store(def.get(), "inv", session.dbm.get()) {
    map.LoadDef(def.get());
    store.SetPrimaryTableName("inv");
    store.MDMap = &map;
  }
  ImportSession session;
  std::unique_ptr<TStructDef> def;
  TMDMap map;
  TStoreData store;
};

}  // namespace qrv::test
