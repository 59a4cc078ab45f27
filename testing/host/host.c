/* A stand-in for the Android host: loads the engine library with dlopen,
 * checks its plug-in table, creates one handle with game, save, cache and
 * fonts folders, starts it, pumps at 60 Hz while a second thread pulls audio,
 * replays a scripted list of input records, saves chosen frames as PNG and the
 * pulled sound as WAV, and prints every event and log line it receives.
 *
 * It knows the engine only through the plug-in header, as a real host does.
 *
 *   vexlon_host [options] LIBRARY GAME_FOLDER
 *     --out DIR         where frames, sound, saves and caches go (default host-out)
 *     --fonts DIR       the host's fonts folder
 *     --settings JSON   the create settings
 *     --frames A,B,...  pump numbers whose frames are saved (frame-NNNNN.png);
 *                       the last frame is always saved as frame-last.png
 *     --input FILE      scripted input: "PUMP kind args..." per line, # comments;
 *                       kinds: move X Y, touch PHASE X Y, mouse BUTTON PRESSED X Y
 *                       (BUTTON 0 left, 1 middle, 2 right),
 *                       wheel DELTA, key HID PRESSED, pad CODE PRESSED, axis AXIS
 *                       VALUE, command CODE ARG, text UTF8, back, lifecycle CODE,
 *                       setting KEY VALUE
 *     --max-pumps N     give up after N pumps (default 3600: a minute)
 *     --rate HZ         sample rate (default 48000)
 *     --planar          pull planar float audio instead of interleaved 16-bit
 *     --fast            pump without waiting for the next 60 Hz tick
 *     --dialog CHOICE   answer every dialog with this choice (default 1)
 *     --translate SRC=DST  switch translation on and answer a request for the
 *                       text SRC with DST (after "translation_request_ready");
 *                       the text layout is printed when the game ends
 *
 * Exit status: 0 the game ended normally, 1 it failed, 2 the library or its
 * table is unusable, 3 bad arguments, 4 the game did not end in time. */
#define _XOPEN_SOURCE 700

#include <dlfcn.h>
#include <errno.h>
#include <inttypes.h>
#include <png.h>
#include <pthread.h>
#include <stdatomic.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <time.h>

#include "plugin/android_plugin_host.h"

enum { kPumpHz = 60, kMaxFrameList = 256, kMaxScript = 4096, kMaxLine = 1024 };
/* Sound kept in memory before the WAV is written: ten minutes of stereo at
 * 192 kHz at most, so a runaway game cannot exhaust the host. */
#define MAX_AUDIO_FRAMES ((size_t)192000 * 600)

typedef struct ScriptLine {
  long pump;
  char kind[16];
  char rest[kMaxLine];
} ScriptLine;

typedef struct Host {
  const PluginTable* table;
  PluginHandle* handle;
  int dialog_choice;
  atomic_int running_audio;
  int planar;
  uint32_t rate;
  pthread_mutex_t audio_lock;
  int16_t* audio;
  size_t audio_frames;
  size_t audio_cap;
  atomic_int exit_requested;
  atomic_int translation_ready;
  const char* translate_source;
  const char* translate_text;
} Host;

static void print_line(const char* what, const char* a, const char* b) {
  /* One write per line: events and log lines come from several threads. */
  flockfile(stdout);
  printf("%s %s%s%s\n", what, a, b ? " " : "", b ? b : "");
  fflush(stdout);
  funlockfile(stdout);
}

static void on_log(void* user, int32_t level, const char* tag, const char* message) {
  (void)user;
  const char* name = level == 2 ? "error" : level == 1 ? "warn" : "info";
  char head[64];
  snprintf(head, sizeof head, "%s[%s]", name, tag);
  print_line("log", head, message);
}

