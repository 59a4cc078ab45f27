// PlayMovie and the DrawMovie libraries: one movie slot in the run's state,
// shared by all four, so a movie loaded through one is the movie of all.
#include <filesystem>
#include <system_error>

#include "core/log.h"
#include "core/short_quote.h"
#include "gfx/context.h"
#include "gfx/sprite.h"
#include "hll/args.h"
#include "hll/registry.h"
#include "libs/media/media_detail.h"
#include "libs/media/media_lib.h"
#include "movie/mixer_streams.h"
#include "vm/vm.h"

namespace libs::media_lib {

namespace {

using Slot = std::optional<movie::MoviePlayer>;

// A function over the movie slot, run under the state lock.
template <typename Op>
void add_slot(vm::HllLibrary& lib, std::string_view name, const hll::StateHandle& state, Op op) {
  lib.add(name, vm::make_hll_function([state, op](HllContext&, Args) -> VmResult<HllRet> {
            return state->with([&](hll::HllState& s) -> HllRet { return op(s.movie); });
          }));
}

// SetVolume and SetInnerVolume: false (or nothing) with an empty slot.
void add_volume(vm::HllLibrary& lib, std::string_view name, const hll::StateHandle& state, bool answers) {
  lib.add(name, vm::make_hll_function([state, answers](HllContext&, Args args) -> VmResult<HllRet> {
            const int32_t volume = TRY(hll_arg::int_at(args, 0));
            const bool set = state->with([volume](hll::HllState& s) {
              if (!s.movie) return false;
              s.movie->set_volume(volume);
              return true;
            });
            if (!answers) return vm::ret::Void{};
            return vm::ret::Bool{set};
          }));
}

// Brings the due picture to the screen. A run without a screen still moves
// the movie on through a one-pixel stand-in, so that a game waiting for the
// end of its movie gets there.
bool update_screen(hll::HllState& s) {
  if (s.gfx) return s.movie->update_texture(s.gfx->screen);
  gfx::Texture stand_in = gfx::texture::new_opaque(1, 1, 0);
  return s.movie->update_texture(stand_in);
}

VmResult<HllRet> draw(const hll::StateHandle& state, Args args) {
  const int32_t sprite = TRY(hll_arg::int_at(args, 0));
  if (sprite < -1) return vm::ret::Bool{false};
  return state->with([sprite](hll::HllState& s) -> HllRet {
    if (!s.movie) return vm::ret::Bool{false};
    if (sprite == -1) return vm::ret::Bool{update_screen(s)};
    if (!s.gfx) return vm::ret::Bool{false};
    gfx::Sprite* target = gfx::scene::get_sprite(s.gfx->sprites, static_cast<uint32_t>(sprite));
    if (!target) return vm::ret::Bool{false};
    return vm::ret::Bool{s.movie->draw_to_sprite(s.gfx->scene, *target)};
  });
}

HllRet end_of(const Slot& slot) { return vm::ret::Bool{!slot || slot->is_end()}; }
HllRet count_of(const Slot& slot) { return vm::ret::Int{slot ? slot->current_time_ms() : 0}; }

}  // namespace

bool load_movie(const hll::StateHandle& state, HllContext& ctx, const core::VexlonString& name) {
  std::lock_guard lock(state->mutex());
  hll::HllState& s = state->unlocked();
  s.movie.reset();
  const std::string path = host_path_of(ctx, name);
  auto opened = movie::MoviePlayer::open_file(path, std::make_shared<movie::MixerStreams>(s.audio.mixer));
  if (opened) {
    if (s.movies_start_paused) opened->set_paused(true);
    s.movie = std::move(*opened);
    return true;
  }
  // Another kind of movie is skipped: a placeholder that has ended at once
  // lets the game's movie scene go on.
  std::error_code ec;
  const auto status = path.empty() ? std::filesystem::file_status{} : std::filesystem::status(path, ec);
  if (ec || !std::filesystem::is_regular_file(status)) return false;
  const auto size = std::filesystem::file_size(path, ec);
  if (ec || size == 0) return false;
  core::logging::warn("Skipped movie {}: the port plays MPEG-1 movies only ({})",
                      core::short_quote(path, core::kQuotedPathBytes), opened.error().message());
  s.movie = movie::MoviePlayer::new_player();
  return true;
}

vm::HllLibrary register_play_movie(const hll::StateHandle& state) {
  auto lib = vm::HllLibrary::create("PlayMovie");
  hll::registry::add_const_int(lib, "Init", 1);
  lib.add("Load", vm::make_hll_function([state](HllContext& ctx, Args args) -> VmResult<HllRet> {
            const core::VexlonString name = TRY(hll_arg::string_at(args, 0));
            return vm::ret::Int{load_movie(state, ctx, name) ? 1 : 0};
          }));
  add_slot(lib, "Play", state, [](Slot& m) -> HllRet {
    if (!m) return vm::ret::Int{0};
    m->play();
    return vm::ret::Int{1};
  });
  add_slot(lib, "Stop", state, [](Slot& m) -> HllRet {
    m.reset();
    return vm::ret::Void{};
  });
  add_volume(lib, "SetVolume", state, true);
  // Each call brings the due picture to the screen and ends the frame. A call
  // in which no picture could come (the update answered false) answers "not
  // playing", even though the movie has not ended; a picture that is merely
  // not due yet counts as brought in.
  lib.add("IsPlay", vm::make_hll_function([state](HllContext&, Args) -> VmResult<HllRet> {
            return state->with([](hll::HllState& s) -> HllRet {
              if (!s.movie || !update_screen(s)) return vm::ret::Int{0};
              if (s.gfx) gfx::present(*s.gfx);
              return vm::ret::Int{s.movie->is_end() ? 0 : 1};
            });
          }));
  add_slot(lib, "Release", state, [](Slot& m) -> HllRet {
    m.reset();
    return vm::ret::Void{};
  });
  return lib;
}

vm::HllLibrary register_movie_library(std::string_view name, int variant, const hll::StateHandle& state) {
  auto lib = vm::HllLibrary::create(std::string(name));
  add_slot(lib, "Release", state, [](Slot& m) -> HllRet {
    m.reset();
    return vm::ret::Void{};
  });
  lib.add("Load", vm::make_hll_function([state](HllContext& ctx, Args args) -> VmResult<HllRet> {
            const core::VexlonString file = TRY(hll_arg::string_at(args, 0));
            return vm::ret::Bool{load_movie(state, ctx, file)};
          }));
  add_slot(lib, "Run", state, [](Slot& m) -> HllRet {
    if (!m) return vm::ret::Bool{false};
    m->play();
    return vm::ret::Bool{true};
  });
  lib.add("Draw", vm::make_hll_function([state](HllContext&, Args args) { return draw(state, args); }));
  if (variant < 2) add_volume(lib, "SetVolume", state, true);
  if (variant > 0) {
    add_volume(lib, "SetInnerVolume", state, false);
    hll::registry::add_noop(lib, "UpdateVolume");
  }
  add_slot(lib, "IsEnd", state, end_of);
  add_slot(lib, "GetCount", state, count_of);
  return lib;
}

}  // namespace libs::media_lib
