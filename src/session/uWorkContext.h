#pragma once
// The work one session does inside other work. A save, a post, a host event or a script (a
// frame) that a running save, post, script or evaluation starts is nested work: it counts
// towards one nesting limit, and every evaluation that starts while another runs spends the
// budget of the outermost one (TEvalBudget). The context lives in the session
// (TGeneralFunctions::Work): every engine of one connection reaches it, so a nested transaction
// session, import engine or evaluator made on that connection shares it without being handed
// anything. A session belongs to one thread; nothing here is locked.
//
//   TWorkFrame frame(gf.Work, TWorkKind::Save, form, &form);  // past the limit: EEvalLimit naming it
//   ... the work ...
//   frame.Done();                             // a limit met inside and caught on the way fails here
//
// A limit met within nested work (this nesting limit, or the budget of an evaluation the work
// runs inside) is the failure of the outermost work around it: it is kept as Pending, a catch on
// the way that would turn a failure into a result, a message or a failed record lets it pass
// (PassLimit), no new frame starts while it is on its way, and a frame that ends while it is
// pending raises it again. What started the chain (the outermost frame's caller) gets it as an
// ordinary failure; the mark is dropped once the session's work has ended. A limit met by an
// evaluation at the level it started keeps the evaluator's own rules (its caller's error policy).

#include <cstdint>
#include <exception>
#include <string>
#include <string_view>

#include "platform/uFileLimits.h"

namespace qrv {

// Saves, posts, host events and scripts open within each other at most this deep.
inline constexpr int kMaxWorkNesting = 32;

class TWorkContext {
 public:
  TWorkContext() = default;
  TWorkContext(const TWorkContext&) = delete;
  TWorkContext& operator=(const TWorkContext&) = delete;

  // ---- The budget of the outermost evaluation running on the session ----------------------
  // The evaluators charge these directly (their hot path); BeginEvaluation starts them.
  TEvalBudget Limits;
  std::uint64_t Steps = 0;
  std::uint64_t Bytes = 0;
  // The thread's count of failed allocations when the outermost evaluation began: a count that
  // grew meanwhile (a function swallowed a std::bad_alloc) fails the evaluation.
  std::uint64_t MemoryFailures = 0;
  // A limit on its way to the outermost caller (see above); the evaluators set it too.
  std::exception_ptr Pending;

  // An evaluation begins: true when it is the outermost one on the session, which starts the
  // budget with `limits` (a nested one spends the running budget and leaves it as it is).
  bool BeginEvaluation(const TEvalBudget& limits);
  void EndEvaluation() { --evaluations_; }
  // Evaluations running, one within another (on any evaluator of the session).
  int Evaluations() const { return evaluations_; }

  // Frames open, one within another.
  int Depth() const { return frames_; }
  // A limit met within nested work is on its way past the current frame.
  bool LimitToPass() const { return Pending && frames_ > AbsorbLevel(); }
  // Inside a catch that would turn what it caught into a result: raises the pending limit when
  // it belongs to a caller above the current frame.
  void PassLimit() const {
    if (LimitToPass()) std::rethrow_exception(Pending);
  }

 private:
  friend class TWorkFrame;
  // The frame level whose own work takes the pending limit as an ordinary failure: 0 for a
  // refused frame (the chain's starter), else the level the outermost evaluation began at.
  int AbsorbLevel() const { return absorb_ >= 0 ? absorb_ : evalFrames_; }
  void DropPending() {
    Pending = nullptr;
    absorb_ = -1;
  }

  int frames_ = 0;
  int evaluations_ = 0;
  int evalFrames_ = 0;  // frames open when the outermost evaluation began
  int absorb_ = -1;     // fixed absorbing level of the pending limit; -1: evalFrames_
  const std::string* form_ = nullptr;  // the innermost frame's form, named in the refusal
};

enum class TWorkKind { Save, Post, HostEvent, Script };

// One frame of work (RAII). `name` names it (the form of a save or post, the function of a host
// event, nothing for a script); `form` is the form the work belongs to, when known (else the
// enclosing frame's), and must outlive the frame.
class TWorkFrame {
 public:
  // Refuses with EEvalLimit "nested work" when kMaxWorkNesting frames are open, naming the
  // limit, the work and its form, and raises a limit already on its way past the caller.
  TWorkFrame(TWorkContext& work, TWorkKind kind, std::string_view name, const std::string* form = nullptr);
  ~TWorkFrame() { Leave(); }
  TWorkFrame(const TWorkFrame&) = delete;
  TWorkFrame& operator=(const TWorkFrame&) = delete;

  // The normal end: a limit met inside that belongs to a caller above raises here.
  void Done();

 private:
  void Leave() noexcept;
  TWorkContext* work_;
  const std::string* outerForm_;
};

}  // namespace qrv
