// Resume image records to and from compact JSON, and the VXRJ container.
#include "save/resume_image.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cstring>
#include <iterator>
#include <limits>
#include <type_traits>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "core/short_quote.h"
#include "core/try.h"
#include "core/zlib.h"
#include "core/zlib_stream.h"
#include "save/json_read.h"
#include "save/resume_text.h"

namespace save {

namespace {

using script::AinDataType;
using namespace json_read;

// Reading ----------------------------------------------------------------

std::string expected_names(std::span<const char* const> names) {
  std::string out = "one of ";
  for (std::size_t i = 0; i < names.size(); ++i) out += fmt::format("{}`{}`", i ? ", " : "", names[i]);
  return out;
}

constexpr const char* kDataTypeNames[] = {
#define VEXLON_X(name, code) #name,
    VEXLON_AIN_DATA_TYPES(VEXLON_X)
#undef VEXLON_X
};
constexpr AinDataType kDataTypes[] = {
#define VEXLON_X(name, code) AinDataType::name,
    VEXLON_AIN_DATA_TYPES(VEXLON_X)
#undef VEXLON_X
};

Read<AinDataType> data_type(const json& j) {
  const std::string name = TRY(variant_name(j, true));
  for (std::size_t i = 0; i < std::size(kDataTypeNames); ++i)
    if (name == kDataTypeNames[i]) return kDataTypes[i];
  return Fail(
      fmt::format("unknown variant `{}`, expected {}", core::short_quote(name), expected_names(kDataTypeNames)));
}

constexpr const char* kTypeFields[] = {"data", "struc", "rank", "array_type"};

// Nested element types are read by a loop, innermost last.
Read<script::AinType> ain_type(const json& top) {
  std::vector<script::AinType> chain;
  for (const json* j = &top; j;) {
    const Fields f = TRY(Fields::of(*j, kTypeFields));
    script::AinType t;
    t.data = TRY(data_type(*TRY(f.get(0))));
    t.struc = TRY(field_int<int32_t>(f, 1));
    t.rank = TRY(field_int<int32_t>(f, 2));
    chain.push_back(std::move(t));
    j = f.opt(3);
  }
  while (chain.size() > 1) {
    auto inner = std::make_unique<script::AinType>(std::move(chain.back()));
    chain.pop_back();
    chain.back().array_type = std::move(inner);
  }
  return std::move(chain.front());
}

constexpr const char* kPageFields[] = {
    "page_type",  "index",         "local_struct_ptr", "local_parent", "array_struct_type",
    "array_rank", "v11_elem_type", "element_layout",   "values",       "delegate_envs"};

Read<ModernPage> page(const json& j) {
  const Fields f = TRY(Fields::of(j, kPageFields));
  ModernPage p;
  p.page_type = TRY(field_int<uint8_t>(f, 0));
  p.index = TRY(field_int<int32_t>(f, 1));
  p.local_struct_ptr = TRY(field_int<int32_t>(f, 2));
  p.local_parent = TRY(field_int<int32_t>(f, 3));
  p.array_struct_type = TRY(field_int<int32_t>(f, 4));
  p.array_rank = TRY(field_int<int32_t>(f, 5));
  if (const json* e = f.opt(6)) p.v11_elem_type = script::ain::code_of(TRY(data_type(*e)));
  if (const json* l = f.opt(7)) {
    if (!l->is_array() || l->size() != 2) return Fail("invalid type: expected a pair");
    p.element_layout = ModernElementLayout{TRY(ain_type((*l)[0])), TRY(integer<uint64_t>((*l)[1]))};
  }
  p.values = TRY(int_list<int32_t>(*TRY(f.get(8))));
  p.delegate_envs = TRY(int_list<int32_t>(*TRY(f.get(9))));
  return p;
}

constexpr const char* kPayloadNames[] = {"Empty", "String", "NullPage", "Page"};
constexpr const char* kSlotFields[] = {"ref_count", "seq", "payload"};
constexpr const char* kFrameFields[] = {"fno", "call_address", "return_address", "page_slot", "struct_page"};
constexpr const char* kImageFields[] = {"key", "comments", "resume_ip", "stack", "call_stack", "next_seq", "heap"};

Read<ModernHeapSlot> heap_slot(const json& j) {
  const Fields f = TRY(Fields::of(j, kSlotFields));
  ModernHeapSlot s;
  s.ref_count = TRY(field_int<int32_t>(f, 0));
  s.seq = TRY(field_int<uint32_t>(f, 1));
  const json& p = *TRY(f.get(2));
  const bool unit = p.is_string() || (p.is_object() && p.size() == 1 && p.begin().value().is_null());
  const std::string name = TRY(variant_name(p, false));
  if (name == "Empty" && unit)
    s.payload = ModernHeapSlot::Empty{};
  else if (name == "NullPage" && unit)
    s.payload = ModernHeapSlot::NullPage{};
  else if (name == "String" && p.is_object())
    s.payload = TRY(int_list<uint8_t>(p.begin().value()));
  else if (name == "Page" && p.is_object())
    s.payload = TRY(page(p.begin().value()));
  else if (name == "Empty" || name == "NullPage" || name == "String" || name == "Page")
    return Fail(fmt::format("invalid type: the variant `{}` needs its value", name));
  else
    return Fail(
        fmt::format("unknown variant `{}`, expected {}", core::short_quote(name), expected_names(kPayloadNames)));
  return s;
}

// The writer's own form, read straight into the records --------------------

// The text of the compact reader: all of it in memory, or pulled from a
// source piece by piece into a window. Every token the reader takes is short
// (a literal, a number, a data-type name), so a window that holds the next
// kLookahead bytes holds the whole token.
class TextWindow {
 public:
  static constexpr std::size_t kLookahead = 64;

