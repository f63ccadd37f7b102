#include "database/uCdsFilter.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <vector>

#include "platform/uFileLimits.h"
#include "platform/uText.h"

namespace qrv {

namespace {

struct Token {
  enum Kind { End, Name, Text, Number, Op, Open, Close, Comma } kind = End;
  std::string text;
};

struct Operand {
  bool isField = false;
  bool isNumber = false;  // a number literal
  std::string text;       // the column name or the literal's value
};

bool ReadNumber(const std::string& s, double& out) {
  const char* b = s.data();
  const char* e = b + s.size();
  if (b < e && *b == '+') ++b;
  auto r = std::from_chars(b, e, out);
  return b < e && r.ec == std::errc() && r.ptr == e;
}

// '%' any run of characters, '_' any one byte.
bool Like(const std::string& s, const std::string& p, size_t i = 0, size_t j = 0) {
  while (j < p.size()) {
    if (p[j] == '%') {
      while (j < p.size() && p[j] == '%') ++j;
      if (j == p.size()) return true;
      for (size_t k = i; k <= s.size(); ++k)
        if (Like(s, p, k, j)) return true;
      return false;
    }
    if (i >= s.size() || (p[j] != '_' && p[j] != s[i])) return false;
    ++i;
    ++j;
  }
  return i == s.size();
}

}  // namespace

struct TCdsFilter::Node {
  enum Kind { Or, And, Not, Compare, LikeOp, In, IsNull } kind = Compare;
  std::vector<std::unique_ptr<Node>> kids;
  std::string op;
  Operand a, b;
  std::vector<Operand> list;
  bool negate = false;
};

namespace {

class Parser {
 public:
  explicit Parser(const std::string& text) : s_(text) { Advance(); }

  std::unique_ptr<TCdsFilter::Node> Parse() {
    auto n = ParseOr();
    if (tok_.kind != Token::End) Fail("unexpected \"" + tok_.text + "\"");
    return n;
  }

 private:
  using Node = TCdsFilter::Node;

  [[noreturn]] void Fail(const std::string& why) const {
    throw EDatabaseError("The filter \"" + s_ + "\" cannot be read: " + why);
  }

  void Advance() {
    while (pos_ < s_.size() && std::isspace(static_cast<unsigned char>(s_[pos_]))) ++pos_;
    tok_ = {};
    if (pos_ >= s_.size()) return;
    const char c = s_[pos_];
    if (c == '\'' || c == '"') {
      std::string v;
      for (++pos_;; ++pos_) {
        if (pos_ >= s_.size()) Fail("a quoted value has no end");
        if (s_[pos_] == c) {
          if (pos_ + 1 < s_.size() && s_[pos_ + 1] == c) {
            v += c;
            ++pos_;
            continue;
          }
          ++pos_;
          break;
        }
        v += s_[pos_];
      }
      tok_ = {Token::Text, v};
      return;
    }
    if (c == '[') {
      const size_t end = s_.find(']', pos_);
      if (end == std::string::npos) Fail("a bracketed name has no end");
      tok_ = {Token::Name, s_.substr(pos_ + 1, end - pos_ - 1)};
      pos_ = end + 1;
      return;
    }
    if (c == '(' || c == ')' || c == ',') {
      tok_ = {c == '(' ? Token::Open : c == ')' ? Token::Close : Token::Comma, std::string(1, c)};
      ++pos_;
      return;
    }
    if (c == '=' || c == '<' || c == '>') {
      std::string op(1, c);
      if (pos_ + 1 < s_.size() && (s_[pos_ + 1] == '=' || (c == '<' && s_[pos_ + 1] == '>'))) op += s_[pos_ + 1];
      pos_ += op.size();
      tok_ = {Token::Op, op};
      return;
    }
    if (std::isdigit(static_cast<unsigned char>(c)) || c == '-' || c == '+' || c == '.') {
      size_t end = pos_ + 1;
      while (end < s_.size() && (std::isalnum(static_cast<unsigned char>(s_[end])) || s_[end] == '.')) ++end;
      tok_ = {Token::Number, s_.substr(pos_, end - pos_)};
      double d = 0;
      if (!ReadNumber(tok_.text, d)) Fail("\"" + tok_.text + "\" is no number");
      pos_ = end;
      return;
    }
    if (std::isalpha(static_cast<unsigned char>(c)) || c == '_') {
      size_t end = pos_ + 1;
      while (end < s_.size() && (std::isalnum(static_cast<unsigned char>(s_[end])) || s_[end] == '_' ||
                                 s_[end] == '$' || s_[end] == '#' || s_[end] == '.'))
        ++end;
      tok_ = {Token::Name, s_.substr(pos_, end - pos_)};
      pos_ = end;
      return;
    }
    Fail(std::string("unexpected \"") + c + "\"");
  }

