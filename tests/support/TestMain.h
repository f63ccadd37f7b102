#pragma once
// The main of every test executable (TestMain.cpp) runs each selected test in a forked child of
// its own and never a test in its own process: what a test changes in the process - the register
// of the program's own files above all - ends with its child, as when CTest starts one process
// per test. Listing (--gtest_list_tests) and a death test's own re-run of the program run as
// GoogleTest's main would.
//
// The main marks each child it starts; the guard of the register (OwnRegisterGuard.cpp) reads
// the mark. Defined in OwnRegisterGuard.cpp, so that an executable with another main still links.

namespace qrv::test {

void MarkChildOfTheTestMain();
bool IsChildOfTheTestMain();

}  // namespace qrv::test
