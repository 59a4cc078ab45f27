// Reading the JSON save texts: one document builder that refuses duplicated
// keys and deep nesting, and the record and number readers every JSON save
// form shares. Records come as an object (members in any order, unknown ones
// skipped) or as an array of every member in order.
#pragma once

#include <cstdint>
#include <expected>
#include <limits>
#include <span>
#include <string>
#include <vector>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "core/try.h"

namespace save::json_read {

using nlohmann::json;
using Fail = std::unexpected<std::string>;
template <typename T>
using Read = std::expected<T, std::string>;

// Arrays and objects nest at most this deep, the top-level value counting as
// the first level. Every save form needs far fewer.
inline constexpr int kMaxDepth = 127;

enum class DeepValues {
  // An array or object past the limit fails the whole text.
  Fail,
  // It becomes a discarded value: a reader that skips the member never sees
  // it, one that reads it fails (see holds_discarded).
  Discard,
};

// The whole text as one JSON value: standard JSON in UTF-8, space, tab, line
// feed and carriage return as the only whitespace (a byte-order mark is
// refused), nothing but whitespace after the value. A key given twice in one
// object fails. The parser keeps its own stack, so no input recurses natively.
Read<json> parse(std::span<const uint8_t> text, DeepValues deep);

// Whether a discarded value stands anywhere inside `j` (walked with a work
// list).
bool holds_discarded(const json& j);

class Fields {
 public:
  static Read<Fields> of(const json& j, std::span<const char* const> names) {
    Fields f;
    f.m_names = names;
    if (j.is_object()) {
      for (const char* n : names) {
        auto it = j.find(n);
        f.m_values.push_back(it == j.end() ? nullptr : &*it);
      }
    } else if (j.is_array()) {
      if (j.size() != names.size())
        return Fail(fmt::format("invalid length {}, expected {} fields", j.size(), names.size()));
      for (const json& v : j) f.m_values.push_back(&v);
    } else {
      return Fail("invalid type: expected a record");
    }
    return f;
  }
  // Required: missing fails.
  Read<const json*> get(std::size_t i) const {
    if (!m_values[i]) return Fail(fmt::format("missing field `{}`", m_names[i]));
    return m_values[i];
  }
  // Required and not null.
  Read<const json*> get_value(std::size_t i) const {
    const json* j = TRY(get(i));
    if (j->is_null()) return Fail(fmt::format("invalid type: null, expected field `{}`", m_names[i]));
    return j;
  }
  // Optional: missing and null read as absent.
  const json* opt(std::size_t i) const { return m_values[i] && !m_values[i]->is_null() ? m_values[i] : nullptr; }

 private:
  std::span<const char* const> m_names;
  std::vector<const json*> m_values;
};

// A JSON integer (no fraction or exponent) within T's range.
template <typename T>
Read<T> integer(const json& j) {
  if (j.is_number_unsigned()) {
    const auto v = j.get<uint64_t>();
    if (v <= static_cast<uint64_t>(std::numeric_limits<T>::max())) return static_cast<T>(v);
  } else if (j.is_number_integer()) {
    const auto v = j.get<int64_t>();
    if (v >= static_cast<int64_t>(std::numeric_limits<T>::min()) &&
        (v < 0 || static_cast<uint64_t>(v) <= static_cast<uint64_t>(std::numeric_limits<T>::max())))
      return static_cast<T>(v);
  }
  return Fail(fmt::format("invalid value: {}, expected an integer in range", j.dump()));
}

template <typename T>
Read<T> field_int(const Fields& f, std::size_t i) {
  const json* j = TRY(f.get(i));
  return integer<T>(*j);
}

template <typename T>
Read<std::vector<T>> int_list(const json& j) {
  if (!j.is_array()) return Fail("invalid type: expected a sequence");
  std::vector<T> out;
  out.reserve(j.size());
  for (const json& v : j) out.push_back(TRY(integer<T>(v)));
  return out;
}

// A UTF-8 text: only a JSON string (the parser has checked its encoding).
Read<std::string> text(const json& j);

// A unit name: the bare string, or an object holding the name with null
// (with `unit` false, with any value).
Read<std::string> variant_name(const json& j, bool unit);

}  // namespace save::json_read
