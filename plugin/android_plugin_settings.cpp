// Host settings and event payloads of the plug-in table: the create settings
// JSON, boolean setting texts, the inspection options and the compact JSON
// of every host event.
#include <cstring>
#include <string>

#include <nlohmann/json.hpp>

#include "core/ascii.h"
#include "core/utf8.h"
#include "plugin/android_plugin.h"

namespace android_plugin {
namespace {

// A JSON string without a NUL character (only such a string can become a C string).
std::optional<std::string> c_text(const nlohmann::json& v) {
  if (!v.is_string()) return std::nullopt;
  const auto& s = v.get_ref<const std::string&>();
  // A JSON string can carry an escaped NUL; its c_str() would end there, so such a value counts as
  // unreadable instead of being cut short.
  if (s.find('\0') != std::string::npos) return std::nullopt;
  return s;
}

// Only a real JSON boolean counts: 1 or "true" under the key gives nullopt, and the caller keeps
// its default.
std::optional<bool> json_bool(const nlohmann::json& obj, const char* key) {
  const auto it = obj.find(key);
  if (it == obj.end() || !it->is_boolean()) return std::nullopt;
  return it->get<bool>();
}

std::optional<std::string> json_text(const nlohmann::json& obj, const char* key) {
  const auto it = obj.find(key);
  if (it == obj.end()) return std::nullopt;
  return c_text(*it);
}

std::optional<std::string> non_empty(std::optional<std::string> s) {
  if (!s || s->empty()) return std::nullopt;
  return s;
}

// The trimmed view points into the parameter s, so the result is copied into a string of its own
// before s goes away.
std::optional<std::string> trimmed_non_blank(std::optional<std::string> s) {
  if (!s) return std::nullopt;
  const std::string_view t = trim_unicode(*s);
  if (t.empty()) return std::nullopt;
  return std::string(t);
}

// Gives one line without indentation. The replace handler swaps bytes that are not UTF-8 for
// U+FFFD; the default handler would throw on them.
std::string dump(const nlohmann::json& j) { return j.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace); }

}  // namespace

std::string_view trim_unicode(std::string_view text) { return core::utf8::trim_white_space(text); }

// " On " is trimmed and lowered to "on" and gives true. NULL, invalid UTF-8 and every word outside
// the four below, "2" for example, give false.
bool parse_bool(const char* value) {
  if (value == nullptr) return false;
  const std::string_view raw(value);
  if (!core::utf8::is_valid(raw)) return false;
  const std::string v = core::ascii::lower(trim_unicode(raw));
  return v == "1" || v == "on" || v == "yes" || v == "true";
}

CreateSettings parse_create_settings(const char* json) {
  CreateSettings s;
  if (json == nullptr || *json == '\0') return s;
  const std::string_view text(json);
  // Hosts pass what their own settings store holds; a text that cannot be
  // read leaves the game to start with the defaults rather than not at all.
  if (!core::utf8::is_valid(text)) return s;
  // With exceptions turned off, a syntax error comes back as a discarded value, which the next
  // line turns into the defaults.
  nlohmann::json doc = nlohmann::json::parse(text, nullptr, false);
  if (doc.is_discarded() || !doc.is_object()) return s;
  if (auto b = json_bool(doc, "allow_unread_skip")) s.allow_unread_skip = *b;
  if (auto b = json_bool(doc, "mute_on_unfocus")) s.mute_on_unfocus = *b;
  if (auto b = json_bool(doc, "proportional_text")) s.proportional_text = *b;
  // The encoding and the renderer keep an empty string as a value, while the font settings below
  // turn an empty one into "not set".
  s.encoding = json_text(doc, "encoding");
  // The older key stands in only when the newer one is missing altogether.
  s.translation_font_path =
      non_empty(json_text(doc, doc.contains("translation_font_path") ? "translation_font_path" : "font_path"));
  s.translation_fonts_dir = non_empty(json_text(doc, "translation_fonts_dir"));
  s.custom_font_path = trimmed_non_blank(json_text(doc, "custom_font_path"));
  s.custom_font_policy = trimmed_non_blank(json_text(doc, "custom_font_policy"));
  s.renderer = json_text(doc, "renderer");
  return s;
}

// The options are either a JSON object or a bare file name. NULL, empty or invalid UTF-8 gives no
// name.
std::optional<std::string> inspect_file_name(const char* options) {
  if (options == nullptr || *options == '\0') return std::nullopt;
  const std::string_view text(options);
  if (!core::utf8::is_valid(text)) return std::nullopt;
  nlohmann::json doc = nlohmann::json::parse(text, nullptr, false);
  // Text that does not parse as JSON is taken whole as the name, so game.bin is a name. The text
  // 123 parses as a number and therefore gives none.
  if (doc.is_discarded()) return std::string(text);
  if (!doc.is_object()) return std::nullopt;
  // A "file_name" key wins by being present: if its value is not a string, "name" is not tried.
  return json_text(doc, doc.contains("file_name") ? "file_name" : "name");
}

bool is_cjk_encoding(std::string_view encoding) {
  const std::string e = core::ascii::lower(core::ascii::trim(trim_unicode(encoding)));
  return e == "zh" || e == "gbk" || e == "cp936" || e == "zh-cn" || e == "gb18030";
}

std::string text_input_state_json(bool active, const std::array<int32_t, 4>& rect) {
  nlohmann::json j = {{"active", active}};
  // The rectangle is x, y, width, height. It is left out when input is inactive or either size is
  // below 1, so a host must accept a payload holding "active" alone.
  if (active && rect[2] >= 1 && rect[3] >= 1) {
    j["x"] = rect[0];
    j["y"] = rect[1];
    j["w"] = rect[2];
    j["h"] = rect[3];
  }
  return dump(j);
}

std::string title_changed_json(std::string_view title) { return dump({{"title", std::string(title)}}); }

std::string pointer_warp_json(uint64_t warps, int32_t x, int32_t y) {
  return dump({{"warps", warps}, {"x", x}, {"y", y}});
}

std::string cursor_visible_json(bool visible) { return dump({{"visible", visible}}); }

std::string request_exit_json() { return dump({{"reason", "clean_exit"}}); }

std::string translation_request_ready_json(uint64_t serial) { return dump({{"serial", serial}}); }

std::string lossy_utf8(std::string_view bytes) {
  if (core::utf8::is_valid(bytes)) return std::string(bytes);
  return core::utf8::encode(core::utf8::decode(bytes));
}

// strnlen stops at the array's end, so a field filled to its last byte without a NUL is read
// correctly. The view points into the record and must not outlive it.
std::string_view field_text(const char* field, std::size_t size) { return {field, strnlen(field, size)}; }

}  // namespace android_plugin
