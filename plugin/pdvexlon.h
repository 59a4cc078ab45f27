/* The C interface of the engine plug-in, for hosts written in any language.
 *
 * A host makes one RuntimeHandle per game with pdvexlon_create, may set fonts
 * and the text scale, starts the engine thread with pdvexlon_start, then calls
 * pdvexlon_poll once per display frame, feeding input and pulling audio in
 * between, and ends with pdvexlon_free (which shuts down first).
 *
 * Conventions shared by every function:
 * - Results of type int32_t: 0 success for commands, or "nothing to copy" for
 *   the copy functions; 1 a text was copied (or, for poll, the engine is
 *   alive); -1 failure (NULL handle, bad argument, refused, failed) with the
 *   reason, when there is one, in pdvexlon_last_error; -2 the destination is
 *   NULL, its capacity 0, or the text does not fit.
 * - Texts given in are NUL-terminated UTF-8; NULL and the empty string both
 *   mean "not given". Texts given back are written whole into the caller's
 *   buffer with their NUL, or not at all (a NUL at the first byte for -2);
 *   NUL bytes inside a text come out as spaces.
 * - Functions without a result ignore bad calls. Nothing thrown inside ever
 *   reaches the host.
 * - Any host thread may call any function. The audio pulls take neither the
 *   handle's nor the engine's lock, so a host audio thread never waits for a
 *   frame copy or a pump.
 * - The log function given to pdvexlon_create runs on engine and worker
 *   threads, also while pdvexlon_start or pdvexlon_shutdown wait for the
 *   engine with the handle locked. It must not call back into the plug-in;
 *   it should copy the text and return.
 */
#ifndef VEXLON_PLUGIN_PDVEXLON_H
#define VEXLON_PLUGIN_PDVEXLON_H

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* The shared library exports only the three pd_android_* symbols; hosts reach
 * the pdvexlon_* functions through the plug-in table. */
#if defined(__GNUC__)
#define PDVEXLON_EXPORT __attribute__((visibility("default")))
#else
#define PDVEXLON_EXPORT
#endif

/* One game's engine: opaque to the host. */
typedef struct RuntimeHandle RuntimeHandle;

/* The plug-in table and the handle its create slot makes. A PluginHandle
 * starts with the RuntimeHandle pointer it owns. */
typedef struct PluginTable PluginTable;
typedef struct PluginHandle PluginHandle;

/* The host's log function: its own word, the level (0 info, 1 warn, 2 error)
 * and a NUL-terminated UTF-8 line. See the threading note above. */
typedef void (*PdvexlonLogFn)(void* user_data, uint32_t level, const char* text);

/* What pdvexlon_create needs. */
typedef struct RuntimeConfig {
  const char* game_root;  /* required: a real folder, not a symbolic link */
  const char* save_root;  /* required; created when missing; must not overlap game_root */
  const char* cache_root; /* required; created when missing */
  int32_t sample_rate;    /* < 0 no host audio; 0 = 48000; else clamped to 8000..192000 */
  uint32_t allow_unread_skip;
  uint32_t mute_on_unfocus;
  uint32_t proportional_text;
  const char* encoding; /* NULL, "auto" or "automatic" detect; else an encoding name */
} RuntimeConfig;

/* The engine's state for the host's pump; 384 bytes. */
typedef struct CStatusRecord {
  int32_t width;
  int32_t height;
  uint32_t running; /* booting or running */
  uint32_t paused;
  uint64_t frames_published;
  uint64_t frames_published_2;
  uint64_t pump_count;
  uint64_t save_changes;
  int32_t pointer_warp_x;
  int32_t pointer_warp_y;
  uint64_t pointer_warp_seq;
  uint32_t cursor_visible;
  uint32_t skip_held;
  uint32_t allow_unread_skip;
  uint32_t text_input_active;
  uint64_t text_input_seq;
  int32_t text_input_rect[4]; /* x, y, w, h */
  uint64_t dialog_token;      /* 0 when no dialog is pending */
  uint64_t warning_count;
  uint64_t error_count;
  char title[256]; /* UTF-8, cut at a character, zero padded */
} CStatusRecord;

/* Counters, timings and short texts for hosts that read numbers; 4000 bytes.
 * Texts are UTF-8 cut at a character boundary and zero padded. */
