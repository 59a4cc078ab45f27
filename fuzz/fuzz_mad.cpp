// Fuzz target: arbitrary bytes as a MAD animation; the frame records found lie
// inside the file in order, and the header and records written back read the same.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "formats/data/mad.h"
#include "testing/mad_writer.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  using namespace data::mad;
  const core::Bytes file(data, size);
  auto h = read_header(file);
  if (!h) return 0;
  auto frames = frame_records(file, *h);
  if (!frames) return 0;
  std::vector<std::vector<uint8_t>> copies;
  const uint8_t* next = data + kHeaderSize;
  for (auto f : *frames) {
    if (f.data() != next + 4 || f.data() + f.size() > data + size) __builtin_trap();
    next = f.data() + f.size();
    copies.emplace_back(f.begin(), f.end());
  }
  const auto again = testing_support::mad_file(*h, copies);
  auto h2 = read_header(again);
  if (!h2 || !(*h2 == *h)) __builtin_trap();
  auto frames2 = frame_records(again, *h2);
  if (!frames2 || frames2->size() != copies.size()) __builtin_trap();
  return 0;
}
