// Fuzz target: arbitrary bytes as a GD save container; a decoded container
// encodes again to one that decodes to the same payload, level and scramble.
// The streaming readers give decode's answer for the same bytes: the
// container read from an open file, and the one held in memory inflated as
// it goes.
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <vector>

#include "save/gd.h"

namespace {

void check_file_reader(std::span<const uint8_t> data, const save::SaveResult<save::GdBlob>& blob) {
  const int fd = ::memfd_create("gd", 0);
  if (fd < 0) return;
  std::size_t done = 0;
  while (done < data.size()) {
    const ssize_t n = ::write(fd, data.data() + done, data.size() - done);
    if (n <= 0) {
      ::close(fd);
      return;
    }
    done += static_cast<std::size_t>(n);
  }
  auto read = save::read_gd_payload(fd, data.size());
  ::close(fd);
  if (read.has_value() != blob.has_value()) __builtin_trap();
  if (!blob) {
    if (read.error().kind != blob.error().kind) __builtin_trap();
    return;
  }
  if (!std::ranges::equal(read->payload.span(), blob->unpacked) || read->level != blob->level ||
      read->scrambled != blob->scrambled)
    __builtin_trap();
}

void check_stream_reader(std::span<const uint8_t> data, const save::SaveResult<save::GdBlob>& blob) {
  auto opened = save::GdStream::open(data);
  if (!opened) {
    // The opener refuses only what decode refuses before it inflates.
    if (blob || opened.error().kind != blob.error().kind) __builtin_trap();
    return;
  }
  // A byte of room past the payload shows whether the stream ends there.
  const std::size_t room = std::size_t{opened->size} + 1;
  auto out = std::make_unique_for_overwrite<uint8_t[]>(room);
  auto got = opened->payload.read(std::span(out.get(), room));
  const bool whole = got && *got == opened->size && opened->payload.at_end();
  if (whole != blob.has_value()) __builtin_trap();
  if (!blob) return;
  if (!std::ranges::equal(std::span(out.get(), *got), blob->unpacked) || opened->level != blob->level ||
      opened->scrambled != blob->scrambled)
    __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  const std::span<const uint8_t> bytes(data, size);
  auto blob = save::GdBlob::decode(bytes);
  check_file_reader(bytes, blob);
  check_stream_reader(bytes, blob);
  if (!blob) {
    (void)blob.error().message();
    return 0;
  }
  auto file = blob->encode();
  if (!file) __builtin_trap();
  auto again = save::GdBlob::decode(*file);
  if (!again || again->unpacked != blob->unpacked || again->level != blob->level || again->scrambled != blob->scrambled)
    __builtin_trap();
  return 0;
}
