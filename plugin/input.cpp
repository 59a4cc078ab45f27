// The input entry points: each checks its values, builds one InputEvent and
// queues it for the engine's next pump (the queue drops what exceeds its
// caps of count and text bytes).
#include <cstring>

#include "plugin/c_layer.h"
#include "plugin/runtime_handle.h"

using engine::InputEvent;

namespace {

// Windows-style virtual keys of the three mouse buttons: left, middle, right.
constexpr int32_t kMouseButtonKeys[] = {1, 4, 2};
constexpr uint32_t kMaxVirtualKey = 255;
constexpr uint32_t kPadButtons = 32;
constexpr uint32_t kMaxPadAxis = 5;

bool push(RuntimeHandle* handle, InputEvent event) {
  if (handle == nullptr) return true;
  return handle->runtime->push_input(std::move(event));
}

// True when the C string is longer than one queued text may be; measured
// before it is checked or copied, so a huge text costs no copy.
bool too_long(const char* text) {
  return text != nullptr &&
         strnlen(text, engine::RuntimeState::kMaxInputTextBytes + 1) > engine::RuntimeState::kMaxInputTextBytes;
}

}  // namespace

namespace pdvexlon {

bool queue_text_editing(RuntimeHandle* handle, const char* text) {
  if (too_long(text)) return false;
  auto arg = c_string_arg(text);
  // Absent and invalid texts both end the composition.
  std::string composing = arg && *arg ? std::move(**arg) : std::string();
  return push(handle, InputEvent::composing(std::move(composing)));
}

}  // namespace pdvexlon

using pdvexlon::guarded;
using pdvexlon::guarded_void;

extern "C" void pdvexlon_pointer_move(RuntimeHandle* handle, int32_t x, int32_t y) {
  guarded_void([&] { push(handle, InputEvent::pointer(x, y)); });
}

extern "C" void pdvexlon_mouse_button(RuntimeHandle* handle, uint32_t button, int32_t pressed, int32_t x, int32_t y) {
  if (button > 2) return;
  guarded_void([&] { push(handle, InputEvent::mouse(kMouseButtonKeys[button], pressed != 0, x, y)); });
}

extern "C" int32_t pdvexlon_key(RuntimeHandle* handle, uint32_t vk, int32_t pressed) {
  if (vk < 1 || vk > kMaxVirtualKey) return -1;
  guarded_void([&] { push(handle, InputEvent::key(static_cast<int32_t>(vk), pressed != 0)); });
  return 0;
}

extern "C" void pdvexlon_wheel(RuntimeHandle* handle, int32_t delta) {
  if (delta == 0) return;
  guarded_void([&] { push(handle, InputEvent::wheel(delta)); });
}

extern "C" void pdvexlon_pad_button(RuntimeHandle* handle, uint32_t button, int32_t pressed) {
  if (button >= kPadButtons) return;
  guarded_void([&] { push(handle, InputEvent::pad_button(static_cast<int32_t>(button), pressed != 0)); });
}

extern "C" void pdvexlon_pad_axis(RuntimeHandle* handle, uint32_t axis, int32_t value) {
  if (axis > kMaxPadAxis) return;
  // The value goes on unchanged: the pump limits it to the axis range.
  guarded_void([&] { push(handle, InputEvent::pad_axis(static_cast<int32_t>(axis), value)); });
}

extern "C" void pdvexlon_back(RuntimeHandle* handle) {
  guarded_void([&] { push(handle, InputEvent::back()); });
}

extern "C" void pdvexlon_text_input(RuntimeHandle* handle, const char* text) {
  guarded_void([&] {
    if (too_long(text)) return;
    auto arg = pdvexlon::c_string_arg(text);
    if (!arg || !*arg) return;
    push(handle, InputEvent::committed(std::move(**arg)));
  });
}

extern "C" void pdvexlon_text_editing(RuntimeHandle* handle, const char* text) {
  guarded_void([&] { pdvexlon::queue_text_editing(handle, text); });
}
