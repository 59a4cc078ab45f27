// The process-wide log sink: every line the engine reports outside the script
// goes through logging::emit, which hands it to the installed sink or, with none,
// to standard error.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string_view>

#include <fmt/format.h>

namespace core::logging {

enum Level : uint8_t { kInfo = 0, kWarn = 1, kError = 2 };

// Called from any thread with (level, UTF-8 text without a line end).
using LogSink = std::function<void(uint8_t level, std::string_view text)>;

void set_log_sink(std::shared_ptr<const LogSink> sink);
void emit(uint8_t level, std::string_view text);

template <typename... Args>
void info(fmt::format_string<Args...> format, Args&&... args) {
  emit(kInfo, fmt::format(format, std::forward<Args>(args)...));
}
template <typename... Args>
void warn(fmt::format_string<Args...> format, Args&&... args) {
  emit(kWarn, fmt::format(format, std::forward<Args>(args)...));
}
template <typename... Args>
void error(fmt::format_string<Args...> format, Args&&... args) {
  emit(kError, fmt::format(format, std::forward<Args>(args)...));
}

}  // namespace core::logging
