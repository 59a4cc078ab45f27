// Fuzzes what the plug-in table reads from its host: the create settings
// JSON, the inspection options, setting texts and the input event record.
// The first byte picks the reader; the rest is its input.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

#include "core/utf8.h"
#include "plugin/android_plugin.h"

namespace {

void check(bool ok) {
  if (!ok) __builtin_trap();
}

// A setting text as it reaches a C string: no NUL, valid UTF-8, trimmed.
void check_text(const std::optional<std::string>& s, bool trimmed) {
  if (!s) return;
  check(!s->empty());
  check(s->find('\0') == std::string::npos);
  check(core::utf8::is_valid(*s));
  if (trimmed) check(android_plugin::trim_unicode(*s) == *s);
}

void fuzz_settings(const std::string& text) {
  const android_plugin::CreateSettings s = android_plugin::parse_create_settings(text.c_str());
  check_text(s.translation_font_path, false);
  check_text(s.translation_fonts_dir, false);
  check_text(s.custom_font_path, true);
  check_text(s.custom_font_policy, true);
  if (s.encoding) check(s.encoding->find('\0') == std::string::npos);
}

void fuzz_texts(const std::string& text) {
  const auto name = android_plugin::inspect_file_name(text.c_str());
  if (name) check(name->find('\0') == std::string::npos && core::utf8::is_valid(*name));
  const std::string_view t = android_plugin::trim_unicode(text);
  check(t.data() >= text.data() && t.data() + t.size() <= text.data() + text.size());
  check(android_plugin::trim_unicode(t) == t);
  if (android_plugin::parse_bool(text.c_str())) check(t.size() <= 4);
}

void fuzz_input(const uint8_t* data, std::size_t size) {
  for (; size >= sizeof(HostInputEvent); data += sizeof(HostInputEvent), size -= sizeof(HostInputEvent)) {
    HostInputEvent e;
    std::memcpy(&e, data, sizeof e);
    const auto c = android_plugin::convert_input(e);
    using K = android_plugin::InputCallKind;
    if (e.kind > HOST_INPUT_COMMAND) check(c.kind == K::None);
    switch (c.kind) {
      case K::Key: check(c.code >= 1 && c.code <= 255 && (c.value == 0 || c.value == 1)); break;
      case K::PadButton: check(c.code < 32); break;
      case K::PadAxis: check(c.value >= -32767 && c.value <= 32767); break;
      case K::MouseButton: check(e.kind == HOST_INPUT_TOUCH ? c.code == 0 : c.code == e.code); break;
      default: break;
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const uint8_t which = data[0] % 3;
  ++data, --size;
  // The host hands NUL-terminated texts: what follows a NUL is never seen.
  const std::string text(reinterpret_cast<const char*>(data), strnlen(reinterpret_cast<const char*>(data), size));
  switch (which) {
    case 0: fuzz_settings(text); break;
    case 1: fuzz_texts(text); break;
    default: fuzz_input(data, size); break;
  }
  return 0;
}
