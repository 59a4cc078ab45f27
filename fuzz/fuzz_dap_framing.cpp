// Fuzzes the protocol's frame reader and message parser, and checks that every message read frames and reads back the
// same.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "core/utf8.h"
#include "debugger/dap_transport.h"

namespace {

using debugger::dap::FrameReader;

// The input in pieces of `chunk` bytes, as a pipe may deliver it.
FrameReader::Source source(std::string_view input, std::size_t chunk) {
  auto pos = std::make_shared<std::size_t>(0);
  return [input, chunk, pos](char* buffer, std::size_t size) -> std::ptrdiff_t {
    const std::size_t n = std::min({size, chunk, input.size() - *pos});
    std::copy_n(input.data() + *pos, n, buffer);
    *pos += n;
    return static_cast<std::ptrdiff_t>(n);
  };
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  // The first byte picks the piece size, the rest is the input.
  const std::size_t chunk = 1 + data[0] % 64;
  const std::string_view input(reinterpret_cast<const char*>(data) + 1, size - 1);
  FrameReader reader(source(input, chunk));
  std::size_t body_bytes = 0;
  for (std::size_t messages = 0;; ++messages) {
    // Every message takes at least its header's bytes: a reader that kept
    // answering without consuming input would never end.
    if (messages > input.size()) __builtin_trap();
    auto body = reader.next();
    if (!body) break;
    body_bytes += body->size();
    if (body->size() > debugger::dap::kMaxContentLength || body_bytes > input.size()) __builtin_trap();
    if (!core::utf8::is_valid(*body)) __builtin_trap();
    const auto message = debugger::dap::parse_message(*body);
    if (!message) continue;
    // Framed again, the message reads back as one frame with the same JSON
    // (compared as text: a number too large for a double is written as null).
    const std::string framed = debugger::dap::frame(*message);
    FrameReader again(source(framed, chunk));
    auto back = again.next();
    if (!back) __builtin_trap();
    const auto reparsed = debugger::dap::parse_message(*back);
    if (!reparsed || debugger::dap::frame(*reparsed) != framed) __builtin_trap();
    const auto tail = again.next();
    if (tail || tail.error() != debugger::dap::FrameError::End) __builtin_trap();
  }
  return 0;
}
