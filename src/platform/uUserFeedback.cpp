/*
 * Implements feedback for unattended runs, which passes messages on to the service functions and
 * keeps progress within its range, and for tests, which logs each call as a line of text.
 */
#include "platform/uUserFeedback.h"

#include <algorithm>

namespace qrv {

void TServiceFeedback::ShowMessage(std::string_view text) { qrv::ShowMessage(text); }

void ShowMessageTo(IUserFeedback* feedback, std::string_view text) {
  if (feedback) {
    feedback->ShowMessage(text);
    return;
  }
  // A temporary is enough here, since no state has to outlast the one message.
  TServiceFeedback unattended;
  unattended.ShowMessage(text);
}

bool TServiceFeedback::AskYesNo(std::string_view question) { qrv::Confirm(question); }

void TServiceFeedback::SetProgressRange(int min, int max) {
  Min = min;
  Max = max;
  // The old position is pulled into the new range; std::max keeps the clamp bounds in order, so a
  // range of 5 to 2 gives 5.
  Position = std::clamp(Position, min, std::max(min, max));
}

void TServiceFeedback::SetProgress(int position) {
  Position = std::clamp(position, Min, std::max(Min, Max));
}

void TRecordingFeedback::ShowMessage(std::string_view text) {
  Calls.push_back("message: " + std::string(text));
}

bool TRecordingFeedback::AskYesNo(std::string_view question) {
  Calls.push_back("ask: " + std::string(question));
  // The index moves only while answers remain, so answers appended later are still used in turn.
  return nextAnswer_ < Answers.size() && Answers[nextAnswer_++];
}

void TRecordingFeedback::SetProgressRange(int min, int max) {
  Calls.push_back("range: " + std::to_string(min) + ".." + std::to_string(max));
}

void TRecordingFeedback::SetProgress(int position) {
  Calls.push_back("progress: " + std::to_string(position));
}

void TRecordingFeedback::SetLabel(std::string_view text) {
  Calls.push_back("label: " + std::string(text));
}

void TRecordingFeedback::SetPanel(std::string_view text) {
  Calls.push_back("panel: " + std::string(text));
}

void TRecordingFeedback::SetStatus(std::string_view text) {
  Calls.push_back("status: " + std::string(text));
}

}  // namespace qrv
