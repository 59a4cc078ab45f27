// The runtime's translation port over the shared translation state.
#include "engine/translation_port.h"

#include "translation/overlay_file.h"
#include "translation/text_form.h"

namespace engine {

// Gives the engine thread and the host one locked way into the shared translation state. Message
// lines go in through `record_message`, options and documents through the setters, and the
// counter, pending request and recent line come back out as copies, so a returned string stays
// valid after the lock is released. Work that doesn't need the state, such as normalizing a
// message or parsing an overlay, is done before the lock is taken.
uint64_t TranslationPort::change_counter() {
  std::lock_guard guard(m_shared->mutex);
  return m_shared->state.revision;
}

void TranslationPort::record_message(std::string_view text, bool continues, std::vector<std::string> following) {
  // A message that normalizes to nothing returns here, leaving the recent line, its serial and the
  // current line as they were.
  const std::string form = translation::normalize_source(text);
  if (form.empty()) return;
  translation::SpeakerSplit split = translation::split_speaker(form);
  std::lock_guard guard(m_shared->mutex);
  translation::TranslationState& s = m_shared->state;
  // Serial 0 means there is no recent line yet, so a first message begins one even when
  // `continues` is true.
  if (continues && s.recent_serial != 0)
    translation::replace_recent_line(s, split.speaker, split.line, split.line);
  else
    translation::begin_recent_line(s, split.speaker, split.line, split.line);
  // Must come last: it moves the speaker out of `split`, which both branches above still read.
  translation::set_current_line(s, split.line, std::move(split.speaker), std::move(following));
}

bool TranslationPort::set_options(bool enabled, bool show_translation, uint64_t generation) {
  std::lock_guard guard(m_shared->mutex);
  return translation::set_options(m_shared->state, enabled, show_translation, generation);
}

std::expected<translation::SubmitResult, std::string> TranslationPort::submit_json(std::string_view document) {
  // A whole game's overlay can take a while to parse: it is read here, and
  // the lock is held only to swap the tables in.
  std::optional<std::expected<translation::PreparedOverlay, std::string>> prepared;
  // A document that names no overlay passes null below; a failed preparation is still passed on,
  // with its error inside.
  if (auto path = translation::overlay_path_of(document)) prepared = translation::prepare_overlay_file(*path);
  std::lock_guard guard(m_shared->mutex);
  return translation::submit_json(m_shared->state, document, prepared ? &*prepared : nullptr);
}

void TranslationPort::add_fonts_dir(std::string_view folder) {
  std::lock_guard guard(m_shared->mutex);
  translation::add_font_dir(m_shared->state, folder);
}

std::string TranslationPort::pending_text() {
  std::lock_guard guard(m_shared->mutex);
  return m_shared->state.request_json;
}

uint64_t TranslationPort::pending_request_serial() {
  std::lock_guard guard(m_shared->mutex);
  return m_shared->state.request_json_serial;
}

// Speaker, text and serial are copied under one lock, so they belong to the same line.
TranslationLine TranslationPort::recent_line() {
  std::lock_guard guard(m_shared->mutex);
  const translation::TranslationState& s = m_shared->state;
  return {s.recent_speaker, s.recent_text, s.recent_serial};
}

std::optional<std::string> TranslationPort::recent_source(uint64_t serial) {
  std::lock_guard guard(m_shared->mutex);
  return translation::recent_source(m_shared->state, serial);
}

}  // namespace engine
