// The string conventions of the C boundary and the thread's last-error slot.
#include <algorithm>
#include <cstring>

#include "core/utf8.h"
#include "engine/log_ring.h"
#include "plugin/c_layer.h"

namespace pdvexlon {

namespace {
// One per calling thread: the functions that work without a handle report
// here. A plain string per thread, so no lock is needed.
thread_local std::string t_last_error;
}  // namespace

std::expected<std::optional<std::string>, std::string> c_string_arg(const char* text) {
  if (text == nullptr || *text == '\0') return std::optional<std::string>{};
  std::string_view s(text);
  if (!core::utf8::is_valid(s)) return std::unexpected(std::string(kInvalidUtf8Text));
  return std::optional<std::string>(std::string(s));
}

int32_t copy_out_string(std::string_view text, char* destination, size_t capacity) {
  if (destination == nullptr || capacity == 0) return -2;
  // The terminator needs its byte: a text of exactly `capacity` bytes does not fit.
  if (text.size() >= capacity) {
    destination[0] = '\0';
    return -2;
  }
  std::memcpy(destination, text.data(), text.size());
  std::replace(destination, destination + text.size(), '\0', ' ');
  destination[text.size()] = '\0';
  return 1;
}

std::string to_c_string(std::string_view text) {
  std::string s(text);
  std::replace(s.begin(), s.end(), '\0', ' ');
  return s;
}

void set_last_error(std::string_view text) { t_last_error = to_c_string(text); }

void clear_last_error() { t_last_error.clear(); }

const char* thread_last_error() { return t_last_error.c_str(); }

void fit_text(std::string_view text, char* field, size_t size) {
  std::memset(field, 0, size);
  if (size == 0) return;
  const std::string_view cut = engine::cut_at_char_boundary(text, size - 1);
  std::memcpy(field, cut.data(), cut.size());
  std::replace(field, field + cut.size(), '\0', ' ');
}

}  // namespace pdvexlon
