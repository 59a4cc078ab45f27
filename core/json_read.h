// Reading the engine's JSON texts (save files, the parts engine image's
// extension): one document builder that refuses duplicated keys and deep
// nesting, and the record and value readers every JSON form shares. Records
// come as an object (members in any order, unknown ones skipped) or as an
// array of their members in declaration order.
//
// The document is an nlohmann value built by our own handler, so no input
// recurses natively and a key given twice fails while parsing. Error texts
// name what was found and what was expected ("invalid type: string \"x\",
// expected i32"); they are diagnostics and never reach a player.
#pragma once

#include <algorithm>
#include <cstdint>
#include <expected>
#include <limits>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "core/try.h"

namespace core::json_read {

using nlohmann::json;
using Fail = std::unexpected<std::string>;
template <typename T>
using Read = std::expected<T, std::string>;

// Arrays and objects nest at most this deep, the top-level value counting as
// the first level. Every form needs far fewer.
inline constexpr int kMaxDepth = 127;

enum class DeepValues {
  // An array or object past the limit fails the whole text.
  Fail,
  // It becomes a discarded value: a reader that skips the member never sees
  // it, one that reads it fails (see holds_discarded).
  Discard,
};

enum class Numbers {
  // Numbers with a fraction or an exponent are read as the nearest double.
  Double,
  // They are read from their text straight to the nearest 32-bit float (kept
  // in the double, which holds it exactly): rounding through a double first
  // can land one step away. For texts whose every fractional number is an f32.
  Float32,
};

// The whole text as one JSON value: standard JSON in UTF-8, space, tab, line
// feed and carriage return as the only whitespace (a byte-order mark is
// refused), nothing but whitespace after the value (a zero byte is none, there
// or anywhere else). A key given twice in one
// object fails with "duplicate field `key`"; a 128th level with "recursion
// limit exceeded" (DeepValues::Fail).
Read<json> parse(std::span<const uint8_t> text, DeepValues deep, Numbers numbers = Numbers::Double);

// What one value of a document may hold beside the bytes of its text: the
// value itself, its place in its array (whose storage can be twice what it
// holds), and a string's, array's or object's own record with the
// allocator's bookkeeping. An object's member costs this much again for its
// key, beside the key's bytes.
inline constexpr std::size_t kDocumentValueBytes = 96;

// As parse, with the document held to `room` bytes, for texts whose size a
// file decides: each value counts kDocumentValueBytes and the bytes of its
// string, each member kDocumentValueBytes and the bytes of its key, and the
// value that would pass the room fails the text with "document too large"
// before it is placed. `room` is left with what the document did not take.
Read<json> parse_within(std::span<const uint8_t> text, DeepValues deep, std::size_t& room,
                        Numbers numbers = Numbers::Double);

// The parser's own reading of a whole text into a plain value, discarded when
// the text does not read, for the small files and messages whose readers take
// the parser's rules (duplicate keys keep the last). The parser takes a zero
// byte for the end of the text, so a text holding one never reads.
json parse_plain(std::string_view text);

// Whether a discarded value stands anywhere inside `j` (walked with a work
// list).
bool holds_discarded(const json& j);

// How a value is named in an error: `null`, `boolean \`true\``, `integer
// \`5\``, `floating point \`1.5\``, `string "x"`, `sequence`, `map`.
std::string describe(const json& j);
// A value's JSON text as an error quotes it: a long one by its short start
// (core/short_quote.h).
std::string shown_value(const json& j);
// "invalid type: <found>, expected <expected>"
std::string invalid_type(const json& j, std::string_view expected);

// The members of a record, by declaration order.
class Fields {
 public:
  // `record` names the record in errors ("struct Color"); without it the
  // errors speak of fields. In array form at least `min_len` values must be
  // there (the array may end early, leaving the rest absent) and at most
  // names.size().
  static Read<Fields> of(const json& j, std::span<const char* const> names, std::string_view record = {},
                         std::size_t min_len = std::numeric_limits<std::size_t>::max()) {
    Fields f;
    f.m_names = names;
    f.m_values.reserve(names.size());
    if (j.is_object()) {
      for (const char* n : names) {
        auto it = j.find(n);
        f.m_values.push_back(it == j.end() ? nullptr : &*it);
      }
    } else if (j.is_array()) {
      const std::size_t need = std::min(min_len, names.size());
      if (j.size() < need || j.size() > names.size()) {
        if (record.empty()) return Fail(fmt::format("invalid length {}, expected {} fields", j.size(), names.size()));
        if (j.size() > names.size()) return Fail("trailing characters");
        return Fail(fmt::format("invalid length {}, expected {} with {} elements", j.size(), record, names.size()));
      }
      for (const json& v : j) f.m_values.push_back(&v);
      f.m_values.resize(names.size(), nullptr);
    } else {
      return Fail(record.empty() ? std::string("invalid type: expected a record") : invalid_type(j, record));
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
  // Present (possibly null), or nullptr when the key is missing or the array
  // ended before it.
  const json* present(std::size_t i) const { return m_values[i]; }

 private:
  std::span<const char* const> m_names;
  std::vector<const json*> m_values;
};

template <typename T>
constexpr std::string_view int_type_name() {
  if constexpr (std::is_same_v<T, uint8_t>) return "u8";
  if constexpr (std::is_same_v<T, int32_t>) return "i32";
  if constexpr (std::is_same_v<T, uint32_t>) return "u32";
  if constexpr (std::is_same_v<T, int64_t>) return "i64";
  if constexpr (std::is_same_v<T, uint64_t>) return "u64";
  return "an integer";
}

// How an integer field takes a number with a fraction or an exponent (and
// any value that is no number): the save forms call it an invalid value, the
// parts records a value of the wrong type ("invalid type: floating point
// `1`, expected i32").
enum class Fractions { AreValues, AreTypes };

// A JSON integer (no fraction or exponent) within T's range; out of range
// "invalid value: 256, expected u8".
template <typename T, Fractions F = Fractions::AreValues>
Read<T> integer(const json& j) {
  if (j.is_number_unsigned()) {
    const auto v = j.get<uint64_t>();
    if (v <= static_cast<uint64_t>(std::numeric_limits<T>::max())) return static_cast<T>(v);
  } else if (j.is_number_integer()) {
    const auto v = j.get<int64_t>();
    if (v >= static_cast<int64_t>(std::numeric_limits<T>::min()) &&
        (v < 0 || static_cast<uint64_t>(v) <= static_cast<uint64_t>(std::numeric_limits<T>::max())))
      return static_cast<T>(v);
  } else if constexpr (F == Fractions::AreTypes) {
    return Fail(invalid_type(j, int_type_name<T>()));
  } else {
    return Fail(fmt::format("invalid value: {}, expected an integer in range", shown_value(j)));
  }
  if constexpr (F == Fractions::AreTypes)
    return Fail(fmt::format("invalid value: {}, expected {}", shown_value(j), int_type_name<T>()));
  return Fail(fmt::format("invalid value: {}, expected an integer in range", shown_value(j)));
}

template <typename T, Fractions F = Fractions::AreValues>
Read<T> field_int(const Fields& f, std::size_t i) {
  const json* j = TRY(f.get(i));
  return integer<T, F>(*j);
}

template <typename T, Fractions F = Fractions::AreValues>
Read<std::vector<T>> int_list(const json& j) {
  if (!j.is_array()) return Fail(invalid_type(j, "a sequence"));
  std::vector<T> out;
  out.reserve(j.size());
  for (const json& v : j) out.push_back(TRY((integer<T, F>(v))));
  return out;
}

// Any JSON number as the nearest 32-bit float (exact when the document was
// parsed with Numbers::Float32); null reads as NaN, the form non-finite
// floats are written in. Anything else is refused.
Read<float> float32(const json& j);

// true or false only (0 and 1 are refused).
Read<bool> boolean(const json& j);

// A UTF-8 text: only a JSON string (the parser has checked its encoding).
Read<std::string> text(const json& j);

// A unit name: the bare string, or an object holding the name with null
// (with `unit` false, with any value).
Read<std::string> variant_name(const json& j, bool unit);

// "unknown variant `x`, expected one of `A`, `B`" for a name not in `names`.
std::string unknown_variant(std::string_view found, std::span<const char* const> names);

}  // namespace core::json_read
