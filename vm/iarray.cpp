// Int-array save buffers: writing values as words and reading them back.
#include "vm/iarray.h"

#include <fmt/format.h>

#include "script/ain.h"
#include "core/encoding.h"

namespace vm::iarray {

namespace {

// Structs and arrays nest inside each other; a buffer or an object graph
// deeper than this (or one that refers to itself) is refused instead of
// recursing without end.
constexpr int kMaxDepth = 64;

VmError general(std::string text) { return VmError::message(std::move(text)); }
VmError too_deep() { return general("iarray: values nested too deeply"); }

// Room for n more words of a walk, refused before they are written.
VmResult<void> room(const IntArrayWriter& w, std::size_t n) {
  // Each struct entered so far counts as a used word. Subtracting n from the limit, rather than
  // adding it to used, cannot overflow, because n > max_words is tested first. With a limit of 10
  // and 8 used, n = 2 passes (8 > 8 is false) and n = 3 is refused (8 > 7).
  const std::size_t used = w.words.size() + w.structs_walked;
  if (n > w.max_words || used > w.max_words - n)
    return std::unexpected(
        general(fmt::format("iarray: values too large: the buffer would pass its limit of {} words", w.max_words)));
  return {};
}

// One word per byte up to the first NUL, then a 0 word. Bytes are sign-extended, so 0x82 becomes
// -126; match_tag makes the same cast and must change together with this.
void push_tag(IntArrayWriter& w, std::string_view tag) {
  for (char c : tag) {
    if (c == 0) break;
    w.words.push_back(static_cast<int8_t>(c));
  }
  w.words.push_back(0);
}

// Tells whether b is the first byte of a two-byte character. write_string and string_words both
// split text by this test, which keeps their word counts equal.
bool starts_double(uint8_t b, uint8_t enc) {
  switch (enc) {
    case 0: return (b >= 0x80 && b <= 0x9F) || b >= 0xE0;
    case 1:
    case 2: return b >= 0x81 && b <= 0xFE;
    default: return false;
  }
}

// An array page keeps its type code in index. At rank 2 or more the elements are arrays of that
// same code; at lower ranks the page's own v11_elem_type wins, then the table, then the code
// itself.
int32_t element_type(const Page& p) {
  const int32_t k = script::ain::is_data_type(p.index) ? p.index : -1;
  const int32_t known = k == -1 ? 0 : k;
  if (p.array_rank >= 2) return known;
  if (p.v11_elem_type != -1) return p.v11_elem_type;
  const int32_t e = script::ain::element_type_of(known);
  return e != -1 ? e : known;
}

VmResult<void> write_value_at(IntArrayWriter& w, const script::Ain& ain, const Heap& h, int32_t t, int32_t v, int depth);

// Writes the members in declared order with no count or struct index, so the reader has to know
// which struct to expect. Depth grows by two per nested struct, once in write_value_at and once
// here: starting at 0, structs sit at depths 0, 2, ... 64, and the 34th level is refused. After a
// failure the words already written stay in the buffer.
VmResult<void> write_struct_at(IntArrayWriter& w, const script::Ain& ain, const Heap& h, const Page& p, bool types,
                               int depth) {
  if (depth > kMaxDepth) return std::unexpected(too_deep());
  if (p.page_type != PageType::StructPage) return std::unexpected(general("iarray_write_struct: not a STRUCT_PAGE"));
  if (p.index < 0 || static_cast<std::size_t>(p.index) >= ain.structs.size())
    return std::unexpected(general("iarray_write_struct: invalid struct index"));
  const auto& members = ain.structs[static_cast<std::size_t>(p.index)].members;
  // The loop below indexes both lists with one counter, so they must be equally long.
  if (members.size() != p.values.size()) return std::unexpected(general("iarray_write_struct: member count mismatch"));
  TRY(room(w, 1));
  ++w.structs_walked;
  for (std::size_t i = 0; i < members.size(); ++i) {
    const auto t = static_cast<int32_t>(members[i].type.data);
    // Type codes go only before the members of the outermost struct; write_value_at passes false
    // for nested ones, as read_value_at does when reading.
    if (types) {
      TRY(room(w, 1));
      w.words.push_back(t);
    }
    TRY(write_value_at(w, ain, h, t, p.values[i], depth + 1));
  }
  return {};
}

VmResult<void> write_array_at(IntArrayWriter& w, const script::Ain& ain, const Heap& h, const Page* p, int depth) {
  if (depth > kMaxDepth) return std::unexpected(too_deep());
  TRY(room(w, 1));
  // A null array becomes a count of 0, which read_array_at turns into an empty page, not a null
  // one.
  if (!p) {
    w.words.push_back(0);
    return {};
  }
  if (p->page_type != PageType::ArrayPage) return std::unexpected(general("iarray_write_array: not an ARRAY_PAGE"));
  w.words.push_back(static_cast<int32_t>(p->values.size()));
  // Neither the element type nor the rank is written; read_array_at derives them from the AinType
  // its caller passes.
  const int32_t e = element_type(*p);
  for (int32_t v : p->values) TRY(write_value_at(w, ain, h, e, v, depth + 1));
  return {};
}

VmResult<void> write_value_at(IntArrayWriter& w, const script::Ain& ain, const Heap& h, int32_t t, int32_t v, int depth) {
  using enum script::AinDataType;
  switch (static_cast<script::AinDataType>(t)) {
    case Void:
    case Int:
    case Float:
    case Bool:
    case LongInt:
    case Enum2:
    case Enum:
      TRY(room(w, 1));
      // The 32 bits go out unchanged, so a float is stored as its bit pattern.
      w.words.push_back(v);
      return {};
    case String: {
      const core::VexlonString* s = TRY(heap::string_at(h, v));
      // A word per byte at most, and the closing 0.
      TRY(room(w, s->size() + 1));
      write_string(w, *s, ain.text_encoding);
      return {};
    }
    case Struct: {
      const Page* p = h.live_page(v);
      if (!p) return std::unexpected(VmError::invalid_page_index(v));
      return write_struct_at(w, ain, h, *p, false, depth + 1);
    }
    case ArrayInt:
    case ArrayFloat:
    case ArrayString:
    case ArrayStruct:
    case ArrayBool:
    case ArrayLongInt:
    case Array: {
      // is_live has to come first, because the tests after it index the heap by v.
      if (!h.is_live(v) || h.slot(static_cast<std::size_t>(v)).is_string ||
          h.slot(static_cast<std::size_t>(v)).is_empty())
        return std::unexpected(VmError::invalid_page_index(v));
      return write_array_at(w, ain, h, h.slot(static_cast<std::size_t>(v)).page(), depth + 1);
    }
    default: return std::unexpected(general(fmt::format("unsupported data type for iarray serialization: {}", t)));
  }
}

VmResult<int32_t> read_value_at(IntArrayReader& r, const script::Ain& ain, Heap& h, const script::AinType& d, int depth);

// Reads what write_struct_at wrote for struct n; types must be the value used in writing. The page
// returned is not on the heap yet.
VmResult<OptPage> read_struct_at(IntArrayReader& r, const script::Ain& ain, Heap& h, int32_t n, bool types, int depth) {
  if (depth > kMaxDepth) return std::unexpected(too_deep());
  if (n < 0 || static_cast<std::size_t>(n) >= ain.structs.size())
    return std::unexpected(general("iarray_read_struct: invalid struct index"));
  // A buffer can name more objects than the heap may hold (a struct that
  // several values shared was written once for each): reading stops as soon as
  // the heap is past its limit, and what was built goes back.
  if (h.over_limit()) return std::unexpected(heap::limit_error(h));
  const auto& members = ain.structs[static_cast<std::size_t>(n)].members;
  auto page = std::make_unique<Page>(page::make(PageType::StructPage, n, members.size()));
  heap::count_built_page(h, *page);
  // Built values go back to the heap if a later member fails. Members not read
  // yet hold no object (-1): their 0 would otherwise name the global page.
  std::size_t filled = 0;
  // Putting the unfinished page on the heap and dropping it releases the strings and pages its
  // members already own. If member 1 of 3 fails, filled is 1: values[0] is released and values[1]
  // and values[2] become -1.
  auto fail = [&](VmError e) -> VmResult<OptPage> {
    if (page) {
      for (std::size_t j = filled; j < page->values.size(); ++j) page->values[j] = -1;
      heap::unref(h, heap::alloc_page(h, std::move(page)));
    }
    return std::unexpected(std::move(e));
  };
  // filled moves on only after a member is stored, so during a read it equals i and leaves out the
  // member being read.
  for (std::size_t i = 0; i < members.size(); ++i, filled = i) {
    const auto& m = members[i].type;
    if (types) {
      const int32_t word = r.next();
      if (word != static_cast<int32_t>(m.data)) return fail(general("iarray_read_struct: type mismatch"));
    }
    // Running out of words is no error for a scalar: it reads as 0 and sets r.failed. Callers must
    // check that flag even when a page comes back.
    auto v = read_value_at(r, ain, h, m, depth + 1);
    if (!v) return fail(std::move(v).error());
    page->values[i] = *v;
  }
  return page;
}

VmResult<OptPage> read_array_at(IntArrayReader& r, const script::Ain& ain, Heap& h, const script::AinType& d, int depth) {
  if (depth > kMaxDepth) return std::unexpected(too_deep());
  const auto c = static_cast<int32_t>(d.data);
  script::AinType e;
  // Finds the element type for the recursive reads. A generic Array uses its array_type, or Int
  // when it has none; other codes keep their own code with the rank lowered by one until rank 1,
  // where the table gives the element. ArrayInt of rank 2 thus holds ArrayInt of rank 1. struc is
  // carried along so that struct elements know their layout.
  if (c == code_of(AinDataType::Array) && d.array_type) {
    e = *d.array_type;
  } else if (c == code_of(AinDataType::Array)) {
    e = script::AinType(script::AinDataType::Int, d.struc, d.rank - 1);
  } else {
    const int32_t table = script::ain::element_type_of(c);
    const int32_t code = d.rank <= 1 && table != -1 ? table : c;
    e = script::AinType(static_cast<script::AinDataType>(code), d.struc, d.rank - 1);
  }
  // A negative count reads as an empty array. The count word is consumed before left is computed:
  // for the words 5, 1, 2 the count is 5 and left is 2, so the record is refused.
  const int32_t count = std::max(r.next(), 0);
  // Every value takes at least one word: a count beyond the words left is a
  // damaged record, refused before anything is allocated.
  const std::size_t left = r.words.size() - std::min(r.pos, r.words.size());
  if (static_cast<std::size_t>(count) > left)
    return std::unexpected(general(fmt::format("iarray: array of {} values in a record of {} words", count, left)));
  // The page starts empty and grows with each value read, so on failure it holds finished values
  // only and needs no filling with -1.
  auto page = std::make_unique<Page>(
      page::make_array(c, d.struc, d.rank, 0, c == code_of(AinDataType::Array) && d.rank < 2 ? static_cast<int32_t>(e.data) : -1));
  for (int32_t i = 0; i < count; ++i) {
    // The limit is tested for each element, and its error takes the same path as a failed read, so
    // both release the page below.
    auto v = h.over_limit() ? VmResult<int32_t>(std::unexpected(heap::limit_error(h)))
                            : read_value_at(r, ain, h, e, depth + 1);
    if (!v) {
      heap::unref(h, heap::alloc_page(h, std::move(page)));
      return std::unexpected(std::move(v).error());
    }
    page->values.push_back(*v);
  }
  heap::count_built_page(h, *page);
  return page;
}

// Scalars come back as the word itself; strings, structs and arrays come back as the slot of a
// newly allocated object, which the caller has to store or release.
VmResult<int32_t> read_value_at(IntArrayReader& r, const script::Ain& ain, Heap& h, const script::AinType& d, int depth) {
  const auto t = static_cast<int32_t>(d.data);
  using enum script::AinDataType;
  switch (static_cast<script::AinDataType>(t)) {
    case Int:
    case Float:
    case Bool:
    case LongInt:
    case Enum2:
    case Enum: return r.next();
    case String: return heap::alloc_string(h, read_string(r, ain.text_encoding));
    case Struct: return heap::alloc_page(h, TRY(read_struct_at(r, ain, h, d.struc, false, depth + 1)));
    case ArrayInt:
    case ArrayFloat:
    case ArrayString:
    case ArrayStruct:
    case ArrayBool:
    case ArrayLongInt:
    case Array: return heap::alloc_page(h, TRY(read_array_at(r, ain, h, d, depth + 1)));
    default: return std::unexpected(general(fmt::format("unsupported data type for iarray deserialization: {}", t)));
  }
}

}  // namespace

// Without a tag nothing is written, not even the closing 0, and match_tag without a tag likewise
// starts at word 0.
IntArrayWriter new_with_tag(std::optional<std::string_view> tag) {
  IntArrayWriter w;
  w.words.reserve(1024);
  if (tag) push_tag(w, *tag);
  return w;
}

VmResult<void> write_value(IntArrayWriter& w, const script::Ain& ain, const Heap& h, int32_t t, int32_t v) {
  return write_value_at(w, ain, h, t, v, 0);
}

// Does not check max_words itself; write_value_at asks for room before calling it.
void write_string(IntArrayWriter& w, const core::VexlonString& text, core::TextEncoding encoding) {
  const auto enc = static_cast<uint8_t>(encoding);
  const auto b = text.bytes();
  for (std::size_t i = 0; i < b.size(); ++i) {
    // A pair is stored with its first byte low: 0x82 0xA0 under encoding 0 gives 130 + 256 * 160 =
    // 41090. Other bytes are sign-extended, 0xB1 giving -79, and so is a first byte that ends the
    // text with no partner.
    if (i + 1 < b.size() && starts_double(b[i], enc)) {
      w.words.push_back(static_cast<int32_t>(b[i] + 256u * b[i + 1]));
      ++i;
    } else {
      w.words.push_back(static_cast<int8_t>(b[i]));
    }
  }
  w.words.push_back(0);
}

// Walks the text exactly as write_string does and has to stay in step with it. The bytes 0x41 0x82
// 0xA0 under encoding 0 make two characters and the closing 0, so 3.
std::size_t string_words(const core::VexlonString& text, core::TextEncoding encoding) {
  const auto enc = static_cast<uint8_t>(encoding);
  const auto b = text.bytes();
  std::size_t words = 1;
  for (std::size_t i = 0; i < b.size(); ++i, ++words)
    if (i + 1 < b.size() && starts_double(b[i], enc)) ++i;
  return words;
}

VmResult<void> write_struct(IntArrayWriter& w, const script::Ain& ain, const Heap& h, const Page& p, bool types) {
  return write_struct_at(w, ain, h, p, types, 0);
}

VmResult<void> write_array(IntArrayWriter& w, const script::Ain& ain, const Heap& h, const Page* p) {
  return write_array_at(w, ain, h, p, 0);
}

// Replaces a word already written, such as a placeholder; it cannot append, so n equal to the
// length is refused.
VmResult<void> write_at(IntArrayWriter& w, std::size_t n, int32_t word) {
  if (n >= w.words.size()) return std::unexpected(general("iarray_write_at: invalid index"));
  w.words[n] = word;
  return {};
}

// Copies the words, so the writer can still be used afterwards.
OptPage to_array_page(const IntArrayWriter& w) {
  auto p = std::make_unique<Page>(page::make(PageType::ArrayPage, code_of(AinDataType::ArrayInt), 0));
  p->array_rank = 1;
  p->array_struct_type = 0;
  p->values = w.words;
  return p;
}

// Least significant byte first on any host: the word -126 becomes 82 FF FF FF.
std::vector<uint8_t> to_bytes(const IntArrayWriter& w) {
  std::vector<uint8_t> out;
  out.reserve(w.words.size() * 4);
  for (int32_t v : w.words)
    for (int k = 0; k < 4; ++k) out.push_back(static_cast<uint8_t>(static_cast<uint32_t>(v) >> (8 * k)));
  return out;
}

// The reader only views the words, which must outlive it. For the tag "AB", the words 65, 66, 0
// match and leave pos at 3; 65, 67 do not match and set failed.
std::pair<IntArrayReader, bool> match_tag(std::span<const int32_t> words, std::optional<std::string_view> tag) {
  IntArrayReader r{words};
  if (!tag) return {r, true};
  for (char c : *tag) {
    if (c == 0) break;
    if (r.next() != static_cast<int8_t>(c)) {
      r.failed = true;
      return {r, false};
    }
  }
  // A buffer that ends right after the tag's letters still counts as matching but sets failed, so
  // callers need to look at both results.
  if (r.pos >= words.size()) {
    r.failed = true;
    return {r, true};
  }
  if (r.next() != 0) {
    r.failed = true;
    return {r, false};
  }
  return {r, true};
}

VmResult<int32_t> read_value(IntArrayReader& r, const script::Ain& ain, Heap& h, const script::AinType& d) {
  return read_value_at(r, ain, h, d, 0);
}

core::VexlonString read_string(IntArrayReader& r, core::TextEncoding enc) {
  core::VexlonString s;
  for (;;) {
    if (r.pos >= r.words.size()) {
      r.failed = true;
      return s;
    }
    const int32_t c = r.next();
    if (c == 0) return s;
    s.push_char_in(static_cast<uint32_t>(c), enc);
  }
}

VmResult<OptPage> read_struct(IntArrayReader& r, const script::Ain& ain, Heap& h, int32_t n, bool types) {
  return read_struct_at(r, ain, h, n, types, 0);
}

VmResult<OptPage> read_array(IntArrayReader& r, const script::Ain& ain, Heap& h, const script::AinType& d) {
  return read_array_at(r, ain, h, d, 0);
}

}  // namespace vm::iarray