  explicit TextWindow(std::span<const uint8_t> text)
      : m_p(reinterpret_cast<const char*>(text.data())), m_end(m_p + text.size()) {}
  TextWindow(ImageTextSource& source, std::size_t window_bytes)
      : m_source(&source), m_buf(std::max(window_bytes, 2 * kLookahead)) {
    m_p = m_end = m_buf.data();
  }

  // At least n bytes from p() on, unless the text ends first.
  void want(std::size_t n) {
    if (static_cast<std::size_t>(m_end - m_p) < n && m_source) [[unlikely]]
      refill();
  }
  const char* p() const { return m_p; }
  const char* end() const { return m_end; }
  void advance_to(const char* q) { m_p = q; }
  bool at_end() {
    want(1);
    return m_p == m_end;
  }

 private:
  // Kept out of line: every token asks for its bytes, and a refill inlined
  // into each would cost every one of them a large frame for a rare call.
  [[gnu::noinline]] void refill() {
    const std::size_t kept = static_cast<std::size_t>(m_end - m_p);
    std::memmove(m_buf.data(), m_p, kept);
    std::size_t have = kept;
    while (have < m_buf.size() && !m_drained) {
      const std::size_t got =
          m_source->read(std::span(reinterpret_cast<uint8_t*>(m_buf.data()) + have, m_buf.size() - have));
      if (got == 0) m_drained = true;
      have += got;
    }
    m_p = m_buf.data();
    m_end = m_p + have;
  }

  ImageTextSource* m_source = nullptr;
  std::vector<char> m_buf;
  bool m_drained = false;
  const char* m_p = nullptr;
  const char* m_end = nullptr;
};

// Reads text exactly as image_to_json writes it: compact, members in order,
// integers in plain decimal. Any other spelling, even a valid one, stops it,
// and the general reader takes the text from the start with every rule and
// message; so this gives what that reader would give, only without building
// a document of millions of values first. The parts go to the receiver as
// they are read; once it refuses one (or the room runs out) nothing more is
// kept or handed over, and the rest of the text is only read through, so
// that a refusal is told only for a text that reads.
class CompactReader {
 public:
  CompactReader(TextWindow& text, ImageParts& parts, std::size_t* room) : m_t(text), m_parts(parts), m_room(room) {}