static void on_event(void* user, const char* name, const char* json) {
  Host* host = (Host*)user;
  print_line("event", name, json);
  if (strcmp(name, "request_exit") == 0) atomic_store(&host->exit_requested, 1);
  if (strcmp(name, "translation_request_ready") == 0) atomic_store(&host->translation_ready, 1);
  if (strcmp(name, "dialog_request") == 0) {
    const char* t = strstr(json, "\"token\":");
    if (t != NULL) {
      uint64_t token = strtoull(t + 8, NULL, 10);
      int32_t r = host->table->dialog_response(host->handle, token, host->dialog_choice);
      char text[64];
      snprintf(text, sizeof text, "token=%" PRIu64 " choice=%d result=%d", token, host->dialog_choice, r);
      print_line("answer", "dialog", text);
    }
  }
}

static void on_open_url(void* user, const char* url) {
  (void)user;
  print_line("open_url", url, NULL);
}

static int check_table(const PluginTable* t) {
  const void* const* words = (const void* const*)t;
  if (t->version != PLUGIN_TABLE_VERSION) return fprintf(stderr, "table version %" PRIu64 "\n", t->version), 0;
  if (t->engine_id == NULL || strcmp(t->engine_id, PLUGIN_ENGINE_ID) != 0) return fprintf(stderr, "engine id\n"), 0;
  if (t->engine_version == NULL || strcmp(t->engine_version, PLUGIN_ENGINE_VERSION) != 0)
    return fprintf(stderr, "engine version\n"), 0;
  if (t->abi_low != 1 || t->abi_high != 3) return fprintf(stderr, "abi words %u %u\n", t->abi_low, t->abi_high), 0;
  for (int slot = 0; slot < 29; ++slot) {
    const int empty = slot >= 10 && slot <= 12;
    if ((words[4 + slot] == NULL) != empty) return fprintf(stderr, "slot %d\n", slot), 0;
  }
  if (t->zero[0] != 0 || t->zero[1] != 0) return fprintf(stderr, "trailing words\n"), 0;
  return 1;
}

/* Answers the pending translation request when it asks for the one source
 * text this host translates: a batch item by source, or the unit line. */
static void answer_translation(Host* host) {
  static char request[65536];
  if (host->table->copy_pending_text(host->handle, request, sizeof request) != 0) return;
  print_line("request", "translation", request);
  char wanted[512];
  snprintf(wanted, sizeof wanted, "\"source\":\"%s\"", host->translate_source);
  const char* serial_at = strstr(request, "\"serial\":");
  if (serial_at == NULL) return;
  const uint64_t serial = strtoull(serial_at + 9, NULL, 10);
  const int batch = strstr(request, "\"kind\":\"batch\"") != NULL;
  char answer[1024];
  /* Texts this host does not translate are answered without a translation,
   * so the engine moves on to its next request. */
  if (strstr(request, wanted) == NULL)
    snprintf(answer, sizeof answer, "{\"kind\":\"%s\",\"serial\":%" PRIu64 "}", batch ? "batch" : "unit", serial);
  else if (batch)
    snprintf(answer, sizeof answer, "{\"kind\":\"batch\",\"serial\":%" PRIu64 ",\"items\":[{\"source\":\"%s\",\"text\":\"%s\"}]}",
             serial, host->translate_source, host->translate_text);
  else
    snprintf(answer, sizeof answer, "{\"kind\":\"unit\",\"serial\":%" PRIu64 ",\"text\":\"%s\"}", serial,
             host->translate_text);
  char result[32];
  snprintf(result, sizeof result, "%d", host->table->submit_translation(host->handle, answer));
  print_line("answer", answer, result);
}

static int make_folder(const char* path) { return mkdir(path, 0777) == 0 || errno == EEXIST; }

static int write_png(const char* path, const uint8_t* rgba, int32_t width, int32_t height) {
  FILE* f = fopen(path, "wb");
  if (f == NULL) return 0;
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, NULL, NULL, NULL);
  png_infop info = png ? png_create_info_struct(png) : NULL;
  if (png == NULL || info == NULL || setjmp(png_jmpbuf(png))) {
    png_destroy_write_struct(&png, &info);
    fclose(f);
    return 0;
  }
  png_init_io(png, f);
  png_set_IHDR(png, info, (png_uint_32)width, (png_uint_32)height, 8, PNG_COLOR_TYPE_RGBA, PNG_INTERLACE_NONE,
               PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  png_write_info(png, info);
  for (int32_t y = 0; y < height; ++y) png_write_row(png, rgba + (size_t)y * (size_t)width * 4);
  png_write_end(png, NULL);
  png_destroy_write_struct(&png, &info);
  return fclose(f) == 0;
}