typedef struct CDiagnosticsRecord {
  uint64_t warning_count;
  uint64_t error_count;
  uint64_t audio_frames;
  uint64_t save_generation;
  uint64_t engine_steps;
  int32_t ain_version;
  int32_t scene_entities;
  int32_t view_width;
  int32_t view_height;
  uint32_t uses_3d;
  char encoding[16];
  char game_name[256];
  char current_function[256];
  char last_message[2048];
  char last_error[1024];
  uint32_t max_pump_gap_ms;
  uint32_t max_render_ms;
  uint32_t reserved_zero; /* keeps the following fields 8-byte aligned */
  uint64_t pump_gaps_over_50ms;
  uint64_t pump_gaps_over_100ms;
  uint64_t pump_gaps_over_500ms;
  uint64_t renders;
  uint64_t renders_over_16ms;
  uint64_t render_us_total;
  char worst_pump_gaps[256];
  uint64_t render_cpu_us_total;
  uint64_t engine_cpu_us;
  uint64_t script_time_us;
} CDiagnosticsRecord;

#if defined(__STDC_VERSION__) && __STDC_VERSION__ >= 201112L
_Static_assert(sizeof(CStatusRecord) == 384, "CStatusRecord is 384 bytes");
_Static_assert(sizeof(CDiagnosticsRecord) == 4000, "CDiagnosticsRecord is 4000 bytes");
#elif defined(__cplusplus)
static_assert(sizeof(CStatusRecord) == 384, "CStatusRecord is 384 bytes");
static_assert(sizeof(CDiagnosticsRecord) == 4000, "CDiagnosticsRecord is 4000 bytes");
#endif

/* Font types of pdvexlon_set_font. */
enum {
  PDVEXLON_FONT_GOTHIC = 0,
  PDVEXLON_FONT_MINCHO = 1,
  PDVEXLON_FONT_FALLBACK = 2,
};

/* Host commands of pdvexlon_host_command. */
enum {
  PDVEXLON_COMMAND_DROP_CACHES = 0,
  PDVEXLON_COMMAND_SKIP_HOLD = 1, /* value < 0 toggles */
  PDVEXLON_COMMAND_ALLOW_UNREAD_SKIP = 2,
  PDVEXLON_COMMAND_RESTART = 4, /* only while the game runs */
  PDVEXLON_COMMAND_FOCUS = 7,
  PDVEXLON_COMMAND_MUTE_ON_UNFOCUS = 8,
  PDVEXLON_COMMAND_OUTPUT_VOLUME = 10, /* percent, clamped to 0..100 */
};

/* --- Exported symbols (the only ones the shared library exports). */

/* The plug-in table; the same constant pointer on every call. */
PDVEXLON_EXPORT const PluginTable* pd_android_engine_plugin_v1(void);
/* The on-screen text layout as JSON: with a NULL destination the JSON's
 * length; else its length when written, -2 when it does not fit, 0 when no
 * layout is published, -1 for a NULL handle. The sequence (when given)
 * receives the layout's content version, which changes only with the text. */
PDVEXLON_EXPORT int32_t pd_android_copy_text_layout_v1(PluginHandle* plugin, uint64_t* sequence, char* destination,
                                                       size_t capacity);
/* The recent source line (serial 0: whichever is newest): 0 copied, -2 no
 * room, -1 none. */
PDVEXLON_EXPORT int32_t pd_android_copy_recent_line_source_v1(PluginHandle* plugin, uint64_t serial, char* destination,
                                                              size_t capacity);

/* --- Errors. With a handle: its last failure; with NULL: the calling
 * thread's last failure of create or an inspection. Valid until the next
 * failure stored in the same place. */
const char* pdvexlon_last_error(const RuntimeHandle* handle);

/* --- Life of a handle. */
RuntimeHandle* pdvexlon_create(const RuntimeConfig* config, PdvexlonLogFn log, void* log_user_data);
int32_t pdvexlon_start(RuntimeHandle* handle);
int32_t pdvexlon_poll(RuntimeHandle* handle);
void pdvexlon_set_paused(RuntimeHandle* handle, int32_t paused);
int32_t pdvexlon_host_command(RuntimeHandle* handle, int32_t command, int32_t value);
int32_t pdvexlon_flush(RuntimeHandle* handle);
/* Shutdown (and free, which shuts down first) waits at most 3 s for the engine
 * thread to end; a thread stuck where no stop reaches it (a system call that
 * does not return) is then left to end on its own, and it no longer calls the
 * log function once the call has returned. */
int32_t pdvexlon_shutdown(RuntimeHandle* handle);
void pdvexlon_free(RuntimeHandle* handle);

/* --- Input: queued for the engine's next pump (at most 4096 waiting). A text
 * longer than 65536 bytes is not queued, nor one that would bring the texts
 * waiting for the engine above 16 MiB. */
