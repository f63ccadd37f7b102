#pragma once
// The application variables of a project, loaded once after connecting by every program that
// runs the evaluator over the project (the import, the schema update, the hosts that rebuild
// form dependencies), so that scripts see them and IsAppVar tells them from field names.
//
// LoadAppVars, on the session context of dbm:
//   - AppVars, UserVars and AutoGenData are made anew (empty);
//   - the application properties ("znprops"/"app") are read; GlobalProps := the first child
//     element of their document element; a document element without one raises
//     ENoAppProperties "The application properties \"app\" hold no properties";
//   - PostAutoGen := the property "postauto" (its attribute `value`, else its text) is "t",
//     ignoring case and blanks;
//   - the children of "appvars" become the lines name=value of AppVars, each with the type
//     letter "c" in AppVarTypes; an element without a value runs its child lines as a script
//     on a plain evaluator and takes that evaluator's variable of its own name; a "millions"
//     child whose value is "T" sets Millions;
//   - AddZnGloVariables; then the names of the children of "uservars" become UserVars.
// Errors other than AddZnGloVariables' raise. The trace lines are "User Vars..." (twice when
// there are user variables) and "User Vars :" + name.
//
// AddZnGloVariables: the current user's row of znglovar (columns typed by the form znglo's
// qrvflds rows) added to or replacing AppVars lines, registered in eparser when given. Its
// errors go to log.Error with the tag Qrv_logstr + "\uMain\AddZnGloVariables - " and the
// load goes on.

#include <functional>
#include <stdexcept>
#include <string>

namespace qrv {

// Raised by LoadAppVars when the project holds no application properties (a new project).
struct ENoAppProperties : std::runtime_error {
  using std::runtime_error::runtime_error;
};

class TDBManager;
class TEVAL;
class TZnProvider;

struct TAppVarsLog {
  // Unassigned: the session's trace object (Msg), and its error log (Log of tag + message).
  std::function<void(const std::string& line)> Trace;
  std::function<void(const std::string& tag, const std::string& message)> Error;
};

// provider and dbm are borrowed; dbm's session context receives the variables.
void LoadAppVars(TZnProvider& provider, TDBManager& dbm, const TAppVarsLog& log = {});
void AddZnGloVariables(TDBManager& dbm, TEVAL* eparser, const TAppVarsLog& log = {});

}  // namespace qrv
