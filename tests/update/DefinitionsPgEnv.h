// A PostgreSQL project with the definition tables (forms, report views, pages, application
// properties, PDF layouts), the relation, print, image and tree tables, and a schema update
// manager on it. Definitions are stored through the provider as the program stores them.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "update/UpdateTestEnv.h"

namespace qrv::test {

class DefinitionsPg : public ::testing::Test {
 protected:
  void SetUp() override {
    QRV_REQUIRE_PG(server);
    db_ = std::make_unique<PgTestDatabase>(server);
    const std::string stamps =
        "createdon varchar(40), createdby varchar(30), updatedon varchar(40), updatedby varchar(30), "
        "importedon varchar(40), importedby varchar(30)";
    Exec("create table tstructs (name varchar(30), caption varchar(50), props bytea, blobno numeric(3), "
         "workflow varchar(5), username varchar(30), " + stamps + ")");
    Exec("create table iviews (name varchar(30), caption varchar(50), props text, blobno numeric(3), "
         "transid varchar(30), " + stamps + ")");
    Exec("create table znpages (name varchar(30), caption varchar(50), props text, blobno numeric(3), "
         "type varchar(5), parent varchar(30), ordno numeric(5), levelno numeric(5), img varchar(50), "
         "visible varchar(5), " + stamps + ")");
    Exec("create table pdfprops (name varchar(30), caption varchar(50), props text, blobno numeric(3), "
         "transid varchar(30), " + stamps + ")");
    Exec("create table qrvtree (name varchar(30), caption varchar(50), props text, blobno numeric(3), " + stamps + ")");
    Exec("create table znrelations (mstruct varchar(30), dstruct varchar(30), mfield varchar(50), "
         "dfield varchar(50), rtype varchar(5))");
    Exec("create table prints (name varchar(30), caption varchar(50), sname varchar(30), printdoctype varchar(10), "
         "blobno numeric(3))");
    u_ = std::make_unique<UpdateSession>();
    u_->s = OpenPgSession(*db_);
    Exec("alter table znprops add column createdon varchar(40), add column createdby varchar(30), add column "
         "updatedon varchar(40), add column updatedby varchar(30), add column importedon varchar(40), add column "
         "importedby varchar(30)");
    gf().AppName = "proj";
    gf().username = "admin";
    gf().userroles = "default";
  }

  void Exec(const std::string& sql) const { db_->Exec(sql); }
  std::string Scalar(const std::string& sql) const { return db_->Scalar(sql); }
  TGeneralFunctions& gf() { return u_->gf(); }
  TZnProvider& qrv() { return *u_->s->qrv; }

  void Store(const std::string& kind, const std::string& name, const std::string& caption, const std::string& xml) {
    XmlDoc d;
    d.LoadXml(xml);
    qrv().SetStructure(kind, name, caption, d, false);
  }
  // The stored definition as text (no declaration, no indentation).
  std::string Load(const std::string& kind, const std::string& name) {
    return qrv().GetStructure(kind, name, "", "")->Xml();
  }
  XmlDocPtr Doc(const std::string& kind, const std::string& name) { return qrv().GetStructure(kind, name, "", ""); }
  // A manager that runs only the rows of the given steps (project 3.0, program 10.2).
  std::unique_ptr<TupdateMgr> Manager(const std::vector<std::string>& steps) {
    auto m = u_->Manager("3.0", "3.0");
    KeepRows(*m, steps);
    return m;
  }
  // Runs the step once; the failure count of the run.
  int Run(const std::string& step) {
    auto m = Manager({step});
    auto& tv = m->VerDetails().tv;
    if (tv.size() > 1) tv.resize(1);
    return m->execUpdate();
  }
  // The image-table conversion runs inside CreatelViewTable only; its other conversions are
  // left out here. The run's failed steps.
  std::vector<std::string> RunImageUpdate() {
    auto m = Manager({"CreatelViewTable"});
    m->InboxUpgrade = [] {};
    m->DefinitionUpgrade = [] {};
    m->execUpdate();
    return m->FailedSteps();
  }
  std::vector<std::string> Trace(const std::string& prefix) const { return u_->TraceFrom(prefix); }

  std::unique_ptr<PgTestDatabase> db_;
  std::unique_ptr<UpdateSession> u_;
};

}  // namespace qrv::test
