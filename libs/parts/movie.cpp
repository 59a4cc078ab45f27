// The parts movie table: movies shown in parts, their clocks and release.
#include <vector>

#include "gfx/sprite.h"
#include "libs/parts/parts_lib.h"

namespace libs::parts_lib {

namespace {

void drop_entry(hll::HllState& hs, PartsMovieTable::iterator it, PartsMovieTable& table) {
  // Stopping takes the sound out of the mixer before the player goes.
  it->second.player.stop();
  if (it->second.sprite >= 0) hll::state::remove_sprite(hs, it->second.sprite);
  table.erase(it);
}

}  // namespace

void add_parts_movie(hll::HllState& hs, PartsLibState& ls, int32_t part, int32_t state, PartsMovie entry) {
  release_parts_movie(hs, ls, part, state);
  // Without a host the movie keeps the script's time: the sum of the update
  // times, which no refill of its sound rebases.
  if (hs.movies_start_paused) entry.player.use_stepped_clock();
  ls.movies.insert_or_assign({part, state}, std::move(entry));
}

void update_parts_movies(hll::HllState& hs, PartsLibState& ls, int32_t elapsed_ms) {
  for (auto& [key, m] : ls.movies) {
    if (!m.playing || m.player.placeholder()) continue;
    if (hs.movies_start_paused && elapsed_ms > 0) m.player.add_time_offset(static_cast<uint64_t>(elapsed_ms));
    gfx::Sprite* sprite =
        m.sprite >= 0 && hs.gfx ? gfx::scene::get_sprite(hs.gfx->sprites, static_cast<uint32_t>(m.sprite)) : nullptr;
    if (sprite) {
      m.player.draw_to_sprite(hs.gfx->scene, *sprite);
    } else {
      // With nowhere to show them the pictures still go by as they fall due:
      // a movie whose pictures were never taken would never end.
      gfx::Texture stand_in = gfx::texture::new_transparent(1, 1);
      m.player.update_texture(stand_in);
    }
    m.reported_time = m.player.current_time_ms();
    if (m.player.is_end()) m.playing = false;
  }
}

bool release_parts_movie(hll::HllState& hs, PartsLibState& ls, int32_t part, int32_t state) {
  auto it = ls.movies.find({part, state});
  if (it == ls.movies.end()) return false;
  drop_entry(hs, it, ls.movies);
  return true;
}

void release_movies_of_part(hll::HllState& hs, PartsLibState& ls, int32_t part) {
  // The keys are ordered by part first: the part's entries stand together.
  auto it = ls.movies.lower_bound({part, std::numeric_limits<int32_t>::min()});
  while (it != ls.movies.end() && it->first.first == part) {
    auto next = std::next(it);
    drop_entry(hs, it, ls.movies);
    it = next;
  }
}

void release_all_parts_movies(hll::HllState& hs, PartsLibState& ls) {
  while (!ls.movies.empty()) drop_entry(hs, ls.movies.begin(), ls.movies);
}

void add_movie_bodies(BodyTable&) {}

}  // namespace libs::parts_lib
