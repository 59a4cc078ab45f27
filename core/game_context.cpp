// The game switch request of one game's context.
#include "core/game_context.h"

namespace core {

// Holds at most one waiting game folder behind a lock: offer stores it, a later offer replaces it,
// and take hands it out once, each only while reset has left the request open.
void GameSwitchRequest::reset(bool open) {
  std::lock_guard guard(m_lock);
  m_open = open;
  m_waiting.reset();
}

bool GameSwitchRequest::offer(std::filesystem::path folder) {
  std::lock_guard guard(m_lock);
  if (!m_open) return false;
  m_waiting = std::move(folder);
  return true;
}

std::optional<std::filesystem::path> GameSwitchRequest::take() {
  std::lock_guard guard(m_lock);
  if (!m_open) return std::nullopt;
  auto folder = std::move(m_waiting);
  // Moving from an optional leaves it engaged, so without this reset is_pending would keep
  // answering true for a folder already taken.
  m_waiting.reset();
  return folder;
}

bool GameSwitchRequest::is_pending() const {
  std::lock_guard guard(m_lock);
  return m_open && m_waiting.has_value();
}

bool GameSwitchRequest::is_open() const {
  std::lock_guard guard(m_lock);
  return m_open;
}

}  // namespace core
