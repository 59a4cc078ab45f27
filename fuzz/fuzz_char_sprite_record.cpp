// Fuzzes staging the character-sprite table from a script array's words. A
// table that loads is put on a scene and saved; that record must load again,
// and after one trip (words that are no valid game text may change once) the
// record must stay the same.
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "fuzz/record_round_trip.h"
#include "hll/char_sprite.h"

namespace {

constexpr auto kEncoding = core::TextEncoding::ShiftJis;

// Loads the words, puts the table on a scene without faces and saves it again.
bool trip(std::span<const int32_t> words, std::vector<int32_t>& saved) {
  hll::CharSpriteManager m;
  if (!m.load(words, kEncoding)) return false;
  gfx::Scene scene;
  gfx::font::FontManager no_fonts;
  m.rebuild(hll::CharDrawContext{scene, no_fonts, kEncoding, false});
  if (m.has_staged()) __builtin_trap();
  vm::Heap heap(nullptr);
  const int32_t slot = fuzz_records::new_record_slot(heap);
  m.save(heap, slot, kEncoding);
  saved = fuzz_records::saved_words(heap, slot);
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  return fuzz_records::round_trip(data, size, trip);
}