void pdvexlon_pointer_move(RuntimeHandle* handle, int32_t x, int32_t y);
void pdvexlon_mouse_button(RuntimeHandle* handle, uint32_t button, int32_t pressed, int32_t x, int32_t y);
int32_t pdvexlon_key(RuntimeHandle* handle, uint32_t vk, int32_t pressed);
void pdvexlon_wheel(RuntimeHandle* handle, int32_t delta);
void pdvexlon_pad_button(RuntimeHandle* handle, uint32_t button, int32_t pressed);
void pdvexlon_pad_axis(RuntimeHandle* handle, uint32_t axis, int32_t value);
void pdvexlon_back(RuntimeHandle* handle);
void pdvexlon_text_input(RuntimeHandle* handle, const char* text);
void pdvexlon_text_editing(RuntimeHandle* handle, const char* text);

/* --- Frame, audio and status.
 * pdvexlon_frame_pixels: RGBA rows, stride = width * 4. The pointer is valid
 * only on the thread that polls, until its next pdvexlon_poll, pdvexlon_start
 * or pdvexlon_free: copy the pixels before making any of those calls. */
const uint8_t* pdvexlon_frame_pixels(RuntimeHandle* handle, int32_t* width, int32_t* height, int32_t* stride);
void pdvexlon_get_status(RuntimeHandle* handle, CStatusRecord* record);
void pdvexlon_pull_audio_f32(RuntimeHandle* handle, float* left, float* right, int32_t frames);
void pdvexlon_pull_audio_s16(RuntimeHandle* handle, int16_t* samples, int32_t frames);

/* --- Fonts (before start) and text scale (any time). A face index above 0
 * selects a face of a font collection.
 * Font files (those given here, the custom_font_path and translation fonts
 * of the plug-in's create settings, pdvexlon_set_translation_font) are read
 * when a run loads them: a file of up to 128 MiB is read whole, so that the
 * host may change it on disk at any time; a larger collection is mapped and
 * read as its glyphs are drawn. Replace such a file by writing the new one
 * beside it and renaming it over the old (the run keeps reading the old
 * file), never by rewriting or cutting it in place: a mapped file cut short
 * ends the whole process when the run next reads a glyph past its new end. */
int32_t pdvexlon_set_font(RuntimeHandle* handle, int32_t font_type, const char* path, int32_t face_index);
int32_t pdvexlon_set_custom_font(RuntimeHandle* handle, const char* path, int32_t face_index);
int32_t pdvexlon_set_custom_font_policy(RuntimeHandle* handle, const char* policy);
int32_t pdvexlon_set_text_scale(RuntimeHandle* handle, float scale);
/* The renderer the next boot asks for: "gl" draws with a GL context of the
 * engine's own where one can be made (else on the CPU, with a warning);
 * "software", NULL or any other text draws on the CPU. */
int32_t pdvexlon_set_renderer(RuntimeHandle* handle, const char* renderer);
/* The folder of the host's own font files, where every run of this handle
 * looks first for its default Gothic and Mincho faces (NULL or empty: none).
 * It belongs to the handle: two handles in one process keep their own. A
 * change reaches the next boot of the game (a start or a restart). */
int32_t pdvexlon_set_fonts_root(RuntimeHandle* handle, const char* folder);

/* --- Inspection without a handle: 1 copied, -2 no room, 0 nothing to
 * report (not a game), -1 failure with the reason for pdvexlon_last_error(NULL). */
int32_t pdvexlon_inspect_game(const char* folder, char* destination, size_t capacity);
int32_t pdvexlon_inspect_file(const uint8_t* data, size_t length, const char* file_name, char* destination,
                              size_t capacity);

/* --- Dialogs and web addresses the game asks the host to open. */
int32_t pdvexlon_copy_dialog_request(RuntimeHandle* handle, char* destination, size_t capacity);
int32_t pdvexlon_answer_dialog(RuntimeHandle* handle, uint64_t token, int32_t confirmed, int32_t cancelled);
int32_t pdvexlon_pop_open_url(RuntimeHandle* handle, char* destination, size_t capacity);

/* --- Translation. */
int32_t pdvexlon_set_translation_options(RuntimeHandle* handle, int32_t enabled, int32_t mode_flag,
                                         uint64_t generation);
int32_t pdvexlon_submit_translation(RuntimeHandle* handle, const char* json);
int32_t pdvexlon_set_translation_font(RuntimeHandle* handle, const char* path, int32_t face_index);
int32_t pdvexlon_set_translation_fonts_dir(RuntimeHandle* handle, const char* folder);
int32_t pdvexlon_copy_pending_text(RuntimeHandle* handle, char* destination, size_t capacity);
int32_t pdvexlon_copy_line_pair(RuntimeHandle* handle, uint64_t* serial, char* speaker, size_t speaker_capacity,
                                char* line, size_t line_capacity);

/* --- Diagnostics: never fails; a NULL handle gives a zeroed record. */
void pdvexlon_get_diagnostics(RuntimeHandle* handle, CDiagnosticsRecord* record);

#ifdef __cplusplus
}
#endif

#endif /* VEXLON_PLUGIN_PDVEXLON_H */
