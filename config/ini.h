// Ini files: the typed values and entries of the engine ini and option files,
// and the one reader of their syntax.
//
// The text is read as bytes and never decoded: the syntax is ASCII, and string
// literals keep the bytes of the game's own encoding untouched. The reader knows
// no key; callers look keys up in the ordered entry list it returns.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/error.h"
#include "core/float_text.h"
#include "core/vexlon_string.h"

namespace config {

struct IniEntry;

// A value is three words: its kind with the scalar, the string, and the owner
// of its nested items. Large files hold mostly scalars and short lists, and a
// list element costs no more than the value itself.
struct IniValue {
  enum class Kind : uint8_t { Null, Integer, Float, Boolean, String, List, Formation };

  Kind kind = Kind::Null;
  // The scalar of an Integer, Float or Boolean; only the member of the kind is set.
  union {
    int32_t integer = 0;
    float real;
    bool boolean;
  };
  core::VexlonString string;

  IniValue() = default;
  IniValue(const IniValue& other);
  IniValue(IniValue&& other) noexcept = default;
  IniValue& operator=(const IniValue& other);
  IniValue& operator=(IniValue&& other) noexcept = default;
  ~IniValue();

  static IniValue null();
  static IniValue of_int(int32_t v);
  static IniValue of_float(float v);
  static IniValue of_bool(bool v);
  static IniValue of_string(core::VexlonString v);
  static IniValue of_list(std::vector<IniValue>&& v);
  static IniValue of_formation(std::vector<IniEntry>&& v);

  // The items of a List and the entries of a Formation; empty for other kinds.
  std::span<const IniValue> list() const;
  std::span<const IniEntry> formation() const;
  // The items of a List to change in place (the reader's indexed assignments).
  std::vector<IniValue>& list_items();

  // The diagnostic form: "Null", or the kind name with its content in
  // parentheses, e.g. "Integer(3)".
  std::string debug() const;
  bool operator==(const IniValue& other) const;

 private:
  struct Nested;
  std::unique_ptr<Nested> m_nested;
};

struct IniEntry {
  core::VexlonString key;
  IniValue value;
  bool operator==(const IniEntry& other) const = default;
};

struct IniValue::Nested {
  std::vector<IniValue> list;
  std::vector<IniEntry> formation;
};

inline IniValue IniValue::null() { return {}; }

namespace ini {

// Ini and option files are read before the game's encoding is settled, so
// their texts are shown and read as Shift-JIS, which leaves ASCII as it is.
inline constexpr core::TextEncoding kTextEncoding = core::TextEncoding::ShiftJis;

// The largest ini or option file read. Games ship ini files of a few
// kilobytes; the limit stands far above them and keeps a huge or sparse file
// in a game folder from being read into memory.
inline constexpr uint64_t kMaxFileBytes = uint64_t{16} << 20;

// Tokenises the whole input, then parses the statements; any failure is an
// IniParse error naming the line.
core::CoreResult<std::vector<IniEntry>> parse(std::span<const uint8_t> bytes);
inline core::CoreResult<std::vector<IniEntry>> parse(std::string_view text) {
  return parse(std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(text.data()), text.size()));
}

// The first entry under a key (keys compare as exact bytes), or null.
const IniEntry* find(std::span<const IniEntry> entries, std::string_view key);
// The boot's lookups: the first non-empty String under a key, and the first
// Integer under a key; entries of other kinds under the key are passed over.
const core::VexlonString* find_text(std::span<const IniEntry> entries, std::string_view key);
std::optional<int32_t> find_int(std::span<const IniEntry> entries, std::string_view key);

// Floats as configuration messages show them (the engine's one float text).
using core::plain_float_text;

}  // namespace ini
}  // namespace config
