// Consecutive inserts of a script joined into multi-row statements.

#include "import/uScriptJoin.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

namespace qrv {
namespace {

using Lines = std::vector<std::string>;

// Checks, without a database, the functions that rewrite a script of inserts as text. InsertTables
// names the tables to ask about, and the answers reach GroupInsertRuns and BatchInserts through a
// lookup, played here by fixed maps. GroupInsertRuns brings the rows of each table together,
// JoinConsecutiveInserts then merges neighbours into multi-row statements, and BatchInserts
// instead moves long runs of literal rows into scratch tables. The rule behind most cases is that
// a line which cannot be read with certainty stays as it is, in its place, and ends the run.
TEST(JoinConsecutiveInserts, JoinsRunsOfOneTableAndColumnListInOrder) {
  // Whole scripts are compared, so each case also fixes the order and exact text of the lines.
  // Where out repeats in, the point is that nothing may be joined: the last insert of the
  // plain-insert case, for instance, lacks only its semicolon and still stays alone.
  struct Case {
    const char* what;
    Lines in, out;
  } cases[] = {
      {"one table",
       {"insert into t (a,b) values (1,'x');", "insert into t (a,b) values (2,null);"},
       {"insert into t (a,b) values (1,'x'),(2,null);"}},
      {"another column list starts a new run",
       {"insert into t (a,b) values (1,'x');", "insert into t (a) values (2);", "insert into t (a) values (3);"},
       {"insert into t (a,b) values (1,'x');", "insert into t (a) values (2),(3);"}},
      {"another statement ends the run and is kept in place",
       {"insert into t (a) values (1);", "update u set n = n + 1 where uid=5", "insert into t (a) values (2);"},
       {"insert into t (a) values (1);", "update u set n = n + 1 where uid=5", "insert into t (a) values (2);"}},
      {"master and detail rows alternate",
       {"insert into h (hid) values (1);", "insert into d (did,hid) values (2,1);", "insert into d (did,hid) values (3,1);",
        "insert into h (hid) values (4);", "insert into d (did,hid) values (5,4);"},
       {"insert into h (hid) values (1);", "insert into d (did,hid) values (2,1),(3,1);", "insert into h (hid) values (4);",
        "insert into d (did,hid) values (5,4);"}},
      {"quotes, brackets and separators inside texts",
       {"insert into t (a,b) values (1,'it''s ); (x), -- /* ');", "insert into t (a,b) values (to_date('1','D'),'\\');"},
       {"insert into t (a,b) values (1,'it''s ); (x), -- /* '),(to_date('1','D'),'\\');"}},
      {"two statements on one line stay alone",
       {"insert into t (a) values (1);", "insert into t (a) values (2); insert into t (a) values (3);"},
       {"insert into t (a) values (1);", "insert into t (a) values (2); insert into t (a) values (3);"}},
      {"escape strings, comments and dollar quotes stay alone",
       {"insert into t (a) values (1);", "insert into t (a) values (E'\\'');", "insert into t (a) values (1 -- c\n);",
        "insert into t (a) values ($$x$$);", "insert into t (a) values (2);"},
       {"insert into t (a) values (1);", "insert into t (a) values (E'\\'');", "insert into t (a) values (1 -- c\n);",
        "insert into t (a) values ($$x$$);", "insert into t (a) values (2);"}},
      {"not a plain insert",
       {"insert into t (a) select 1;", "insert into t (a) values (1) on conflict do nothing;", "insert into t (a) values (1)"},
       {"insert into t (a) select 1;", "insert into t (a) values (1) on conflict do nothing;", "insert into t (a) values (1)"}},
      {"a quoted name in the head stays alone",
       {"insert into \"t\" (a) values (1);", "insert into \"t\" (a) values (2);"},
       {"insert into \"t\" (a) values (1);", "insert into \"t\" (a) values (2);"}},
  };
  for (const Case& c : cases) EXPECT_EQ(JoinConsecutiveInserts(c.in), c.out) << c.what;
}

TEST(JoinConsecutiveInserts, AtMostMaxRowsPerStatement) {
  Lines in;
  for (int i = 1; i <= 7; ++i) in.push_back("insert into t (a) values (" + std::to_string(i) + ");");
  // Seven rows at three per statement give 3, 3 and 1; the rest gets a shorter statement of its
  // own.
  EXPECT_EQ(JoinConsecutiveInserts(in, 3),
            (Lines{"insert into t (a) values (1),(2),(3);", "insert into t (a) values (4),(5),(6);",
                   "insert into t (a) values (7);"}));
  // With a limit of one, nothing is joined and the lines come back unchanged.
  EXPECT_EQ(JoinConsecutiveInserts(in, 1), in);
  // Called without a limit, all seven rows fit into one statement.
  EXPECT_EQ(JoinConsecutiveInserts(in).size(), 1u);
}


// h and d are movable tables, d's foreign key points to h; s has a trigger; "public.h" is h.
struct Targets {
  // The fields are the table's id, whether its rows may move, the ids its foreign keys point to
  // and the ids of its sequences. So x shares sequence 10 with h, and both e and p point to d.
  std::map<std::string, TInsertTarget> byName{
      {"h", {"1", true, {}, {"10"}}},     {"public.h", {"1", true, {}, {"10"}}},
      {"d", {"2", true, {"1"}, {"20"}}},  {"e", {"3", true, {"2"}, {}}},
      {"s", {"4", false, {}, {}}},        {"x", {"5", true, {}, {"10"}}},
      {"p", {"6", true, {"2"}, {}}},
  };
  // The lookup captures this and returns pointers into byName, so the Targets object must outlive
  // every use of it. An unknown table gives null.
  TInsertTargetLookup Lookup() const {
    return [this](const std::string& table) {
      const auto it = byName.find(table);
      return it == byName.end() ? nullptr : &it->second;
    };
  }
};

TEST(GroupInsertRuns, EachTablesRowsTogetherInTheirOwnOrderWhereTheTablesCannotTell) {
  // to_timestamp with literal arguments counts as a plain value, so this row can move; the calls
  // of nextval and upper in other cases cannot.
  const std::string h1 = "insert into h (hid,t) values (1,to_timestamp('02/01/2026 00:00:00','dd/mm/yyyy hh24:mi:ss'));";
  const std::string h2 = "insert into h (hid,t) values (4,null);";
  const std::string d2 = "insert into d (did,hid) values (2,1);";
  const std::string d3 = "insert into d (did,hid) values (3,1);";
  // Another column list than d2 and d3 have: grouping goes by table alone, and only joining asks
  // for equal columns.
  const std::string d5 = "insert into d (did,hid,q) values (5,4,-1.5e+2);";
  const std::string upd = "update h set n = n + 1 where hid=1";
  // Rows move up to the first row of their table, and tables keep the order in which they first
  // appear. With h first, h2 may pass d2 because masters still come before details. With d first,
  // grouping would put d3 ahead of h1, the row it may point to, so the order stays. For h and x,
  // moving h2 up would swap the numbers drawn from their common sequence. A statement that ends a
  // run is a border: h2 never crosses upd.
  struct Case {
    const char* what;
    Lines in, out;
  } cases[] = {
      {"master and detail rows", {h1, d2, d3, h2, d5}, {h1, h2, d2, d3, d5}},
      {"another statement ends the run", {h1, d2, upd, h2, d5}, {h1, d2, upd, h2, d5}},
      {"a detail before its master's table keeps the order", {d2, h1, d3}, {d2, h1, d3}},
      {"two names of one table keep their rows' order",
       {h1, d2, "insert into public.h (hid) values (7);", h2}, {h1, "insert into public.h (hid) values (7);", h2, d2}},
      {"a table with a trigger ends the run",
       {h1, d2, "insert into s (a) values (1);", h2, d3}, {h1, d2, "insert into s (a) values (1);", h2, d3}},
      {"an unknown table ends the run", {h1, d2, "insert into u (a) values (1);", h2, d3},
       {h1, d2, "insert into u (a) values (1);", h2, d3}},
      {"two tables drawing from one sequence keep the order",
       {h1, "insert into x (a) values (1);", h2}, {h1, "insert into x (a) values (1);", h2}},
      {"a value the database computes ends the run",
       {h1, d2, "insert into h (hid) values ((select max(hid) from d));", h2, d3},
       {h1, d2, "insert into h (hid) values ((select max(hid) from d));", h2, d3}},
      {"a function call ends the run", {h1, d2, "insert into h (hid) values (nextval('q'));", h2, d3},
       {h1, d2, "insert into h (hid) values (nextval('q'));", h2, d3}},
      {"a cast ends the run", {h1, d2, "insert into h (hid) values ('1'::int);", h2, d3},
       {h1, d2, "insert into h (hid) values ('1'::int);", h2, d3}},
      {"words inside texts are texts", {h1, d2, "insert into h (n) values ('select '' from d');", d3},
       {h1, "insert into h (n) values ('select '' from d');", d2, d3}},
      {"a chain of keys in order of first appearance", {h1, d2, "insert into e (a) values (1);", h2, d3},
       {h1, h2, d2, d3, "insert into e (a) values (1);"}},
      {"a key to a table appearing later keeps the order", {h1, "insert into p (a) values (1);", d2, h2},
       {h1, "insert into p (a) values (1);", d2, h2}},
  };
  // A named object, since each lookup points into it.
  const Targets t;
  for (const Case& c : cases) EXPECT_EQ(GroupInsertRuns(c.in, t.Lookup()), c.out) << c.what;
  // Grouping has to come first. Joined directly, these four lines would give three statements,
  // because h2 stands behind the details; grouped, they give two.
  EXPECT_EQ(JoinConsecutiveInserts(GroupInsertRuns({h1, d2, d3, h2}, t.Lookup())),
            (Lines{"insert into h (hid,t) values (1,to_timestamp('02/01/2026 00:00:00','dd/mm/yyyy hh24:mi:ss')),(4,null);",
                   "insert into d (did,hid) values (2,1),(3,1);"}));
}

TEST(GroupInsertRuns, InsertTablesNamesEachPlainInsertsTableOnce) {
  // Names come back as written, schema included, in the order of their first plain insert. The
  // second insert into h adds nothing, and neither the update nor the insert from a select names a
  // table.
  EXPECT_EQ(InsertTables({"insert into h (a) values (1);", "update h set a = 2", "insert into acme.d (a) values (1);",
                          "insert into h (b) values (2);", "insert into t (a) select 1;"}),
            (Lines{"h", "acme.d"}));
  // A table is named where its first plain insert stands, not where an insert of another form does.
  EXPECT_EQ(InsertTables({"insert into x (a) values (1), (2);", "insert into h (a) values (1);",
                          "insert into x (a) values (3);", "insert into h (a) values (1), (2);"}),
            (Lines{"h", "x"}));
}

// b's columns: a numeric id, a varchar, an integer, a timestamp and one of a type read otherwise.
struct BatchTargets {
  // The last field lists the columns with the types to cast to; the empty type of iv means that
  // texts for it cannot be batched. The column of s has a usable type, so only its being not
  // movable keeps its rows out.
  std::map<std::string, TInsertTarget> byName{
      {"b", {"7", true, {}, {}, {{"id", "numeric"}, {"s", "character varying"}, {"k", "integer"},
                                 {"t", "timestamp without time zone"}, {"iv", ""}}}},
      {"s", {"4", false, {}, {}, {{"a", "integer"}}}},
  };
  // As with Targets, the pointers returned are valid only while this object lives.
  TInsertTargetLookup Lookup() const {
    return [this](const std::string& table) {
      const auto it = byName.find(table);
      return it == byName.end() ? nullptr : &it->second;
    };
  }
};

// The values are put in as they are, so the caller writes the quotes and must give exactly three
// values unless a row is meant not to fit.
std::string B(const std::string& values) { return "insert into b (id,s,t) values (" + values + ");"; }

TEST(BatchInserts, LongRunsOfLiteralRowsGoToAScratchTableInTheirOrder) {
  const BatchTargets t;
  const Lines in{"update b set s = 'x'",
                 B("1,'it''s',to_timestamp('02/01/2026 00:00:00','dd/mm/yyyy hh24:mi:ss')"),
                 B("-2.50,null,null"),
                 B("3e2,'a\tb', to_timestamp( '03/01/2026 10:00:00' , 'dd/mm/yyyy hh24:mi:ss' )"),
                 "delete from b"};
  // Three rows meet the minimum of three exactly; the update and the delete around them bound the
  // run.
  const TScriptPart part = BatchInserts(in, t.Lookup(), "rows_", 3);
  ASSERT_EQ(part.batches.size(), 1u);
  const TInsertBatch& b = part.batches[0];
  // The name is the prefix with the number of the batch, in the session's temporary schema.
  EXPECT_EQ(b.table, "pg_temp.rows_1");
  EXPECT_EQ(b.columns, 3u);
  // Each row starts with its number, and its fields are parted by tabs. A null becomes \N, a
  // doubled quote a single one, and a tab inside a text is written as \t so that it does not part
  // two fields. Of to_timestamp only the text is kept, as its format goes into the select; the
  // spaces inside the third row's call make no difference.
  EXPECT_EQ(b.rows, "1\t1\tit's\t02/01/2026 00:00:00\n2\t-2.50\t\\N\t\\N\n3\t3e2\ta\\tb\t03/01/2026 10:00:00\n");
  // Every value column is text, as the conversion happens only in the select. The table goes at
  // commit even if the drop statement is not reached.
  EXPECT_EQ(InsertBatchTableSql(b),
            "create temporary table pg_temp.rows_1 (qrv_n integer, c1 text, c2 text, c3 text) on commit drop");
  // The batch takes the place of its rows between the update and the delete. Ordering by qrv_n
  // keeps the script's order, on which numbers drawn by defaults depend.
  EXPECT_EQ(part.lines,
            (Lines{"update b set s = 'x'",
                   "insert into b (id,s,t) select c1::numeric,c2::character varying,"
                   "to_timestamp(c3, 'dd/mm/yyyy hh24:mi:ss') from pg_temp.rows_1 order by qrv_n;",
                   "drop table pg_temp.rows_1;", "delete from b"}));
}

TEST(BatchInserts, RowsTheBatchCouldReadOtherwiseStayStatements) {
  const BatchTargets t;
  const std::string r1 = B("1,'a',null"), r2 = B("2,'b',null");
  // Each row here is one whose value a text cast could not give, or might give differently. The
  // text 1+1 is no number, and -0.0 in a statement is a numeric without a sign on zero, while the
  // same text read as double precision keeps it.
  struct Case {
    const char* what;
    std::string row;
  } cases[] = {
      {"an expression", B("1+1,'c',null")},
      {"a cast", B("'1'::numeric,'c',null")},
      {"a function", B("1,upper('c'),null")},
      {"a backslash", B("1,'c\\d',null")},
      {"an escape string", B("1,E'c',null")},
      {"a minus zero", B("-0.0,'c',null")},
      {"a number into a text column", B("1,2,null")},
      {"a text into a column of a type read otherwise", "insert into b (id,iv) values (1,'1 day');"},
      {"a column the table has not", "insert into b (id,zz) values (1,'c');"},
      {"a table with a trigger", "insert into s (a) values (1);"},
      {"an unknown table", "insert into u (a) values (1);"},
      {"fewer values than columns", "insert into b (id,s) values (1);"},
  };
  for (const Case& c : cases) {
    // The odd row stands between two pairs that each meet the minimum of two, so it must split
    // them into two batches.
    const Lines in{r1, r2, c.row, r1, r2};
    const TScriptPart part = BatchInserts(in, t.Lookup(), "rows_", 2);
    ASSERT_EQ(part.batches.size(), 2u) << c.what;
    EXPECT_EQ(part.lines[2], c.row) << c.what;
    EXPECT_EQ(part.lines.size(), 5u) << c.what;
  }
  // Too few rows, and runs whose values the statement would read in two ways (two date
  // conversions, a text and a number).
  EXPECT_EQ(BatchInserts({r1, r2}, t.Lookup(), "rows_", 3).lines, (Lines{r1, r2}));
  const std::string d1 = B("1,'a',to_timestamp('02/01/2026','dd/mm/yyyy')");
  const std::string d2 = B("2,'a',to_date('02/01/2026','dd/mm/yyyy')");
  const std::string d3 = B("3,'a',to_timestamp('2026-01-02','yyyy-mm-dd')");
  // One select can hold only one conversion per column, so a change of the function (d1 to d2) or
  // of the format (d2 to d3) starts a new batch.
  EXPECT_EQ(BatchInserts({d1, d1, d2, d2, d3, d3}, t.Lookup(), "rows_", 2).batches.size(), 3u);
  // A null fits a text column's run, so it does not split the rows around it.
  EXPECT_EQ(BatchInserts({B("1,'a',null"), B("2,null,null"), B("3,'c',null")}, t.Lookup(), "rows_", 2).batches.size(),
            1u);
  // The null joins the run of the quoted '5', but the bare 7 is another kind of value and starts a
  // second batch. The minimum of one lets even that single row be a batch.
  EXPECT_EQ(BatchInserts({"insert into b (id,k) values (1,'5');", "insert into b (id,k) values (2,null);",
                          "insert into b (id,k) values (3,7);"},
                         t.Lookup(), "rows_", 1)
                .batches.size(),
            2u);
}

// Words in any case and quoted texts as the statement reads them: doubled quotes single, a text
// of one quote, an empty text; each kind of value in its column's type.
TEST(BatchInserts, WordsInAnyCaseAndQuotedTextsReadAsTheStatementReadsThem) {
  const std::map<std::string, TInsertTarget> targets{
      {"c", {"9", true, {}, {}, {{"id", "numeric"}, {"f", "boolean"}, {"s", "text"}}}}};
  const TInsertTargetLookup lookup = [&targets](const std::string& table) {
    const auto it = targets.find(table);
    return it == targets.end() ? nullptr : &it->second;
  };
  // Four rows for one batch: the nulls in different columns and the changing case of the words
  // must not split it.
  const Lines in{"insert into c (id,f,s) values (1,TRUE,'it''s ''q''');",
                 "insert into c (id,f,s) values (2, False ,NULL);",
                 "insert into c (id,f,s) values (3,true,'''');",
                 "insert into c (id,f,s) values (4,null,'');"};
  const TScriptPart part = BatchInserts(in, lookup, "rows_", 2);
  ASSERT_EQ(part.batches.size(), 1u);
  // TRUE and False come out in lower case and without the spaces around them. The four quotes of
  // row 3 are a text of one quote. Row 4 ends in an empty field, which is an empty text and not
  // the null written as \N.
  EXPECT_EQ(part.batches[0].rows, "1\t1\ttrue\tit's 'q'\n2\t2\tfalse\t\\N\n3\t3\ttrue\t'\n4\t4\t\\N\t\n");
  EXPECT_EQ(part.lines[0],
            "insert into c (id,f,s) select c1::numeric,c2::boolean,c3::text from pg_temp.rows_1 order by qrv_n;");
  // Regrouping keeps the rows, their order and their text.
  EXPECT_EQ(GroupInsertRuns(in, lookup), in);
}

}  // namespace
}  // namespace qrv
