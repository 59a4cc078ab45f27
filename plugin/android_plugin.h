// The plug-in function table behind pd_android_engine_plugin_v1: thin slots
// between the host's records and the C layer.
//
// A PluginHandle owns one runtime handle of the C layer and remembers what
// the pump last reported to the host, so each change becomes one event. Its
// lock guards those last-reported fields; the three flags at its end are
// written by any host thread without the lock (the audio thread reads them
// on every pull), so they are atomics. Slots never hold the lock while they
// call into the C layer, except the pump's dialog copy, and events are sent
// after it is released, so a callback may call back into any slot.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "plugin/android_plugin_host.h"
#include "plugin/pdvexlon.h"

namespace android_plugin {

struct PluginHandleState {
  std::string last_title;
  uint64_t last_dialog_token = 0;
  std::array<int32_t, 4> last_text_input_rect{};
  uint64_t last_warp_seq = 0;
  uint64_t last_translation_serial = 0;
  bool started = false;
  // "request_exit" went out: the first pump whose poll answers 0 sends it,
  // whether the game ended, could not start or was never started.
  bool exit_reported = false;
  bool text_input_active = false;
  uint8_t cursor_state = 2;  // 0 hidden, 1 shown, 2 nothing sent yet
};

}  // namespace android_plugin

struct PluginHandle {
  RuntimeHandle* runtime = nullptr;
  std::optional<HostCallbacks> callbacks;
  std::mutex lock;
  android_plugin::PluginHandleState reported;
  std::atomic<bool> output_silenced{false};
  std::atomic<bool> lifecycle_silenced{false};
  std::atomic<bool> stopped{false};
};

namespace android_plugin {

// ---- Host input record.

enum class InputCallKind : uint8_t { None, PointerMove, MouseButton, Wheel, Key, PadButton, PadAxis, HostCommand };

// One call of the C input layer: `code` is the button, virtual key, axis or
// command; `value` the pressed flag, wheel delta, axis value or argument.
struct InputCall {
  InputCallKind kind = InputCallKind::None;
  uint32_t code = 0;
  int32_t value = 0;
  int32_t x = 0;
  int32_t y = 0;
  bool operator==(const InputCall&) const = default;
};

// Nearest integer, halves away from zero, saturated to i32; NaN gives 0.
int32_t round_host_float(float v);
std::optional<uint32_t> hid_virtual_key(uint32_t usage);
std::optional<uint32_t> pad_button(uint32_t code);
InputCall convert_input(const HostInputEvent& event);

// ---- Settings.

// Leading and trailing Unicode white space removed.
std::string_view trim_unicode(std::string_view text);
// True exactly for "1", "on", "yes" and "true" after trimming and ASCII
// lower-casing; a NULL or non-UTF-8 value is the empty text.
bool parse_bool(const char* value);

struct CreateSettings {
  bool allow_unread_skip = false;
  bool mute_on_unfocus = true;
  bool proportional_text = false;
  std::optional<std::string> encoding;
  std::optional<std::string> translation_font_path;
  std::optional<std::string> translation_fonts_dir;
  std::optional<std::string> custom_font_path;    // trimmed
  std::optional<std::string> custom_font_policy;  // trimmed
  std::optional<std::string> renderer;            // "gl" asks for GL frames
};

// Settings from the host's JSON text. NULL, empty, not UTF-8, not JSON or JSON
// that is not an object gives the defaults; a key of the wrong JSON type
// counts as absent.
CreateSettings parse_create_settings(const char* json);

// The file name slot 1 hands to the file inspection, taken from its options
// text (a JSON object's "file_name" or "name", or the text itself when it is
// not JSON).
std::optional<std::string> inspect_file_name(const char* options);

// The font folders of a create, in order and possibly repeated: the settings'
// folder, then the "translation" folder beside the host's fonts folder and
// that folder itself.
std::vector<std::filesystem::path> font_folders(const CreateSettings& settings,
                                                const std::optional<std::string>& fonts_dir);
// The CJK font files to try: the two names in each folder (a folder named
// twice is searched once), then the system's.
std::vector<std::filesystem::path> cjk_candidates(const std::vector<std::filesystem::path>& folders);

// The encodings whose games get a CJK Gothic face.
bool is_cjk_encoding(std::string_view encoding);

// ---- Event payloads: compact JSON, keys in byte order.

std::string text_input_state_json(bool active, const std::array<int32_t, 4>& rect);
std::string title_changed_json(std::string_view title);
std::string pointer_warp_json(uint64_t warps, int32_t x, int32_t y);
std::string cursor_visible_json(bool visible);
std::string request_exit_json();
std::string translation_request_ready_json(uint64_t serial);
// Invalid UTF-8 sequences replaced by U+FFFD.
std::string lossy_utf8(std::string_view bytes);
// The text of a NUL-padded field up to its first NUL.
std::string_view field_text(const char* field, std::size_t size);

// ---- Pump.

// One event for the host: its name and compact JSON payload.
struct HostEvent {
  const char* name;
  std::string payload;
  bool operator==(const HostEvent& o) const { return std::string_view(name) == o.name && payload == o.payload; }
};

// The text-field, title, pointer-warp and cursor changes between `record` and
// what was last reported, in that order; `reported` is brought up to date.
void status_events(PluginHandleState& reported, const CStatusRecord& record, std::vector<HostEvent>& events);

// ---- Frame copy.

// Copies a frame of `width` x `height` RGBA pixels whose rows lie `stride`
// bytes apart into `dst` as tight rows; 1, or -2 for a missing or short
// buffer (the size is written either way), 0 when there is no frame.
int32_t copy_frame(const uint8_t* pixels, int32_t width, int32_t height, int32_t stride, uint8_t* dst, std::size_t cap,
                   int32_t* width_out, int32_t* height_out);

// The engine state slot, and the flat diagnostics keys it adds to the document.
int32_t engine_state_json(PluginHandle* handle, char* out, std::size_t cap) noexcept;
void add_flat_keys(nlohmann::json& doc, const CDiagnosticsRecord& record);

// The constant table the export returns.
const PluginTable* table() noexcept;

}  // namespace android_plugin
