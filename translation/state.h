// TranslationState: the one record of the translation feature, and the shared
// handle through which the host's threads and the engine thread reach it.
//
// The state holds the host's settings (switch, display mode, target language,
// fonts), four translation tables (two from a prepared overlay file, two from
// the host's answers), the requests that wait for the host, the message line
// on screen and the most recent message line. One mutex guards all of it:
// every operation below runs with that mutex held by its caller, takes no
// other lock, never waits and never calls out of the process. The engine
// thread may take the mutex while it holds the library-state lock, never the
// other way round; a translation returned by a lookup is a view into a table
// and stays valid only while the lock is held.
//
// Every text in the state is UTF-8 in its lookup form (text_form.h) unless
// said otherwise. Counters that mark changes skip 0, so 0 always means none.
#pragma once

#include <cstdint>
#include <deque>
#include <expected>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "core/poison_mutex.h"

namespace translation {

struct TextHash {
  using is_transparent = void;
  size_t operator()(std::string_view text) const { return std::hash<std::string_view>{}(text); }
};

// Source text -> translation; keys compare byte for byte.
using TranslationTable = std::unordered_map<std::string, std::string, TextHash, std::equal_to<>>;
using TextSet = std::unordered_set<std::string, TextHash, std::equal_to<>>;

enum class DisplayMode : uint8_t { Replace = 0, Original = 1, Bilingual = 2 };

// The kind of text a string request carries; the overlay asks only for
// interface strings.
inline constexpr uint8_t kInterfaceStringEntry = 3;
// A pending line carries at most this many following lines, and one string
// batch at most this many strings: enough context and a batch a host answers
// in one round trip.
inline constexpr size_t kMaxFollowingLines = 4;
inline constexpr size_t kMaxBatchStrings = 12;
// Strings waiting for a batch. A silent host with a changing counter on
// screen ("Gold 1234") would otherwise grow the queue for ever; past this
// many the oldest text leaves the queue and is asked for again when seen.
inline constexpr size_t kMaxQueuedStrings = 4096;
// The bytes of the strings waiting for a batch, held the same way: 1 MiB,
// a quarter of a kilobyte for each of the most strings that wait, where the
// texts of a game's interface (labels, names, counters) are a few dozen
// bytes. The translation state belongs to the runtime and outlives runs, so
// its queue is bounded by itself, whatever texts a game shows while the
// host does not answer. A text longer than the whole bound is not asked for.
inline constexpr size_t kMaxQueuedStringBytes = size_t{1} << 20;

struct QueuedString {
  std::string text;
  uint8_t entry_kind = kInterfaceStringEntry;
};

struct StringBatchItem {
  std::string id;
  std::string text;
  uint8_t entry_kind = kInterfaceStringEntry;
};

struct StringBatch {
  std::vector<StringBatchItem> items;
  uint64_t serial = 0;
  uint64_t generation = 0;
};

struct PendingLine {
  std::string text;
  std::vector<std::string> next;
  std::optional<std::string> speaker;
  uint64_t serial = 0;
  uint64_t generation = 0;
};

struct CurrentLine {
  std::string text;
  std::optional<std::string> speaker;
  std::vector<std::string> next;
};

struct FontChoice {
  std::string path;
  int32_t index = 0;
};

struct LastTranslated {
  uint64_t generation = 0;
  std::string text;
};

struct TranslationState {
  bool enabled = false;
  DisplayMode display_mode = DisplayMode::Replace;
  std::optional<std::string> target_language;
  std::optional<FontChoice> font_path;
  std::vector<std::string> font_dirs;
  uint64_t generation = 0;
  uint64_t revision = 0;
  uint64_t request_serial = 0;
  TranslationTable overlay_dialogue;
  TranslationTable overlay_strings;
  TranslationTable host_dialogue;
  TranslationTable host_strings;
  std::deque<QueuedString> string_queue;
  TextSet queued_strings;
  // The bytes of the texts in string_queue.
  size_t string_queue_bytes = 0;
  TextSet answered_strings;
  std::optional<StringBatch> string_batch;
  std::optional<PendingLine> pending_line;
  std::optional<LastTranslated> last_translated;
  std::string request_json;
  uint64_t request_json_serial = 0;
  std::optional<CurrentLine> current_line;
  std::string recent_speaker;
  std::string recent_text;
  std::string recent_source;
  uint64_t recent_serial = 0;
  // Set while the queue is over its bound, so the overflow is told once.
  bool queue_overflow_reported = false;
  // Set once a text too long to wait was passed over, so that a text shown
  // on every frame is told of once, until the queue is cleared.
  bool long_string_reported = false;
};

// The shared handle: copies share the one state, which dies with the last.
struct SharedState {
  core::PoisonMutex mutex;
  TranslationState state;
};
using Handle = std::shared_ptr<SharedState>;
Handle new_shared();

// ---- counters ----
// One step up, 0 skipped after the largest value.
void advance(uint64_t& counter);

// ---- lookup (34.101) ----
bool overlay_active(const TranslationState& s);
bool requests_wanted(const TranslationState& s);
std::optional<std::string_view> lookup_string(const TranslationState& s, std::string_view text);
std::optional<std::string_view> lookup_dialogue(const TranslationState& s, std::string_view text);
std::optional<std::string_view> find_string(const TranslationState& s, std::string_view text);
std::optional<std::string_view> find_dialogue(const TranslationState& s, std::string_view text);
void insert_host_string(TranslationState& s, std::string_view source, std::string translation);
void insert_host_dialogue(TranslationState& s, std::string_view source, std::string translation);
void cleanup_table(TranslationTable& table);

// ---- lines and requests ----
bool set_current_line(TranslationState& s, std::string_view text, std::optional<std::string> speaker,
                      std::vector<std::string> next);
bool record_line(TranslationState& s, std::string_view normalized, std::optional<std::string> speaker,
                 std::vector<std::string> next);
bool queue_string_request(TranslationState& s, std::string_view text, uint8_t entry_kind);
void dispatch_string_batch(TranslationState& s);
void record_window_line(TranslationState& s, const std::optional<std::string>& speaker, std::string_view display,
                        std::string_view source);
// A message window's new line, split into speaker and body: the window's line
// (record_window_line with the body as its source) and then the current line
// with the lines that follow (set_current_line), in one step that reuses the
// state's room for their texts.
void record_message_line(TranslationState& s, std::optional<std::string_view> speaker, std::string_view body,
                         std::span<const std::string_view> next);
// A message window's new line as shown (UTF-8): its lookup form, split into
// speaker and body, recorded as record_message_line does, passing over the
// text once when it already is in that form. False when the lookup form is
// empty: nothing is recorded then.
bool capture_message_line(TranslationState& s, std::string_view text, std::span<const std::string_view> next);

// ---- options and host entry points ----
bool set_options(TranslationState& s, bool enabled, bool show_translation, uint64_t generation);
bool request_json(TranslationState& s);
void add_font_dir(TranslationState& s, std::string_view folder);
void begin_recent_line(TranslationState& s, const std::optional<std::string>& speaker, std::string_view text,
                       std::string_view source);
void replace_recent_line(TranslationState& s, const std::optional<std::string>& speaker, std::string_view text,
                         std::string_view source);
std::optional<std::string> recent_source(const TranslationState& s, uint64_t serial);

// ---- prepared overlay file ----
std::expected<size_t, std::string> load_overlay_file(TranslationState& s, const std::string& path);
std::expected<size_t, std::string> apply_overlay_json(TranslationState& s, std::string_view bytes);

// ---- documents from the host ----
struct SubmitResult {
  // What the overlay shows changed: the engine thread is to be woken.
  bool changed = false;
  // A prepared overlay named in the document could not be loaded; the rest
  // of the document still applied and the old overlay stays.
  std::optional<std::string> overlay_error;
};
struct PreparedOverlay;
// A host document is a line, a batch of a few strings or a setting: far below
// these. Past them it is refused before it is parsed, so a runaway document
// cannot make the reader build a tree many times its size.
inline constexpr size_t kMaxDocumentBytes = size_t{1} << 20;
inline constexpr size_t kMaxDocumentDepth = 32;
// "invalid translation JSON: ..." for a text that is no JSON document, or one
// over kMaxDocumentBytes or nested deeper than kMaxDocumentDepth. A
// config document naming a prepared overlay loads it here, under the lock,
// unless the caller read it beforehand (`preloaded`, from the path that
// `overlay_path_of` gives) so that the lock is held only to swap it in.
std::expected<SubmitResult, std::string> submit_json(TranslationState& s, std::string_view document,
                                                     std::expected<PreparedOverlay, std::string>* preloaded = nullptr);
// The prepared overlay file a document names, when it is a config document
// that names one.
std::optional<std::string> overlay_path_of(std::string_view document);
std::optional<DisplayMode> parse_display_mode(std::string_view name);

}  // namespace translation