static void put_u32(uint8_t* p, uint32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = (uint8_t)(v >> (8 * i));
}

static int write_wav(const char* path, const int16_t* samples, size_t frames, uint32_t rate) {
  FILE* f = fopen(path, "wb");
  if (f == NULL) return 0;
  const uint32_t data_bytes = (uint32_t)(frames * 4);
  uint8_t h[44];
  memcpy(h, "RIFF", 4);
  put_u32(h + 4, 36 + data_bytes);
  memcpy(h + 8, "WAVEfmt ", 8);
  put_u32(h + 16, 16);
  h[20] = 1, h[21] = 0; /* PCM */
  h[22] = 2, h[23] = 0; /* stereo */
  put_u32(h + 24, rate);
  put_u32(h + 28, rate * 4);
  h[32] = 4, h[33] = 0;  /* block align */
  h[34] = 16, h[35] = 0; /* bits */
  memcpy(h + 36, "data", 4);
  put_u32(h + 40, data_bytes);
  int ok = fwrite(h, 1, sizeof h, f) == sizeof h;
  /* Samples are little-endian in the file; so are they on every host we build for. */
  ok = ok && fwrite(samples, 4, frames, f) == frames;
  return fclose(f) == 0 && ok;
}

static void keep_audio(Host* host, const int16_t* block, size_t frames) {
  pthread_mutex_lock(&host->audio_lock);
  if (host->audio_frames + frames > host->audio_cap && host->audio_cap < MAX_AUDIO_FRAMES) {
    size_t cap = host->audio_cap ? host->audio_cap * 2 : (size_t)host->rate * 4;
    if (cap > MAX_AUDIO_FRAMES) cap = MAX_AUDIO_FRAMES;
    int16_t* grown = realloc(host->audio, cap * 4);
    if (grown != NULL) host->audio = grown, host->audio_cap = cap;
  }
  if (host->audio_frames + frames <= host->audio_cap) {
    memcpy(host->audio + host->audio_frames * 2, block, frames * 4);
    host->audio_frames += frames;
  }
  pthread_mutex_unlock(&host->audio_lock);
}

static void sleep_until(struct timespec* tick, long step_ns) {
  tick->tv_nsec += step_ns;
  while (tick->tv_nsec >= 1000000000L) tick->tv_nsec -= 1000000000L, tick->tv_sec += 1;
  while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, tick, NULL) == EINTR) {
  }
}

/* The audio thread: one block per display frame, in the chosen format. */
static void* audio_main(void* arg) {
  Host* host = (Host*)arg;
  const size_t frames = host->rate / kPumpHz;
  int16_t* block = calloc(frames, 4);
  float* left = calloc(frames, sizeof(float));
  float* right = calloc(frames, sizeof(float));
  struct timespec tick;
  clock_gettime(CLOCK_MONOTONIC, &tick);
  while (block && left && right && atomic_load(&host->running_audio)) {
    if (host->planar) {
      host->table->pull_audio(host->handle, left, right, (int32_t)frames);
      for (size_t i = 0; i < frames; ++i) {
        float l = left[i] < -1.0f ? -1.0f : left[i] > 1.0f ? 1.0f : left[i];
        float r = right[i] < -1.0f ? -1.0f : right[i] > 1.0f ? 1.0f : right[i];
        block[2 * i] = (int16_t)(l * 32767.0f);
        block[2 * i + 1] = (int16_t)(r * 32767.0f);
      }
    } else {
      host->table->pull_audio(host->handle, block, NULL, (int32_t)frames);
    }
    keep_audio(host, block, frames);
    sleep_until(&tick, 1000000000L / kPumpHz);
  }
  free(block);
  free(left);
  free(right);
  return NULL;
}

static int parse_frames(const char* text, long* list, int* count) {
  *count = 0;
  while (*text) {
    char* end;
    long v = strtol(text, &end, 10);
    if (end == text || *count >= kMaxFrameList) return 0;
    list[(*count)++] = v;
    text = *end == ',' ? end + 1 : end;
    if (*end != ',' && *end != '\0') return 0;
  }
  return 1;
}

