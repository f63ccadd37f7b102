#pragma once
// The schema-update program's run-time wiring on one page, called by its main and by the tests
// that run the program's paths.
//
// It fills no slot, on purpose. The program stores definitions through transaction sessions
// (TstructInTable, uStructInTableKvd.cpp) on the development module's own forms (ad__t, ad__d,
// NF_AG, ...): a definition is stored as it stands, never sent for approval, and those forms
// keep no tree, so the sessions are built without a workflow runtime and without a tree keeper; it runs no import, report-view, print or mail job and no evaluator
// callback that would create one, so the action engine's slots (import engine, report-view
// engine, print dispatcher, mail composer and runner, transaction session, JSON save), the
// workflow's notice mail, the mail side's report-view and grid writers and the evaluator's word
// documents stay empty, and a call that reaches one raises the slot's own "not registered" or
// "not available in this program" text. The import program's wiring is uImportWiring.h.

namespace qrv {

void WireSchemaUpdateProgram();

}  // namespace qrv
