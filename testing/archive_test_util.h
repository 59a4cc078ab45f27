// Helpers shared by the archive tests.
#pragma once

#include <string>
#include <string_view>

#include "formats/archive/archive.h"
#include "testing/archive_writers.h"

namespace archive_test {

using testing_support::bytes_of;
using testing_support::ByteVec;

inline archive::SharedBytes shared(const ByteVec& b) { return archive::SharedBytes::from_vector(b); }
inline core::Bytes name(std::string_view s) { return archive::as_bytes(s); }
inline std::string text(core::Bytes b) { return archive::as_string(b); }
inline std::string text(const std::vector<uint8_t>& b) { return std::string(b.begin(), b.end()); }

// The data of entry n as text, or "<none>".
inline std::string data_of(const archive::Archive& a, int32_t n) {
  // An entry that exists but holds no bytes gives an empty string, which keeps it distinct from a
  // missing one.
  auto e = a.get(n);
  return e ? text(e->bytes()) : "<none>";
}

// Appends each entry as name:size:number; until next() yields nothing. A 3-byte entry "a" with
// number 0 gives "a:3:0;", and an archive without entries gives an empty string.
inline std::string iter_text(const archive::Archive& a) {
  std::string out;
  auto it = a.iter();
  while (auto item = it.next())
    out += text(item->name) + ":" + std::to_string(item->size) + ":" + std::to_string(item->number) + ";";
  return out;
}

}  // namespace archive_test