static int load_script(const char* path, ScriptLine* lines, int* count) {
  FILE* f = fopen(path, "r");
  if (f == NULL) return 0;
  char buf[kMaxLine];
  *count = 0;
  while (fgets(buf, sizeof buf, f) != NULL) {
    buf[strcspn(buf, "\r\n")] = '\0';
    char* p = buf + strspn(buf, " \t");
    if (*p == '#' || *p == '\0') continue;
    ScriptLine* l = &lines[*count];
    int used = 0;
    if (*count >= kMaxScript || sscanf(p, "%ld %15s %n", &l->pump, l->kind, &used) < 2) {
      fclose(f);
      return 0;
    }
    snprintf(l->rest, sizeof l->rest, "%s", p + used);
    ++*count;
  }
  fclose(f);
  return 1;
}

static void replay(Host* host, const ScriptLine* l) {
  const PluginTable* t = host->table;
  HostInputEvent e = {0, 0, 0, 0, 0, 0};
  unsigned code = 0, flag = 0;
  float a = 0, b = 0;
  print_line("input", l->kind, l->rest);
  if (strcmp(l->kind, "move") == 0 && sscanf(l->rest, "%f %f", &a, &b) == 2) {
    e.kind = HOST_INPUT_POINTER_MOVE, e.x = a, e.y = b;
  } else if (strcmp(l->kind, "touch") == 0 && sscanf(l->rest, "%u %f %f", &flag, &a, &b) == 3) {
    e.kind = HOST_INPUT_TOUCH, e.flag = flag, e.x = a, e.y = b;
  } else if (strcmp(l->kind, "mouse") == 0 && sscanf(l->rest, "%u %u %f %f", &code, &flag, &a, &b) == 4) {
    e.kind = HOST_INPUT_MOUSE_BUTTON, e.code = code, e.flag = flag, e.x = a, e.y = b;
  } else if (strcmp(l->kind, "wheel") == 0 && sscanf(l->rest, "%f", &a) == 1) {
    e.kind = HOST_INPUT_WHEEL, e.value = a;
  } else if (strcmp(l->kind, "key") == 0 && sscanf(l->rest, "%u %u", &code, &flag) == 2) {
    e.kind = HOST_INPUT_KEY, e.code = code, e.flag = flag;
  } else if (strcmp(l->kind, "pad") == 0 && sscanf(l->rest, "%u %u", &code, &flag) == 2) {
    e.kind = HOST_INPUT_PAD_BUTTON, e.code = code, e.flag = flag;
  } else if (strcmp(l->kind, "axis") == 0 && sscanf(l->rest, "%u %f", &code, &a) == 2) {
    e.kind = HOST_INPUT_PAD_AXIS, e.code = code, e.value = a;
  } else if (strcmp(l->kind, "command") == 0 && sscanf(l->rest, "%u %u", &code, &flag) == 2) {
    e.kind = HOST_INPUT_COMMAND, e.code = code, e.flag = flag;
  } else if (strcmp(l->kind, "text") == 0) {
    t->text_input(host->handle, l->rest);
    return;
  } else if (strcmp(l->kind, "back") == 0) {
    t->back(host->handle);
    return;
  } else if (strcmp(l->kind, "lifecycle") == 0 && sscanf(l->rest, "%u", &code) == 1) {
    t->lifecycle(host->handle, code);
    return;
  } else if (strcmp(l->kind, "setting") == 0) {
    char key[128] = {0};
    int used = 0;
    if (sscanf(l->rest, "%127s %n", key, &used) >= 1) {
      char result[32];
      snprintf(result, sizeof result, "%d", t->set_setting(host->handle, key, l->rest + used));
      print_line("setting", key, result);
    }
    return;
  } else {
    print_line("input", "unreadable:", l->kind);
    return;
  }
  t->input_event(host->handle, &e);
}

