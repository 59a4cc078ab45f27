// Fuzz target: arbitrary bytes as a parts engine image (little-endian words).
// A load that fails leaves the engine's image as it was; one that succeeds
// writes words that load again, and from the second image on the words come
// back the same. (The reader puts parts of one key in number order and places
// them by the composed values the image holds, so the first image written
// after loading outside words may still list them in another order.) A load
// in place of another engine (a back scene over the one shown), which reads
// the words dry before it drops that engine, answers as the plain load does,
// drops the engine it replaces exactly when it succeeds, leaves it as it was
// when it fails, and reads the same engine.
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
  const bool loaded = parts::load_image(e, words, nullptr, kEnc);

  parts::PartsEngineState old = parts::new_engine(64, 48);
  parts::get_or_create_part(old, 5);
  const auto old_before = parts::save_image(old, kEnc);
  parts::PartsEngineState fresh = parts::new_engine(64, 48);
  int dropped = 0;
  const bool in_place = parts::load_image(
      fresh, words, nullptr, kEnc, nullptr,
      [&] {
        ++dropped;
        parts::release_all_parts(old);
      },
      &old);
  if (in_place != loaded || dropped != (loaded ? 1 : 0)) __builtin_trap();
  if (!loaded) {
    if (parts::save_image(e, kEnc) != before || parts::save_image(old, kEnc) != old_before) __builtin_trap();
    return 0;
  }
  const auto first = parts::save_image(e, kEnc);
  if (parts::save_image(fresh, kEnc) != first) __builtin_trap();
  parts::PartsEngineState again = parts::new_engine(64, 48);
  if (!parts::load_image(again, first, nullptr, kEnc)) __builtin_trap();
  const auto second = parts::save_image(again, kEnc);
  parts::PartsEngineState third = parts::new_engine(64, 48);
  if (!parts::load_image(third, second, nullptr, kEnc)) __builtin_trap();
  if (parts::save_image(third, kEnc) != second) __builtin_trap();
  return 0;
}
