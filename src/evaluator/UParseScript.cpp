// The script runner: expression sets of assignments, bare expressions and flat control lines.
#include <fmt/format.h>

#include "database/uDriver.h"
#include "evaluator/UParse.h"
#include "evaluator/UParseText.h"
#include "session/uGeneralFunctions.h"

namespace qrv {

namespace {

enum class LineKind { Skip, Stop, If, ElseIf, Else, End, While, EndLoop, Break, Statement };

// `raw` is the line as written, `line` the same without its leading blanks: a line of blanks is
// an (empty) statement, only a line with nothing at all is passed over.
LineKind Classify(std::string_view raw, std::string_view line) {
  if (raw.empty() || line.rfind("//", 0) == 0) return LineKind::Skip;
  if (line.empty()) return LineKind::Statement;
  if (line.front() == '{') return LineKind::Stop;
  const std::string word = parse::Lower(line.substr(0, line.find(' ')));
  if (word == "if") return LineKind::If;
  if (word == "elseif") return LineKind::ElseIf;
  if (word == "else") return LineKind::Else;
  if (word == "end") return LineKind::End;
  if (word == "while") return LineKind::While;
  if (word == "endloop") return LineKind::EndLoop;
  if (word == "break") return LineKind::Break;
  return LineKind::Statement;
}

std::string Rest(std::string_view line, size_t keywordLength) {
  return parse::Trim(line.size() > keywordLength ? line.substr(keywordLength) : std::string_view());
}

}  // namespace

void TEVAL::EvalExps(const std::vector<std::string>* slist) {
  if (slist == nullptr || slist->empty()) return;
  ExprSet = slist;
  EvalExprSet(0);
}

void TEVAL::EvalExprSet(int startpos) {
  if (ExprSet == nullptr || ExprSet->empty()) return;
  const std::vector<std::string>& lines = *ExprSet;
  TWorkFrame frame(gf->Work, TWorkKind::Script, {});

  // One line's value under the script's error policy; a limit met within nested work that the
  // line started stops the script whatever its policy.
  auto eval = [this](const std::string& text) -> std::string {
    if (raiseonactionerr) {
      if (!ActionError().empty()) throw EEvalError(ActionError());
      if (!Evaluate(text)) {
        gf->Work.PassLimit();
        throw EEvalError(ErrorMsg);
      }
      return Value;
    }
    if (!Evaluate(text)) gf->Work.PassLimit();
    return Value;
  };

  try {
    ClearActionError();
    loops.clear();
    loopcond.clear();
    bool active = true, taken = false;
    bool skipToEndloop = false, skipByBreak = false;
    for (long i = startpos < 0 ? 0 : startpos; i < static_cast<long>(lines.size()); ++i) {
      const std::string_view line = parse::TrimLeftView(lines[i]);
      const LineKind kind = Classify(lines[i], line);
      if (kind == LineKind::Skip) continue;
      if (kind == LineKind::Stop) break;
      if (skipToEndloop && kind != LineKind::EndLoop) continue;
      switch (kind) {
        case LineKind::If:
          active = taken = eval(Rest(line, 2)) == "1";
          break;
        case LineKind::ElseIf:
          if (taken) {
            active = false;
          } else {
            active = !active;
            if (active) active = taken = eval(Rest(line, 6)) == "1";
          }
          break;
        case LineKind::Else:
          if (taken) {
            active = false;
          } else {
            active = !active;
            taken = active;
          }
          break;
        case LineKind::End:
          active = true;
          taken = false;
          break;
        case LineKind::While: {
          // A loop in a block that is passed over is passed over too: its condition would
          // never change while its body is skipped.
          const std::string cond = Rest(line, 5);
          if (active && eval(cond) == "1") {
            loops.push_back(std::to_string(i));
            loopcond.push_back(cond);
          } else {
            skipToEndloop = true;
            skipByBreak = false;
          }
          break;
        }
        case LineKind::EndLoop:
          if (skipToEndloop) {
            skipToEndloop = false;
            if (skipByBreak && !loops.empty()) {
              loops.pop_back();
              loopcond.pop_back();
            }
            skipByBreak = false;
            break;
          }
          if (loops.empty()) throw EEvalError("List index out of bounds (-1)");
          if (eval(loopcond.back()) == "1") {
            i = std::stol(loops.back());
          } else {
            loops.pop_back();
            loopcond.pop_back();
          }
          break;
        case LineKind::Break:
          skipToEndloop = true;
          skipByBreak = true;
          active = true;
          taken = false;
          break;
        case LineKind::Statement: {
          if (!active) break;
          if (SetProgress) SetProgress(fmt::format("Evaluating Line {}", i));
          std::string name, expr;
          const size_t assign = line.find(":=");
          if (assign != std::string_view::npos) {
            name = parse::Trim(line.substr(0, assign));
            expr = std::string(line.substr(assign + 2));
          } else {
            expr = std::string(line);
          }
          const std::string result = eval(expr);
          if (SetProgress) SetProgress("");
          if (result.rfind("@error*", 0) == 0) throw EEvalError(result);
          if (!name.empty()) RegisterVar(name, ExpressionType, result);
          break;
        }
        default:
          break;
      }
    }
    loops.clear();
    loopcond.clear();
  } catch (const std::exception& e) {
    const std::string message = e.what();
    LogError("EvalExprSet", message);
    // A limit, and running out of memory, stay the limit they are for the script's caller.
    gf->Work.PassLimit();
    if (dynamic_cast<const EEvalLimit*>(&e) != nullptr) throw;
    RaiseIfOutOfMemory(e);
    RethrowAs<EEvalError>(message);
  }
  frame.Done();
}

}  // namespace qrv
