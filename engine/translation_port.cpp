// The host's side of the translation port while the capture subsystem is
// absent: what the host sets is kept, and documents are checked as JSON.
#include "engine/translation_port.h"

#include <algorithm>
#include <nlohmann/json.hpp>

namespace engine {

bool TranslationPort::set_options(bool enabled, bool mode_flag, uint64_t generation) {
  std::lock_guard guard(m_host_lock);
  const bool changed = enabled != m_enabled || mode_flag != m_mode_flag || generation != m_generation;
  m_enabled = enabled;
  m_mode_flag = mode_flag;
  m_generation = generation;
  return changed;
}

std::expected<bool, std::string> TranslationPort::submit_json(std::string_view document) {
  nlohmann::json doc = nlohmann::json::parse(document, nullptr, false);
  if (doc.is_discarded()) return std::unexpected(std::string("invalid translation JSON: not a JSON text"));
  if (!doc.is_object()) return std::unexpected(std::string("invalid translation JSON: not an object"));
  return false;
}

bool TranslationPort::set_fonts_dir(std::string folder) {
  std::lock_guard guard(m_host_lock);
  if (std::find(m_fonts_dirs.begin(), m_fonts_dirs.end(), folder) != m_fonts_dirs.end()) return false;
  m_fonts_dirs.push_back(std::move(folder));
  return true;
}

std::string TranslationPort::pending_text() {
  std::lock_guard guard(m_host_lock);
  return m_pending_text;
}

uint64_t TranslationPort::pending_request_serial() {
  std::lock_guard guard(m_host_lock);
  return m_pending_serial;
}

TranslationLine TranslationPort::current_line() {
  std::lock_guard guard(m_host_lock);
  return m_current_line;
}

TranslationLine TranslationPort::recent_line() {
  std::lock_guard guard(m_host_lock);
  return m_recent_line;
}

void TranslationPort::publish_request(std::string text, uint64_t serial) {
  std::lock_guard guard(m_host_lock);
  m_pending_text = std::move(text);
  m_pending_serial = serial;
}

void TranslationPort::publish_line(TranslationLine current, TranslationLine recent) {
  std::lock_guard guard(m_host_lock);
  m_current_line = std::move(current);
  m_recent_line = std::move(recent);
}

}  // namespace engine
