// Translation documents from the host: "unit" answers a dialogue line,
// "batch" a list of interface strings, "prefetch" brings a dialogue
// translation ahead of time and "config" changes settings.
#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "core/json_depth.h"
#include "core/utf8.h"
#include "translation/json_text.h"
#include "translation/overlay_file.h"
#include "translation/paths.h"
#include "translation/state.h"
#include "translation/text_form.h"

namespace translation {

namespace {

using json = nlohmann::json;

// Gives null for a document that is no object, so callers need not check first. The pointer leads
// into the document and must not outlive it.
const json* member(const json& doc, const char* name) {
  if (!doc.is_object()) return nullptr;
  auto it = doc.find(name);
  return it == doc.end() ? nullptr : &*it;
}

// The first member of an alias chain that is present decides.
const json* chain(const json& doc, std::initializer_list<const char*> names) {
  // Presence decides, not usability: with "translated_text" null and "text" filled, the null
  // member is returned and "text" is not tried.
  for (const char* name : names)
    if (const json* m = member(doc, name)) return m;
  return nullptr;
}

// A string trimmed of white space; empty or another type counts as absent.
std::optional<std::string> text_value(const json* value) {
  if (!value || !value->is_string()) return std::nullopt;
  std::string trimmed(core::utf8::trim_white_space(value->get_ref<const std::string&>()));
  if (trimmed.empty()) return std::nullopt;
  return trimmed;
}

// An integer literal from 0 to 2^64-1.
std::optional<uint64_t> counter_value(const json* value) {
  if (!value) return std::nullopt;
  if (value->is_number_unsigned()) return value->get<uint64_t>();
  // Signed values count only when zero, as a literal -0 is read. -1, 1.0 and the string "5" all
  // yield nothing.
  if (value->is_number_integer() && value->get<int64_t>() == 0) return 0;
  return std::nullopt;
}

// Only a JSON boolean counts; 1 or "true" is treated as if the member were absent.
std::optional<bool> flag_value(const json* value) {
  if (!value || !value->is_boolean()) return std::nullopt;
  return value->get<bool>();
}

// `source` in its lookup form; empty counts as absent.
std::optional<std::string> source_value(const json& doc) {
  const json* value = member(doc, "source");
  if (!value || !value->is_string()) return std::nullopt;
  std::string form = normalize_source(value->get_ref<const std::string&>());
  if (form.empty()) return std::nullopt;
  return form;
}

// Trims as well as lowers, so " Config " becomes "config". Only A to Z change; the bytes of
// multi-byte UTF-8 characters lie outside that range and pass through.
std::string ascii_lower(std::string_view text) {
  std::string out(core::utf8::trim_white_space(text));
  for (char& c : out)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return out;
}

// A missing kind, or one that is no string, makes the document a "unit". An empty string stays
// empty and matches no kind in submit_json.
std::string kind_of(const json& doc) {
  const json* kind = chain(doc, {"kind", "type"});
  if (!kind || !kind->is_string()) return "unit";
  return ascii_lower(kind->get_ref<const std::string&>());
}

// Documents of another generation than the state's are ignored.
bool generation_mismatch(const TranslationState& s, const json& doc) {
  // 0 on either side matches anything. With the state at 5, documents of 4 or 6 are ignored, while
  // one with 5, 0 or no generation goes through.
  const uint64_t g = counter_value(member(doc, "generation")).value_or(0);
  return g != 0 && s.generation != 0 && g != s.generation;
}

// An unknown mode name counts as absent, so the current mode stays.
std::optional<DisplayMode> mode_member(const json& doc) {
  const json* mode = chain(doc, {"display_mode", "mode"});
  if (!mode || !mode->is_string()) return std::nullopt;
  return parse_display_mode(mode->get_ref<const std::string&>());
}

SubmitResult apply_unit(TranslationState& s, const json& doc) {
  SubmitResult result;
  if (generation_mismatch(s, doc)) return result;
  if (auto language = text_value(member(doc, "target_language")); language && s.target_language != language)
    s.target_language = std::move(language);
  const uint64_t serial = counter_value(member(doc, "serial")).value_or(0);
  auto translated = text_value(chain(doc, {"translated_text", "translated", "text"}));
  auto speaker_translation = text_value(chain(doc, {"translated_speaker", "speaker"}));
  std::optional<std::string> source;
  std::optional<std::string> pending_speaker;
  bool took_pending = false;
  if (s.pending_line) {
    // An answer to another request leaves the pending line waiting: with serial 7 pending, a
    // document with serial 6 stops here. A document without a serial answers whatever line is
    // pending.
    if (serial != 0 && serial != s.pending_line->serial) return result;
    // The pending line's own text is the key, whatever source the document names. The line is
    // taken even when the document brings no translation, so it does not stay pending.
    source = std::move(s.pending_line->text);
    pending_speaker = std::move(s.pending_line->speaker);
    s.pending_line.reset();
    took_pending = true;
  } else {
    source = source_value(doc);
  }
  if (source && !source->empty()) {
    if (translated) {
      insert_host_dialogue(s, *source, std::move(*translated));
      advance(s.revision);
      result.changed = true;
    }
    // Recorded for an answer without a translation too, under the state's generation, not the
    // document's.
    s.last_translated = LastTranslated{s.generation, *source};
  }
  // The speaker's source name is known only from the pending line, so without one the translated
  // name has no key and is dropped. Names are stored as strings, not as dialogue.
  if (took_pending && pending_speaker && speaker_translation) {
    insert_host_string(s, *pending_speaker, std::move(*speaker_translation));
    advance(s.revision);
    result.changed = true;
  }
  dispatch_string_batch(s);
  // Runs last, over the state that the steps above have left.
  request_json(s);
  return result;
}

SubmitResult apply_batch(TranslationState& s, const json& doc) {
  SubmitResult result;
  if (generation_mismatch(s, doc)) return result;
  const uint64_t serial = counter_value(member(doc, "serial")).value_or(0);
  std::unordered_map<std::string, std::string> ids;
  if (s.string_batch) {
    if (serial != 0 && serial != s.string_batch->serial) return result;
    for (auto& item : s.string_batch->items) {
      // Each text of the batch is marked answered, including those the host leaves out of its
      // items. The text is copied here before the next statement moves it into the map.
      s.answered_strings.insert(item.text);
      ids.emplace(std::move(item.id), std::move(item.text));
    }
    s.string_batch.reset();
  }
  bool inserted = false;
  if (const json* items = member(doc, "items"); items && items->is_array()) {
    for (const json& item : *items) {
      if (!item.is_object()) continue;
      auto translated = text_value(chain(item, {"text", "translated", "translated_text"}));
      // An item's own source wins over its id. The id works only against the batch just taken: if
      // that batch held id "b" for "Start", an item with id "b" and no source translates "Start".
      // With no batch waiting, such an item is skipped.
      std::optional<std::string> source = source_value(item);
      if (!source) {
        const json* id = member(item, "id");
        if (id && id->is_string() && !ids.empty()) {
          auto it = ids.find(id->get_ref<const std::string&>());
          if (it != ids.end()) source = it->second;
        }
      }
      // An incomplete item is passed over without stopping the rest.
      if (!translated || !source) continue;
      insert_host_string(s, *source, std::move(*translated));
      inserted = true;
    }
  }
  if (inserted) {
    // One step for the whole batch, however many items went in.
    advance(s.revision);
    result.changed = true;
  }
  dispatch_string_batch(s);
  request_json(s);
  return result;
}

SubmitResult apply_prefetch(TranslationState& s, const json& doc) {
  SubmitResult result;
  if (generation_mismatch(s, doc)) return result;
  auto source = source_value(doc);
  auto translated = text_value(chain(doc, {"text", "translated", "translated_text"}));
  if (source && translated) {
    insert_host_dialogue(s, *source, std::move(*translated));
    // The revision moves only when the prefetched line is the one on screen. Other lines find
    // their translation in the table when they are looked up later.
    if (s.current_line && s.current_line->text == *source) {
      advance(s.revision);
      result.changed = true;
    }
  }
  return result;
}

// The face of a font file the host names beside its path; faces past the
// 32-bit range name none.
int32_t face_index_of(const json& doc) {
  // Absent, negative and non-integer values also give face 0. 2147483647 is kept; 2147483648
  // becomes 0.
  const uint64_t face = counter_value(member(doc, "face_index")).value_or(0);
  return face > static_cast<uint64_t>(INT32_MAX) ? 0 : static_cast<int32_t>(face);
}

SubmitResult apply_config(TranslationState& s, const json& doc,
                          std::expected<PreparedOverlay, std::string>* preloaded) {
  SubmitResult result;
  auto changed = [&] {
    advance(s.revision);
    result.changed = true;
  };
  // Read before the generation is handled, because set_options below needs the new values, not the
  // state's old ones.
  const std::optional<bool> enabled = flag_value(member(doc, "enabled"));
  const std::optional<DisplayMode> mode = mode_member(doc);
  if (const json* gen = member(doc, "generation")) {
    // A generation that is no counter falls back to the state's own, so neither test below
    // applies. With the state at 5, a document of 4 is dropped whole, 5 or 0 goes on to the
    // settings, and 6 first passes through set_options.
    const uint64_t g = counter_value(gen).value_or(s.generation);
    if (g != 0 && g < s.generation) return result;
    if (g > s.generation) {
      // set_options gets only a bool, which cannot tell Replace from Bilingual; the comparison of
      // modes further down settles the exact one.
      const bool show = mode.value_or(s.display_mode) != DisplayMode::Original;
      result.changed |= set_options(s, enabled.value_or(s.enabled), show, g);
    }
  }
  // Here and in the settings below, only a real difference advances the revision, so sending the
  // same values again does not.
  if (enabled && *enabled != s.enabled) {
    s.enabled = *enabled;
    changed();
  }
  if (mode && *mode != s.display_mode) {
    s.display_mode = *mode;
    changed();
  }
  if (const json* language = member(doc, "target_language")) {
    auto text = text_value(language);
    // An absent member leaves the language alone; a null or blank one clears it, which counts as a
    // change only if a language was set.
    if (text ? s.target_language != text : s.target_language.has_value()) {
      s.target_language = std::move(text);
      changed();
    }
  }
  if (const json* font = member(doc, "font_path")) {
    if (auto path = text_value(font)) {
      const int32_t face = face_index_of(doc);
      // Path and face must both match to count as the same font, so another face of the same file
      // is a change.
      if (!(s.font_path && same_path(s.font_path->path, *path) && s.font_path->index == face)) {
        s.font_path = FontChoice{std::move(*path), face};
        changed();
      }
    } else if (s.font_path) {
      s.font_path.reset();
      changed();
    }
  }
  // Folders are only added here, never removed, and one that same_path finds in the list is not
  // added twice.
  if (auto dir = text_value(member(doc, "translation_fonts_dir"))) {
    bool known = false;
    for (const std::string& existing : s.font_dirs) known |= same_path(existing, *dir);
    if (!known) {
      s.font_dirs.push_back(std::move(*dir));
      changed();
    }
  }
  if (auto path = text_value(member(doc, "prepared_overlay_path"))) {
    // A preloaded overlay is swapped in place: the old tables it receives
    // are freed by the caller once the lock is released.
    std::expected<PreparedOverlay, std::string> read_here;
    // Without a preloaded overlay the file is read here, and the old tables swapped into read_here
    // are freed on return, with the lock still held.
    if (!preloaded) read_here = prepare_overlay_file(*path);
    std::expected<PreparedOverlay, std::string>& loaded = preloaded ? *preloaded : read_here;
    if (loaded) {
      install_overlay(s, *loaded);
      result.changed = true;
    } else {
      result.overlay_error = loaded.error();
    }
  }
  // When requests are wanted and none is pending, the line already on screen is recorded, so
  // switching translation on does not have to wait for the next line.
  if (s.enabled && s.display_mode != DisplayMode::Original && !s.pending_line && s.current_line) {
    // A copy, because record_line may change the state while its text argument is still a view; a
    // view into current_line could be cut off under it.
    const CurrentLine line = *s.current_line;
    record_line(s, line.text, line.speaker, line.next);
  }
  request_json(s);
  return result;
}

// The document within the limits: its bytes are counted and its nesting
// measured on the text before the reader builds anything.
std::expected<json, std::string> parse_document(std::string_view text) {
  // The limits themselves are allowed: 1048576 bytes pass and one more is refused.
  if (text.size() > kMaxDocumentBytes)
    return std::unexpected(
        fmt::format("a document of {} bytes is over the limit of {}", text.size(), kMaxDocumentBytes));
  if (core::json_depth::deeper_than(text, kMaxDocumentDepth))
    return std::unexpected(fmt::format("the document is nested deeper than {}", kMaxDocumentDepth));
  return parse_json_text(text);
}

}  // namespace

// Case and surrounding white space do not matter: " Compare " gives Bilingual. An unknown name
// gives nothing, not a default.
std::optional<DisplayMode> parse_display_mode(std::string_view name) {
  const std::string lower = ascii_lower(name);
  if (lower == "replace" || lower == "translated") return DisplayMode::Replace;
  if (lower == "original") return DisplayMode::Original;
  if (lower == "bilingual" || lower == "compare") return DisplayMode::Bilingual;
  return std::nullopt;
}

// Needs no state, so it can run before the lock is taken. A document that does not parse gives
// nothing here; submit_json parses it again and reports the error.
std::optional<std::string> overlay_path_of(std::string_view document) {
  auto doc = parse_document(document);
  if (!doc || kind_of(*doc) != "config") return std::nullopt;
  return text_value(member(*doc, "prepared_overlay_path"));
}

std::expected<SubmitResult, std::string> submit_json(TranslationState& s, std::string_view document,
                                                     std::expected<PreparedOverlay, std::string>* preloaded) {
  auto doc = parse_document(document);
  if (!doc) return std::unexpected("invalid translation JSON: " + doc.error());
  const std::string kind = kind_of(*doc);
  if (kind == "unit") return apply_unit(s, *doc);
  if (kind == "batch") return apply_batch(s, *doc);
  if (kind == "prefetch") return apply_prefetch(s, *doc);
  if (kind == "config") return apply_config(s, *doc, preloaded);
  // An unknown kind is no error: the document is accepted and changes nothing.
  return SubmitResult{};
}

}  // namespace translation
