// Fuzz target: arbitrary bytes as a parts engine image (little-endian words).
// A load that fails leaves the engine's image as it was; one that succeeds
// writes words that load again and write the same words.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "parts/engine.h"
#include "parts/save_image.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  std::vector<int32_t> words(size / 4);
  if (!words.empty()) std::memcpy(words.data(), data, words.size() * 4);
  constexpr auto kEnc = core::TextEncoding::ShiftJis;
  parts::PartsEngineState e = parts::new_engine(64, 48);
  parts::get_or_create_part(e, 3);
  const auto before = parts::save_image(e, kEnc);
  if (!parts::load_image(e, words, nullptr, kEnc)) {
    if (parts::save_image(e, kEnc) != before) __builtin_trap();
    return 0;
  }
  const auto written = parts::save_image(e, kEnc);
  parts::PartsEngineState again = parts::new_engine(64, 48);
  if (!parts::load_image(again, written, nullptr, kEnc)) __builtin_trap();
  if (parts::save_image(again, kEnc) != written) __builtin_trap();
  return 0;
}
