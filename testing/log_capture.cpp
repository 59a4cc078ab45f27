// The test log capture.
#include "testing/log_capture.h"

#include <string_view>
#include <utility>

#include "core/log.h"

namespace testing_support {

// Collects log lines through a sink whose closure owns a share of the same line store as the
// capture, so an emit still running on another thread writes to live memory after the capture is
// gone. The sink and the readers take the store's lock, and the readers hand back copies or moved
// texts rather than references into it.
LogCapture::LogCapture() {
  core::logging::set_log_sink(
      std::make_shared<const core::logging::LogSink>([shared = m_shared](uint8_t level, std::string_view text) {
        std::lock_guard guard(shared->lock);
        shared->lines.push_back({level, std::string(text)});
      }));
}

LogCapture::~LogCapture() { core::logging::set_log_sink(nullptr); }

std::vector<std::string> LogCapture::lines() const {
  std::lock_guard guard(m_shared->lock);
  std::vector<std::string> out;
  out.reserve(m_shared->lines.size());
  for (const Line& l : m_shared->lines) out.push_back(l.text);
  return out;
}

std::vector<std::string> LogCapture::leveled_lines() const {
  std::lock_guard guard(m_shared->lock);
  std::vector<std::string> out;
  out.reserve(m_shared->lines.size());
  for (const Line& l : m_shared->lines) out.push_back(std::to_string(l.level) + " " + l.text);
  return out;
}

std::vector<std::string> LogCapture::take() {
  std::vector<Line> taken;
  {
    // The swap empties the store in one locked step, so a line arriving meanwhile lands in this
    // take or the next. The texts are unpacked after the lock is released.
    std::lock_guard guard(m_shared->lock);
    taken.swap(m_shared->lines);
  }
  std::vector<std::string> out;
  out.reserve(taken.size());
  for (Line& l : taken) out.push_back(std::move(l.text));
  return out;
}

std::vector<std::string> without_largest_holders(std::vector<std::string> lines) {
  for (std::string& line : lines)
    if (const std::size_t at = line.find("; the most are held by "); at != std::string::npos) line.resize(at);
  return lines;
}

}  // namespace testing_support
