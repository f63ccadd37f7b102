#pragma once
// What a routine tells the person watching it: message boxes, Yes/No questions, a progress bar,
// label and panel texts and a status line.

#include <string>
#include <string_view>
#include <vector>

#include "platform/uService.h"

namespace qrv {

class IUserFeedback {
 public:
  virtual ~IUserFeedback() = default;
  virtual void ShowMessage(std::string_view text) = 0;
  // True for Yes.
  virtual bool AskYesNo(std::string_view question) = 0;
  virtual void SetProgressRange(int min, int max) = 0;
  virtual void SetProgress(int position) = 0;
  virtual void SetLabel(std::string_view text) = 0;
  virtual void SetPanel(std::string_view text) = 0;
  virtual void SetStatus(std::string_view text) = 0;
};

// Unattended runs: a message or a question raises EServiceMessage with its text (no one can
// answer it); progress and texts are kept so that the last state can be read back.
class TServiceFeedback : public IUserFeedback {
 public:
  void ShowMessage(std::string_view text) override;
  bool AskYesNo(std::string_view question) override;
  void SetProgressRange(int min, int max) override;
  void SetProgress(int position) override;
  void SetLabel(std::string_view text) override { Label = text; }
  void SetPanel(std::string_view text) override { Panel = text; }
  void SetStatus(std::string_view text) override { Status = text; }

  int Min = 0, Max = 100, Position = 0;
  std::string Label, Panel, Status;
};

// The message to `feedback`, or, with nobody watching (null), the unattended form, which
// raises it.
void ShowMessageTo(IUserFeedback* feedback, std::string_view text);

// For tests: every call in order as one line, e.g. "message: Saved", "ask: Continue?",
// "range: 0..10", "progress: 3", "label: x", "panel: x", "status: x". Questions are answered
// from Answers in order (No once they run out).
class TRecordingFeedback : public IUserFeedback {
 public:
  void ShowMessage(std::string_view text) override;
  bool AskYesNo(std::string_view question) override;
  void SetProgressRange(int min, int max) override;
  void SetProgress(int position) override;
  void SetLabel(std::string_view text) override;
  void SetPanel(std::string_view text) override;
  void SetStatus(std::string_view text) override;

  std::vector<std::string> Calls;
  std::vector<bool> Answers;

 private:
  std::size_t nextAnswer_ = 0;
};

}  // namespace qrv
