// Int-array save buffers: the flat word format in which native libraries keep
// their state and scripts' structs, with its writer and reader.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "core/vexlon_string.h"
#include "vm/heap.h"
#include "vm/vm_error.h"

namespace script {
class Ain;
struct AinType;
}  // namespace script

namespace vm::iarray {

// The most words a writer's walk of values makes by default: 16 Mi (64 MiB),
// far beyond the kilobytes of any struct a game keeps. The walk writes a
// struct that several values share once for every path to it, so a few
// shared objects can ask for a buffer of any size; it stops here instead.
inline constexpr std::size_t kMaxWalkWords = std::size_t{1} << 24;

struct IntArrayWriter {
  std::vector<int32_t> words;
  // The walks of values (write_value, write_struct, write_array) fail with
  // "iarray: values too large: ..." rather than pass this many words. Each
  // struct a walk enters counts as a word too, so that a walk through structs
  // that write nothing also ends.
  std::size_t max_words = kMaxWalkWords;
  std::size_t structs_walked = 0;
};

struct IntArrayReader {
  std::span<const int32_t> words;
  std::size_t pos = 0;
  bool failed = false;

  // The next word; past the end 0, with `failed` set.
  int32_t next() {
    if (pos >= words.size()) {
      failed = true;
      return 0;
    }
    return words[pos++];
  }
};

IntArrayWriter new_with_tag(std::optional<std::string_view> tag);
VmResult<void> write_value(IntArrayWriter& w, const script::Ain& ain, const Heap& heap, int32_t data_type, int32_t v);
// Characters are split by `enc`, the game's encoding; the value forms use the image's.
void write_string(IntArrayWriter& w, const core::VexlonString& text, core::TextEncoding enc);
// The words write_string makes of `text`: one per character and the 0 word.
std::size_t string_words(const core::VexlonString& text, core::TextEncoding enc);
VmResult<void> write_struct(IntArrayWriter& w, const script::Ain& ain, const Heap& heap, const Page& page,
                            bool with_types);
VmResult<void> write_array(IntArrayWriter& w, const script::Ain& ain, const Heap& heap, const Page* page);
VmResult<void> write_at(IntArrayWriter& w, std::size_t n, int32_t word);
OptPage to_array_page(const IntArrayWriter& w);
std::vector<uint8_t> to_bytes(const IntArrayWriter& w);

// A reader placed after the tag, and whether the tag matched.
std::pair<IntArrayReader, bool> match_tag(std::span<const int32_t> words, std::optional<std::string_view> tag);
VmResult<int32_t> read_value(IntArrayReader& r, const script::Ain& ain, Heap& heap, const script::AinType& type);
core::VexlonString read_string(IntArrayReader& r, core::TextEncoding enc);
VmResult<OptPage> read_struct(IntArrayReader& r, const script::Ain& ain, Heap& heap, int32_t n, bool with_types);
VmResult<OptPage> read_array(IntArrayReader& r, const script::Ain& ain, Heap& heap, const script::AinType& type);

}  // namespace vm::iarray