  bool image() {
    ModernResumeImage head;
    bool ok = lit(R"({"key":)") && bytes(head.key) && lit(R"(,"comments":[)");
    if (ok && !lit("]")) {
      do {
        if (m_keep) head.comments.emplace_back();
        ok = bytes(m_keep ? head.comments.back() : m_scratch_bytes);
      } while (ok && lit(","));
      ok = ok && lit("]");
    }
    ok = ok && lit(R"(,"resume_ip":)") && num(head.resume_ip) && lit(R"(,"stack":)") && words(head.stack) &&
         lit(R"(,"call_stack":[)");
    if (ok) deliver([&] { return m_parts.head(std::move(head)); });
    if (ok && !lit("]")) {
      do {
        ModernCallFrame f;
        ok = lit(R"({"fno":)") && num(f.fno) && lit(R"(,"call_address":)") && num(f.call_address) &&
             lit(R"(,"return_address":)") && num(f.return_address) && lit(R"(,"page_slot":)") && num(f.page_slot) &&
             lit(R"(,"struct_page":)") && num(f.struct_page) && lit("}");
        if (ok) deliver([&] { return m_parts.frame(f); });
      } while (ok && lit(","));
      ok = ok && lit("]");
    }
    uint32_t next_seq = 0;
    ok = ok && lit(R"(,"next_seq":)") && num(next_seq) && lit(R"(,"heap":[)");
    if (ok) deliver([&] { return m_parts.next_seq(next_seq); });
    if (ok && !lit("]")) {
      ModernHeapSlot s;
      do {
        ok = slot(s);
        if (ok) deliver([&] { return m_parts.slot(s); });
      } while (ok && lit(","));
      ok = ok && lit("]");
    }
    return ok && lit("}") && m_t.at_end();
  }

  // Whether every part was handed over and taken.
  bool delivered() const { return m_keep; }
  // Whether the room ran out before the text did.
  bool out_of_room() const { return m_out_of_room; }

 private:
  // Element types nest one object level each; far below the reader's depth
  // limit, which the general reader enforces with its own message.
  static constexpr int kMaxTypeDepth = 64;
  // The longest integer the writer spells: 20 digits and a sign.
  static constexpr std::size_t kMaxNumberChars = 21;

  template <typename F>
  void deliver(F&& hand_over) {
    if (m_keep && !hand_over()) m_keep = false;
  }
  // Counts bytes about to be kept; past the room nothing more is kept.
  bool take(std::size_t bytes) {
    if (!m_room) return true;
    if (bytes > *m_room) {
      m_out_of_room = true;
      m_keep = false;
      return false;
    }
    *m_room -= bytes;
    return true;
  }

