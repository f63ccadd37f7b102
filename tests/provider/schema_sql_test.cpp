// Golden DDL text per engine.
#include <gtest/gtest.h>

#include <string>

#include "provider/uZnSchemaSql.h"

namespace qrv {
namespace {

// Checks the exact SQL text that the builders of uZnSchemaSql.h return, with no database involved.
// Column definitions come from kJoinCases, which one loop feeds to GetJoinStr; whole statements
// are built inside a table of DdlCase and compared in a second loop. The two belong together,
// because text in the form GetJoinStr returns is what CreateFieldSql and EditFieldSql take as
// their last argument. Blanks count in the comparisons, so a builder that changes only its spacing
// fails here.
struct JoinCase {
  const char* engine;
  // National-character prefix, empty or N. The rows show N standing directly before VARCHAR, while
  // an empty prefix leaves a second blank there: "[qty] NVARCHAR(40)" against "[qty]
  // VARCHAR(40)".
  const char* unicode;
  // Matched without regard to case, as the rows with c, n and t show. A letter that no type
  // belongs to, or an empty one, gives the bare column name.
  const char* letter;
  int width;
  // A single decimal is enough to turn an access N of width 5 from INTEGER into DOUBLE. On mysql
  // the value is printed even when it is 0, as in NUMERIC(10,0).
  int dec;
  // True asks for the text of a column change instead of a new column. Only the postgre rows
  // differ for it: they name the type twice, once as the new type and once as the cast after
  // USING.
  bool modify;
  // Trailing blanks are part of the text, as in "qty BLOB " and "qty BYTEA ", so trimming them
  // here breaks the match.
  const char* expected;
};

// Every type letter on every engine, with the widths where the branch depends on them.
const JoinCase kJoinCases[] = {
    // access
    {"access", "", "N", 5, 0, false, "[qty]  INTEGER"},
    {"access", "", "N", 6, 0, false, "[qty]  DOUBLE"},
    {"access", "", "N", 5, 1, false, "[qty]  DOUBLE"},
    {"access", "", "C", 254, 0, false, "[qty]  Text(254)"},
    {"access", "", "C", 255, 0, false, "[qty] Memo"},
    {"access", "", "D", 0, 0, false, "[qty]  DATE"},
    {"access", "", "T", 0, 0, false, "[qty] Memo"},
    {"access", "", "I", 0, 0, false, "[qty] Memo"},
    {"access", "", "X", 10, 2, false, "[qty]"},
    {"access", "", "N", 12, 2, true, "[qty]  DOUBLE"},
    // ms sql, with and without the national-character switch
    {"ms sql", "", "N", 12, 2, false, "[qty]  NUMERIC(12,2)"},
    {"ms sql", "", "C", 40, 0, false, "[qty]  VARCHAR(40)"},
    {"ms sql", "N", "c", 40, 0, false, "[qty] NVARCHAR(40)"},
    {"ms sql", "", "D", 0, 0, false, "[qty]  DATETIME"},
    {"ms sql", "", "T", 0, 0, false, "[qty]  VARCHAR(MAX)"},
    {"ms sql", "N", "T", 0, 0, false, "[qty] NVARCHAR(MAX)"},
    {"ms sql", "", "I", 0, 0, false, "[qty]  IMAGE"},
    {"ms sql", "", "Z", 0, 0, false, "[qty]"},
    {"ms sql", "", "C", 40, 0, true, "[qty]  VARCHAR(40)"},
    // oracle
    {"oracle", "", "N", 12, 2, false, "qty  NUMERIC(12,2)"},
    {"oracle", "", "C", 40, 0, false, "qty  VARCHAR2(40)"},
    {"oracle", "", "D", 0, 0, false, "qty  DATE"},
    {"oracle", "", "T", 0, 0, false, "qty  NCLOB"},
    {"oracle", "", "I", 0, 0, false, "qty  BLOB"},
    {"oracle", "", "", 0, 0, false, "qty"},
    {"oracle", "", "n", 12, 2, true, "qty  NUMERIC(12,2)"},
    // mysql
    {"mysql", "", "N", 10, 0, false, "qty  NUMERIC(10,0)"},
    {"mysql", "", "C", 40, 0, false, "qty  VARCHAR(40)"},
    {"mysql", "", "D", 0, 0, false, "qty  DATE"},
    {"mysql", "", "T", 0, 0, false, "qty Text "},
    {"mysql", "", "I", 0, 0, false, "qty BLOB "},
    {"mysql", "", "q", 0, 0, false, "qty"},
    {"mysql", "", "T", 0, 0, true, "qty Text "},
    // postgre
    {"postgre", "", "N", 12, 2, false, "qty  NUMERIC(12,2)"},
    {"postgre", "", "C", 40, 0, false, "qty  VARCHAR(40)"},
    {"postgre", "N", "C", 40, 0, false, "qty NVARCHAR(40)"},
    {"postgre", "", "D", 0, 0, false, "qty  DATE"},
    {"postgre", "", "t", 0, 0, false, "qty  Text"},
    {"postgre", "", "I", 0, 0, false, "qty BYTEA "},
    {"postgre", "", "W", 0, 0, false, "qty"},
    {"postgre", "", "N", 12, 2, true, "qty type   NUMERIC(12,2) USING qty::  NUMERIC(12,2)"},
    {"postgre", "", "C", 40, 0, true, "qty type   VARCHAR(40) USING qty::  VARCHAR(40)"},
    {"postgre", "", "D", 0, 0, true, "qty type   DATE USING qty::  DATE"},
    {"postgre", "", "T", 0, 0, true, "qty type   Text USING qty::  Text"},
    {"postgre", "", "I", 0, 0, true, "qty type  BYTEA  USING qty:: BYTEA "},
    {"postgre", "", "W", 0, 0, true, "qty type  USING qty::"},
    // an engine no branch names ("mariadb" among them) takes the last column, but for blobs:
    // mariadb has no IMAGE type and takes the blob of mysql
    {"mariadb", "", "N", 12, 2, false, "qty  NUMERIC(12,2)"},
    {"mariadb", "", "C", 40, 0, false, "qty  VARCHAR(40)"},
    {"mariadb", "N", "C", 40, 0, false, "qty NVARCHAR(40)"},
    {"mariadb", "", "D", 0, 0, false, "qty  DATE"},
    {"mariadb", "", "T", 0, 0, false, "qty  Text"},
    {"mariadb", "", "I", 0, 0, false, "qty BLOB "},
    {"mariadb", "", "N", 12, 2, true, "qty  NUMERIC(12,2)"},
    // engine names are compared exactly
    {"Postgre", "", "I", 0, 0, true, "qty  IMAGE"},
};

// EXPECT_EQ lets the loop go on after a mismatch, so one run reports every row that differs, with
// its engine, letter and widths.
TEST(GetJoinStrTest, EveryLetterOnEveryEngine) {
  for (const auto& c : kJoinCases) {
    EXPECT_EQ(GetJoinStr(c.engine, c.unicode, "qty", c.letter, c.width, c.dec, c.modify),
              c.expected)
        << c.engine << " " << c.letter << " " << c.width << "," << c.dec
        << (c.modify ? " modify" : "");
  }
}

// Uses another column name to show that it is repeated as the source of the cast. The text is made
// up of the name, type, the definition, USING amount:: and the definition again; both copies bring
// their own two leading blanks, which gives three blanks after type.
TEST(GetJoinStrTest, PostgresChangeOfAmount) {
  EXPECT_EQ(GetJoinStr("postgre", "", "amount", "N", 12, 2, true),
            "amount type   NUMERIC(12,2) USING amount::  NUMERIC(12,2)");
}

struct DdlCase {
  // Only labels a failure. The engine that shapes the statement is the one passed to the builder
  // in the same row, so the two have to be kept alike by hand.
  const char* engine;
  std::string actual;
  const char* expected;
};

// The builders run while the array is filled, so an exception in one of them ends the test before
// the first comparison. Table names go into the statements in upper case, except in FieldProbeSql,
// which keeps Mails as given.
TEST(SchemaSqlTest, StatementsPerEngine) {
  // An empty field list makes CreateTableSql add one column named after the table, so Sales gives
  // Salesid, with a type that depends on the engine. On mysql the constraint name picks the
  // statement: Pk_sales drops the primary key, while pk_sales, different only in its capital,
  // drops a foreign key. An empty result of GetConstraintNameSql means that there is no lookup for
  // that engine.
  const DdlCase cases[] = {
      {"ms sql", CreateTableSql("ms sql", "Sales", ""), "Create Table [SALES] (Salesid integer)"},
      {"mysql", CreateTableSql("mysql", "Sales", ""),
       "Create Table SALES(Salesid decimal(16)) ENGINE=InnoDB"},
      {"access", CreateTableSql("access", "Sales", ""), "Create Table [SALES] (Salesid double)"},
      {"postgre", CreateTableSql("postgre", "Sales", ""), "Create Table SALES(Salesid integer)"},
      {"mysql", CreateTableSql("mysql", "Sales", "a int,b int"),
       "Create Table SALES(a int,b int) ENGINE=InnoDB"},
      {"access", CreateTableSql("access", "Sales", "a int"), "Create Table [SALES] (a int)"},
      {"ms sql", CreateTableSql("ms sql", "Sales", "a int"), "Create Table [SALES] (a int)"},
      {"oracle", CreateTableSql("oracle", "Sales", "a int"), "Create Table SALES(a int)"},
      {"mariadb", CreateTableSql("mariadb", "Sales", "a int"), "Create Table SALES(a int)"},

      {"ms sql", CreateFieldSql("ms sql", "sales", "[qty]  INTEGER"),
       "Alter table [SALES] add [qty]  INTEGER"},
      // a table named with its schema: schema and table are bracketed each
      {"ms sql", CreateFieldSql("ms sql", "dbo.sales", "[qty]  INTEGER"),
       "Alter table [DBO].[SALES] add [qty]  INTEGER"},
      {"ms sql", CreateTableSql("ms sql", "dbo.Sales", "a int"), "Create Table [DBO].[SALES] (a int)"},
      {"ms sql", TableProbeSql("ms sql", "dbo.Sales"), "Select * from [DBO].[SALES] where 1=2"},
      {"access", CreateFieldSql("access", "sales", "[qty]  INTEGER"),
       "Alter table [SALES] add [qty]  INTEGER"},
      {"postgre", CreateFieldSql("postgre", "sales", "qty  DATE"),
       "Alter table SALES add qty  DATE"},

      {"access", EditFieldSql("access", "sales", "[qty]  DOUBLE"),
       "Alter table [SALES] modify [qty]  DOUBLE"},
      {"ms sql", EditFieldSql("ms sql", "sales", "[qty]  DATETIME"),
       "Alter table [SALES] alter column [qty]  DATETIME"},
      {"oracle", EditFieldSql("oracle", "sales", "qty  DATE"),
       "Alter table SALES modify qty  DATE"},
      {"mysql", EditFieldSql("mysql", "sales", "qty  DATE"), "Alter table SALES modify qty  DATE"},
      {"postgre", EditFieldSql("postgre", "sales", "qty type   DATE USING qty::  DATE"),
       "Alter table SALES alter column qty type   DATE USING qty::  DATE"},

      {"ms sql", DeleteFieldSql("ms sql", "sales", "qty"),
       "Alter table [SALES] Drop Column [qty]"},
      {"access", DeleteFieldSql("access", "sales", "qty"),
       "Alter table [SALES] Drop Column [qty]"},
      {"postgre", DeleteFieldSql("postgre", "sales", "qty"), "Alter table SALES Drop Column qty"},

      {"any", DropTableSql("sales"), "Drop Table SALES"},

      {"access", AddConstraintSql("access", "sales", "pk primary key (a)"),
       "Alter table [SALES] add constraint pk primary key (a)"},
      {"ms sql", AddConstraintSql("ms sql", "sales", "pk primary key (a)"),
       "Alter table [SALES] add Constraint pk primary key (a)"},
      {"mysql", AddConstraintSql("mysql", "sales", "pk primary key (a)"),
       "Alter table SALES add Constraint pk primary key (a)"},
      {"postgre", AddConstraintSql("postgre", "sales", "pk primary key (a)"),
       "Alter table SALES add Constraint pk primary key (a)"},
      {"access", DropConstraintSql("access", "sales", "pk"),
       "Alter table [SALES] drop constraint pk"},
      {"ms sql", DropConstraintSql("ms sql", "sales", "pk"),
       "Alter table [SALES] drop Constraint pk"},
      {"mysql", DropConstraintSql("mysql", "sales", "Pk_sales"),
       "Alter table SALES drop primary key"},
      {"mysql", DropConstraintSql("mysql", "sales", "pk_sales"),
       "Alter table SALES drop foreign key pk_sales"},
      {"oracle", DropConstraintSql("oracle", "sales", "pk"),
       "Alter table SALES drop Constraint pk"},

      {"ms sql", GetConstraintNameSql("ms sql", "lower", "'sales'"),
       " SELECT  constraint_name FROM INFORMATION_SCHEMA.TABLE_CONSTRAINTS WHERE "
       "lower(TABLE_NAME) = 'sales'"},
      {"oracle", GetConstraintNameSql("oracle", "lower", "'sales'"),
       "Select constraint_name from user_constraints where lower(Table_name) = 'sales'"},
      {"postgre", GetConstraintNameSql("postgre", "lower", "'sales'"), ""},
      {"mysql", GetConstraintNameSql("mysql", "lower", "'sales'"), ""},
      {"access", GetConstraintNameSql("access", "lcase", "'sales'"), ""},

      {"ms sql", TableProbeSql("ms sql", "sales"), "Select * from [SALES] where 1=2"},
      {"access", TableProbeSql("access", "sales"), "Select * from [SALES] where 1=2"},
      {"postgre", TableProbeSql("postgre", "sales"), "Select * from SALES where 1=2"},
      {"any", FieldProbeSql("cc,bcc", "Mails"), "select cc,bcc from Mails where 1=2 "},
  };
  for (const auto& c : cases) EXPECT_EQ(c.actual, c.expected) << c.engine;
}

}  // namespace
}  // namespace qrv
