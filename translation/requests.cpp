// Lines and string requests from the engine, the options the host sets, the
// pending-request JSON and the recent message line.
#include <cstring>

#include <nlohmann/json.hpp>

#include "core/compiler.h"
#include "core/log.h"
#include "core/utf8.h"
#include "translation/paths.h"
#include "translation/state.h"
#include "translation/text_form.h"

namespace translation {

namespace {

bool same_speaker(const std::optional<std::string>& a, const std::optional<std::string>& b) { return a == b; }

std::optional<std::string> clean_speaker(std::optional<std::string> speaker) {
  if (!speaker) return std::nullopt;
  std::string trimmed(core::utf8::trim_white_space(*speaker));
  if (trimmed.empty()) return std::nullopt;
  return trimmed;
}

void saturating_step(uint64_t& counter) {
  if (counter != UINT64_MAX) ++counter;
}

// Takes the oldest waiting string out of the queue and its set.
QueuedString take_oldest_queued(TranslationState& s) {
  QueuedString oldest = std::move(s.string_queue.front());
  s.string_queue.pop_front();
  s.queued_strings.erase(oldest.text);
  s.string_queue_bytes -= oldest.text.size();
  return oldest;
}

// Empties the queue and its set; the overflow and a text too long to wait
// may be told again.
void clear_queue(TranslationState& s) {
  s.string_queue.clear();
  s.queued_strings.clear();
  s.string_queue_bytes = 0;
  s.queue_overflow_reported = false;
  s.long_string_reported = false;
}

std::string dump_compact(const nlohmann::json& doc) {
  // Keys come out in ascending byte order (the object type is a sorted map);
  // texts are ours and valid UTF-8, a stray byte is replaced all the same.
  return doc.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

void recent_line(TranslationState& s, const std::optional<std::string>& speaker, std::string_view text,
                 std::string_view source, bool begin) {
  std::string t_storage, src_storage;
  const std::string_view t = lookup_form(text, t_storage);
  const std::string_view src = lookup_form(source, src_storage);
  if (t.empty() && src.empty()) return;
  if (begin)
    saturating_step(s.recent_serial);
  else if (s.recent_serial == 0)
    s.recent_serial = 1;
  s.recent_speaker = speaker ? std::string(core::utf8::trim_white_space(*speaker)) : std::string();
  s.recent_text = t.empty() ? src : t;
  s.recent_source = src.empty() ? std::string_view(s.recent_text) : src;
}

// record_line over any list of texts.
template <typename Texts>
bool record_line_over(TranslationState& s, std::string_view normalized, std::optional<std::string> speaker,
                      const Texts& next) {
  if (!has_letter(normalized)) return false;
  const bool line_found = find_dialogue(s, normalized).has_value();
  if (speaker && has_letter(*speaker)) {
    if (line_found && find_string(s, *speaker)) return false;
  } else if (line_found) {
    return false;
  }
  if (s.last_translated && s.last_translated->generation == s.generation && s.last_translated->text == normalized)
    return false;
  if (s.pending_line && s.pending_line->text == normalized && same_speaker(s.pending_line->speaker, speaker))
    return false;
  advance(s.request_serial);
  PendingLine line{std::string(normalized), {}, std::move(speaker), s.request_serial, s.generation};
  for (const auto& following : next) {
    if (line.next.size() == kMaxFollowingLines) break;
    std::string form = normalize_source(following);
    if (has_letter(form) && form != normalized) line.next.push_back(std::move(form));
  }
  s.pending_line = std::move(line);
  return true;
}

}  // namespace

bool set_current_line(TranslationState& s, std::string_view text, std::optional<std::string> speaker,
                      std::vector<std::string> next) {
  std::string storage;
  const std::string_view n = lookup_form(text, storage);
  speaker = clean_speaker(std::move(speaker));
  if (n.empty()) return false;
  if (next.empty() && s.current_line && s.current_line->text == n) next = s.current_line->next;
  if (!requests_wanted(s)) {
    // Nothing else keeps the line: it moves into the current line, whose
    // text reuses its room.
    if (!s.current_line) s.current_line.emplace();
    s.current_line->text = n;
    s.current_line->speaker = std::move(speaker);
    s.current_line->next = std::move(next);
    return false;
  }
  s.current_line = CurrentLine{std::string(n), speaker, next};
  const bool recorded = record_line(s, n, std::move(speaker), std::move(next));
  return request_json(s) || recorded;
}

bool record_line(TranslationState& s, std::string_view normalized, std::optional<std::string> speaker,
                 std::vector<std::string> next) {
  return record_line_over(s, normalized, std::move(speaker), next);
}

bool queue_string_request(TranslationState& s, std::string_view text, uint8_t entry_kind) {
  if (!requests_wanted(s)) return false;
  std::string n = normalize_source(text);
  if (n.empty() || !has_letter(n)) return false;
  if (find_string(s, n) || find_dialogue(s, n)) return false;
  if (s.answered_strings.contains(n)) return false;
  if (s.pending_line && s.pending_line->text == n) return false;
  if (s.string_batch)
    for (const auto& item : s.string_batch->items)
      if (item.text == n) return false;
  if (s.queued_strings.contains(n)) return false;
  // A text longer than the queue may hold is passed over as a text without
  // a letter is: it could not wait beside any other.
  if (n.size() > kMaxQueuedStringBytes) {
    if (!s.long_string_reported)
      core::logging::warn(
          "translation: a string of {} bytes is longer than the {} bytes that may wait for the host; "
          "it is not asked for",
          n.size(), kMaxQueuedStringBytes);
    s.long_string_reported = true;
    return false;
  }
  s.queued_strings.insert(n);
  while (s.string_queue.size() >= kMaxQueuedStrings || s.string_queue_bytes + n.size() > kMaxQueuedStringBytes) {
    if (!s.queue_overflow_reported) {
      core::logging::warn("translation: more than {} strings or {} bytes wait for the host; the oldest are dropped",
                          kMaxQueuedStrings, kMaxQueuedStringBytes);
      s.queue_overflow_reported = true;
    }
    take_oldest_queued(s);
  }
  s.string_queue_bytes += n.size();
  s.string_queue.push_back({std::move(n), entry_kind});
  dispatch_string_batch(s);
  return request_json(s);
}

void dispatch_string_batch(TranslationState& s) {
  if (s.string_batch || s.string_queue.empty()) return;
  const size_t take = std::min(kMaxBatchStrings, s.string_queue.size());
  std::vector<StringBatchItem> items;
  for (size_t p = 0; p < take; ++p) {
    QueuedString queued = take_oldest_queued(s);
    if (find_string(s, queued.text) || s.answered_strings.contains(queued.text)) continue;
    items.push_back({fmt::format("b{}", p), std::move(queued.text), queued.entry_kind});
  }
  if (s.string_queue.empty()) s.queue_overflow_reported = false;
  if (items.empty()) return;
  advance(s.request_serial);
  s.string_batch = StringBatch{std::move(items), s.request_serial, s.generation};
}

void record_window_line(TranslationState& s, const std::optional<std::string>& speaker, std::string_view display,
                        std::string_view source) {
  std::string src_storage, shown_storage;
  const std::string_view src = lookup_form(source, src_storage);
  const std::string_view shown = lookup_form(display, shown_storage);
  if (src.empty() && shown.empty()) return;
  const std::string_view p = speaker ? core::utf8::trim_white_space(*speaker) : std::string_view();
  if (s.recent_serial != 0 && s.recent_source == src && s.recent_speaker == p) return;
  saturating_step(s.recent_serial);
  s.recent_speaker = p;
  s.recent_text = shown.empty() ? src : shown;
  s.recent_source = src.empty() ? std::string_view(s.recent_text) : src;
}

namespace {

// The current line becomes {n, speaker, next}, its strings keeping their room
// from line to line. An empty `next` keeps the list the line has when its
// text already is n.
// The text a string holds, made `text`, in the room it has when that is
// enough. Out of line: a line records a few texts, and one copy of this code
// serves them all. `text` may be the string's own bytes.
[[gnu::noinline]] VEXLON_HOT_PATH void copy_text(std::string& to, std::string_view text) {
  if (text.empty() || text.size() > to.capacity()) {
    to.assign(text);
    return;
  }
  to.resize_and_overwrite(text.size(), [&](char* p, size_t n) {
    std::memmove(p, text.data(), n);
    return n;
  });
}

// The speaker of the current line: none when empty.
[[gnu::noinline]] void set_current_speaker(CurrentLine& line, std::string_view speaker) {
  if (speaker.empty())
    line.speaker.reset();
  else if (line.speaker)
    line.speaker->assign(speaker);
  else
    line.speaker.emplace(speaker);
}

// The current line becomes {n, speaker, next}, its strings keeping their room
// from line to line. An empty `next` keeps the list the line has when its
// text already is n.
void set_current_form(TranslationState& s, std::string_view n, std::string_view speaker,
                      std::span<const std::string_view> next) {
  if (!s.current_line) [[unlikely]]
    s.current_line.emplace();
  CurrentLine& line = *s.current_line;
  const bool keep_next = next.empty() && line.text == n;
  copy_text(line.text, n);
  if (!speaker.empty() || line.speaker) [[unlikely]]
    set_current_speaker(line, speaker);
  if (keep_next) return;
  if (line.next.size() != next.size()) [[unlikely]]
    line.next.resize(next.size());
  // A page of dialogue shows the same following lines again and again.
  for (size_t i = 0; i < next.size(); ++i)
    if (line.next[i] != next[i]) [[unlikely]]
      copy_text(line.next[i], next[i]);
}

// The request side of a recorded line, when the host wants requests.
[[gnu::noinline]] void request_current_line(TranslationState& s, std::string_view n) {
  const CurrentLine& line = *s.current_line;
  record_line_over(s, n, line.speaker, line.next);
  request_json(s);
}

// record_message_line of a body already in its lookup form `n`.
VEXLON_HOT_PATH void record_message_form(TranslationState& s, std::optional<std::string_view> speaker,
                                         std::string_view n, std::span<const std::string_view> next) {
  if (n.empty()) return;
  const std::string_view p = speaker ? core::utf8::trim_white_space(*speaker) : std::string_view();
  if (s.recent_serial == 0 || s.recent_source != n || s.recent_speaker != p) {
    saturating_step(s.recent_serial);
    // Most lines keep the speaker of the line before, or have none.
    if (s.recent_speaker != p) [[unlikely]]
      copy_text(s.recent_speaker, p);
    copy_text(s.recent_text, n);
    copy_text(s.recent_source, n);
  }
  set_current_form(s, n, p, next);
  if (requests_wanted(s)) request_current_line(s, n);
}

}  // namespace

void record_message_line(TranslationState& s, std::optional<std::string_view> speaker, std::string_view body,
                         std::span<const std::string_view> next) {
  std::string storage;
  record_message_form(s, speaker, lookup_form(body, storage), next);
}

VEXLON_HOT_PATH bool capture_message_line(TranslationState& s, std::string_view text,
                                          std::span<const std::string_view> next) {
  // Most lines are one line of plain text: their own lookup form and body.
  if (is_plain_line(text)) {
    record_message_form(s, std::nullopt, text, next);
    return true;
  }
  std::string storage, again;
  std::string_view form = lookup_form(text, storage);
  if (form.empty()) return false;
  // The speaker is split off the lookup form of the normalized text, and a
  // text normalized just now may change once more (a line that began with
  // two backquotes keeps one).
  const bool normalized = form.data() != text.data();
  if (normalized) form = lookup_form(form, again);
  if (form.empty()) return false;
  const SpeakerSplitView split = split_speaker_of_form(form);
  // Recording normalizes the body again; a body that is the whole text, when
  // the text already was in its lookup form, is in it.
  std::string body_storage;
  const bool whole_text = !split.speaker && !normalized;
  record_message_form(s, split.speaker, whole_text ? split.line : lookup_form(split.line, body_storage), next);
  return true;
}

bool set_options(TranslationState& s, bool enabled, bool show_translation, uint64_t generation) {
  const bool old_enabled = s.enabled;
  const DisplayMode old_mode = s.display_mode;
  const bool new_generation = generation != 0 && generation != s.generation;
  if (new_generation) {
    s.generation = generation;
    cleanup_table(s.host_dialogue);
    cleanup_table(s.host_strings);
    clear_queue(s);
    s.last_translated.reset();
    s.answered_strings.clear();
    s.pending_line.reset();
    s.string_batch.reset();
  }
  s.enabled = enabled;
  if (!show_translation)
    s.display_mode = DisplayMode::Original;
  else
    s.display_mode = old_mode == DisplayMode::Bilingual ? DisplayMode::Bilingual : DisplayMode::Replace;
  if (enabled && show_translation) {
    const bool was_running = !new_generation && old_mode != DisplayMode::Original && old_enabled;
    if (!was_running && !s.pending_line && s.current_line) {
      const CurrentLine line = *s.current_line;
      record_line(s, line.text, line.speaker, line.next);
    }
  } else {
    s.pending_line.reset();
    s.string_batch.reset();
    clear_queue(s);
  }
  const bool changed = new_generation || s.display_mode != old_mode || s.enabled != old_enabled;
  if (changed) advance(s.revision);
  request_json(s);
  return changed;
}

bool request_json(TranslationState& s) {
  const std::string old = std::move(s.request_json);
  s.request_json.clear();
  if (!requests_wanted(s)) {
    s.request_json_serial = 0;
    return !old.empty();
  }
  if (s.pending_line) {
    const PendingLine& line = *s.pending_line;
    nlohmann::json doc = {{"generation", line.generation},
                          {"kind", "unit"},
                          {"serial", line.serial},
                          {"source", line.text},
                          {"text", line.text}};
    if (!line.next.empty()) doc["next"] = line.next;
    if (line.speaker && !line.speaker->empty()) doc["speaker"] = *line.speaker;
    s.request_json = dump_compact(doc);
    s.request_json_serial = line.serial;
  } else if (s.string_batch) {
    nlohmann::json items = nlohmann::json::array();
    for (const auto& item : s.string_batch->items)
      items.push_back({{"entry_kind", item.entry_kind}, {"id", item.id}, {"source", item.text}});
    nlohmann::json doc = {{"generation", s.string_batch->generation},
                          {"items", std::move(items)},
                          {"kind", "batch"},
                          {"serial", s.string_batch->serial}};
    s.request_json = dump_compact(doc);
    s.request_json_serial = s.string_batch->serial;
  } else {
    s.request_json_serial = 0;
  }
  return s.request_json != old;
}

void add_font_dir(TranslationState& s, std::string_view folder) {
  if (folder.empty()) return;
  for (const std::string& known : s.font_dirs)
    if (same_path(known, folder)) return;
  s.font_dirs.emplace_back(folder);
  advance(s.revision);
}

void begin_recent_line(TranslationState& s, const std::optional<std::string>& speaker, std::string_view text,
                       std::string_view source) {
  recent_line(s, speaker, text, source, true);
}

void replace_recent_line(TranslationState& s, const std::optional<std::string>& speaker, std::string_view text,
                         std::string_view source) {
  recent_line(s, speaker, text, source, false);
}

std::optional<std::string> recent_source(const TranslationState& s, uint64_t serial) {
  if (s.recent_serial == 0 || s.recent_source.empty() || (serial != 0 && serial != s.recent_serial))
    return std::nullopt;
  return s.recent_source;
}

}  // namespace translation
