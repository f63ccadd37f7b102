#pragma once
// Form definitions written in a few calls, and the platform tables a session's save reads, for
// the generation-map and repost tests.

#include <string>
#include <vector>

namespace qrv::test {

// A field of `type` entered as `mode`, with `extra` attributes before its flags.
inline std::string Field(const std::string& name, const std::string& type = "Character",
                         const std::string& mode = "accept", const std::string& extra = "") {
  return "<" + name + " cat=\"field\"><a1>" + name + "</a1><a2>" + name + "</a2><a3>" + type +
         "</a3><a4>20</a4><a5>0</a5><a6>" + mode + "</a6>" + extra + "<a9>True</a9><a12>True</a12><a15>True</a15></" +
         name + ">";
}

// Frame `no` on `table`, a grid or not, with `extra` attributes.
inline std::string Frame(int no, const std::string& table, bool grid, const std::string& extra = "") {
  const std::string n = std::to_string(no);
  return "<dc" + n + " cat=\"dc\"><a1>dc" + n + "</a1><a2>F" + n + "</a2><a3>" + n + "</a3><a5>" + table + "</a5><a6>" +
         (grid ? "True" : "False") + "</a6>" + extra + "</dc" + n + ">";
}

// The form `name` made of `body` (its frames, fields and maps).
inline std::string Form(const std::string& name, const std::string& body) {
  return "<root><" + name + " cat=\"tstruct\"><a1>" + name + "</a1><a2>" + name + "</a2></" + name + ">" + body +
         "</root>";
}

// A one-frame tree form on table `name` + "h" whose primary field is code, with `extra`
// definitions.
inline std::string KeyedForm(const std::string& name, const std::string& extra) {
  return "<root tree=\"f\" primaryfield=\"code\"><" + name + " cat=\"tstruct\"><a1>" + name + "</a1><a2>" + name +
         "</a2></" + name + "><dc1 cat=\"dc\"><a1>dc1</a1><a2>F1</a2><a3>1</a3><a5>" + name +
         "h</a5><a6>False</a6><a17>True</a17></dc1>" + Field("code") + extra + "</root>";
}

// The generation map `name` into `target` that copies the field code.
inline std::string CodeMap(const std::string& name, const std::string& target) {
  return "<" + name + " cat=\"genmap\"><a1>" + name + "</a1><a3>" + target +
         "</a3><a6>True</a6><a8><code type=\"field\">code</code></a8></" + name + ">";
}

// The stored forms and the numbering tables, with `blob` the engine's binary type.
inline std::vector<std::string> FormPlatformTables(const std::string& blob) {
  return {"create table tstructs (name varchar(30), caption varchar(50), props " + blob + ", blobno numeric(3))",
          "create table sequence (sequenceid numeric(20), prefix varchar(30), transtype varchar(30), "
          "fieldname varchar(30), activesequence varchar(1), description varchar(100), prefixfield varchar(30), "
          "lastno numeric(15), noofdigits numeric(3))",
          "create table usersequence (transtype varchar(30), fieldname varchar(30), uname varchar(50), "
          "prefix varchar(30))"};
}

}  // namespace qrv::test
