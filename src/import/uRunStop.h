#pragma once
// Stop requests of a run. SIGTERM and SIGINT ask the run to stop at its next safe point: no
// further job is started, a worker that is still reading its rows gives up before anything of
// its share is written, a script that already runs is let finish, and the unfinished jobs are
// handed back so that the next run takes them up. A second signal ends the process at once.
//
//   InstallRunStopSignals();          // once, at program start
//   if (RunStopRequested()) ...       // at each safe point

namespace qrv {

// The message of a worker that gave up because the run is stopping.
inline constexpr const char* kRunStoppedText = "The run was stopped before this share was posted";

void InstallRunStopSignals();
bool RunStopRequested();
// What the first signal does; ClearRunStop undoes it (tests).
void RequestRunStop();
void ClearRunStop();

}  // namespace qrv
