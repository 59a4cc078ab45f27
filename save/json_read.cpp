// The JSON document builder of the save texts.
#include "save/json_read.h"

#include <cstring>

namespace save::json_read {

namespace {

// Builds the document from the parser's events. `m_stack` points at the containers now open,
// innermost last, and a new value goes into the last one. The pointers stay good because a
// container gains no member while one inside it is open, so the storage an outer pointer leads
// into does not move.
class DomBuilder : public nlohmann::json_sax<json> {
 public:
  explicit DomBuilder(DeepValues deep) : m_deep(deep) {}

  json root;
  std::string error;

  bool null() override { return put(json(nullptr)); }
  bool boolean(bool v) override { return put(json(v)); }
  bool number_integer(number_integer_t v) override { return put(json(v)); }
  bool number_unsigned(number_unsigned_t v) override { return put(json(v)); }
  bool number_float(number_float_t v, const string_t&) override { return put(json(v)); }
  bool string(string_t& v) override { return put(json(std::move(v))); }
  bool binary(binary_t&) override { return fail("unexpected binary value"); }
  bool start_object(std::size_t) override { return open(json::object()); }
  bool key(string_t& k) override {
    if (m_skipped) return true;
    json& obj = *m_stack.back();
    // Assigning through `top[m_key]` would silently replace the earlier value, so a repeated name
    // has to be caught here, before its value arrives.
    if (obj.contains(k)) return fail(fmt::format("duplicate field `{}`", k));
    m_key = std::move(k);
    return true;
  }
  bool end_object() override { return close(); }
  bool start_array(std::size_t) override { return open(json::array()); }
  bool end_array() override { return close(); }
  bool parse_error(std::size_t pos, const std::string&, const nlohmann::detail::exception& e) override {
    if (error.empty()) error = fmt::format("{} at byte {}", e.what(), pos);
    return false;
  }

 private:
  // The false it returns stops the parser, and `parse` then gives the text kept in `error`.
  bool fail(std::string text) {
    error = std::move(text);
    return false;
  }
  json* put(json v) {
    if (m_skipped) return nullptr;
    if (m_stack.empty()) {
      root = std::move(v);
      return &root;
    }
    json& top = *m_stack.back();
    if (top.is_array()) {
      top.push_back(std::move(v));
      return &top.back();
    }
    // The name is used as soon as its value starts. For {"a": {"b": 1}} the inner object is placed
    // under "a" before "b" overwrites `m_key`.
    return &(top[m_key] = std::move(v));
  }
  bool open(json v) {
    if (m_skipped) {
      ++m_skipped;
      return true;
    }
    if (static_cast<int>(m_stack.size()) + 1 > kMaxDepth) {
      if (m_deep == DeepValues::Fail) return fail("recursion limit exceeded");
      // The discarded mark stands in the document where the container would have been, which is
      // what `holds_discarded` looks for.
      put(json(json::value_t::discarded));
      m_skipped = 1;
      return true;
    }
    m_stack.push_back(put(std::move(v)));
    return true;
  }
  bool close() {
    if (m_skipped) {
      --m_skipped;
      return true;
    }
    m_stack.pop_back();
    return true;
  }

  DeepValues m_deep;
  std::vector<json*> m_stack;
  std::string m_key;
  // Levels open inside a container past the depth limit.
  std::size_t m_skipped = 0;
};

}  // namespace

Read<json> parse(std::span<const uint8_t> text, DeepValues deep) {
  // The parser would skip a byte-order mark; these texts have none.
  if (text.size() >= 3 && std::memcmp(text.data(), "\xEF\xBB\xBF", 3) == 0) return Fail("unexpected byte-order mark");
  DomBuilder dom(deep);
  // The two flags after the format make text after the first value an error and refuse comments.
  const bool ok = json::sax_parse(text.begin(), text.end(), &dom, json::input_format_t::json, true, false);
  if (!ok) return Fail(dom.error.empty() ? "invalid JSON" : dom.error);
  return std::move(dom.root);
}

// Walks with a list of its own instead of recursion, so the nesting of the document does not use
// up the call stack.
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

Read<std::string> text(const json& j) {
  if (!j.is_string()) return Fail("invalid type: expected a string");
  return j.get<std::string>();
}

// Takes a name either bare or as the one member of an object: "array" and {"array": null} both
// give "array". With `unit` the member's value must be null, so {"array": 1} fails.
Read<std::string> variant_name(const json& j, bool unit) {
  if (j.is_string()) return j.get<std::string>();
  if (j.is_object() && j.size() == 1 && (!unit || j.begin().value().is_null())) return j.begin().key();
  return Fail("invalid type: expected an enum");
}

}  // namespace save::json_read
