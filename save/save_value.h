// SaveValue: the unit of script data in the JSON save files (struct saves and
// JSON global saves), with its compact JSON text and the rules by which a
// parsed JSON value becomes one. Names and types are not stored: a file is
// read back through the declarations of the running script image.
#pragma once

#include <cstdint>
#include <expected>
#include <span>
#include <string>
#include <variant>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "save/budget.h"

namespace save {

struct SaveValue {
  struct Null {
    bool operator==(const Null&) const = default;
  };
  using List = std::vector<SaveValue>;
  // The kinds in this order: null, integer, float, boolean, UTF-8 text, list.
  std::variant<Null, int64_t, double, bool, std::string, List> v;

  bool operator==(const SaveValue&) const = default;

  bool is_null() const { return std::holds_alternative<Null>(v); }
  const List* list() const { return std::get_if<List>(&v); }
};

// Appends the compact JSON text (no whitespace anywhere). A float always shows
// a decimal point or an exponent so it reads back as a float; NaN and the
// infinities are written as null.
void write_save_value(const SaveValue& value, std::string& out);

// A parsed value: null, booleans, numbers, strings and arrays convert; an
// object anywhere fails the whole value. An integer from 2^63 to 2^64 - 1
// keeps its bit pattern (a negative integer); any other number that is no
// 64-bit integer is a float.
std::expected<SaveValue, std::string> save_value_from_json(const nlohmann::json& j);
// The same with every value counted in `budget` as it is made (held_bytes);
// past it the conversion fails with "document too large".
std::expected<SaveValue, std::string> save_value_from_json(const nlohmann::json& j, SaveBudget& budget);

// What a value holds in memory beside its list's items: its record and its
// text's bytes. The conversion above counts this for each value it makes; a
// save counts it with what the parsed document and the text will hold
// (save/struct_save.cpp), so that a save within its budget reads back within
// the same one.
inline std::size_t held_bytes(const SaveValue& v) {
  const auto* text = std::get_if<std::string>(&v.v);
  return sizeof(SaveValue) + (text ? text->size() : 0);
}

// A whole text holding one JSON array of values, nested at most 127 deep.
std::expected<std::vector<SaveValue>, std::string> read_save_value_list(std::span<const uint8_t> text);
// The same with the text, its parsed document and the values counted in
// `budget`; past it the text fails with "document too large".
std::expected<std::vector<SaveValue>, std::string> read_save_value_list(std::span<const uint8_t> text,
                                                                        SaveBudget& budget);

// Appends `text` as a JSON string: quote and backslash escaped, the five
// short control escapes, other control characters as \u00xx, everything else
// (non-ASCII included) as its bytes.
void append_json_string(std::string_view text, std::string& out);

}  // namespace save