  // One character: the commas and brackets between list values, millions in
  // a large image, each taken without a call to compare.
  bool ch(char c) {
    m_t.want(1);
    if (m_t.p() == m_t.end() || *m_t.p() != c) return false;
    m_t.advance_to(m_t.p() + 1);
    return true;
  }
  bool lit(std::string_view s) {
    if (s.size() == 1) return ch(s[0]);
    m_t.want(s.size());
    if (static_cast<std::size_t>(m_t.end() - m_t.p()) < s.size() || std::memcmp(m_t.p(), s.data(), s.size()) != 0)
      return false;
    m_t.advance_to(m_t.p() + s.size());
    return true;
  }
  // An integer as the writer spells it: no plus sign, no leading zero, no
  // "-0", no fraction or exponent; and within T.
  template <typename T>
  bool num(T& out) {
    m_t.want(kMaxNumberChars + 1);
    const char* p = m_t.p();
    const char* end = m_t.end();
    const bool neg = p != end && *p == '-';
    const char* d = p + (neg ? 1 : 0);
    if (d == end || *d < '0' || *d > '9') return false;
    uint64_t v = 0;
    const char* q = d;
    for (; q != end && *q >= '0' && *q <= '9'; ++q) {
      const auto digit = static_cast<uint64_t>(*q - '0');
      if (v > (std::numeric_limits<uint64_t>::max() - digit) / 10) return false;
      v = v * 10 + digit;
    }
    // Digits up to the end of a window that held more than the longest
    // integer would go on past what any integer of the writer's holds; a
    // shorter window holds the rest of the text.
    if (q == end && static_cast<std::size_t>(end - p) > kMaxNumberChars) return false;
    if ((*d == '0' && q - d > 1) || (neg && v == 0)) return false;
    if (q != end && (*q == '.' || *q == 'e' || *q == 'E')) return false;
    if (neg) {
      if (!std::is_signed_v<T> || v > static_cast<uint64_t>(std::numeric_limits<T>::max()) + 1) return false;
      out = static_cast<T>(-static_cast<int64_t>(v - 1) - 1);
    } else {
      if (v > static_cast<uint64_t>(std::numeric_limits<T>::max())) return false;
      out = static_cast<T>(v);
    }
    m_t.advance_to(q);
    return true;
  }
  // A list of integers; kept in `out` while parts are kept, else read through.
  template <typename T>
  bool list(std::vector<T>& out) {
    out.clear();
    if (!ch('[')) return false;
    if (ch(']')) return true;
    T v{};
    do {
      if (!num(v)) return false;
      if (m_keep && take(sizeof(T))) out.push_back(v);
    } while (ch(','));
    if (!m_keep) out = {};
    return ch(']');
  }
  bool bytes(std::vector<uint8_t>& out) { return list(out); }
  bool words(std::vector<int32_t>& out) { return list(out); }
  // A data-type name in quotes; no escapes.
  bool type_name(AinDataType& out) {
    if (!lit("\"")) return false;
    m_t.want(TextWindow::kLookahead);
    const char* q = m_t.p();
    while (q != m_t.end() && *q != '"' && *q != '\\') ++q;
    if (q == m_t.end() || *q != '"') return false;
    const std::string_view name(m_t.p(), static_cast<std::size_t>(q - m_t.p()));
    for (std::size_t i = 0; i < std::size(kDataTypeNames); ++i)
      if (name == kDataTypeNames[i]) {
        out = kDataTypes[i];
        m_t.advance_to(q + 1);
        return true;
      }
    return false;
  }
  bool type(script::AinType& top) {
    top = script::AinType{};
    script::AinType* t = &top;
    for (int depth = 1;; ++depth) {
      if (depth > kMaxTypeDepth || !lit(R"({"data":)") || !type_name(t->data) || !lit(R"(,"struc":)") ||
          !num(t->struc) || !lit(R"(,"rank":)") || !num(t->rank) || !lit(R"(,"array_type":)"))
        return false;
      if (lit("null")) {
        for (int i = 0; i < depth; ++i)
          if (!lit("}")) return false;
        return true;
      }
      t->array_type = std::make_unique<script::AinType>();
      t = t->array_type.get();
    }
  }
  bool page(ModernPage& p) {
    p.v11_elem_type.reset();
    p.element_layout.reset();
    if (!(lit(R"({"page_type":)") && num(p.page_type) && lit(R"(,"index":)") && num(p.index) &&
          lit(R"(,"local_struct_ptr":)") && num(p.local_struct_ptr) && lit(R"(,"local_parent":)") &&
          num(p.local_parent) && lit(R"(,"array_struct_type":)") && num(p.array_struct_type) &&
          lit(R"(,"array_rank":)") && num(p.array_rank) && lit(R"(,"v11_elem_type":)")))
      return false;
    if (!lit("null")) {
      AinDataType t{};
      if (!type_name(t)) return false;
      p.v11_elem_type = script::ain::code_of(t);
    }
    if (!lit(R"(,"element_layout":)")) return false;
    if (!lit("null")) {
      ModernElementLayout& l = p.element_layout.emplace();
      if (!lit("[") || !type(l.type) || !lit(",") || !num(l.words) || !lit("]")) return false;
    }
    return lit(R"(,"values":)") && words(p.values) && lit(R"(,"delegate_envs":)") && words(p.delegate_envs) && lit("}");
  }
  // One slot, read into `s`, whose lists keep their room from the slot before.
  bool slot(ModernHeapSlot& s) {
    if (!lit(R"({"ref_count":)") || !num(s.ref_count) || !lit(R"(,"seq":)") || !num(s.seq) || !lit(R"(,"payload":)"))
      return false;
    if (lit(R"("Empty")")) {
      s.payload = ModernHeapSlot::Empty{};
    } else if (lit(R"("NullPage")")) {
      s.payload = ModernHeapSlot::NullPage{};
    } else if (lit(R"({"String":)")) {
      auto* b = std::get_if<std::vector<uint8_t>>(&s.payload);
      if (!b) b = &s.payload.emplace<std::vector<uint8_t>>();
      if (!bytes(*b) || !lit("}")) return false;
    } else if (lit(R"({"Page":)")) {
      auto* p = std::get_if<ModernPage>(&s.payload);
      if (!p) p = &s.payload.emplace<ModernPage>();
      if (!page(*p) || !lit("}")) return false;
    } else {
      return false;
    }
    return lit("}");
  }

