// The shared state, its counters, lookups and the host's table inserts.
#include "translation/state.h"

#include <array>

#include "translation/text_form.h"

namespace translation {

namespace {

// TextHash is transparent, so the key is looked up without building a std::string. The returned
// view points into the table's own value and ends when that entry is overwritten or erased.
std::optional<std::string_view> probe(const TranslationTable& table, std::string_view key) {
  auto it = table.find(key);
  if (it == table.end()) return std::nullopt;
  return std::string_view(it->second);
}

std::optional<std::string_view> probe_all(const std::array<const TranslationTable*, 4>& order, std::string_view key) {
  for (const TranslationTable* table : order)
    if (auto hit = probe(*table, key)) return hit;
  return std::nullopt;
}

// Strings come before dialogue here, and within each pair the prepared overlay comes before the
// host. A text held by both host_strings and overlay_dialogue takes its host_strings translation
// here, but its overlay_dialogue one in dialogue_order.
std::array<const TranslationTable*, 4> string_order(const TranslationState& s) {
  return {&s.overlay_strings, &s.host_strings, &s.overlay_dialogue, &s.host_dialogue};
}

std::array<const TranslationTable*, 4> dialogue_order(const TranslationState& s) {
  return {&s.overlay_dialogue, &s.host_dialogue, &s.overlay_strings, &s.host_strings};
}

// For keys derived from another insert: they fill gaps and must not replace a translation already
// stored.
void insert_if_absent(TranslationTable& table, const std::string& key, const std::string& value) {
  if (!table.contains(key)) table.emplace(key, value);
}

// A current line is looked up for a prefix of at least this many characters,
// so a line typed out on screen shows the whole line's translation.
constexpr size_t kMinPartialLineChars = 2;

}  // namespace

Handle new_shared() { return std::make_shared<SharedState>(); }

void advance(uint64_t& counter) {
  ++counter;
  if (counter == 0) counter = 1;
}

bool overlay_active(const TranslationState& s) {
  // With the switch off, a prepared overlay with entries still keeps lookups on; host translations
  // alone do not.
  return s.display_mode != DisplayMode::Original &&
         (s.enabled || !s.overlay_dialogue.empty() || !s.overlay_strings.empty());
}

bool requests_wanted(const TranslationState& s) { return s.enabled && s.display_mode != DisplayMode::Original; }

std::optional<std::string_view> find_string(const TranslationState& s, std::string_view text) {
  const std::string key = normalize_source(text);
  if (key.empty()) return std::nullopt;
  if (auto hit = probe_all(string_order(s), key)) return hit;
  const std::string joined = join_lines(key);
  // When joining changed nothing, a second search would repeat the same four probes.
  if (joined == key) return std::nullopt;
  return probe_all(string_order(s), joined);
}

std::optional<std::string_view> find_dialogue(const TranslationState& s, std::string_view text) {
  const std::string key = normalize_source(text);
  if (key.empty()) return std::nullopt;
  if (auto hit = probe_all(dialogue_order(s), key)) return hit;
  const std::string joined = join_lines(key);
  if (joined != key)
    if (auto hit = probe_all(dialogue_order(s), joined)) return hit;
  // A line still being typed out: "He" is a prefix of the current line "Hello there" and gets that
  // whole line's translation, while "H" is below the minimum. Both sides are joined so that line
  // breaks cannot spoil the prefix test, but the tables are probed with the line's unjoined text.
  if (s.current_line && char_count(joined) >= kMinPartialLineChars) {
    const std::string current = join_lines(s.current_line->text);
    if (current.size() >= joined.size() && current.starts_with(joined)) {
      if (auto hit = probe(s.overlay_dialogue, s.current_line->text)) return hit;
      if (auto hit = probe(s.host_dialogue, s.current_line->text)) return hit;
    }
  }
  return std::nullopt;
}

std::optional<std::string_view> lookup_string(const TranslationState& s, std::string_view text) {
  if (!overlay_active(s)) return std::nullopt;
  return find_string(s, text);
}

std::optional<std::string_view> lookup_dialogue(const TranslationState& s, std::string_view text) {
  if (!overlay_active(s)) return std::nullopt;
  return find_dialogue(s, text);
}

void insert_host_string(TranslationState& s, std::string_view source, std::string translation) {
  const std::string key = normalize_source(source);
  if (key.empty()) return;
  const std::string joined = join_lines(key);
  // The joined copy goes in first because the next statement moves the translation away.
  if (joined != key) insert_if_absent(s.host_strings, joined, translation);
  s.host_strings.insert_or_assign(key, std::move(translation));
}

void insert_host_dialogue(TranslationState& s, std::string_view source, std::string translation) {
  const std::string key = normalize_source(source);
  if (key.empty()) return;
  s.host_dialogue.insert_or_assign(key, translation);
  // string_order probes host_strings before overlay_dialogue, so this copy lets a string lookup
  // find the host's answer first. A translation already stored for the string itself stays.
  insert_if_absent(s.host_strings, key, translation);
  const std::string joined = join_lines(key);
  if (joined != key) {
    insert_if_absent(s.host_dialogue, joined, translation);
    insert_if_absent(s.host_strings, joined, translation);
  }
}

void cleanup_table(TranslationTable& table) {
  // clear() keeps the bucket array, so a table refilled to the same size
  // does not rehash.
  table.clear();
}

}  // namespace translation
