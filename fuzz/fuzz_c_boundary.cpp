// Fuzzes what the host hands the C layer as text: C string arguments, the
// copy-out rule, fitting texts into record fields, the dialog event payload
// made from a JSON value, and the text entry points of a handle.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include <unistd.h>

#include "core/utf8.h"
#include "plugin/c_layer.h"
#include "plugin/pdvexlon.h"

namespace {

// One handle for the whole run, over folders of its own.
RuntimeHandle* shared_handle() {
  static RuntimeHandle* handle = [] {
    const auto root = std::filesystem::temp_directory_path() / ("vexlon-fuzz-c-" + std::to_string(::getpid()));
    std::filesystem::create_directories(root / "game");
    const std::string game = (root / "game").string(), save = (root / "save").string(),
                      cache = (root / "cache").string();
    RuntimeConfig c{};
    c.game_root = game.c_str();
    c.save_root = save.c_str();
    c.cache_root = cache.c_str();
    c.sample_rate = -1;
    RuntimeHandle* made = pdvexlon_create(&c, nullptr, nullptr);
    static const std::filesystem::path s_root = root;
    std::atexit([] {
      std::error_code ec;
      std::filesystem::remove_all(s_root, ec);
    });
    return made;
  }();
  return handle;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const size_t capacity = data[0];
  const std::string text(reinterpret_cast<const char*>(data + 1), size - 1);
  const std::string c_text = text.c_str();  // up to the first NUL, as a C string sees it

  // C strings: absent exactly when empty, accepted exactly when valid UTF-8.
  auto arg = pdvexlon::c_string_arg(c_text.c_str());
  if (c_text.empty() && (!arg || arg->has_value())) __builtin_trap();
  if (!c_text.empty() && arg.has_value() != core::utf8::is_valid(c_text)) __builtin_trap();
  if (arg && arg->has_value() && **arg != c_text) __builtin_trap();

  // Copy-out: the whole text with its NULs as spaces, or only a terminator.
  std::vector<char> out(capacity + 1, 'x');
  const int32_t r = pdvexlon::copy_out_string(text, capacity ? out.data() : nullptr, capacity);
  if (capacity == 0 && r != -2) __builtin_trap();
  if (r == 1) {
    if (text.size() >= capacity || out[text.size()] != '\0') __builtin_trap();
    for (size_t i = 0; i < text.size(); ++i)
      if (out[i] != (text[i] == '\0' ? ' ' : text[i])) __builtin_trap();
  } else if (r == -2) {
    if (capacity != 0 && (text.size() < capacity || out[0] != '\0')) __builtin_trap();
  } else {
    __builtin_trap();
  }

  // Record fields: zero-terminated, and a valid text stays valid when cut.
  char field[16];
  pdvexlon::fit_text(text, field, sizeof field);
  if (field[sizeof field - 1] != '\0') __builtin_trap();
  if (core::utf8::is_valid(text) && !core::utf8::is_valid(std::string_view(field, std::strlen(field))))
    __builtin_trap();

  // The dialog event: an object in, an object with a request id out.
  const auto request = nlohmann::json::parse(text, nullptr, false);
  if (!request.is_discarded()) {
    auto event = pdvexlon::dialog_event_json(capacity, request);
    if (event.has_value() != request.is_object()) __builtin_trap();
    if (event) {
      const auto doc = nlohmann::json::parse(*event, nullptr, false);
      if (!doc.is_object() || !doc["request_id"].is_number_unsigned()) __builtin_trap();
      if (!request.contains("buttons") && doc.contains("buttons") &&
          (!doc["buttons"].is_array() || doc["buttons"].size() > 2))
        __builtin_trap();
    }
  }

  // The text entry points of a handle: a result code, never a crash.
  RuntimeHandle* h = shared_handle();
  if (h == nullptr) __builtin_trap();
  const int32_t policy = pdvexlon_set_custom_font_policy(h, c_text.c_str());
  if (policy != 0 && (policy != -1 || pdvexlon_last_error(h)[0] == '\0')) __builtin_trap();
  const int32_t submitted = pdvexlon_submit_translation(h, c_text.c_str());
  if (submitted != 0 && submitted != -1) __builtin_trap();
  if (pdvexlon_set_translation_font(h, c_text.c_str(), static_cast<int32_t>(capacity)) != (arg ? 0 : -1))
    __builtin_trap();
  pdvexlon_text_input(h, c_text.c_str());
  pdvexlon_text_editing(h, c_text.c_str());
  return 0;
}