  TextWindow& m_t;
  ImageParts& m_parts;
  std::size_t* m_room;
  bool m_keep = true;
  bool m_out_of_room = false;
  std::vector<uint8_t> m_scratch_bytes;
};

}  // namespace

// Writing ----------------------------------------------------------------

template <typename T>
void ImageText::num(T v) {
  // Numbers go straight into the text: the image holds millions.
  char buf[24];
  auto r = std::to_chars(buf, buf + sizeof buf, v);
  m_out.append(buf, r.ptr);
}

template <typename T>
void ImageText::list(std::span<const T> v) {
  // A long list (an array of millions of words) hands its text over as it
  // goes, so that no more than a piece of it is held at once.
  constexpr std::size_t kFlushEvery = 4096;
  m_out += '[';
  for (std::size_t i = 0; i < v.size(); ++i) {
    if (i) m_out += ',';
    if constexpr (std::is_same_v<T, uint8_t>)
      num(static_cast<unsigned>(v[i]));
    else
      num(v[i]);
    if (m_pieces && i % kFlushEvery == kFlushEvery - 1) m_pieces->flush();
  }
  m_out += ']';
}

void ImageText::type(const script::AinType& t) {
  // Nested element types are written by a loop: open every level, then close.
  int depth = 0;
  for (const script::AinType* p = &t; p; p = p->array_type.get(), ++depth) {
    const char* name = script::ain::data_type_name(p->data);
    m_out += R"({"data":")";
    m_out += name ? name : "Void";
    m_out += R"(","struc":)";
    num(p->struc);
    m_out += R"(,"rank":)";
    num(p->rank);
    m_out += R"(,"array_type":)";
    if (!p->array_type) m_out += "null";
  }
  m_out.append(static_cast<std::size_t>(depth), '}');
}

void ImageText::key_and_comments(std::span<const uint8_t> key, std::span<const std::vector<uint8_t>> comments) {
  m_out += R"({"key":)";
  list(key);
  m_out += R"(,"comments":[)";
  for (std::size_t i = 0; i < comments.size(); ++i) {
    if (i) m_out += ',';
    list(std::span<const uint8_t>(comments[i]));
  }
  m_out += ']';
}

void ImageText::begin(std::span<const uint8_t> key, std::span<const std::vector<uint8_t>> comments, uint32_t resume_ip,
                      std::span<const int32_t> stack) {
  key_and_comments(key, comments);
  m_out += R"(,"resume_ip":)";
  num(resume_ip);
  m_out += R"(,"stack":)";
  list(stack);
  m_out += R"(,"call_stack":[)";
}

void ImageText::frame(int32_t fno, uint32_t call_address, uint32_t return_address, int32_t page_slot,
                      int32_t struct_page) {
  if (!m_first_frame) m_out += ',';
  m_first_frame = false;
  m_out += R"({"fno":)";
  num(fno);
  m_out += R"(,"call_address":)";
  num(call_address);
  m_out += R"(,"return_address":)";
  num(return_address);
  m_out += R"(,"page_slot":)";
  num(page_slot);
  m_out += R"(,"struct_page":)";
  num(struct_page);
  m_out += '}';
}

void ImageText::heap(uint32_t next_seq) {
  m_out += R"(],"next_seq":)";
  num(next_seq);
  m_out += R"(,"heap":[)";
}

