#include "session/uWorkContext.h"

#include <fmt/format.h>

namespace qrv {

bool TWorkContext::BeginEvaluation(const TEvalBudget& limits) {
  if (evaluations_++ > 0) return false;
  if (Pending) {
    // A limit met by earlier work at this level was that work's failure; one still on its way
    // from deeper keeps its level, so that the frames around it raise it.
    if (frames_ <= AbsorbLevel())
      DropPending();
    else
      absorb_ = AbsorbLevel();
  }
  evalFrames_ = frames_;
  Limits = limits;
  Steps = 0;
  Bytes = 0;
  return true;
}

namespace {

std::string RefusedWork(TWorkKind kind, std::string_view name, const std::string* form) {
  const std::string within = form != nullptr && !form->empty() ? " within form " + *form : std::string();
  switch (kind) {
    case TWorkKind::Save: return fmt::format("the save of form {}", name);
    case TWorkKind::Post: return fmt::format("the post into form {}{}", name, within);
    case TWorkKind::HostEvent: return fmt::format("the host event {}{}", name, within);
    case TWorkKind::Script: break;
  }
  return fmt::format("the script{}{}{}", name.empty() ? "" : " ", name, within);
}

}  // namespace

TWorkFrame::TWorkFrame(TWorkContext& work, TWorkKind kind, std::string_view name, const std::string* form)
    : work_(&work), outerForm_(work.form_) {
  // The session's first work drops what the last one left.
  if (work.frames_ == 0 && work.evaluations_ == 0 && work.Pending) work.DropPending();
  work.PassLimit();
  const std::string* named = form != nullptr ? form : work.form_;
  if (work.frames_ >= kMaxWorkNesting) [[unlikely]] {
    EEvalLimit limit("nested work", kMaxWorkNesting,
                     fmt::format("Saves, posts, host events and scripts nest at most {} deep: {} is refused",
                                 kMaxWorkNesting, RefusedWork(kind, name, named)));
    work.Pending = std::make_exception_ptr(limit);
    work.absorb_ = 0;
    throw limit;
  }
  ++work.frames_;
  work.form_ = named;
}

void TWorkFrame::Leave() noexcept {
  if (work_ == nullptr) return;
  --work_->frames_;
  work_->form_ = outerForm_;
  work_ = nullptr;
}

void TWorkFrame::Done() {
  TWorkContext& w = *work_;
  const bool raise = w.LimitToPass();
  // A limit this frame's own work met and took as its failure is done with.
  if (w.Pending && !raise) w.DropPending();
  Leave();
  if (raise) std::rethrow_exception(w.Pending);
}

}  // namespace qrv
