// Fuzz target: arbitrary bytes as an SWF or AFF file, or as a tag stream that
// the writer frames as a file; a parsed file written back must read to the
// same bytes, and every uncompressed sound must export as WAV.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "formats/data/swf.h"
#include "testing/data_writers.h"

namespace {

void check_sounds(const std::vector<data::swf::SwfTag>& tags) {
  for (const auto& t : tags) {
    if (auto* s = t.get<data::swf::SwfSound>()) {
      auto wav = data::swf::sound_to_wav(*s);
      if (s->format == data::swf::kSoundUncompressedLe && (!wav || wav->size() != 44 + s->data.size()))
        __builtin_trap();
    }
    if (auto* sprite = t.get<data::swf::SwfSprite>()) check_sounds(sprite->tags);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  if (size < 1) return 0;
  std::vector<uint8_t> rest(data + 1, data + size);
  std::vector<uint8_t> file;
  switch (data[0] % 3) {
    case 0: file = rest; break;
    case 1: file = testing_support::swf_file(rest); break;
    default: file = testing_support::aff_file(testing_support::swf_file(rest, true)); break;
  }
  auto swf = data::swf::is_aff(file) ? data::swf::parse_aff(file) : data::swf::parse(file);
  if (!swf) {
    (void)swf.error().message();
    return 0;
  }
  check_sounds(swf->tags);
  auto written = testing_support::swf_file(*swf);
  auto again = data::swf::parse(written);
  if (!again) __builtin_trap();
  if (testing_support::swf_file(*again) != written) __builtin_trap();
  return 0;
}