static int save_frame(Host* host, const char* out_dir, const char* name, uint8_t** buffer, size_t* cap) {
  int32_t w = 0, h = 0;
  int32_t r = host->table->copy_framebuffer(host->handle, *buffer, *cap, &w, &h);
  if (r == -2) {
    size_t need = (size_t)w * (size_t)h * 4;
    uint8_t* grown = realloc(*buffer, need);
    if (grown == NULL) return 0;
    *buffer = grown, *cap = need;
    r = host->table->copy_framebuffer(host->handle, *buffer, *cap, &w, &h);
  }
  if (r != 1) return 0;
  char path[4096];
  snprintf(path, sizeof path, "%s/%s", out_dir, name);
  if (!write_png(path, *buffer, w, h)) return 0;
  char size[64];
  snprintf(size, sizeof size, "%dx%d", w, h);
  print_line("frame", path, size);
  return 1;
}

static void usage(void) { fprintf(stderr, "usage: vexlon_host [options] LIBRARY GAME_FOLDER (see the source)\n"); }

int main(int argc, char** argv) {
  const char* out_dir = "host-out";
  const char* fonts = NULL;
  const char* settings = NULL;
  const char* script_path = NULL;
  long frames_wanted[kMaxFrameList];
  int frame_count = 0;
  long max_pumps = 3600;
  int fast = 0;
  static Host host;
  host.rate = 48000;
  host.dialog_choice = 1;
  int i = 1;
  for (; i < argc && strncmp(argv[i], "--", 2) == 0; ++i) {
    const char* o = argv[i];
    const char* v = i + 1 < argc ? argv[i + 1] : NULL;
    if (strcmp(o, "--fast") == 0) {
      fast = 1;
      continue;
    }
    if (strcmp(o, "--planar") == 0) {
      host.planar = 1;
      continue;
    }
    if (v == NULL) return usage(), 3;
    ++i;
    if (strcmp(o, "--out") == 0)
      out_dir = v;
    else if (strcmp(o, "--fonts") == 0)
      fonts = v;
    else if (strcmp(o, "--settings") == 0)
      settings = v;
    else if (strcmp(o, "--input") == 0)
      script_path = v;
    else if (strcmp(o, "--max-pumps") == 0)
      max_pumps = strtol(v, NULL, 10);
    else if (strcmp(o, "--rate") == 0)
      host.rate = (uint32_t)strtoul(v, NULL, 10);
    else if (strcmp(o, "--dialog") == 0)
      host.dialog_choice = atoi(v);
    else if (strcmp(o, "--translate") == 0) {
      char* eq = strchr(v, '=');
      if (eq == NULL) return usage(), 3;
      *eq = '\0';
      host.translate_source = v;
      host.translate_text = eq + 1;
    }
    else if (strcmp(o, "--frames") == 0) {
      if (!parse_frames(v, frames_wanted, &frame_count)) return usage(), 3;
    } else
      return usage(), 3;
  }
  if (argc - i != 2 || host.rate < kPumpHz) return usage(), 3;
  const char* library = argv[i];
  /* Hosts hand the engine absolute folders. */
  char game[4096];
  if (realpath(argv[i + 1], game) == NULL) {
    fprintf(stderr, "no game folder %s\n", argv[i + 1]);
    return 3;
  }

  static ScriptLine script[kMaxScript];
  int script_count = 0;
  if (script_path != NULL && !load_script(script_path, script, &script_count)) {
    fprintf(stderr, "cannot read the input script %s\n", script_path);
    return 3;
  }

  void* lib = dlopen(library, RTLD_NOW | RTLD_LOCAL);
  if (lib == NULL) {
    fprintf(stderr, "dlopen: %s\n", dlerror());
    return 2;
  }
  PluginTableFn entry;
  *(void**)&entry = dlsym(lib, PLUGIN_TABLE_SYMBOL);
  if (entry == NULL || entry() == NULL || entry() != entry() || !check_table(entry())) {
    fprintf(stderr, "the library's plug-in table is not usable\n");
    dlclose(lib);
    return 2;
  }
  host.table = entry();
  print_line("table", host.table->engine_id, host.table->engine_version);

  char save[4096], cache[4096];
  snprintf(save, sizeof save, "%s/save", out_dir);
  snprintf(cache, sizeof cache, "%s/cache", out_dir);
  if (!make_folder(out_dir)) {
    fprintf(stderr, "cannot make %s\n", out_dir);
    return 3;
  }
  PluginCreateParams params;
  memset(&params, 0, sizeof params);
  params.game_root = game;
  params.save_root = save;
  params.cache_root = cache;
  params.fonts_dir = fonts;
  params.settings_json = settings;
  params.sample_rate = host.rate;
  params.text_scale = 1.0f;
  HostCallbacks callbacks = {&host, on_log, on_event, NULL, NULL, on_open_url};
  host.handle = host.table->create(&params, &callbacks);
  if (host.handle == NULL) {
    print_line("create", "failed:", host.table->last_error(NULL));
    dlclose(lib);
    return 1;
  }
  pthread_mutex_init(&host.audio_lock, NULL);
  atomic_store(&host.running_audio, 1);
  pthread_t audio_thread;
  const int audio_started = pthread_create(&audio_thread, NULL, audio_main, &host) == 0;

  if (host.translate_source != NULL) host.table->set_translation_options(host.handle, 1, 1, 1);
  int status = 4;
  if (host.table->start(host.handle) != 0) {
    print_line("start", "failed:", host.table->last_error(host.handle));
    status = 1;
  }
  uint8_t* pixels = NULL;
  size_t pixels_cap = 0;
  int next_script = 0;
  struct timespec tick;
  clock_gettime(CLOCK_MONOTONIC, &tick);
  long pump = 0;
  for (; pump < max_pumps; ++pump) {
    while (next_script < script_count && script[next_script].pump <= pump) replay(&host, &script[next_script++]);
    const int32_t r = host.table->pump(host.handle);
    if (host.translate_source != NULL && atomic_exchange(&host.translation_ready, 0)) answer_translation(&host);
    for (int k = 0; k < frame_count; ++k) {
      if (frames_wanted[k] != pump) continue;
      char name[64];
      snprintf(name, sizeof name, "frame-%05ld.png", pump);
      save_frame(&host, out_dir, name, &pixels, &pixels_cap);
    }
    if (r < 0) {
      print_line("pump", "failed:", host.table->last_error(host.handle));
      status = 1;
      break;
    }
    if (r == 0) {
      if (status == 4) status = atomic_load(&host.exit_requested) ? 0 : 1;
      break;
    }
    if (!fast) sleep_until(&tick, 1000000000L / kPumpHz);
  }
  save_frame(&host, out_dir, "frame-last.png", &pixels, &pixels_cap);
  if (host.translate_source != NULL) {
    typedef int32_t (*CopyLayoutFn)(PluginHandle*, uint64_t*, char*, size_t);
    CopyLayoutFn copy_layout;
    *(void**)&copy_layout = dlsym(lib, "pd_android_copy_text_layout_v1");
    static char layout[262145];
    uint64_t sequence = 0;
    if (copy_layout != NULL && copy_layout(host.handle, &sequence, layout, sizeof layout) > 0)
      print_line("layout", layout, NULL);
  }

  PluginStatus st;
  host.table->status(host.handle, &st);
  char facts[160];
  snprintf(facts, sizeof facts, "pumps=%ld state=%u running=%u size=%dx%d frames=%" PRIu64, pump, st.state, st.running,
           st.width, st.height, st.frames);
  print_line("status", facts, NULL);

  host.table->stop(host.handle);
  atomic_store(&host.running_audio, 0);
  if (audio_started) pthread_join(audio_thread, NULL);
  host.table->free(host.handle);

  char wav[4096];
  snprintf(wav, sizeof wav, "%s/sound.wav", out_dir);
  if (write_wav(wav, host.audio, host.audio_frames, host.rate)) {
    char seconds[64];
    snprintf(seconds, sizeof seconds, "%.2fs", (double)host.audio_frames / host.rate);
    print_line("sound", wav, seconds);
  }
  free(host.audio);
  free(pixels);
  pthread_mutex_destroy(&host.audio_lock);
  dlclose(lib);
  return status;
}