  bool IsWord(const char* w) const { return tok_.kind == Token::Name && LowerCase(tok_.text) == w; }

  std::unique_ptr<Node> Joined(Node::Kind kind, const char* word, std::unique_ptr<Node> (Parser::*next)()) {
    auto left = (this->*next)();
    if (!IsWord(word)) return left;
    auto n = std::make_unique<Node>();
    n->kind = kind;
    n->kids.push_back(std::move(left));
    while (IsWord(word)) {
      Advance();
      n->kids.push_back((this->*next)());
    }
    return n;
  }

  std::unique_ptr<Node> ParseOr() { return Joined(Node::Or, "or", &Parser::ParseAnd); }
  std::unique_ptr<Node> ParseAnd() { return Joined(Node::And, "and", &Parser::ParseNot); }

  // "not not" cancels out, so that a chain of them is one node at most.
  std::unique_ptr<Node> ParseNot() {
    bool negated = false;
    for (; IsWord("not"); Advance()) negated = !negated;
    auto inner = ParsePrimary();
    if (!negated) return inner;
    auto n = std::make_unique<Node>();
    n->kind = Node::Not;
    n->kids.push_back(std::move(inner));
    return n;
  }

  Operand ParseOperand() {
    Operand o;
    switch (tok_.kind) {
      case Token::Name:
        o.isField = true;
        break;
      case Token::Number:
        o.isNumber = true;
        break;
      case Token::Text:
        break;
      default:
        Fail(tok_.kind == Token::End ? "a value is missing" : "unexpected \"" + tok_.text + "\"");
    }
    o.text = tok_.text;
    Advance();
    return o;
  }

  std::unique_ptr<Node> ParsePrimary() {
    if (tok_.kind == Token::Open) {
      if (++depth_ > kMaxDataNesting)
        Fail("its parentheses nest deeper than the limit of " + std::to_string(kMaxDataNesting) + " levels");
      Advance();
      auto n = ParseOr();
      --depth_;
      if (tok_.kind != Token::Close) Fail("a \")\" is missing");
      Advance();
      return n;
    }
    auto n = std::make_unique<Node>();
    n->a = ParseOperand();
    if (IsWord("is")) {
      Advance();
      n->kind = Node::IsNull;
      if (IsWord("not")) {
        n->negate = true;
        Advance();
      }
      if (!IsWord("null")) Fail("\"is\" must be followed by null or not null");
      Advance();
      return n;
    }
    if (IsWord("not")) {
      n->negate = true;
      Advance();
      if (!IsWord("like") && !IsWord("in")) Fail("\"not\" must be followed by like or in");
    }
    if (IsWord("like")) {
      Advance();
      n->kind = Node::LikeOp;
      n->b = ParseOperand();
      return n;
    }
    if (IsWord("in")) {
      Advance();
      n->kind = Node::In;
      if (tok_.kind != Token::Open) Fail("\"in\" must be followed by a list in parentheses");
      Advance();
      n->list.push_back(ParseOperand());
      while (tok_.kind == Token::Comma) {
        Advance();
        n->list.push_back(ParseOperand());
      }
      if (tok_.kind != Token::Close) Fail("a \")\" is missing");
      Advance();
      return n;
    }
    if (tok_.kind != Token::Op) Fail("a comparison is missing after \"" + n->a.text + "\"");
    n->kind = Node::Compare;
    n->op = tok_.text;
    Advance();
    n->b = ParseOperand();
    return n;
  }

  std::string s_;
  size_t pos_ = 0;
  Token tok_;
  int depth_ = 0;  // parentheses open around the token
};

struct Eval {
  const std::function<TXField*(const std::string&)>& find;
  const FormatSettings& fs;

