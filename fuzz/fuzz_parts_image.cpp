// Fuzz target: arbitrary bytes as a parts engine image (little-endian words).
// A load that fails leaves the engine's image as it was; one that succeeds
// writes words that load again, and from the second image on the words come
// back the same. (The reader puts parts of one key in number order and places
// them by the composed values the image holds, so the first image written
// after loading outside words may still list them in another order.)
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
  const auto first = parts::save_image(e, kEnc);
  parts::PartsEngineState again = parts::new_engine(64, 48);
  if (!parts::load_image(again, first, nullptr, kEnc)) __builtin_trap();
  const auto second = parts::save_image(again, kEnc);
  parts::PartsEngineState third = parts::new_engine(64, 48);
  if (!parts::load_image(third, second, nullptr, kEnc)) __builtin_trap();
  if (parts::save_image(third, kEnc) != second) __builtin_trap();
  return 0;
}