void ImageText::slot_head(int32_t ref_count, uint32_t seq) {
  if (m_pieces) m_pieces->flush();
  if (!m_first_slot) m_out += ',';
  m_first_slot = false;
  m_out += R"({"ref_count":)";
  num(ref_count);
  m_out += R"(,"seq":)";
  num(seq);
  m_out += R"(,"payload":)";
}

void ImageText::empty_slot(int32_t ref_count, uint32_t seq) {
  slot_head(ref_count, seq);
  m_out += R"("Empty"})";
}

void ImageText::null_page_slot(int32_t ref_count, uint32_t seq) {
  slot_head(ref_count, seq);
  m_out += R"("NullPage"})";
}

void ImageText::string_slot(int32_t ref_count, uint32_t seq, std::span<const uint8_t> bytes) {
  slot_head(ref_count, seq);
  m_out += R"({"String":)";
  list(bytes);
  m_out += "}}";
}

void ImageText::page_slot(int32_t ref_count, uint32_t seq, const ImagePageView& p) {
  slot_head(ref_count, seq);
  m_out += R"({"Page":{"page_type":)";
  num(static_cast<unsigned>(p.page_type));
  m_out += R"(,"index":)";
  num(p.index);
  m_out += R"(,"local_struct_ptr":)";
  num(p.local_struct_ptr);
  m_out += R"(,"local_parent":)";
  num(p.local_parent);
  m_out += R"(,"array_struct_type":)";
  num(p.array_struct_type);
  m_out += R"(,"array_rank":)";
  num(p.array_rank);
  m_out += R"(,"v11_elem_type":)";
  // A code without a name is written as none.
  const char* elem =
      p.v11_elem_type ? script::ain::data_type_name(static_cast<AinDataType>(*p.v11_elem_type)) : nullptr;
  if (elem) {
    m_out += '"';
    m_out += elem;
    m_out += '"';
  } else {
    m_out += "null";
  }
  m_out += R"(,"element_layout":)";
  if (p.layout_type) {
    m_out += '[';
    type(*p.layout_type);
    m_out += ',';
    num(p.layout_words);
    m_out += ']';
  } else {
    m_out += "null";
  }
  m_out += R"(,"values":)";
  list(p.values);
  m_out += R"(,"delegate_envs":)";
  list(p.delegate_envs);
  m_out += "}}}";
}

void ImageText::end() { m_out += "]}"; }

bool ImageText::ok() { return m_pieces ? m_pieces->flush() : true; }

std::optional<ModernResumeImage> image_from_compact_json(std::span<const uint8_t> text) {
  TextWindow window(text);
  WholeImage whole;
  if (!CompactReader(window, whole, nullptr).image()) return std::nullopt;
  return std::move(whole.image);
}

CompactRead read_compact_image(ImageTextSource& source, ImageParts& parts, std::size_t& room,
                               std::size_t window_bytes) {
  TextWindow window(source, window_bytes);
  CompactReader reader(window, parts, &room);
  if (!reader.image()) return CompactRead::NotCompact;
  if (reader.out_of_room()) return CompactRead::OutOfRoom;
  return reader.delivered() ? CompactRead::Read : CompactRead::Refused;
}

