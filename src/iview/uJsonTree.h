#pragma once
// The JSON tree the view outputs build: objects keep their pairs in the order they were added
// and may hold one name more than once; values are shared, so one array filed under two names
// (or in two objects) is released once, when the last holder lets it go. Text is written by
// the JSON writer, so every string is escaped: the quote, the backslash and the control
// characters; other characters stay UTF-8.

#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace qrv {

class TJSONValue {
 public:
  virtual ~TJSONValue() = default;
  // The value as JSON text, without indentation.
  std::string ToString() const;
  virtual void WriteTo(std::string& out) const = 0;
};
using TJSONValuePtr = std::shared_ptr<TJSONValue>;

class TJSONString : public TJSONValue {
 public:
  explicit TJSONString(std::string value) : Value(std::move(value)) {}
  void WriteTo(std::string& out) const override;
  std::string Value;
};

class TJSONNumber : public TJSONValue {
 public:
  explicit TJSONNumber(double value) : Value(value) {}
  void WriteTo(std::string& out) const override;
  double Value;
};

// true, false or null.
class TJSONLiteral : public TJSONValue {
 public:
  enum Kind { True, False, Null };
  explicit TJSONLiteral(Kind kind) : kind_(kind) {}
  void WriteTo(std::string& out) const override;

 private:
  Kind kind_;
};

class TJSONArray : public TJSONValue {
 public:
  void WriteTo(std::string& out) const override;
  TJSONArray& Add(TJSONValuePtr value);
  TJSONArray& Add(std::string_view text);
  int Count() const { return static_cast<int>(items_.size()); }
  const TJSONValuePtr& Get(int index) const { return items_.at(index); }
  void Clear() { items_.clear(); }

 private:
  std::vector<TJSONValuePtr> items_;
};

class TJSONObject : public TJSONValue {
 public:
  void WriteTo(std::string& out) const override;
  // Appends the pair; an existing pair of the same name stays.
  TJSONObject& AddPair(std::string name, TJSONValuePtr value);
  TJSONObject& AddPair(std::string name, std::string_view text);
  int Count() const { return static_cast<int>(pairs_.size()); }
  const std::pair<std::string, TJSONValuePtr>& Pair(int index) const { return pairs_.at(index); }
  // The value of the first pair of that name (exact); null when none.
  TJSONValuePtr Get(std::string_view name) const;
  // Removes the first pair of that name; false when there is none.
  bool RemovePair(std::string_view name);
  // A changed member: the pair of that name removed (when there is one) and added at the end.
  TJSONObject& ReplacePair(std::string name, std::string_view text);
  void Clear() { pairs_.clear(); }

 private:
  std::vector<std::pair<std::string, TJSONValuePtr>> pairs_;
};

}  // namespace qrv
