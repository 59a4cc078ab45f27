// The host input record turned into one call of the C input layer: rounding
// of coordinates, HID usages to virtual keys, game-pad key codes to engine
// buttons.
#include <array>
#include <cmath>

#include "core/numeric.h"
#include "plugin/android_plugin.h"

namespace android_plugin {
namespace {

// USB HID keyboard usages (the index) to the virtual keys the games' scripts
// test; 0 marks a usage the engine does not know. Usages above the table's
// end other than the modifiers are unknown too.
constexpr std::array<uint8_t, 100> kHidToVirtualKey = [] {
  std::array<uint8_t, 100> t{};
  for (int u = 4; u <= 29; ++u) t[u] = static_cast<uint8_t>(u + 61);   // A to Z
  for (int u = 30; u <= 38; ++u) t[u] = static_cast<uint8_t>(u + 19);  // 1 to 9
  t[39] = 48;                                                          // 0
  t[40] = 13;                                                          // Enter
  t[41] = 27;                                                          // Escape
  t[42] = 8;                                                           // Backspace
  t[43] = 9;                                                           // Tab
  t[44] = 32;                                                          // Space
  t[45] = 189;                                                         // minus
  t[46] = 187;                                                         // equals
  t[47] = 219;                                                         // [
  t[48] = 221;                                                         // ]
  t[49] = 220;                                                         // backslash
  t[51] = 186;                                                         // ;
  t[52] = 222;                                                         // '
  t[53] = 192;                                                         // `
  t[54] = 188;                                                         // ,
  t[55] = 190;                                                         // .
  t[56] = 191;                                                         // /
  t[57] = 20;                                                          // Caps Lock
  for (int u = 58; u <= 69; ++u) t[u] = static_cast<uint8_t>(u + 54);  // F1 to F12
  t[72] = 19;                                                          // Pause
  t[73] = 45;                                                          // Insert
  t[74] = 36;                                                          // Home
  t[75] = 33;                                                          // Page Up
  t[76] = 46;                                                          // Delete
  t[77] = 35;                                                          // End
  t[78] = 34;                                                          // Page Down
  t[79] = 39;                                                          // Right
  t[80] = 37;                                                          // Left
  t[81] = 40;                                                          // Down
  t[82] = 38;                                                          // Up
  t[83] = 144;                                                         // Num Lock
  t[84] = 111;                                                         // keypad /
  t[85] = 106;                                                         // keypad *
  t[86] = 109;                                                         // keypad -
  t[87] = 107;                                                         // keypad +
  t[88] = 13;                                                          // keypad Enter
  for (int u = 89; u <= 97; ++u) t[u] = static_cast<uint8_t>(u + 8);   // keypad 1 to 9
  t[98] = 96;                                                          // keypad 0
  t[99] = 110;                                                         // keypad .
  return t;
}();

// Android game-pad key codes 19 to 110 to engine buttons; -1 for codes the
// engine ignores.
constexpr int8_t pad_key_code_button(uint32_t code) {
  switch (code) {
    case 19: return 13;   // D-pad up
    case 20: return 14;   // D-pad down
    case 21: return 11;   // D-pad left
    case 22: return 12;   // D-pad right
    case 23:              // D-pad centre
    case 96: return 0;    // A
    case 97: return 1;    // B
    case 98:              // C
    case 99: return 2;    // X
    case 100:             // Y
    case 101: return 3;   // Z
    case 102: return 4;   // L1
    case 103: return 5;   // R1
    case 104: return 15;  // L2
    case 105: return 16;  // R2
    case 106: return 9;   // left stick press
    case 107: return 10;  // right stick press
    case 108: return 7;   // Start
    case 109: return 6;   // Select
    case 110: return 8;   // Mode
    default: return -1;
  }
}

}  // namespace

int32_t round_host_float(float v) { return core::saturating_i32(static_cast<double>(std::round(v))); }

std::optional<uint32_t> hid_virtual_key(uint32_t usage) {
  if (usage < kHidToVirtualKey.size()) {
    if (kHidToVirtualKey[usage] == 0) return std::nullopt;
    return kHidToVirtualKey[usage];
  }
  switch (usage) {
    case 224:
    case 228: return 17;  // Control
    case 225:
    case 229: return 16;  // Shift
    case 226:
    case 230: return 18;  // Alt
    default: return std::nullopt;
  }
}

std::optional<uint32_t> pad_button(uint32_t code) {
  // Engine button numbers pass unchanged; 19 to 23 are D-pad key codes.
  if (code <= 18 || (code >= 24 && code <= 31)) return code;
  const int8_t b = pad_key_code_button(code);
  if (b < 0) return std::nullopt;
  return static_cast<uint32_t>(b);
}

InputCall convert_input(const HostInputEvent& e) {
  InputCall c;
  const int32_t x = round_host_float(e.x);
  const int32_t y = round_host_float(e.y);
  switch (e.kind) {
    case HOST_INPUT_POINTER_MOVE: return {InputCallKind::PointerMove, 0, 0, x, y};
    case HOST_INPUT_TOUCH:
      if (e.flag == HOST_TOUCH_MOVE) return {InputCallKind::PointerMove, 0, 0, x, y};
      return {InputCallKind::MouseButton, 0, e.flag == HOST_TOUCH_DOWN ? 1 : 0, x, y};
    case HOST_INPUT_MOUSE_BUTTON: return {InputCallKind::MouseButton, e.code, e.flag != 0 ? 1 : 0, x, y};
    case HOST_INPUT_WHEEL: return {InputCallKind::Wheel, 0, round_host_float(e.value), 0, 0};
    case HOST_INPUT_KEY:
      if (auto vk = hid_virtual_key(e.code)) return {InputCallKind::Key, *vk, e.flag != 0 ? 1 : 0, 0, 0};
      return c;
    case HOST_INPUT_PAD_BUTTON:
      if (auto b = pad_button(e.code)) return {InputCallKind::PadButton, *b, e.flag != 0 ? 1 : 0, 0, 0};
      return c;
    case HOST_INPUT_PAD_AXIS: {
      // NaN is not clamped by min/max; the rounding turns it into 0.
      const float v = std::isnan(e.value) ? e.value : std::fmin(1.0f, std::fmax(-1.0f, e.value));
      return {InputCallKind::PadAxis, e.code, round_host_float(v * 32767.0f), 0, 0};
    }
    case HOST_INPUT_COMMAND: return {InputCallKind::HostCommand, e.code, static_cast<int32_t>(e.flag), 0, 0};
    default: return c;
  }
}

}  // namespace android_plugin
