// What the C layer shares with the plug-in table's slots: the string
// conventions of every entry point, the dialog event payload and the font
// folder list check. The entry points themselves are declared in
// plugin/pdvexlon.h.
#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "plugin/pdvexlon.h"

namespace pdvexlon {

inline constexpr std::string_view kInvalidUtf8Text = "Invalid UTF-8 in C string argument";

// A C string argument: nullopt when NULL or empty (not given), its text when
// valid UTF-8, else the invalid-UTF-8 error.
std::expected<std::optional<std::string>, std::string> c_string_arg(const char* text);

// Writes `text` whole with its NUL (NULs inside become spaces): 1; -2 when the
// destination is NULL, the capacity 0 or the text does not fit (then only a
// NUL at the first byte, when there is one).
int32_t copy_out_string(std::string_view text, char* destination, size_t capacity);

// An owned copy with every NUL byte turned into a space.
std::string to_c_string(std::string_view text);

// The calling thread's last-error slot.
void set_last_error(std::string_view text);
void clear_last_error();
const char* thread_last_error();

// The payload of the host's "dialog_request" event made from a dialog request
// object: "request_id" and, when absent, "buttons" added; nullopt when the
// value is not an object.
std::optional<std::string> dialog_event_json(uint64_t fallback_token, const nlohmann::json& request);

// True when `list` holds `path` compared component by component.
bool path_list_contains(const std::filesystem::path& path, const std::vector<std::filesystem::path>& list);

// Copies the handle's frame into `destination` as tightly packed RGBA rows
// while holding the handle lock, so that a poll on another thread cannot
// replace the bytes mid-copy: 1 copied; 0 no frame (nothing written); -2 no
// destination or fewer than width x 4 x height bytes (the size is still
// written through the out pointers that are given).
int32_t copy_frame(RuntimeHandle& handle, uint8_t* destination, size_t capacity, int32_t* width, int32_t* height);

// A mixer sample as a 16-bit one: clamped to full scale, truncated toward zero.
int16_t sample_to_s16(float sample);

// pdvexlon_text_editing with its answer: false when the text is longer than
// one queued text may be or the queue is full (nothing is queued then); a
// NULL handle queues nothing and answers true.
bool queue_text_editing(RuntimeHandle* handle, const char* text);

// The translation state's pending-request serial (0 for a NULL handle).
uint64_t pending_request_serial(RuntimeHandle* handle);

}  // namespace pdvexlon

namespace android_plugin {
// The plug-in table the export hands out; constant, built at compile time.
const PluginTable* table() noexcept;
}  // namespace android_plugin

namespace pdvexlon {

// Runs `fn` so that nothing thrown leaves it: what the boundary answers then
// is `fallback`.
template <typename R, typename Fn>
R guarded(R fallback, Fn&& fn) noexcept {
  try {
    return fn();
  } catch (...) {
    return fallback;
  }
}

template <typename Fn>
void guarded_void(Fn&& fn) noexcept {
  try {
    fn();
  } catch (...) {
  }
}

// Fits `text` into a zero-filled field of `size` bytes: at most size - 1
// bytes, cut back to the start of a UTF-8 character, NULs as spaces.
void fit_text(std::string_view text, char* field, size_t size);

}  // namespace pdvexlon
