/*
 * Builds a JSON tree in memory and writes it as compact text. ToString starts with an empty string
 * and passes it down through WriteTo; containers append brackets and commas and call their
 * children, while strings, numbers and pair names go through WriteJson. Both containers turn a
 * null pointer into a null literal on the way in, so the writers follow child pointers without a
 * check.
 */
#include "iview/uJsonTree.h"

#include <nlohmann/json.hpp>

namespace qrv {

namespace {

// Invalid UTF-8 is written as the replacement character rather than failing the output.
void WriteJson(const nlohmann::json& j, std::string& out) {
  out += j.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

}  // namespace

std::string TJSONValue::ToString() const {
  std::string out;
  WriteTo(out);
  return out;
}

void TJSONString::WriteTo(std::string& out) const { WriteJson(nlohmann::json(Value), out); }

// The value is a double, so 5 comes out as 5.0, and NaN or infinity as null.
void TJSONNumber::WriteTo(std::string& out) const { WriteJson(nlohmann::json(Value), out); }

void TJSONLiteral::WriteTo(std::string& out) const {
  out += kind_ == True ? "true" : kind_ == False ? "false" : "null";
}

TJSONArray& TJSONArray::Add(TJSONValuePtr value) {
  items_.push_back(value ? std::move(value) : std::make_shared<TJSONLiteral>(TJSONLiteral::Null));
  return *this;
}

TJSONArray& TJSONArray::Add(std::string_view text) {
  return Add(std::make_shared<TJSONString>(std::string(text)));
}

void TJSONArray::WriteTo(std::string& out) const {
  out += '[';
  for (size_t i = 0; i < items_.size(); ++i) {
    if (i) out += ',';
    items_[i]->WriteTo(out);
  }
  out += ']';
}

TJSONObject& TJSONObject::AddPair(std::string name, TJSONValuePtr value) {
  if (!value) value = std::make_shared<TJSONLiteral>(TJSONLiteral::Null);
  pairs_.emplace_back(std::move(name), std::move(value));
  return *this;
}

TJSONObject& TJSONObject::AddPair(std::string name, std::string_view text) {
  return AddPair(std::move(name), std::make_shared<TJSONString>(std::string(text)));
}

TJSONValuePtr TJSONObject::Get(std::string_view name) const {
  for (const auto& [n, v] : pairs_)
    if (n == name) return v;
  return nullptr;
}

bool TJSONObject::RemovePair(std::string_view name) {
  for (auto it = pairs_.begin(); it != pairs_.end(); ++it) {
    if (it->first != name) continue;
    // The loop must end here, since erase invalidates the iterator it would advance.
    pairs_.erase(it);
    return true;
  }
  return false;
}

// The pair loses its place: with a and b held in that order, replacing a leaves b, then a.
TJSONObject& TJSONObject::ReplacePair(std::string name, std::string_view text) {
  RemovePair(name);
  return AddPair(std::move(name), text);
}

void TJSONObject::WriteTo(std::string& out) const {
  out += '{';
  for (size_t i = 0; i < pairs_.size(); ++i) {
    if (i) out += ',';
    WriteJson(nlohmann::json(pairs_[i].first), out);
    out += ':';
    pairs_[i].second->WriteTo(out);
  }
  out += '}';
}

}  // namespace qrv
