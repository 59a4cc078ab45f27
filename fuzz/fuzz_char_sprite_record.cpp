// Fuzzes staging the character-sprite table from a script array's words. The
// manager holds a live table and a staged one first: a record that is refused
// must leave both exactly as they were, and one that loads must stage only. A
// table that loads is put on a scene and saved; that record must load again,
// and after one trip (words that are no valid game text may change once) the
// record must stay the same; that record cut before its table length or
// inside its last entry must be refused.
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "fuzz/record_round_trip.h"
#include "hll/char_sprite.h"

namespace {

constexpr auto kEncoding = core::TextEncoding::ShiftJis;
// The tag "CSM" with its 0 word, the 0 word after it and the table length.
constexpr std::size_t kHeaderWords = 6;

std::vector<int32_t> saved_table(const hll::CharSpriteManager& m) {
  vm::Heap heap(nullptr);
  const int32_t slot = fuzz_records::new_record_slot(heap);
  if (!m.save(heap, slot, kEncoding)) __builtin_trap();
  return fuzz_records::saved_words(heap, slot);
}

// Loads the words, puts the table on a scene without faces and saves it again.
bool trip(std::span<const int32_t> words, std::vector<int32_t>& saved) {
  gfx::Scene scene;
  gfx::font::FontManager no_fonts;
  const hll::CharDrawContext dc{scene, no_fonts, kEncoding, false};
  // Two live handles, and one staged table of a single handle.
  hll::CharSpriteManager m;
  (void)m.create_handle();
  (void)m.create_handle();
  const std::vector<int32_t> live = saved_table(m);
  hll::CharSpriteManager other;
  (void)other.create_handle();
  const std::vector<int32_t> staged = saved_table(other);
  if (!m.load(staged, kEncoding)) __builtin_trap();
  const bool loaded = m.load(words, kEncoding);
  // Loading only stages: the live table stays until the rebuild.
  if (saved_table(m) != live || !m.has_staged()) __builtin_trap();
  m.rebuild(dc);
  if (m.has_staged()) __builtin_trap();
  if (!loaded) {
    // A refused record kept the earlier staged table.
    if (saved_table(m) != staged) __builtin_trap();
    return false;
  }
  saved = saved_table(m);
  // A save cut before its table length ends, or inside its last entry, does
  // not read completely and stages nothing.
  hll::CharSpriteManager fresh;
  const std::span<const int32_t> record(saved);
  for (std::size_t n = 0; n < kHeaderWords && n < record.size(); ++n)
    if (fresh.load(record.first(n), kEncoding)) __builtin_trap();
  if (record.size() > kHeaderWords && fresh.load(record.first(record.size() - 1), kEncoding)) __builtin_trap();
  if (fresh.has_staged()) __builtin_trap();
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  return fuzz_records::round_trip(data, size, trip);
}
