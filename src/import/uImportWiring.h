#pragma once
// The import program's run-time wiring on one page: every slot through which a lower layer
// reaches a higher one, filled once at start by main (and by the tests that run the program's
// paths), and the check that names the slots still empty before the first job is claimed.

#include <string>
#include <vector>

#include "platform/uSlot.h"

namespace qrv {

// Fills every slot of ImportProgramSlots. Call once, before any worker or action runs.
void WireImportProgram();

// The slots the import program needs: every slot of the program (AllSlots), none listed by hand.
std::vector<const ISlot*> ImportProgramSlots();

// The names of the empty slots of ImportProgramSlots in alphabetical order; empty when the
// wiring is complete.
std::vector<std::string> CheckWiring();

}  // namespace qrv
