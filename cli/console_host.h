// The console host of the desktop runner: script output and messages go to
// standard output, message boxes and errors to standard error, dialogs take
// their first answer, time comes from a monotonic clock and sleeps sleep.
#pragma once

#include <chrono>
#include <cstdint>
#include <iosfwd>
#include <optional>

#include "vm/host.h"

namespace cli {

class ConsoleHost : public vm::VmHost {
 public:
  ConsoleHost(std::ostream& out, std::ostream& err) : m_out(out), m_err(err) {}

  void output(std::string_view text) override;
  void message_hook(int32_t number, std::string_view text) override;
  void message_box(std::string_view text) override;
  int32_t confirm(std::string_view text) override;
  bool error_dialog(std::string_view text) override;
  void open_url(std::string_view text) override;
  void peek() override {}
  void sleep(int32_t ms) override;
  uint32_t time_ms() override;
  bool key_state(int32_t) override { return false; }
  void reset() override {}
  void exit(int32_t code) override { m_exit_code = code; }
  void after_resume_save(std::string_view, std::string_view) override {}
  void after_resume_load(std::string_view, std::string_view) override {}
  bool wants_snapshot() override { return false; }
  void deliver_snapshot(std::string) override {}

  std::optional<int32_t> exit_code() const { return m_exit_code; }

 private:
  std::ostream& m_out;
  std::ostream& m_err;
  std::chrono::steady_clock::time_point m_start = std::chrono::steady_clock::now();
  std::optional<int32_t> m_exit_code;
};

}  // namespace cli
