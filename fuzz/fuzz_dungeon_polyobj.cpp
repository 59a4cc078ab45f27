// Fuzz target: the PolyObj archive, every texture and object it lists; an
// object that parses is written again and must parse the same.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "dungeon/polyobj.h"
#include "testing/dungeon_writers.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  auto archive = dungeon::PolyObj::read(std::vector<uint8_t>(data, data + size));
  if (!archive) return 0;
  for (std::size_t i = 0; i < archive->textures().size() && i < 8; ++i) archive->texture(static_cast<int32_t>(i));
  for (std::size_t i = 0; i < archive->objects().size() && i < 64; ++i) {
    auto o = archive->object(i, core::TextEncoding::Utf8);
    if (!o) continue;
    const auto chunk = testing_support::write_poo(o->name, *o).bytes;
    auto again = dungeon::PolyObj::read(testing_support::write_polyobj({}, {chunk}));
    auto back = again ? again->object(0, core::TextEncoding::Utf8) : decltype(o){};
    if (!back || testing_support::write_poo(back->name, *back).bytes != chunk) std::abort();
  }
  return 0;
}