  TXField* Field(const Operand& o) const {
    TXField* f = find(o.text);
    if (!f) throw EDatabaseError("The filter names the field '" + o.text + "', which the dataset does not have");
    return f;
  }

  bool IsNull(const Operand& o) const { return o.isField && Field(o)->IsNull(); }

  // -1, 0, 1; the pair's kind decides how they compare.
  int Compare(const Operand& a, const Operand& b) const {
    const TXField* fa = a.isField ? Field(a) : nullptr;
    const TXField* fb = b.isField ? Field(b) : nullptr;
    const bool numA = fa ? IsNumericKind(fa->DataType()) : a.isNumber;
    const bool numB = fb ? IsNumericKind(fb->DataType()) : b.isNumber;
    auto number = [&](const Operand& o, const TXField* f, double& out) {
      if (f) {
        out = f->AsFloat();
        return true;
      }
      return ReadNumber(o.text, out) || TryStrToFloat(o.text, fs, out);
    };
    double x = 0, y = 0;
    if ((numA || numB) && (fa || fb) && number(a, fa, x) && number(b, fb, y)) return x < y ? -1 : x > y ? 1 : 0;
    if (!fa && !fb && a.isNumber && b.isNumber && number(a, fa, x) && number(b, fb, y))
      return x < y ? -1 : x > y ? 1 : 0;
    const bool dateA = fa && IsDateKind(fa->DataType());
    const bool dateB = fb && IsDateKind(fb->DataType());
    auto date = [&](const Operand& o, const TXField* f, double& out) {
      if (f) {
        out = f->AsDateTime();
        return IsDateKind(f->DataType());
      }
      TDateTime dt = 0;
      if (!TryStrToDateTime(o.text, fs, dt)) return false;
      out = dt;
      return true;
    };
    if ((dateA || dateB) && date(a, fa, x) && date(b, fb, y)) return x < y ? -1 : x > y ? 1 : 0;
    const std::string sa = fa ? fa->AsString() : a.text;
    const std::string sb = fb ? fb->AsString() : b.text;
    return sa.compare(sb) < 0 ? -1 : sa.compare(sb) > 0 ? 1 : 0;
  }

  std::string Text(const Operand& o) const { return o.isField ? Field(o)->AsString() : o.text; }

  bool Run(const TCdsFilter::Node& n) const {
    using Node = TCdsFilter::Node;
    switch (n.kind) {
      case Node::Or:
        return std::any_of(n.kids.begin(), n.kids.end(), [&](const auto& k) { return Run(*k); });
      case Node::And:
        return std::all_of(n.kids.begin(), n.kids.end(), [&](const auto& k) { return Run(*k); });
      case Node::Not:
        return !Run(*n.kids[0]);
      case Node::IsNull:
        return IsNull(n.a) != n.negate;
      case Node::LikeOp:
        if (IsNull(n.a) || IsNull(n.b)) return false;
        return Like(Text(n.a), Text(n.b)) != n.negate;
      case Node::In: {
        if (IsNull(n.a)) return false;
        const bool found = std::any_of(n.list.begin(), n.list.end(),
                                       [&](const Operand& o) { return !IsNull(o) && Compare(n.a, o) == 0; });
        return found != n.negate;
      }
      case Node::Compare: {
        if (IsNull(n.a) || IsNull(n.b)) return false;
        const int c = Compare(n.a, n.b);
        if (n.op == "=") return c == 0;
        if (n.op == "<>") return c != 0;
        if (n.op == "<") return c < 0;
        if (n.op == ">") return c > 0;
        if (n.op == "<=") return c <= 0;
        return c >= 0;
      }
    }
    return false;
  }
};

}  // namespace

TCdsFilter::TCdsFilter(std::unique_ptr<Node> root) : root_(std::move(root)) {}
TCdsFilter::~TCdsFilter() = default;

std::unique_ptr<TCdsFilter> TCdsFilter::Parse(const std::string& text) {
  return std::unique_ptr<TCdsFilter>(new TCdsFilter(Parser(text).Parse()));
}

bool TCdsFilter::Matches(const std::function<TXField*(const std::string&)>& findField, const FormatSettings& fs) const {
  return Eval{findField, fs}.Run(*root_);
}

}  // namespace qrv
