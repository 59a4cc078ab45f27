// The plug-in function table and its slots: each slot converts the host's
// records into calls of the C layer and keeps the little host-side state the
// C layer does not (what was last reported, the silence and stop flags).
#include <charconv>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <memory>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/utf8.h"
#include "plugin/android_plugin.h"
#include "plugin/c_layer.h"
#include "plugin/runtime_handle.h"

namespace android_plugin {
namespace {

namespace fs = std::filesystem;
using pdvexlon::guarded;
using pdvexlon::guarded_void;

// The pump copies a dialog request into a buffer of the first size and, when
// it does not fit, once more into one of the second; a request longer than
// that cannot be shown and is cancelled.
constexpr std::size_t kDialogBuffer = 16384;
constexpr std::size_t kLargeDialogBuffer = 262144;
// Every queued web address is shorter than this (the engine drops longer ones).
constexpr std::size_t kUrlRecord = 2048;

// The order is the preference: within a folder the first name is tried before the second.
constexpr const char* kCjkFontFiles[] = {"NotoSansCJKsc-Regular.otf", "NotoSansCJK-Regular.ttc"};
constexpr const char* kSystemCjkFonts[] = {"/system/fonts/NotoSansCJK-Regular.ttc",
                                           "/system/fonts/DroidSansFallback.ttf"};

// The error_code overload makes a missing or unreadable path answer false instead of throwing;
// is_folder does the same.
bool is_file(const fs::path& p) {
  std::error_code ec;
  return fs::is_regular_file(p, ec);
}

bool is_folder(const fs::path& p) {
  std::error_code ec;
  return fs::is_directory(p, ec);
}

std::optional<std::string> valid_text(const char* text) {
  if (text == nullptr || *text == '\0' || !core::utf8::is_valid(text)) return std::nullopt;
  return std::string(text);
}

// The context is the handle's copy of HostCallbacks that create passes to the C layer. The host
// may leave log NULL, so it is tested on every line.
void log_to_host(void* context, uint32_t level, const char* message) {
  const auto* cb = static_cast<const HostCallbacks*>(context);
  if (cb == nullptr || message == nullptr || cb->log == nullptr) return;
  cb->log(cb->user_data, static_cast<int32_t>(level), PLUGIN_ENGINE_ID, message);
}

// The translation-ready event: each new pending-request serial once.
void emit_translation_request_ready(PluginHandle* h) {
  if (!h->callbacks || h->callbacks->event == nullptr) return;
  const uint64_t serial = pdvexlon::pending_request_serial(h->runtime);
  {
    std::lock_guard lock(h->lock);
    // Serial 0 means no request is pending. Storing it clears the memory, so a serial seen before
    // is reported again if it comes back after a 0.
    if (serial == 0 || serial == h->reported.last_translation_serial) {
      h->reported.last_translation_serial = serial;
      return;
    }
    // Recorded before the lock is released: pump, set_translation_options and submit_translation
    // all come through here, and two of them at once must not both report the same serial.
    h->reported.last_translation_serial = serial;
  }
  const std::string payload = translation_request_ready_json(serial);
  // The host is called after the lock is released, so a slot it calls from here can take the
  // handle's lock.
  h->callbacks->event(h->callbacks->user_data, "translation_request_ready", payload.c_str());
}

// ---- Slots.

int32_t inspect_game(const char* game_root, void*, char* out, size_t cap) noexcept {
  return pdvexlon_inspect_game(game_root, out, cap);
}

int32_t inspect_game_data(const uint8_t* data, size_t len, const char* options, char* out, size_t cap) noexcept {
  return guarded(int32_t{-1}, [&] {
    // name must stay alive across the call, because the C layer receives a pointer into it.
    // Options without a usable name pass NULL.
    const auto name = inspect_file_name(options);
    return pdvexlon_inspect_file(data, len, name ? name->c_str() : nullptr, out, cap);
  });
}

// Stops at the first candidate that is a file and that the C layer accepts with 0. A file it
// refuses does not end the search, and if none is accepted the font of this type is left as it
// was.
void set_first_font(RuntimeHandle* rt, int32_t type, const std::vector<fs::path>& candidates) {
  for (const fs::path& p : candidates)
    if (is_file(p) && pdvexlon_set_font(rt, type, p.c_str(), 0) == 0) return;
}

// Builds the handle before the runtime, since the runtime's log function needs the handle's copy
// of the callbacks. NULL comes back for missing params or when the C layer makes no runtime.
PluginHandle* create(const PluginCreateParams* p, const HostCallbacks* callbacks) noexcept {
  return guarded(static_cast<PluginHandle*>(nullptr), [&]() -> PluginHandle* {
    if (p == nullptr) return nullptr;
    const std::optional<std::string> fonts_dir = valid_text(p->fonts_dir);
    const CreateSettings settings = parse_create_settings(p->settings_json);
    RuntimeConfig config{};
    config.game_root = p->game_root;
    config.save_root = p->save_root;
    config.cache_root = p->cache_root;
    // 0 asks for the default rate of 48000; another value such as 44100 is passed on as it is.
    config.sample_rate = p->sample_rate == 0 ? 48000 : static_cast<int32_t>(p->sample_rate);
    config.allow_unread_skip = settings.allow_unread_skip ? 1 : 0;
    config.mute_on_unfocus = settings.mute_on_unfocus ? 1 : 0;
    config.proportional_text = settings.proportional_text ? 1 : 0;
    // The config borrows this pointer from settings, which therefore has to live until
    // pdvexlon_create has returned.
    config.encoding = settings.encoding ? settings.encoding->c_str() : nullptr;

    // The unique_ptr releases the handle on the early return below. The handle sits on the heap,
    // so the address of its callbacks stays the same after release() hands it to the host.
    auto handle = std::make_unique<PluginHandle>();
    // Copied by value, so the host's record need not outlive this call. Without callbacks the
    // optional stays empty and the event code is skipped.
    if (callbacks != nullptr) handle->callbacks = *callbacks;
    // The log function's context is the handle's own copy of the callbacks,
    // which lives exactly as long as the runtime it is given to.
    RuntimeHandle* rt = handle->callbacks
                            ? pdvexlon_create(&config, log_to_host, static_cast<void*>(&*handle->callbacks))
                            : pdvexlon_create(&config, nullptr, nullptr);
    if (rt == nullptr) return nullptr;
    handle->runtime = rt;
    // The host's font folder is this handle's fonts root, not the process's:
    // another handle in the same process keeps its own.
    pdvexlon_set_fonts_root(rt, fonts_dir ? fonts_dir->c_str() : nullptr);

    // The same folder list serves twice: for finding a CJK font file, and as the translation font
    // folders registered below.
    const std::vector<fs::path> folders = font_folders(settings, fonts_dir);
    const std::vector<fs::path> candidates = cjk_candidates(folders);
    set_first_font(rt, PDVEXLON_FONT_FALLBACK, candidates);
    // The translation state keeps its own list free of repeats.
    for (const fs::path& d : folders)
      if (is_folder(d)) pdvexlon_set_translation_fonts_dir(rt, d.c_str());
    // The font, policy, scale and renderer settings from here on are optional: a path that is not
    // a file is skipped, and the setters' results are not looked at, so none of them makes create
    // fail.
    if (settings.translation_font_path && is_file(*settings.translation_font_path))
      pdvexlon_set_translation_font(rt, settings.translation_font_path->c_str(), 0);
    if (settings.custom_font_policy) pdvexlon_set_custom_font_policy(rt, settings.custom_font_policy->c_str());
    if (settings.custom_font_path && is_file(*settings.custom_font_path))
      pdvexlon_set_custom_font(rt, settings.custom_font_path->c_str(), 0);
    // NaN, infinity, 0 and negative scales leave the runtime's own scale in place.
    if (std::isfinite(p->text_scale) && p->text_scale > 0) pdvexlon_set_text_scale(rt, p->text_scale);
    if (settings.renderer) pdvexlon_set_renderer(rt, settings.renderer->c_str());
    // With a Chinese encoding the same candidates also fill the Gothic font; for other encodings
    // they serve as the fallback alone.
    if (settings.encoding && is_cjk_encoding(*settings.encoding)) set_first_font(rt, PDVEXLON_FONT_GOTHIC, candidates);

    handle->output_silenced.store(p->start_silenced != 0, std::memory_order_relaxed);
    // Ownership passes to the host, which gives it back through the free slot.
    return handle.release();
  });
}

// The handle's lock is taken only after the C layer's start has returned, so a pump or status call
// on another thread does not wait on it meanwhile. The started flag is set on success alone and
// feeds the state that status reports.
int32_t start(PluginHandle* h) noexcept {
  if (h == nullptr) return -1;
  return guarded(int32_t{-1}, [&] {
    if (pdvexlon_start(h->runtime) != 0) return int32_t{-1};
    std::lock_guard lock(h->lock);
    h->reported.started = true;
    return int32_t{0};
  });
}

// Step 5 of the pump: the dialog request as the host's payload, or an answer
// of "cancelled" when it cannot be shown. Runs under the handle's lock.
std::optional<std::string> dialog_payload(PluginHandle* h, uint64_t token) {
  std::vector<char> buffer(kDialogBuffer, 0);
  int32_t r = pdvexlon_copy_dialog_request(h->runtime, buffer.data(), buffer.size());
  // -2 means the text did not fit. A request of 20000 bytes fails with the first buffer of 16384
  // and fits the second of 262144.
  if (r == -2) {
    buffer.assign(kLargeDialogBuffer, 0);
    r = pdvexlon_copy_dialog_request(h->runtime, buffer.data(), buffer.size());
  }
  // 0 means there is no request to copy, so there is nothing to cancel either.
  if (r == 0) return std::nullopt;
  std::optional<std::string> payload;
  if (r == 1) {
    const std::string_view text(buffer.data(), strnlen(buffer.data(), buffer.size()));
    if (core::utf8::is_valid(text)) {
      nlohmann::json request = nlohmann::json::parse(text, nullptr, false);
      if (!request.is_discarded()) payload = pdvexlon::dialog_event_json(token, request);
    }
  }
  // Reached with no payload when the text is still too long, is not UTF-8, or does not parse. The
  // token has already been marked as seen by the pump, so without this answer the dialog would
  // neither be shown nor answered.
  if (!payload) pdvexlon_answer_dialog(h->runtime, token, 0, 1);
  return payload;
}

// Polls the runtime, gathers what changed since the last pump under the handle's lock, then calls
// the host with the lock released. The return value is the poll's own result, or -1 for a NULL
// handle; -1 is also the fallback handed to guarded.
int32_t pump(PluginHandle* h) noexcept {
  if (h == nullptr) return -1;
  // A stopped handle answers 0 without polling, so none of its callbacks run from here,
  // request_exit included.
  if (h->stopped.load(std::memory_order_acquire)) return 0;
  return guarded(int32_t{-1}, [&] {
    const int32_t result = pdvexlon_poll(h->runtime);
    if (h->callbacks) {
      const HostCallbacks cb = *h->callbacks;
      std::vector<HostEvent> events;
      std::vector<std::string> urls;
      CStatusRecord record{};
      // One snapshot serves both the dialog check and the status events, so they describe the same
      // moment.
      pdvexlon_get_status(h->runtime, &record);
      {
        std::lock_guard lock(h->lock);
        PluginHandleState& r = h->reported;
        const uint64_t token = record.dialog_token;
        // No dialog is open. Forgetting the last token lets the same number count as new if it
        // appears again later.
        if (token == 0) {
          r.last_dialog_token = 0;
        } else if (token != r.last_dialog_token) {
          // Stored before the request is copied, so a dialog is handled once, whether it is shown
          // or cancelled. Later pumps with the same token skip this branch.
          r.last_dialog_token = token;
          if (cb.event == nullptr) {
            // Without an event callback the host could never see the dialog, so it is cancelled at
            // once.
            pdvexlon_answer_dialog(h->runtime, token, 0, 1);
          } else if (auto payload = dialog_payload(h, token)) {
            events.push_back({"dialog_request", std::move(*payload)});
          }
        }
        // Runs even when the host has no event callback; the reported state moves on and the
        // gathered events are simply not delivered.
        status_events(r, record, events);
      }
      // Without an open_url callback the queue is left undrained here. The addresses are copied
      // out first and delivered after the events.
      if (cb.open_url != nullptr) {
        std::vector<char> buffer(kUrlRecord);
        while (pdvexlon_pop_open_url(h->runtime, buffer.data(), buffer.size()) == 1) urls.emplace_back(buffer.data());
      }
      if (result == 0) {
        // Once in the handle's life: a poll of 0 before the start slot uses
        // it up as well as a failed start or the game's normal end.
        std::lock_guard lock(h->lock);
        // exchange reads the old flag and sets it in one step: the first 0 adds request_exit and
        // later ones add nothing. Being added last, it follows the status events of the same pump.
        if (!std::exchange(h->reported.exit_reported, true)) events.push_back({"request_exit", request_exit_json()});
      }
      // Delivered in the order gathered: dialog, status changes, exit. No lock of the handle is
      // held, so the host may call slots that take it.
      if (cb.event != nullptr)
        for (const HostEvent& e : events) cb.event(cb.user_data, e.name, e.payload.c_str());
      for (const std::string& url : urls) cb.open_url(cb.user_data, url.c_str());
    }
    // Runs after the other events and tests for callbacks itself.
    emit_translation_request_ready(h);
    return result;
  });
}

// Resumed and focused have the same effect, giving focus and then unpausing. Paused only pauses
// and leaves the focus as it was, whereas unfocused changes both. Unknown codes are ignored.
void lifecycle(PluginHandle* h, uint32_t code) noexcept {
  if (h == nullptr) return;
  guarded_void([&] {
    switch (code) {
      case PLUGIN_LIFECYCLE_RESUMED:
      case PLUGIN_LIFECYCLE_FOCUSED:
        pdvexlon_host_command(h->runtime, PDVEXLON_COMMAND_FOCUS, 1);
        pdvexlon_set_paused(h->runtime, 0);
        break;
      case PLUGIN_LIFECYCLE_UNFOCUSED:
        pdvexlon_host_command(h->runtime, PDVEXLON_COMMAND_FOCUS, 0);
        pdvexlon_set_paused(h->runtime, 1);
        break;
      case PLUGIN_LIFECYCLE_PAUSED: pdvexlon_set_paused(h->runtime, 1); break;
      case PLUGIN_LIFECYCLE_LOW_MEMORY: pdvexlon_host_command(h->runtime, PDVEXLON_COMMAND_DROP_CACHES, 0); break;
      // Kept apart from output_silenced, and pull_audio mutes when either is set. If the host has
      // muted the game, an unsilence notice clears this flag alone and the output stays silent.
      case PLUGIN_LIFECYCLE_SILENCE: h->lifecycle_silenced.store(true, std::memory_order_relaxed); break;
      case PLUGIN_LIFECYCLE_UNSILENCE: h->lifecycle_silenced.store(false, std::memory_order_relaxed); break;
      default: break;
    }
  });
}

int32_t flush(PluginHandle* h) noexcept { return h == nullptr ? -1 : pdvexlon_flush(h->runtime); }

void stop(PluginHandle* h) noexcept {
  if (h == nullptr) return;
  // Pairs with the acquire loads in pump and pull_audio. It is set before the runtime is looked
  // at, so a handle without a runtime counts as stopped too.
  h->stopped.store(true, std::memory_order_release);
  if (h->runtime == nullptr) return;
  guarded_void([&] {
    engine::Runtime& rt = *h->runtime->runtime;
    rt.audio_paused.store(true, std::memory_order_relaxed);
    // A start waiting for the boot on another thread gives up as well; a
    // later start is refused.
    rt.request_stop();
  });
}

// The order matters: the engine is shut down, then its runtime is released, and the handle goes
// last, because the runtime logs through the callbacks stored inside the handle. The host must not
// use the pointer in any slot after this.
void free_handle(PluginHandle* h) noexcept {
  if (h == nullptr) return;
  guarded_void([&] {
    pdvexlon_shutdown(h->runtime);
    pdvexlon_free(h->runtime);
    h->runtime = nullptr;
    delete h;
  });
}

int32_t frame_info(PluginHandle* h, FrameInfo* out) noexcept {
  if (h == nullptr || out == nullptr) return 0;
  return guarded(int32_t{0}, [&] {
    int32_t w = 0, ht = 0, stride = 0;
    const uint8_t* px = pdvexlon_frame_pixels(h->runtime, &w, &ht, &stride);
    // Until there is a frame with a positive size the answer is 0 and the host's record stays
    // untouched.
    if (px == nullptr || w <= 0 || ht <= 0) return int32_t{0};
    CStatusRecord record{};
    pdvexlon_get_status(h->runtime, &record);
    *out = FrameInfo{px, w, ht, stride, 1, record.frames_published};
    return int32_t{1};
  });
}

// Fills either two float buffers, when second is given, or one 16-bit buffer through first.
void pull_audio(PluginHandle* h, void* first, float* second, int32_t frames) noexcept {
  if (frames <= 0) return;
  // Both layouts take 4 bytes per frame in each buffer: one float, or two 16-bit samples. 480
  // frames make 1920 bytes.
  const std::size_t bytes = static_cast<std::size_t>(frames) * 4;
  const auto silence = [&] {
    if (first != nullptr) std::memset(first, 0, bytes);
    if (first != nullptr && second != nullptr) std::memset(second, 0, bytes);
  };
  // A NULL or stopped handle still clears the buffers, so the host plays silence rather than
  // whatever they held before.
  if (h == nullptr || h->stopped.load(std::memory_order_acquire)) {
    silence();
    return;
  }
  if (first == nullptr) return;
  if (second != nullptr)
    pdvexlon_pull_audio_f32(h->runtime, static_cast<float*>(first), second, frames);
  else
    pdvexlon_pull_audio_s16(h->runtime, static_cast<int16_t*>(first), frames);
  // The mute comes after the pull, so the samples of the muted stretch are taken from the runtime
  // and dropped instead of being left for later.
  if (h->output_silenced.load(std::memory_order_relaxed) || h->lifecycle_silenced.load(std::memory_order_relaxed))
    silence();
}

void input_event(PluginHandle* h, const HostInputEvent* e) noexcept {
  if (h == nullptr || e == nullptr) return;
  const InputCall c = convert_input(*e);
  RuntimeHandle* rt = h->runtime;
  switch (c.kind) {
    // convert_input gives None for unknown kinds and for keys or pad codes without a mapping;
    // those events are dropped.
    case InputCallKind::None: break;
    case InputCallKind::PointerMove: pdvexlon_pointer_move(rt, c.x, c.y); break;
    // Touches arrive here as well: pressing or releasing a finger becomes button 0 at the touch
    // position.
    case InputCallKind::MouseButton: pdvexlon_mouse_button(rt, c.code, c.value, c.x, c.y); break;
    case InputCallKind::Wheel: pdvexlon_wheel(rt, c.value); break;
    case InputCallKind::Key: pdvexlon_key(rt, c.code, c.value); break;
    case InputCallKind::PadButton: pdvexlon_pad_button(rt, c.code, c.value); break;
    case InputCallKind::PadAxis: pdvexlon_pad_axis(rt, c.code, c.value); break;
    case InputCallKind::HostCommand: pdvexlon_host_command(rt, static_cast<int32_t>(c.code), c.value); break;
  }
}

void text_input(PluginHandle* h, const char* text) noexcept {
  if (h != nullptr) pdvexlon_text_input(h->runtime, text);
}

void back(PluginHandle* h) noexcept {
  if (h != nullptr) pdvexlon_back(h->runtime);
}

int32_t host_command(PluginHandle* h, int32_t command, int32_t argument) noexcept {
  if (h == nullptr) return -1;
  // Handled in the handle itself and not passed to the C layer: any non-zero argument mutes, 0
  // unmutes.
  if (command == PLUGIN_COMMAND_SILENCE) {
    h->output_silenced.store(argument != 0, std::memory_order_relaxed);
    return 0;
  }
  return pdvexlon_host_command(h->runtime, command, argument);
}

int32_t set_text_scale(PluginHandle* h, float scale) noexcept {
  if (h == nullptr) return -1;
  // A scale that is not finite or not above 0 is ignored, yet the slot still answers 0.
  if (std::isfinite(scale) && scale > 0) pdvexlon_set_text_scale(h->runtime, scale);
  return 0;
}

int32_t dialog_response(PluginHandle* h, uint64_t token, int32_t choice) noexcept {
  if (h == nullptr) return -1;
  // The last two arguments are accept and cancel, and exactly one of them is 1: choice 2 gives 1
  // and 0, while choice 0 or -1 gives 0 and 1.
  return pdvexlon_answer_dialog(h->runtime, token, choice > 0 ? 1 : 0, choice <= 0 ? 1 : 0);
}

int32_t set_translation_options(PluginHandle* h, int32_t enabled, int32_t mode_flag, uint64_t generation) noexcept {
  if (h == nullptr) return -1;
  const int32_t r = pdvexlon_set_translation_options(h->runtime, enabled, mode_flag, generation);
  // A request that is pending after the change is reported at once instead of waiting for the next
  // pump. The result was saved first and does not depend on the event.
  guarded_void([&] { emit_translation_request_ready(h); });
  return r;
}

// The copy slots answer 0 for a copy, -2 for no room and -1 for nothing.
int32_t copy_result(int32_t c) { return c == 1 ? 0 : c == -2 ? -2 : -1; }

int32_t copy_pending_text(PluginHandle* h, char* out, size_t cap) noexcept {
  if (h == nullptr) return -1;
  return copy_result(pdvexlon_copy_pending_text(h->runtime, out, cap));
}

int32_t submit_translation(PluginHandle* h, const char* json) noexcept {
  if (h == nullptr) return -1;
  const int32_t r = pdvexlon_submit_translation(h->runtime, json);
  // Taking a translation can bring up the next request, so the serial is looked at again here.
  guarded_void([&] { emit_translation_request_ready(h); });
  return r;
}

int32_t copy_line_pair(PluginHandle* h, uint64_t* serial, char* speaker, size_t speaker_cap, char* line,
                       size_t line_cap) noexcept {
  if (h == nullptr) return -1;
  return copy_result(pdvexlon_copy_line_pair(h->runtime, serial, speaker, speaker_cap, line, line_cap));
}

void status(PluginHandle* h, PluginStatus* out) noexcept {
  if (out == nullptr) return;
  *out = PluginStatus{};
  // Set before the handle is tested: with a NULL handle the host still gets a record with its size
  // and zeros elsewhere.
  out->size = sizeof(PluginStatus);
  if (h == nullptr) return;
  guarded_void([&] {
    bool started;
    {
      std::lock_guard lock(h->lock);
      started = h->reported.started;
    }
    CStatusRecord record{};
    pdvexlon_get_status(h->runtime, &record);
    out->running = record.running;
    out->paused = record.paused;
    // One value is chosen, the furthest stage reached; they are not combined as bits. A started
    // game with a published frame reports 8, not 12.
    out->state = record.frames_published_2 != 0 ? PLUGIN_STATE_FRAMES
                 : started                      ? PLUGIN_STATE_STARTED
                                                : PLUGIN_STATE_CREATED;
    out->width = record.width;
    out->height = record.height;
    out->skip_held = record.skip_held;
    out->frames = record.frames_published_2;
  });
}

int32_t copy_framebuffer(PluginHandle* h, uint8_t* dst, size_t cap, int32_t* width_out, int32_t* height_out) noexcept {
  if (h == nullptr) return 0;
  // Copied under the runtime handle's lock: a pump on another thread cannot
  // replace the frame while its bytes are read.
  return guarded(int32_t{0}, [&] {
    return h->runtime ? pdvexlon::copy_frame(*h->runtime, dst, cap, width_out, height_out) : int32_t{0};
  });
}

const char* last_error(PluginHandle* h) noexcept { return pdvexlon_last_error(h == nullptr ? nullptr : h->runtime); }

// The value of a setting: NULL or text that is not UTF-8 counts as empty.
std::string setting_value(const char* value) {
  // Invalid text becomes empty, which reads as false for the switches and as "no path" for the
  // font settings.
  if (value == nullptr || !core::utf8::is_valid(value)) return {};
  return value;
}

// Returns -1 for a NULL handle, a bad key and an unknown key; otherwise the result depends on the
// key. Several keys have an alias with the "vexlon." prefix.
int32_t set_setting(PluginHandle* h, const char* key_text, const char* value_text) noexcept {
  if (h == nullptr || key_text == nullptr || *key_text == '\0' || !core::utf8::is_valid(key_text)) return -1;
  return guarded(int32_t{-1}, [&]() -> int32_t {
    const std::string_view key(key_text);
    RuntimeHandle* rt = h->runtime;
    // Measured before the value is copied: a composition longer than the
    // input queue takes is refused.
    if (key == "text_editing") return pdvexlon::queue_text_editing(rt, value_text) ? 0 : -1;
    const std::string value = setting_value(value_text);
    const auto command = [&](int32_t c, bool on) { return pdvexlon_host_command(rt, c, on ? 1 : 0); };
    // A false value is accepted and does nothing; only a true one sends the restart command.
    if (key == "restart" || key == "vexlon.restart")
      return parse_bool(value.c_str()) ? pdvexlon_host_command(rt, PDVEXLON_COMMAND_RESTART, 1) : 0;
    if (key == "skip_mode" || key == "vexlon.skip_mode")
      return command(PDVEXLON_COMMAND_SKIP_HOLD, parse_bool(value.c_str()));
    if (key == "skip_unread" || key == "allow_unread_skip" || key == "vexlon.allow_unread_skip")
      return command(PDVEXLON_COMMAND_ALLOW_UNREAD_SKIP, parse_bool(value.c_str()));
    if (key == "mute_on_unfocus" || key == "vexlon.mute_on_unfocus")
      return command(PDVEXLON_COMMAND_MUTE_ON_UNFOCUS, parse_bool(value.c_str()));
    // Writes the same flag as the silence command and start_silenced, so the latest of them
    // decides.
    if (key == "mute_audio") {
      h->output_silenced.store(parse_bool(value.c_str()), std::memory_order_relaxed);
      return 0;
    }
    if (key == "text_scale") {
      // A plain decimal number: no hexadecimal form, no sign, and the same
      // reading whatever the process's locale.
      const std::string_view t = trim_unicode(value);
      float scale = 0.0f;
      const auto [end, ec] = std::from_chars(t.data(), t.data() + t.size(), scale, std::chars_format::general);
      // from_chars may stop early, so the end has to match: "1.5" passes and "1.5x" does not. It
      // reads "-1" and "inf" as numbers, which the last two tests refuse; "+1" and an empty text
      // fail as well.
      if (t.empty() || ec != std::errc() || end != t.data() + t.size() || !std::isfinite(scale) || !(scale > 0))
        return -1;
      return pdvexlon_set_text_scale(rt, scale);
    }
    // Accepted so that the host gets no error, but it changes nothing.
    if (key == "master_volume") return 0;
    if (key == "text_layout_tracking") {
      // This key reaches into the runtime directly instead of going through a C layer call, hence
      // its own NULL test.
      if (rt != nullptr) rt->runtime->text_layout_tracking.store(parse_bool(value.c_str()), std::memory_order_relaxed);
      return 0;
    }
    if (key == "font_path" || key == "translation_font_path") {
      // An empty value or a path that is not a file is answered with 0 and keeps the current font;
      // the folder key below behaves the same way.
      if (value.empty() || !is_file(value)) return 0;
      return pdvexlon_set_translation_font(rt, value.c_str(), 0);
    }
    if (key == "translation_fonts_dir") {
      if (value.empty() || !is_folder(value)) return 0;
      return pdvexlon_set_translation_fonts_dir(rt, value.c_str());
    }
    if (key == "custom_font_path") {
      const std::string path(trim_unicode(value));
      // A blank value takes the custom font away. Unlike the translation keys, a path that is not
      // a file is an error here.
      if (path.empty()) {
        pdvexlon_set_custom_font(rt, nullptr, 0);
        return 0;
      }
      if (!is_file(path)) return -1;
      pdvexlon_set_custom_font(rt, path.c_str(), 0);
      return 0;
    }
    if (key == "custom_font_policy")
      return pdvexlon_set_custom_font_policy(rt, std::string(trim_unicode(value)).c_str());
    return -1;
  });
}

// Filled by position, so the order must follow PluginTable exactly. Two neighbours of the same
// type, such as start and pump, could be swapped without the compiler noticing. The three nullptr
// entries keep the unused slots 10 to 12 in place so that later slots hold their offsets.
constexpr PluginTable kTable = {
    PLUGIN_TABLE_VERSION,
    PLUGIN_ENGINE_ID,
    PLUGIN_ENGINE_VERSION,
    1,
    3,
    inspect_game,
    inspect_game_data,
    create,
    start,
    pump,
    lifecycle,
    flush,
    stop,
    free_handle,
    frame_info,
    nullptr,
    nullptr,
    nullptr,
    pull_audio,
    input_event,
    text_input,
    back,
    host_command,
    set_text_scale,
    dialog_response,
    set_translation_options,
    copy_pending_text,
    submit_translation,
    copy_line_pair,
    status,
    engine_state_json,
    copy_framebuffer,
    last_error,
    set_setting,
    {0, 0},
};

}  // namespace

// Compares the snapshot with what was last reported, adds an event for each difference and updates
// r to match. r is shared state of the handle, so the pump calls this with the lock held.
void status_events(PluginHandleState& r, const CStatusRecord& record, std::vector<HostEvent>& events) {
  const bool active = record.text_input_active != 0;
  const std::array<int32_t, 4> rect = {record.text_input_rect[0], record.text_input_rect[1], record.text_input_rect[2],
                                       record.text_input_rect[3]};
  // A moved rectangle matters only while input is active. Going inactive is reported once, and
  // rectangle changes after that are ignored until it is active again.
  if (active != r.text_input_active || (active && rect != r.last_text_input_rect)) {
    r.text_input_active = active;
    r.last_text_input_rect = rect;
    events.push_back({"text_input_state", text_input_state_json(active, rect)});
  }
  // Compared after conversion to valid UTF-8, the form the host receives. An empty title is not
  // reported and leaves the last one remembered.
  const std::string title = lossy_utf8(field_text(record.title, sizeof record.title));
  if (!title.empty() && title != r.last_title) {
    r.last_title = title;
    events.push_back({"title_changed", title_changed_json(title)});
  }
  // Warps between two pumps merge: if the sequence goes from 3 to 5, the host gets one event with
  // warps 5 and the latest position.
  if (record.pointer_warp_seq != r.last_warp_seq) {
    r.last_warp_seq = record.pointer_warp_seq;
    events.push_back(
        {"pointer_warp", pointer_warp_json(record.pointer_warp_seq, record.pointer_warp_x, record.pointer_warp_y)});
  }
  const uint8_t visible = record.cursor_visible != 0 ? 1 : 0;
  if (r.cursor_state != visible) {
    r.cursor_state = visible;
    events.push_back({"cursor_visible", cursor_visible_json(visible != 0)});
  }
}

// The order is the search order: the explicit translation folder, then the "translation" sibling
// of the host's font folder, then that folder itself. Nothing is checked for existence here.
std::vector<fs::path> font_folders(const CreateSettings& s, const std::optional<std::string>& fonts_dir) {
  std::vector<fs::path> folders;
  if (s.translation_fonts_dir) folders.emplace_back(*s.translation_fonts_dir);
  if (fonts_dir) {
    const fs::path dir(*fonts_dir);
    // "/host/fonts/" names the same folder as "/host/fonts": its parent is
    // "/host", not the folder itself.
    fs::path folder = dir;
    while (!folder.has_filename() && folder.has_relative_path()) folder = folder.parent_path();
    // "/host/fonts" adds "/host/translation". The root is its own parent, and a bare relative name
    // like "fonts" has none, so neither gets a sibling.
    if (folder.has_parent_path() && folder.parent_path() != folder)
      folders.push_back(folder.parent_path() / "translation");
    folders.push_back(dir);
  }
  return folders;
}

// Two distinct folders give six paths: two names in each folder, then the two system fonts as a
// last resort. Whether they exist is tested later by set_first_font.
std::vector<fs::path> cjk_candidates(const std::vector<fs::path>& folders) {
  std::vector<fs::path> seen;
  std::vector<fs::path> out;
  for (const fs::path& f : folders) {
    // A folder listed twice keeps its first place, so its files are not tried again.
    if (pdvexlon::path_list_contains(f, seen)) continue;
    seen.push_back(f);
    for (const char* name : kCjkFontFiles) out.push_back(f / name);
  }
  for (const char* p : kSystemCjkFonts) out.emplace_back(p);
  return out;
}

// The table is a constant with static storage: every call gives the same pointer, and the host has
// nothing to release.
const PluginTable* table() noexcept { return &kTable; }

}  // namespace android_plugin
