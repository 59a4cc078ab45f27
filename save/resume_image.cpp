// Resume image records to and from compact JSON, and the VXRJ container.
#include "save/resume_image.h"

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
#include "save/json_read.h"

namespace save {

namespace {

using script::AinDataType;
using namespace json_read;

// Writing ----------------------------------------------------------------

class Writer {
 public:
  std::string out;

  // Numbers go straight into the text: the image holds hundreds of thousands.
  template <typename T>
  void num(T v) {
    char buf[24];
    auto r = std::to_chars(buf, buf + sizeof buf, v);
    out.append(buf, r.ptr);
  }
  void bytes(std::span<const uint8_t> b) {
    out += '[';
    for (std::size_t i = 0; i < b.size(); ++i) {
      if (i) out += ',';
      num(static_cast<unsigned>(b[i]));
    }
    out += ']';
  }
  template <typename T>
  void words(const std::vector<T>& v) {
    out += '[';
    for (std::size_t i = 0; i < v.size(); ++i) {
      if (i) out += ',';
      num(v[i]);
    }
    out += ']';
  }
  template <typename... Args>
  void put(fmt::format_string<Args...> f, Args&&... args) {
    fmt::format_to(std::back_inserter(out), f, std::forward<Args>(args)...);
  }
  void type(const script::AinType& t) {
    // Nested element types are written by a loop: open every level, then close.
    int depth = 0;
    for (const script::AinType* p = &t; p; p = p->array_type.get(), ++depth) {
      const char* name = script::ain::data_type_name(p->data);
      out +=
          fmt::format(R"({{"data":"{}","struc":{},"rank":{},"array_type":)", name ? name : "Void", p->struc, p->rank);
      if (!p->array_type) out += "null";
    }
    out.append(static_cast<std::size_t>(depth), '}');
  }
  void page(const ModernPage& p) {
    put(R"({{"page_type":{},"index":{},"local_struct_ptr":{},"local_parent":{},)"
        R"("array_struct_type":{},"array_rank":{},"v11_elem_type":)",
        p.page_type, p.index, p.local_struct_ptr, p.local_parent, p.array_struct_type, p.array_rank);
    const char* elem =
        p.v11_elem_type ? script::ain::data_type_name(static_cast<AinDataType>(*p.v11_elem_type)) : nullptr;
    if (elem)
      put("\"{}\"", elem);
    else
      out += "null";
    out += R"(,"element_layout":)";
    if (p.element_layout) {
      out += '[';
      type(p.element_layout->type);
      put(",{}]", p.element_layout->words);
    } else {
      out += "null";
    }
    out += R"(,"values":)";
    words(p.values);
    out += R"(,"delegate_envs":)";
    words(p.delegate_envs);
    out += '}';
  }
};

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

// Reads text exactly as image_to_json writes it: compact, members in order,
// integers in plain decimal. Any other spelling, even a valid one, stops it,
// and the general reader takes the text from the start with every rule and
// message; so this gives what that reader would give, only without building
// a document of millions of values first.
class CompactReader {
 public:
  explicit CompactReader(std::span<const uint8_t> text)
      : m_p(reinterpret_cast<const char*>(text.data())), m_end(m_p + text.size()) {}

  std::optional<ModernResumeImage> image() {
    ModernResumeImage im;
    bool ok = lit(R"({"key":)") && bytes(im.key) && lit(R"(,"comments":[)");
    if (ok && !lit("]")) {
      do {
        ok = bytes(im.comments.emplace_back());
      } while (ok && lit(","));
      ok = ok && lit("]");
    }
    ok = ok && lit(R"(,"resume_ip":)") && num(im.resume_ip) && lit(R"(,"stack":)") && words(im.stack) &&
         lit(R"(,"call_stack":[)");
    if (ok && !lit("]")) {
      do {
        ModernCallFrame& f = im.call_stack.emplace_back();
        ok = lit(R"({"fno":)") && num(f.fno) && lit(R"(,"call_address":)") && num(f.call_address) &&
             lit(R"(,"return_address":)") && num(f.return_address) && lit(R"(,"page_slot":)") && num(f.page_slot) &&
             lit(R"(,"struct_page":)") && num(f.struct_page) && lit("}");
      } while (ok && lit(","));
      ok = ok && lit("]");
    }
    ok = ok && lit(R"(,"next_seq":)") && num(im.next_seq) && lit(R"(,"heap":[)");
    if (ok && !lit("]")) {
      do {
        ok = slot(im.heap.emplace_back());
      } while (ok && lit(","));
      ok = ok && lit("]");
    }
    if (!ok || !lit("}") || m_p != m_end) return std::nullopt;
    return im;
  }

 private:
  // Element types nest one object level each; far below the reader's depth
  // limit, which the general reader enforces with its own message.
  static constexpr int kMaxTypeDepth = 64;

