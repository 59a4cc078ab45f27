/* The plug-in function table as a host sees it: the table the export
 * pd_android_engine_plugin_v1 returns, the records the host hands to its slots
 * and the records the slots fill. Plain C11: a host written in C includes this
 * header alone, loads the library and drives a game through the slots.
 *
 * Every record is little-endian with the sizes and offsets checked below; the
 * host owns every record it passes, and the slots never keep a pointer to one
 * beyond the call. A PluginHandle is opaque: the create slot makes it and the
 * free slot ends it. */
#ifndef VEXLON_PLUGIN_ANDROID_PLUGIN_HOST_H
#define VEXLON_PLUGIN_ANDROID_PLUGIN_HOST_H

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* The table's version word, and the identity strings it points at. */
#define PLUGIN_TABLE_VERSION 2u
#define PLUGIN_ENGINE_ID "vexlon"
#define PLUGIN_ENGINE_VERSION "0.1.0"

typedef struct PluginHandle PluginHandle;

/* Six words the host gives the create slot; copied into the handle. */
typedef struct HostCallbacks {
  void* user_data;
  /* Every engine log line; tag is always "vexlon". May be NULL. It runs on
   * engine and worker threads, also while start or free wait for the engine:
   * it must not call back into the plug-in (copy the text and return). Once
   * the free slot has returned it is not called again. */
  void (*log)(void* user_data, int32_t level, const char* tag, const char* message);
  /* Host events, produced only inside the pump slot. May be NULL. */
  void (*event)(void* user_data, const char* name, const char* json);
  void* reserved0;
  void* reserved1;
  /* Web addresses the game asked to open, drained by the pump. May be NULL. */
  void (*open_url)(void* user_data, const char* url);
} HostCallbacks;

typedef struct PluginCreateParams {
  void* reserved0;
  const char* game_root;
  const char* save_root;
  const char* cache_root;
  const char* fonts_dir;
  void* reserved1[3];
  const char* settings_json;
  uint32_t sample_rate; /* 0 = 48000 */
  uint32_t reserved2[3];
  float text_scale; /* used when finite and above 0 */
  uint32_t start_silenced;
} PluginCreateParams;

/* Kinds of HostInputEvent. */
enum {
  HOST_INPUT_POINTER_MOVE = 0,
  HOST_INPUT_TOUCH = 1,
  HOST_INPUT_MOUSE_BUTTON = 2,
  HOST_INPUT_WHEEL = 3,
  HOST_INPUT_KEY = 4,
  HOST_INPUT_PAD_BUTTON = 5,
  HOST_INPUT_PAD_AXIS = 6,
  HOST_INPUT_COMMAND = 7
};

/* Touch phases (flag of a HOST_INPUT_TOUCH record); any other flag releases. */
enum { HOST_TOUCH_DOWN = 1, HOST_TOUCH_MOVE = 2 };

typedef struct HostInputEvent {
  uint32_t kind;
  uint32_t code; /* mouse button, HID usage, pad key code, axis or command */
  uint32_t flag; /* pressed (non-zero) or touch phase */
  float x;
  float y;
  float value; /* wheel delta or axis position */
} HostInputEvent;

typedef struct FrameInfo {
  /* Valid only on the thread that pumps, until its next pump call; another
   * thread copies frames with copy_framebuffer, which holds the handle. */
  const uint8_t* pixels;
  int32_t width;
  int32_t height;
  int32_t stride;
  uint32_t format; /* always 1: R, G, B, A bytes */
  uint64_t frame_seq;
} FrameInfo;

/* PluginStatus.state */
enum { PLUGIN_STATE_CREATED = 1, PLUGIN_STATE_STARTED = 4, PLUGIN_STATE_FRAMES = 8 };

typedef struct PluginStatus {
  uint32_t size; /* always 40 */
  uint32_t running;
  uint32_t paused;
  uint32_t state;
  int32_t width;
  int32_t height;
  uint32_t reserved;
  uint32_t skip_held;
  uint64_t frames;
} PluginStatus;

/* Lifecycle notices of the lifecycle slot. */
enum {
  PLUGIN_LIFECYCLE_RESUMED = 1,
  PLUGIN_LIFECYCLE_UNFOCUSED = 2,
  PLUGIN_LIFECYCLE_PAUSED = 3,
  PLUGIN_LIFECYCLE_FOCUSED = 4,
  PLUGIN_LIFECYCLE_LOW_MEMORY = 5,
  PLUGIN_LIFECYCLE_SILENCE = 6,
  PLUGIN_LIFECYCLE_UNSILENCE = 7
};

