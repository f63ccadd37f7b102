// Field queries of the import path: the per-field cache of opened copies, placeholders resolved
// without letting values change the statement, and the short-form open.
#include <gtest/gtest.h>

#include "validate_fixture.h"

namespace qrv {
namespace {

using test::ValidateTest;

// The cache key is built from the values of the query's parameters, each between "!@$" marks, so
// the value of grp decides between a new open and a hit. Rows 1 and 2 both ask for g1 and share
// the first result.
TEST_F(ValidateTest, RepeatedKeyIsServedFromTheCache) {
  s->SetQuery("itemname", "select count(*) from items where grp = :grp");
  s->v->Parser->RegisterVar("grp", 'c', "g1");
  pFld f = s->F("itemname");
  s->Set("itemname", 1, "");
  ASSERT_TRUE(s->v->RapidPrepareField(f, 1));
  EXPECT_EQ(s->Get("itemname", 1), "2");
  db->Exec("insert into items values ('D4', 'Dates', 'g1')");
  s->Set("itemname", 2, "");
  ASSERT_TRUE(s->v->RapidPrepareField(f, 2));
  EXPECT_EQ(s->Get("itemname", 2), "2");  // the row inserted after the first open is not seen
  // A new value of grp makes a new key: the statement is opened again and counts the one g2 item.
  s->v->Parser->RegisterVar("grp", 'c', "g2");
  s->Set("itemname", 3, "");
  ASSERT_TRUE(s->v->RapidPrepareField(f, 3));
  EXPECT_EQ(s->Get("itemname", 3), "1");
  // One entry for each distinct key, in the order of first use; the hit for row 2 added none.
  EXPECT_EQ(f->QParamvalues, (TStrings{"!@$g1!@$", "!@$g2!@$"}));
}

TEST_F(ValidateTest, TwelveKeysEvictTheLeastRecentlyUsed) {
  s->SetQuery("itemname", "select :k as k");
  pFld f = s->F("itemname");
  // The variable is registered before the cache is asked, since the key comes from its current
  // value. The open then runs on whichever object the cache gave back, new or reused.
  auto use = [&](int k) {
    s->v->Parser->RegisterVar("k", 'c', "k" + std::to_string(k));
    TXDS* q = s->v->GetCachedQuery(f, 1);
    s->v->fld = f;
    s->v->RapidQueryOpen(q, 1, "");
    return q;
  };
  TXDS* first = nullptr;
  for (int k = 1; k <= 11; ++k) {
    TXDS* q = use(k);
    if (k == 1) first = q;
  }
  EXPECT_EQ(f->QParamvalues.size(), 11u);
  EXPECT_EQ(use(1), first);  // a hit: the same opened object
  use(12);                  // k2 is now the least recently used
  // A field keeps at most eleven opened copies: with k1 to k11 present, k12 takes the place of one
  // of them and the size stays 11.
  EXPECT_EQ(f->QParamvalues.size(), 11u);
  auto has = [&](const std::string& k) {
    return std::find(f->QParamvalues.begin(), f->QParamvalues.end(), "!@$" + k + "!@$") != f->QParamvalues.end();
  };
  EXPECT_TRUE(has("k1"));
  EXPECT_FALSE(has("k2"));
  EXPECT_TRUE(has("k12"));
  EXPECT_EQ(f->LRUList.size(), 11u);
  TXDS* q = use(12);
  // The row has to be that of k12; an entry still holding the rows of the evicted key would give
  // another text.
  EXPECT_EQ(q->fieldbyname("k").AsString(), "k12");
}

TEST_F(ValidateTest, PlaceholdersNeverChangeTheStatement) {
  db->Exec("create table people (name varchar(30))");
  db->Exec("insert into people values ('O''Brien'), ('Bob')");
  auto open = [&](const std::string& sql) {
    std::unique_ptr<TXDS> q = s->dbm->GetXDS();
    q->SetSqlText(sql);
    s->v->DynamicSQL = sql;
    s->v->fld = s->F("itemname");
    s->v->RapidQueryOpen(q.get(), 1, "");
    return q->Fields()[0].AsString();
  };
  // An empty numeric variable is written as 0, which keeps the statement complete.
  s->v->Parser->RegisterVar("n", 'n', "");
  EXPECT_EQ(open("select {n} as x"), "0");
  s->v->Parser->RegisterVar("name", 'c', "O'Brien");
  EXPECT_EQ(open("select count(*) from people where name = '{name}'"), "1");
  // Pasted in as it stands, this value would end the literal early and make the condition true for
  // both rows, giving 2. Compared as one text it matches no name, hence 0.
  s->v->Parser->RegisterVar("name", 'c', "x' or '1'='1");
  EXPECT_EQ(open("select count(*) from people where name = '{name}'"), "0");
  // A text value where a number stands is refused.
  EXPECT_THROW(open("select count(*) from people where 1 = {name}"), std::exception);
  EXPECT_THROW(open("select count(*) from people where name = '{name'"), EDatabaseError);
  // Lists: a grid field's values, quoted; "(:name)" groups.
  s->Set("item", 1, "A1");
  s->Set("item", 2, "O'B");
  // The list is made of both rows' items, A1 and O'B. Only A1 is a code in items, and the quote
  // inside the second value must not end the list early.
  EXPECT_EQ(open("select count(*) from items where code in ({item*})"), "1");
  s->v->Parser->RegisterVar("c", 'c', "");
  // With an empty value the group is still valid SQL and matches no code.
  EXPECT_EQ(open("select count(*) from items where code in (:c)"), "0");
  s->v->Parser->RegisterVar("c", 'c', "B2");
  EXPECT_EQ(open("select count(*) from items where code in (:c)"), "1");
}

TEST_F(ValidateTest, ShortFormOpensAStagingSelectWithParameters) {
  db->Exec("create table stg (grp varchar(10), val numeric(10))");
  db->Exec("insert into stg values ('a', 1), ('a', 2), ('b', 3)");
  std::unique_ptr<TXDS> q = s->dbm->GetXDS();
  // The parameter id__low takes its value from the variable low. With low at 0 both rows of grp a
  // pass, ordered 1, 2.
  q->SetSqlText("select val from stg where grp = :grp and val > :id__low order by val");
  s->v->Parser->RegisterVar("grp", 'c', "a");
  s->v->Parser->RegisterVar("low", 'c', "0");
  s->v->QueryOpen(q.get(), 1);
  EXPECT_EQ(s->v->XQuery, q.get());
  ASSERT_EQ(q->RecordCount(), 2);
  EXPECT_EQ(q->fieldbyname("val").AsString(), "1");
  // A statement that is no select is executed.
  std::unique_ptr<TXDS> u = s->dbm->GetXDS();
  u->SetSqlText("update stg set val = 9 where grp = :grp");
  s->v->QueryOpen(u.get(), 1);
  EXPECT_EQ(db->Scalar("select count(*) from stg where val = 9"), "2");
  // On PostgreSQL "call" runs as a select that is executed.
  db->Exec("create function bump(g varchar) returns void as $$ update stg set val = val + 1 where grp = g $$ language sql");
  std::unique_ptr<TXDS> c = s->dbm->GetXDS();
  c->SetSqlText("  call bump(:grp)");
  s->v->QueryOpen(c.get(), 1);
  // Leading blanks are dropped and the word call is replaced, while the blank that followed it
  // stays; that is where the two spaces come from.
  EXPECT_EQ(c->SqlText(), "select  bump(:grp)");
  EXPECT_EQ(db->Scalar("select count(*) from stg where val = 10"), "2");
}

TEST_F(ValidateTest, OpenLogLinesOnlyWhileTracing) {
  s->SetQuery("itemname", "select name from items where code = :item");
  s->Set("item", 1, "A1");
  s->v->Parser->RegisterVar("item", 'c', "A1");
  s->v->RapidPrepareField(s->F("itemname"), 1);
  EXPECT_EQ(s->ErrorLog().find("ParamData"), std::string::npos);
  s->dbm->gf->DoDebug->SetActive(true);
  // The key changes from A1 to B2, so the next prepare is a new open and not a cache hit.
  s->v->Parser->RegisterVar("item", 'c', "B2");
  s->Set("itemname", 2, "");
  s->v->RapidPrepareField(s->F("itemname"), 2);
  const std::string log = s->ErrorLog();
  EXPECT_NE(log.find(" q.cds.CommandText : select name from items where code = :item"), std::string::npos);
  EXPECT_NE(log.find(" ParamData : !@$B2!@$"), std::string::npos);
  s->dbm->gf->DoDebug->SetActive(false);
}

}  // namespace
}  // namespace qrv