std::string image_to_json(const ModernResumeImage& image) {
  std::string out;
  // One allocation for the whole text: a rough upper bound of its size, since
  // growing a text of megabytes copies it again and again.
  std::size_t estimate = 256 + image.key.size() * 4 + image.stack.size() * 12 + image.call_stack.size() * 128;
  for (const auto& c : image.comments) estimate += c.size() * 4 + 2;
  for (const ModernHeapSlot& slot : image.heap) {
    estimate += 64;
    if (const auto* b = std::get_if<std::vector<uint8_t>>(&slot.payload)) estimate += 16 + b->size() * 4;
    if (const auto* p = std::get_if<ModernPage>(&slot.payload))
      estimate += 320 + (p->values.size() + p->delegate_envs.size()) * 12 + (p->element_layout ? 256 : 0);
  }
  out.reserve(estimate);
  ImageText w(out);
  w.begin(image.key, image.comments, image.resume_ip, image.stack);
  for (const ModernCallFrame& f : image.call_stack)
    w.frame(f.fno, f.call_address, f.return_address, f.page_slot, f.struct_page);
  w.heap(image.next_seq);
  for (const ModernHeapSlot& s : image.heap) {
    if (std::holds_alternative<ModernHeapSlot::Empty>(s.payload)) {
      w.empty_slot(s.ref_count, s.seq);
    } else if (std::holds_alternative<ModernHeapSlot::NullPage>(s.payload)) {
      w.null_page_slot(s.ref_count, s.seq);
    } else if (const auto* b = std::get_if<std::vector<uint8_t>>(&s.payload)) {
      w.string_slot(s.ref_count, s.seq, *b);
    } else {
      const ModernPage& p = std::get<ModernPage>(s.payload);
      ImagePageView v{p.page_type,         p.index,      p.local_struct_ptr, p.local_parent,
                      p.array_struct_type, p.array_rank, p.v11_elem_type};
      if (p.element_layout) {
        v.layout_type = &p.element_layout->type;
        v.layout_words = p.element_layout->words;
      }
      v.values = p.values;
      v.delegate_envs = p.delegate_envs;
      w.page_slot(s.ref_count, s.seq, v);
    }
  }
  w.end();
  return out;
}

namespace {

// The general rules over a whole text whose document is held to `room`
// bytes; unbounded without one.
std::expected<ModernResumeImage, std::string> image_from_general_json(std::span<const uint8_t> text,
                                                                      std::size_t* room) {
  const json root = room ? TRY(json_read::parse_within(text, json_read::DeepValues::Fail, *room))
                         : TRY(json_read::parse(text, json_read::DeepValues::Fail));
  const Fields f = TRY(Fields::of(root, kImageFields));
  ModernResumeImage image;
  image.key = TRY(int_list<uint8_t>(*TRY(f.get(0))));
  const json& comments = *TRY(f.get(1));
  if (!comments.is_array()) return Fail("invalid type: expected a sequence");
  for (const json& c : comments) image.comments.push_back(TRY(int_list<uint8_t>(c)));
  image.resume_ip = TRY(field_int<uint32_t>(f, 2));
  image.stack = TRY(int_list<int32_t>(*TRY(f.get(3))));
  const json& frames = *TRY(f.get(4));
  if (!frames.is_array()) return Fail("invalid type: expected a sequence");
  for (const json& j : frames) {
    const Fields ff = TRY(Fields::of(j, kFrameFields));
    image.call_stack.push_back({TRY(field_int<int32_t>(ff, 0)), TRY(field_int<uint32_t>(ff, 1)),
                                TRY(field_int<uint32_t>(ff, 2)), TRY(field_int<int32_t>(ff, 3)),
                                TRY(field_int<int32_t>(ff, 4))});
  }
  image.next_seq = TRY(field_int<uint32_t>(f, 5));
  const json& heap = *TRY(f.get(6));
  if (!heap.is_array()) return Fail("invalid type: expected a sequence");
  image.heap.reserve(heap.size());
  for (const json& j : heap) image.heap.push_back(TRY(heap_slot(j)));
  return image;
}

// The text of the zlib stream after the magic, piece by piece.
class InflatedText final : public ImageTextSource {
 public:
  explicit InflatedText(std::span<const uint8_t> file) : m_inflater(file.subspan(4)) {}
  std::size_t read(std::span<uint8_t> out) override {
    if (m_failed) return 0;
    auto got = m_inflater.read(out);
    if (!got) {
      m_failed = true;
      return 0;
    }
    return *got;
  }
  // Whether the stream was damaged or cut short.
  bool failed() const { return m_failed; }

 private:
  core::zlib::InflateStream m_inflater;
  bool m_failed = false;
};

vm::VmError decompress_error() {
  return vm::VmError::message(
      fmt::format("Failed to decompress modern resume image: {}", core::CoreError::zlib_decompress().message()));
}

vm::VmError parse_error(std::string_view why) {
  return vm::VmError::message(fmt::format("Failed to parse modern resume image: {}", why));
}

}  // namespace