/* The host command the command slot keeps for itself: silence the output. */
#define PLUGIN_COMMAND_SILENCE 999

typedef struct PluginTable {
  uint64_t version;
  const char* engine_id;
  const char* engine_version;
  uint32_t abi_low;  /* 1 */
  uint32_t abi_high; /* 3 */
  int32_t (*inspect_game)(const char* game_root, void* unused, char* out, size_t cap);
  int32_t (*inspect_game_data)(const uint8_t* data, size_t len, const char* options, char* out, size_t cap);
  PluginHandle* (*create)(const PluginCreateParams* params, const HostCallbacks* callbacks);
  int32_t (*start)(PluginHandle* handle);
  int32_t (*pump)(PluginHandle* handle);
  void (*lifecycle)(PluginHandle* handle, uint32_t code);
  int32_t (*flush)(PluginHandle* handle);
  /* Asks the engine to end; returns at once. A stopped handle pumps nothing
   * and refuses a later start. */
  void (*stop)(PluginHandle* handle);
  /* Ends the engine and releases the handle. Waits at most a few seconds for
   * the engine thread: one stuck in a system call is left to end on its own. */
  void (*free)(PluginHandle* handle);
  int32_t (*frame_info)(PluginHandle* handle, FrameInfo* out);
  void* unused10;
  void* unused11;
  void* unused12;
  void (*pull_audio)(PluginHandle* handle, void* first, float* second, int32_t frames);
  void (*input_event)(PluginHandle* handle, const HostInputEvent* event);
  void (*text_input)(PluginHandle* handle, const char* text);
  void (*back)(PluginHandle* handle);
  int32_t (*host_command)(PluginHandle* handle, int32_t command, int32_t argument);
  int32_t (*set_text_scale)(PluginHandle* handle, float scale);
  int32_t (*dialog_response)(PluginHandle* handle, uint64_t token, int32_t choice);
  int32_t (*set_translation_options)(PluginHandle* handle, int32_t enabled, int32_t mode_flag, uint64_t generation);
  int32_t (*copy_pending_text)(PluginHandle* handle, char* out, size_t cap);
  int32_t (*submit_translation)(PluginHandle* handle, const char* json);
  int32_t (*copy_line_pair)(PluginHandle* handle, uint64_t* serial_out, char* speaker_out, size_t speaker_cap,
                            char* line_out, size_t line_cap);
  void (*status)(PluginHandle* handle, PluginStatus* out);
  int32_t (*engine_state_json)(PluginHandle* handle, char* out, size_t cap);
  int32_t (*copy_framebuffer)(PluginHandle* handle, uint8_t* dst, size_t cap, int32_t* width_out, int32_t* height_out);
  const char* (*last_error)(PluginHandle* handle);
  int32_t (*set_setting)(PluginHandle* handle, const char* key, const char* value);
  uint64_t zero[2];
} PluginTable;

/* The library's entry point: the same constant table on every call. */
typedef const PluginTable* (*PluginTableFn)(void);
#define PLUGIN_TABLE_SYMBOL "pd_android_engine_plugin_v1"

/* The layouts hosts read, word by word; checked by every C11 or C++ compiler
 * that includes this header. */