  bool lit(std::string_view s) {
    if (static_cast<std::size_t>(m_end - m_p) < s.size() || std::memcmp(m_p, s.data(), s.size()) != 0) return false;
    m_p += s.size();
    return true;
  }
  // An integer as the writer spells it: no plus sign, no leading zero, no
  // "-0", no fraction or exponent; and within T.
  template <typename T>
  bool num(T& out) {
    const bool neg = m_p != m_end && *m_p == '-';
    const char* d = m_p + (neg ? 1 : 0);
    if (d == m_end || *d < '0' || *d > '9') return false;
    uint64_t v = 0;
    const char* q = d;
    for (; q != m_end && *q >= '0' && *q <= '9'; ++q) {
      const auto digit = static_cast<uint64_t>(*q - '0');
      if (v > (std::numeric_limits<uint64_t>::max() - digit) / 10) return false;
      v = v * 10 + digit;
    }
    if ((*d == '0' && q - d > 1) || (neg && v == 0)) return false;
    if (q != m_end && (*q == '.' || *q == 'e' || *q == 'E')) return false;
    if (neg) {
      if (!std::is_signed_v<T> || v > static_cast<uint64_t>(std::numeric_limits<T>::max()) + 1) return false;
      out = static_cast<T>(-static_cast<int64_t>(v - 1) - 1);
    } else {
      if (v > static_cast<uint64_t>(std::numeric_limits<T>::max())) return false;
      out = static_cast<T>(v);
    }
    m_p = q;
    return true;
  }
  template <typename T>
  bool list(std::vector<T>& out) {
    if (!lit("[")) return false;
    if (lit("]")) return true;
    do {
      if (!num(out.emplace_back())) return false;
    } while (lit(","));
    return lit("]");
  }
  bool bytes(std::vector<uint8_t>& out) { return list(out); }
  bool words(std::vector<int32_t>& out) { return list(out); }
  // A data-type name in quotes; no escapes.
  bool type_name(AinDataType& out) {
    if (!lit("\"")) return false;
    const char* q = m_p;
    while (q != m_end && *q != '"' && *q != '\\') ++q;
    if (q == m_end || *q != '"') return false;
    const std::string_view name(m_p, static_cast<std::size_t>(q - m_p));
    for (std::size_t i = 0; i < std::size(kDataTypeNames); ++i)
      if (name == kDataTypeNames[i]) {
        out = kDataTypes[i];
        m_p = q + 1;
        return true;
      }
    return false;
  }
  bool type(script::AinType& top) {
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
  bool slot(ModernHeapSlot& s) {
    if (!lit(R"({"ref_count":)") || !num(s.ref_count) || !lit(R"(,"seq":)") || !num(s.seq) || !lit(R"(,"payload":)"))
      return false;
    if (lit(R"("Empty")")) {
      s.payload = ModernHeapSlot::Empty{};
    } else if (lit(R"("NullPage")")) {
      s.payload = ModernHeapSlot::NullPage{};
    } else if (lit(R"({"String":)")) {
      if (!bytes(s.payload.emplace<std::vector<uint8_t>>()) || !lit("}")) return false;
    } else if (lit(R"({"Page":)")) {
      if (!page(s.payload.emplace<ModernPage>()) || !lit("}")) return false;
    } else {
      return false;
    }
    return lit("}");
  }

  const char* m_p;
  const char* m_end;
};

}  // namespace

std::optional<ModernResumeImage> image_from_compact_json(std::span<const uint8_t> text) {
  return CompactReader(text).image();
}

std::string image_to_json(const ModernResumeImage& image) {
  Writer w;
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
  w.out.reserve(estimate);
  w.out += R"({"key":)";
  w.bytes(image.key);
  w.out += R"(,"comments":[)";
  for (std::size_t i = 0; i < image.comments.size(); ++i) {
    if (i) w.out += ',';
    w.bytes(image.comments[i]);
  }
  w.put(R"(],"resume_ip":{},"stack":)", image.resume_ip);
  w.words(image.stack);
  w.out += R"(,"call_stack":[)";
  for (std::size_t i = 0; i < image.call_stack.size(); ++i) {
    const ModernCallFrame& f = image.call_stack[i];
    w.put(R"({}{{"fno":{},"call_address":{},"return_address":{},"page_slot":{},"struct_page":{}}})", i ? "," : "",
          f.fno, f.call_address, f.return_address, f.page_slot, f.struct_page);
  }
  w.put(R"(],"next_seq":{},"heap":[)", image.next_seq);
  for (std::size_t i = 0; i < image.heap.size(); ++i) {
    const ModernHeapSlot& s = image.heap[i];
    w.put(R"({}{{"ref_count":{},"seq":{},"payload":)", i ? "," : "", s.ref_count, s.seq);
    if (std::holds_alternative<ModernHeapSlot::Empty>(s.payload)) {
      w.out += R"("Empty")";
    } else if (std::holds_alternative<ModernHeapSlot::NullPage>(s.payload)) {
      w.out += R"("NullPage")";
    } else if (const auto* b = std::get_if<std::vector<uint8_t>>(&s.payload)) {
      w.out += R"({"String":)";
      w.bytes(*b);
      w.out += '}';
    } else {
      w.out += R"({"Page":)";
      w.page(std::get<ModernPage>(s.payload));
      w.out += '}';
    }
    w.out += '}';
  }
  w.out += "]}";
  return std::move(w.out);
}

std::expected<ModernResumeImage, std::string> image_from_json(std::span<const uint8_t> text) {
  if (auto image = image_from_compact_json(text)) return std::move(*image);
  const json root = TRY(json_read::parse(text, json_read::DeepValues::Fail));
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

vm::VmResult<ModernResumeImage> decode_image(std::span<const uint8_t> file) {
  if (file.size() < 4 || std::memcmp(file.data(), "VXRJ", 4) != 0)
    return std::unexpected(vm::VmError::message("Not a modern resume image"));
  auto text = core::zlib::inflate_to_end(file.subspan(4), file.size() * 4);
  if (!text)
    return std::unexpected(
        vm::VmError::message(fmt::format("Failed to decompress modern resume image: {}", text.error().message())));
  auto image = image_from_json(*text);
  if (!image)
    return std::unexpected(vm::VmError::message(fmt::format("Failed to parse modern resume image: {}", image.error())));
  return std::move(*image);
}

}  // namespace save
