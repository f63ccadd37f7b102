#pragma once
// The report-view side that the action engine reaches through its factory
// (actions/uIviewFactory.h): generation, rebuild and the deletion's pieces, each call on an
// object of its own made for it and freed at its end.

namespace qrv {

// Registers the factory; called once at program start.
void RegisterIviewEngine();

}  // namespace qrv