#if defined(__cplusplus)
#define PLUGIN_LAYOUT_CHECK(cond, what) static_assert(cond, what)
#elif defined(__STDC_VERSION__) && __STDC_VERSION__ >= 201112L
#define PLUGIN_LAYOUT_CHECK(cond, what) _Static_assert(cond, what)
#endif
#ifdef PLUGIN_LAYOUT_CHECK
PLUGIN_LAYOUT_CHECK(offsetof(HostCallbacks, log) == 8, "callbacks: log at 8");
PLUGIN_LAYOUT_CHECK(offsetof(HostCallbacks, event) == 16, "callbacks: event at 16");
PLUGIN_LAYOUT_CHECK(offsetof(HostCallbacks, open_url) == 40, "callbacks: open_url at 40");
PLUGIN_LAYOUT_CHECK(sizeof(HostCallbacks) == 48, "HostCallbacks is six words");
PLUGIN_LAYOUT_CHECK(offsetof(PluginCreateParams, game_root) == 8, "create: game_root at 8");
PLUGIN_LAYOUT_CHECK(offsetof(PluginCreateParams, save_root) == 16, "create: save_root at 16");
PLUGIN_LAYOUT_CHECK(offsetof(PluginCreateParams, cache_root) == 24, "create: cache_root at 24");
PLUGIN_LAYOUT_CHECK(offsetof(PluginCreateParams, fonts_dir) == 32, "create: fonts_dir at 32");
PLUGIN_LAYOUT_CHECK(offsetof(PluginCreateParams, settings_json) == 64, "create: settings_json at 64");
PLUGIN_LAYOUT_CHECK(offsetof(PluginCreateParams, sample_rate) == 72, "create: sample_rate at 72");
PLUGIN_LAYOUT_CHECK(offsetof(PluginCreateParams, text_scale) == 88, "create: text_scale at 88");
PLUGIN_LAYOUT_CHECK(offsetof(PluginCreateParams, start_silenced) == 92, "create: start_silenced at 92");
PLUGIN_LAYOUT_CHECK(offsetof(HostInputEvent, code) == 4, "input: code at 4");
PLUGIN_LAYOUT_CHECK(offsetof(HostInputEvent, flag) == 8, "input: flag at 8");
PLUGIN_LAYOUT_CHECK(offsetof(HostInputEvent, x) == 12, "input: x at 12");
PLUGIN_LAYOUT_CHECK(offsetof(HostInputEvent, y) == 16, "input: y at 16");
PLUGIN_LAYOUT_CHECK(offsetof(HostInputEvent, value) == 20, "input: value at 20");
PLUGIN_LAYOUT_CHECK(sizeof(HostInputEvent) == 24, "HostInputEvent is 24 bytes");
PLUGIN_LAYOUT_CHECK(offsetof(FrameInfo, width) == 8, "frame: width at 8");
PLUGIN_LAYOUT_CHECK(offsetof(FrameInfo, height) == 12, "frame: height at 12");
PLUGIN_LAYOUT_CHECK(offsetof(FrameInfo, stride) == 16, "frame: stride at 16");
PLUGIN_LAYOUT_CHECK(offsetof(FrameInfo, format) == 20, "frame: format at 20");
PLUGIN_LAYOUT_CHECK(offsetof(FrameInfo, frame_seq) == 24, "frame: frame_seq at 24");
PLUGIN_LAYOUT_CHECK(sizeof(FrameInfo) == 32, "FrameInfo is 32 bytes");
PLUGIN_LAYOUT_CHECK(offsetof(PluginStatus, running) == 4, "status: running at 4");
PLUGIN_LAYOUT_CHECK(offsetof(PluginStatus, paused) == 8, "status: paused at 8");
PLUGIN_LAYOUT_CHECK(offsetof(PluginStatus, state) == 12, "status: state at 12");
PLUGIN_LAYOUT_CHECK(offsetof(PluginStatus, width) == 16, "status: width at 16");
PLUGIN_LAYOUT_CHECK(offsetof(PluginStatus, height) == 20, "status: height at 20");
PLUGIN_LAYOUT_CHECK(offsetof(PluginStatus, reserved) == 24, "status: reserved at 24");
PLUGIN_LAYOUT_CHECK(offsetof(PluginStatus, skip_held) == 28, "status: skip_held at 28");
PLUGIN_LAYOUT_CHECK(offsetof(PluginStatus, frames) == 32, "status: frames at 32");
PLUGIN_LAYOUT_CHECK(sizeof(PluginStatus) == 40, "PluginStatus is 40 bytes");
PLUGIN_LAYOUT_CHECK(offsetof(PluginTable, abi_low) == 3 * 8, "the two small integers are word 3");
PLUGIN_LAYOUT_CHECK(offsetof(PluginTable, inspect_game) == 4 * 8, "slot 0 is word 4");
PLUGIN_LAYOUT_CHECK(offsetof(PluginTable, frame_info) == (4 + 9) * 8, "slot 9 is word 13");
PLUGIN_LAYOUT_CHECK(offsetof(PluginTable, pull_audio) == (4 + 13) * 8, "slot 13 is word 17");
PLUGIN_LAYOUT_CHECK(offsetof(PluginTable, status) == (4 + 24) * 8, "slot 24 is word 28");
PLUGIN_LAYOUT_CHECK(offsetof(PluginTable, set_setting) == (4 + 28) * 8, "slot 28 is word 32");
PLUGIN_LAYOUT_CHECK(offsetof(PluginTable, zero) == 33 * 8, "two zero words end the table");
PLUGIN_LAYOUT_CHECK(sizeof(PluginTable) == 35 * 8, "the table is 35 words");
#undef PLUGIN_LAYOUT_CHECK
#endif

#ifdef __cplusplus
}
#endif

#endif
