// The JSON document builder and the value readers.
#include "core/json_read.h"
#include "core/short_quote.h"

#include <charconv>
#include <cmath>
#include <cstring>

namespace core::json_read {

namespace {

class DomBuilder : public nlohmann::json_sax<json> {
 public:
  DomBuilder(DeepValues deep, Numbers numbers, std::size_t* room = nullptr)
      : m_deep(deep), m_numbers(numbers), m_room(room) {}

  json root;
  std::string error;

  bool null() override { return put(json(nullptr)); }
  bool boolean(bool v) override { return put(json(v)); }
  bool number_integer(number_integer_t v) override { return put(json(v)); }
  bool number_unsigned(number_unsigned_t v) override { return put(json(v)); }
  bool number_float(number_float_t v, const string_t& raw) override {
    if (m_numbers == Numbers::Float32) return put(json(static_cast<double>(nearest_float(v, raw))));
    return put(json(v));
  }
  bool string(string_t& v) override { return put(json(std::move(v))); }
  bool binary(binary_t&) override { return fail("unexpected binary value"); }
  bool start_object(std::size_t) override { return open(json::object()); }
  // The member is placed (and a repeated key refused) with its value.
  bool key(string_t& k) override {
    if (!m_skipped) m_key = std::move(k);
    m_last = Last::Key;
    return true;
  }
  bool end_object() override { return close(); }
  bool start_array(std::size_t) override { return open(json::array()); }
  bool end_array() override { return close(); }
  bool parse_error(std::size_t pos, const std::string&, const nlohmann::detail::exception& e) override {
    if (error.empty()) error = syntax_error(e.what(), pos);
    return false;
  }

 private:
  // The syntax errors every reader of these documents names: text after the
  // document, a comma before a closing bracket, and the end of the text
  // inside a value, told apart by what was open and what came last (the
  // parser itself does not report commas). Other faults keep the parser's
  // own words.
  std::string syntax_error(std::string_view what, std::size_t pos) const {
    if (what.find("; expected end of input") != std::string_view::npos) return "trailing characters";
    if (what.find("missing closing quote") != std::string_view::npos) return "EOF while parsing a string";
    std::string_view context;
    if (const auto at = what.find("while parsing "); at != std::string_view::npos) {
      context = what.substr(at + 14);
      context = context.substr(0, context.find(" - "));
    }
    const json* top = m_stack.empty() || m_skipped ? nullptr : m_stack.back();
    const bool in_array = top && top->is_array(), in_object = top && top->is_object();
    // After a value inside a container, the parser asks for a value or a key
    // again only past a comma.
    const bool after_comma = m_last == Last::Value && (context == "value" || context == "object key");
    if (what.find("unexpected end of input") != std::string_view::npos) {
      if (in_array && !after_comma) return "EOF while parsing a list";
      if (in_object && !after_comma && context != "value") return "EOF while parsing an object";
      return "EOF while parsing a value";
    }
    if (after_comma && ((in_array && what.find("unexpected ']'") != std::string_view::npos) ||
                        (in_object && what.find("unexpected '}'") != std::string_view::npos)))
      return "trailing comma";
    return fmt::format("{} at byte {}", what, pos);
  }

  bool fail(std::string text) {
    error = std::move(text);
    return false;
  }
  // Places a value in the open container; inside a container past the depth
  // limit it is dropped. False when its key is already in the object.
  bool put(json v, json** placed = nullptr) {
    if (m_skipped) return true;
    if (m_room) {
      std::size_t bytes = kDocumentValueBytes + (v.is_string() ? v.get_ref<const std::string&>().size() : 0);
      if (!m_stack.empty() && m_stack.back()->is_object()) bytes += kDocumentValueBytes + m_key.size();
      if (bytes > *m_room) return fail("document too large");
      *m_room -= bytes;
    }
    json* at = nullptr;
    if (m_stack.empty()) {
      root = std::move(v);
      at = &root;
    } else if (json& top = *m_stack.back(); top.is_array()) {
      top.push_back(std::move(v));
      at = &top.back();
    } else {
      // One lookup places the member and finds a key given twice.
      auto [it, inserted] = top.get_ref<json::object_t&>().emplace(std::move(m_key), std::move(v));
      if (!inserted) return fail(fmt::format("duplicate field `{}`", core::short_quote(it->first)));
      at = &it->second;
    }
    if (placed) *placed = at;
    m_last = Last::Value;
    return true;
  }
  bool open(json v) {
    if (m_skipped) {
      ++m_skipped;
      return true;
    }
    if (static_cast<int>(m_stack.size()) + 1 > kMaxDepth) {
      if (m_deep == DeepValues::Fail) return fail("recursion limit exceeded");
      if (!put(json(json::value_t::discarded))) return false;
      m_skipped = 1;
      return true;
    }
    json* placed = nullptr;
    if (!put(std::move(v), &placed)) return false;
    m_stack.push_back(placed);
    m_last = Last::Open;
    return true;
  }
  bool close() {
    m_last = Last::Value;
    if (m_skipped) {
      --m_skipped;
      return true;
    }
    m_stack.pop_back();
    return true;
  }

