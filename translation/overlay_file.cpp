// The prepared overlay file: "dialogue", "strings" and "entries" members
// mapping source texts to translations.
#include "translation/overlay_file.h"

#include <cerrno>
#include <cstring>
#include <fstream>
#include <map>
#include <sstream>

#include "translation/json_text.h"
#include "translation/text_form.h"

namespace translation {

namespace {

// The members of one object whose value is a string, in ascending byte order
// of their names; a name given twice keeps its last value (the parser's rule).
// The document's objects are already in that order with each name once, so
// each member goes in at the end, and its text is moved out of the document.
std::map<std::string, std::string> string_members(nlohmann::json& root, const char* name) {
  std::map<std::string, std::string> out;
  auto it = root.find(name);
  if (it == root.end() || !it->is_object()) return out;
  for (auto member = it->begin(); member != it->end(); ++member)
    if (member->is_string()) out.insert_or_assign(out.end(), member.key(), std::move(member->get_ref<std::string&>()));
  return out;
}

// "dialogue" and "strings": the raw name wins, its lookup form is added
// unless already a key.
size_t fill_direct(TranslationTable& table, const std::map<std::string, std::string>& members) {
  for (const auto& [name, value] : members) table.insert_or_assign(name, value);
  for (const auto& [name, value] : members) {
    const std::string key = normalize_source(name);
    if (!key.empty() && key != name && !table.contains(key)) table.emplace(key, value);
  }
  return members.size();
}

}  // namespace

std::expected<PreparedOverlay, std::string> prepare_overlay(std::string_view bytes) {
  auto doc = parse_json_text(bytes);
  if (!doc) return std::unexpected("invalid overlay JSON: " + doc.error());
  PreparedOverlay out;
  if (!doc->is_object()) return out;
  const auto dialogue = string_members(*doc, "dialogue");
  const auto strings = string_members(*doc, "strings");
  const auto entries = string_members(*doc, "entries");
  out.dialogue.reserve(dialogue.size() * 2 + entries.size() * 2);
  out.strings.reserve(strings.size() * 2 + entries.size() * 2);
  // Raw names of one object go in before any lookup form of it, so a raw
  // name always wins over the lookup form of another name.
  out.count += fill_direct(out.dialogue, dialogue);
  out.count += fill_direct(out.strings, strings);
  for (const auto& [name, value] : entries) {
    if (!out.dialogue.contains(name)) out.dialogue.emplace(name, value);
    if (!out.strings.contains(name)) out.strings.emplace(name, value);
    const std::string key = normalize_source(name);
    if (!key.empty() && key != name) {
      if (!out.dialogue.contains(key)) out.dialogue.emplace(key, value);
      if (!out.strings.contains(key)) out.strings.emplace(key, value);
    }
    ++out.count;
  }
  return out;
}

std::expected<PreparedOverlay, std::string> prepare_overlay_file(const std::string& path) {
  std::error_code ec;
  if (std::filesystem::is_directory(path, ec))
    return std::unexpected(fmt::format("failed to read overlay {}: {}", path, std::strerror(EISDIR)));
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::unexpected(fmt::format("failed to read overlay {}: {}", path, std::strerror(errno)));
  std::ostringstream bytes;
  bytes << in.rdbuf();
  if (in.bad()) return std::unexpected(fmt::format("failed to read overlay {}: read error", path));
  return prepare_overlay(bytes.view());
}

size_t install_overlay(TranslationState& s, PreparedOverlay& overlay) {
  s.overlay_dialogue.swap(overlay.dialogue);
  s.overlay_strings.swap(overlay.strings);
  if (overlay.count != 0) {
    if (s.display_mode == DisplayMode::Original) s.display_mode = DisplayMode::Replace;
    advance(s.revision);
  }
  return overlay.count;
}

std::expected<size_t, std::string> apply_overlay_json(TranslationState& s, std::string_view bytes) {
  auto prepared = prepare_overlay(bytes);
  if (!prepared) return std::unexpected(std::move(prepared.error()));
  return install_overlay(s, *prepared);
}

std::expected<size_t, std::string> load_overlay_file(TranslationState& s, const std::string& path) {
  auto prepared = prepare_overlay_file(path);
  if (!prepared) return std::unexpected(std::move(prepared.error()));
  return install_overlay(s, *prepared);
}

}  // namespace translation
