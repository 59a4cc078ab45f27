// The console host's answers.
#include "cli/console_host.h"

#include <algorithm>
#include <ostream>
#include <thread>

namespace cli {

void ConsoleHost::output(std::string_view text) { m_out << text << std::flush; }

void ConsoleHost::message_hook(int32_t, std::string_view text) { m_out << text << "\n" << std::flush; }

void ConsoleHost::message_box(std::string_view text) { m_err << text << "\n" << std::flush; }

// The first button, OK.
int32_t ConsoleHost::confirm(std::string_view text) {
  m_err << text << "\n" << std::flush;
  return 1;
}

// The error is shown and the game goes on, as after pressing OK.
bool ConsoleHost::error_dialog(std::string_view text) {
  m_err << text << "\n" << std::flush;
  return false;
}

void ConsoleHost::open_url(std::string_view text) { m_err << text << "\n" << std::flush; }

void ConsoleHost::sleep(int32_t ms) { std::this_thread::sleep_for(std::chrono::milliseconds(std::max(ms, 0))); }

uint32_t ConsoleHost::time_ms() {
  const auto elapsed = std::chrono::steady_clock::now() - m_start;
  return static_cast<uint32_t>(std::chrono::duration_cast<std::chrono::milliseconds>(elapsed).count());
}

}  // namespace cli