  // The text's value rounded once, to the nearest f32. from_chars leaves the
  // value alone out of range: the double then tells overflow (an infinity)
  // from underflow (a zero of the same sign).
  static float nearest_float(double v, const std::string& raw) {
    float f = 0;
    const auto r = std::from_chars(raw.data(), raw.data() + raw.size(), f);
    if (r.ec == std::errc()) return f;
    if (std::fabs(v) >= 1) return std::copysign(std::numeric_limits<float>::infinity(), static_cast<float>(v));
    return std::copysign(0.0f, static_cast<float>(v));
  }

  DeepValues m_deep;
  Numbers m_numbers;
  // The bytes the document may still take, when it is held to a budget.
  std::size_t* m_room;
  std::vector<json*> m_stack;
  std::string m_key;
  // Levels open inside a container past the depth limit.
  std::size_t m_skipped = 0;
  // The last event: a container opened, a key, or a whole value.
  enum class Last { None, Open, Key, Value } m_last = Last::None;
};

Read<json> parse_at_most(std::span<const uint8_t> text, DeepValues deep, std::size_t* room, Numbers numbers) {
  // The parser would skip a byte-order mark; these texts have none.
  if (text.size() >= 3 && std::memcmp(text.data(), "\xEF\xBB\xBF", 3) == 0) return Fail("unexpected byte-order mark");
  // The parser takes a zero byte for the end of the text and would accept
  // whatever follows one after the value. A zero byte has no place anywhere in
  // JSON text (inside a string it must be escaped), so a text holding one is
  // refused whole.
  if (const auto nul = std::ranges::find(text, uint8_t{0}); nul != text.end())
    return Fail(fmt::format("unexpected zero byte at byte {}", nul - text.begin()));
  DomBuilder dom(deep, numbers, room);
  const bool ok = json::sax_parse(text.begin(), text.end(), &dom, json::input_format_t::json, true, false);
  if (!ok) return Fail(dom.error.empty() ? "invalid JSON" : dom.error);
  return std::move(dom.root);
}

}  // namespace

json parse_plain(std::string_view text) {
  if (text.find('\0') != std::string_view::npos) return json(json::value_t::discarded);
  return json::parse(text, nullptr, false);
}

Read<json> parse(std::span<const uint8_t> text, DeepValues deep, Numbers numbers) {
  return parse_at_most(text, deep, nullptr, numbers);
}

Read<json> parse_within(std::span<const uint8_t> text, DeepValues deep, std::size_t& room, Numbers numbers) {
  return parse_at_most(text, deep, &room, numbers);
}

bool holds_discarded(const json& top) {
  std::vector<const json*> work{&top};
  while (!work.empty()) {
    const json* j = work.back();
    work.pop_back();
    if (j->is_discarded()) return true;
    if (j->is_structured())
      for (const json& c : *j) work.push_back(&c);
  }
  return false;
}

std::string describe(const json& j) {
  switch (j.type()) {
    case json::value_t::null: return "null";
    case json::value_t::boolean: return fmt::format("boolean `{}`", j.get<bool>());
    case json::value_t::number_integer: return fmt::format("integer `{}`", j.get<int64_t>());
    case json::value_t::number_unsigned: return fmt::format("integer `{}`", j.get<uint64_t>());
    case json::value_t::number_float: return fmt::format("floating point `{}`", j.get<double>());
    case json::value_t::string: return fmt::format("string {}", shown_value(j));
    case json::value_t::array: return "sequence";
    case json::value_t::object: return "map";
    default: return "a discarded value";
  }
}

std::string shown_value(const json& j) {
  if (!j.is_string()) return core::short_quote(j.dump());
  // A long text is shown by its start, written as the document would write
  // it, and the mark after its closing quote.
  const auto& text = j.get_ref<const std::string&>();
  const std::size_t n = core::quote_cut(text);
  if (n == text.size()) return j.dump();
  return json(text.substr(0, n)).dump() + core::cut_mark(text.size() - n);
}

std::string invalid_type(const json& j, std::string_view expected) {
  return fmt::format("invalid type: {}, expected {}", describe(j), expected);
}

Read<float> float32(const json& j) {
  // Integers convert with one rounding; fractional numbers of a Float32
  // document already hold an f32.
  if (j.is_number_unsigned()) return static_cast<float>(j.get<uint64_t>());
  if (j.is_number_integer()) return static_cast<float>(j.get<int64_t>());
  if (j.is_number_float()) return static_cast<float>(j.get<double>());
  if (j.is_null()) return std::numeric_limits<float>::quiet_NaN();
  return Fail(invalid_type(j, "f32"));
}

Read<bool> boolean(const json& j) {
  if (!j.is_boolean()) return Fail(invalid_type(j, "a boolean"));
  return j.get<bool>();
}

std::string unknown_variant(std::string_view found, std::span<const char* const> names) {
  std::string list;
  for (const char* n : names) {
    if (!list.empty()) list += ", ";
    list += fmt::format("`{}`", n);
  }
  return fmt::format("unknown variant `{}`, expected one of {}", core::short_quote(found), list);
}

Read<std::string> text(const json& j) {
  if (!j.is_string()) return Fail("invalid type: expected a string");
  return j.get<std::string>();
}

Read<std::string> variant_name(const json& j, bool unit) {
  if (j.is_string()) return j.get<std::string>();
  if (j.is_object() && j.size() == 1 && (!unit || j.begin().value().is_null())) return j.begin().key();
  return Fail("invalid type: expected an enum");
}

}  // namespace core::json_read