std::expected<ModernResumeImage, std::string> image_from_json(std::span<const uint8_t> text) {
  if (auto image = image_from_compact_json(text)) return std::move(*image);
  return image_from_general_json(text, nullptr);
}

bool is_image_file(std::span<const uint8_t> file) {
  return file.size() >= 4 && std::memcmp(file.data(), "VXRJ", 4) == 0;
}

CompactRead read_compact_file(std::span<const uint8_t> file, ImageParts& parts, std::size_t& room) {
  if (!is_image_file(file)) return CompactRead::NotCompact;
  InflatedText text(file);
  const CompactRead read = read_compact_image(text, parts, room);
  // A text that reads to its end over a stream that is cut short or damaged
  // after it is no image either: the general reading tells why.
  return text.failed() ? CompactRead::NotCompact : read;
}

vm::VmResult<ModernResumeImage> decode_general_image(std::span<const uint8_t> file, std::size_t room) {
  if (!is_image_file(file)) return std::unexpected(vm::VmError::message("Not a modern resume image"));
  // The text is inflated whole within the room; past it, the rest is only
  // inflated through, so that a damaged stream is told as such first.
  InflatedText source(file);
  std::vector<uint8_t> text;
  std::array<uint8_t, 64 * 1024> piece{};
  bool too_large = false;
  for (;;) {
    const std::size_t got = source.read(piece);
    if (got == 0) break;
    if (too_large || got > room - text.size()) {
      too_large = true;
      text = {};
      continue;
    }
    text.insert(text.end(), piece.begin(), piece.begin() + static_cast<std::ptrdiff_t>(got));
  }
  if (source.failed()) return std::unexpected(decompress_error());
  if (too_large) return std::unexpected(parse_error("document too large"));
  std::size_t left = room - text.size();
  auto image = image_from_general_json(text, &left);
  if (!image) return std::unexpected(parse_error(image.error()));
  return std::move(*image);
}

vm::VmResult<std::vector<uint8_t>> encode_image(const ModernResumeImage& image) {
  const std::string text = image_to_json(image);
  auto packed = core::zlib::compress(std::span(reinterpret_cast<const uint8_t*>(text.data()), text.size()), 1);
  if (!packed)
    return std::unexpected(
        vm::VmError::message(fmt::format("Failed to compress modern resume image: {}", packed.error().message())));
  std::vector<uint8_t> out;
  out.reserve(packed->size() + 4);
  out.insert(out.end(), {'V', 'X', 'R', 'J'});
  out.insert(out.end(), packed->begin(), packed->end());
  return out;
}

vm::VmResult<ModernResumeImage> decode_image(std::span<const uint8_t> file, std::size_t general_room) {
  if (!is_image_file(file)) return std::unexpected(vm::VmError::message("Not a modern resume image"));
  // The writer's own text becomes records as it is inflated, never held
  // whole; any other text is read by the general rules within their room.
  WholeImage whole;
  std::size_t room = kMaxImageListBytes;
  switch (read_compact_file(file, whole, room)) {
    case CompactRead::Read: return std::move(whole.image);
    case CompactRead::OutOfRoom: return std::unexpected(parse_error("document too large"));
    case CompactRead::Refused:
    case CompactRead::NotCompact: break;
  }
  return decode_general_image(file, general_room);
}

vm::VmResult<ModernResumeImage> decode_image_head(std::span<const uint8_t> file, std::size_t general_room) {
  if (!is_image_file(file)) return std::unexpected(vm::VmError::message("Not a modern resume image"));
  ImageHead head;
  std::size_t room = kMaxImageListBytes;
  switch (read_compact_file(file, head, room)) {
    case CompactRead::Read:
    case CompactRead::Refused: return std::move(head.image);
    case CompactRead::OutOfRoom: return std::unexpected(parse_error("document too large"));
    case CompactRead::NotCompact: break;
  }
  ModernResumeImage image = TRY(decode_general_image(file, general_room));
  image.call_stack.clear();
  image.heap.clear();
  return image;
}

}  // namespace save
