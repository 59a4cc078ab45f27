// The lexical layer of the 3-D effect texts (".3de" and ".pae"): one cursor
// over the remaining text with their white space, "//" comments, numbers,
// identifiers and quoted strings, and the one number scanner both share.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace model3d {

// The length of the number at the start of the text, 0 when there is none: an
// optional sign and digits, with fractions allowed also "." and digits (at
// least one digit in all) and an exponent whose "e" is taken only with a digit.
std::size_t scan_number(std::string_view text, bool allow_fraction);

class TextCursor {
 public:
  explicit TextCursor(std::string_view text) : m_rest(text) {}

  std::string_view rest() const { return m_rest; }
  bool at_end() const { return m_rest.empty(); }
  // Space, tab, line feed, form feed and carriage return only.
  void skip_space();
  // White space and comments, until neither is next; only where a statement may start.
  void skip_space_and_comments();
  // The fixed text after white space: consumed when present; otherwise the
  // cursor stays after the white space.
  bool literal(std::string_view text);
  // The fixed text right at the cursor, compared as bytes.
  bool keyword(std::string_view text);
  // The run up to white space, ",", "}" or the end; never empty.
  std::optional<std::string_view> ident();
  // Everything between two double quotes; no escapes.
  std::optional<std::string_view> quoted();
  std::optional<int32_t> int32();
  std::optional<float> float32();

 private:
  std::string_view m_rest;
};

// The record type a pointer to member belongs to.
template <class M>
struct MemberOwner;
template <class C, class T>
struct MemberOwner<T C::*> {
  using type = C;
};
template <auto Field>
using OwnerOf = typename MemberOwner<decltype(Field)>::type;

// Readers of one number into a field of an object record.
template <auto Field>
bool float_into(TextCursor& c, OwnerOf<Field>& o) {
  auto v = c.float32();
  if (v) o.*Field = *v;
  return v.has_value();
}
template <auto Field>
bool int_into(TextCursor& c, OwnerOf<Field>& o) {
  auto v = c.int32();
  if (v) o.*Field = *v;
  return v.has_value();
}

// One key of an object block and the reader of its value.
template <class Object>
struct KeyReader {
  std::string_view key;
  bool (*read)(TextCursor&, Object&);
};

// The keys of one object block up to its closing brace, each read by the
// reader its name selects (the names of a table are distinct); false on an
// unknown key, a bad value or the end.
template <class Object, std::size_t N>
bool read_object_block(TextCursor& c, Object& o, const KeyReader<Object> (&keys)[N]) {
  while (true) {
    c.skip_space_and_comments();
    if (c.at_end()) return false;
    if (c.keyword("}")) return true;
    auto key = c.ident();
    if (!key || !c.literal("=")) return false;
    const KeyReader<Object>* reader = nullptr;
    for (const KeyReader<Object>& k : keys)
      if (k.key == *key) {
        reader = &k;
        break;
      }
    if (!reader || !reader->read(c, o)) return false;
  }
}

}  // namespace model3d
