// Parts movies and 3-D layer plugin ids as the scripts reach them. A movie
// is found under the game folder (by its script path, then in the "Movie"
// folder), plays through the mixer when it is MPEG-1, and otherwise stands as
// a placeholder in its colour so that the game goes on. 3-D layers reach
// their plugins through the layer host; a run without one has no plugin slot.
#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>

#include <fmt/format.h>

#include "core/hostpath.h"
#include "core/log.h"
#include "core/short_quote.h"
#include "hll/args.h"
#include "libs/parts/component_lib.h"
#include "movie/mixer_streams.h"
#include "movie/player.h"
#include "parts/engine.h"
#include "parts/outside_content.h"
#include "vm/script_paths.h"

namespace libs::parts_lib {

namespace {

// The probe of a file that is not MPEG-1 reads this much of its head.
constexpr std::size_t kProbeBytes = 16;
constexpr int32_t kProbeMinSide = 16, kProbeMaxSide = 8192;

// A host without plugin slots: no 3-D scene exists to give one.
class NoPluginSlots final : public parts::PartsLayer3dHost {
 public:
  std::optional<int32_t> create() override { return std::nullopt; }
  void release(int32_t) override {}
  std::optional<std::pair<int32_t, int32_t>> render_size(int32_t) override { return std::nullopt; }
  std::pair<int32_t, int32_t> viewport_origin(int32_t) override { return {0, 0}; }
  const gfx::Texture* draw(int32_t) override { return nullptr; }
};

parts::PartsLayer3dHost& layer_host(hll::HllState& hs, NoPluginSlots& none) {
  return hs.parts_layer_host ? *hs.parts_layer_host : static_cast<parts::PartsLayer3dHost&>(none);
}

int32_t side(int32_t v) { return v < 2 ? 1 : v; }

int32_t channel(float v) { return static_cast<int32_t>(std::clamp(std::round(v), 0.0f, 255.0f)); }

// The full-range conversion of the script's Y, Cb and Cr.
std::array<int32_t, 3> rgb_of(int32_t y, int32_t cb, int32_t cr) {
  const float fy = static_cast<float>(y), fcb = static_cast<float>(cb) - 128.0f, fcr = static_cast<float>(cr) - 128.0f;
  return {channel(fy + 1.402f * fcr), channel(fy - 0.344136f * fcb - 0.714136f * fcr), channel(fy + 1.772f * fcb)};
}

bool has_parent_step(std::string_view path) {
  std::size_t start = 0;
  while (start <= path.size()) {
    const std::size_t end = std::min(path.find('/', start), path.size());
    if (path.substr(start, end - start) == "..") return true;
    start = end + 1;
  }
  return false;
}

// An existing file under the path's folders in any letter case; the path
// as it is when there is none.
std::string existing_any_case(const std::string& path) {
  std::error_code ec;
  if (path.empty() || std::filesystem::exists(path, ec)) return path;
  if (auto found = core::hostpath::find_existing_ci(path)) return *found;
  return path;
}

// The name in the game folder's "Movie" folder, in any letter case and held
// to the game folder; "" when there is none. Movies are the game's own
// files, so this second look is not taken in a save folder the host keeps.
std::string in_movie_folder(const std::string& game_dir, const std::string& text) {
  const auto path = core::hostpath::resolve_in_root(game_dir, "Movie/" + text, false);
  if (!path) return {};
  const auto found = core::hostpath::find_existing_ci(*path);
  const auto root = core::hostpath::canonicalize_lenient(game_dir);
  if (!found || !root || !core::hostpath::resolves_under(*found, *root)) return {};
  return *found;
}

// The host file of a movie name: the script path as script files are found,
// then the name in the game folder's "Movie" folder, both in any letter case;
// the first when neither exists. The script path never leaves the host's
// folders, and a name that climbs with ".." is not looked for in the movie
// folder.
std::string movie_path(const vm::VmOptions& options, core::TextEncoding enc, const core::VexlonString& name) {
  const std::string first = existing_any_case(vm::find_game_file(options, name));
  std::error_code ec;
  if (!first.empty() && std::filesystem::exists(first, ec)) return first;
  std::string text = vm::script_path_text(name, enc);
  text.erase(0, text.find_first_not_of('/'));
  if (text.empty() || has_parent_step(text)) return first;
  const std::string in_movies = in_movie_folder(options.game_dir, text);
  return in_movies.empty() ? first : in_movies;
}

uint32_t le32(const uint8_t* p) { return p[0] | p[1] << 8 | p[2] << 16 | static_cast<uint32_t>(p[3]) << 24; }
uint32_t le16(const uint8_t* p) { return p[0] | p[1] << 8; }
bool in_side_range(uint32_t v) { return v >= kProbeMinSide && v <= kProbeMaxSide; }

// The size a file of another kind claims in its "APEG" header, or the screen's.
std::pair<int32_t, int32_t> probe_size(const std::string& path, int32_t screen_w, int32_t screen_h) {
  std::pair<int32_t, int32_t> size{side(screen_w), side(screen_h)};
  std::ifstream in(path, std::ios::binary);
  std::array<uint8_t, kProbeBytes> head{};
  if (!in.read(reinterpret_cast<char*>(head.data()), head.size())) return size;
  if (std::memcmp(head.data(), "APEG", 4) != 0) return size;
  if (le32(&head[8]) < 17 && in_side_range(le16(&head[12])) && in_side_range(le16(&head[14])))
    return {static_cast<int32_t>(le16(&head[12])), static_cast<int32_t>(le16(&head[14]))};
  if (in_side_range(le32(&head[4])) && in_side_range(le32(&head[8])))
    return {static_cast<int32_t>(le32(&head[4])), static_cast<int32_t>(le32(&head[8]))};
  return size;
}

bool regular_file_with_bytes(const std::string& path) {
  std::error_code ec;
  if (path.empty() || !std::filesystem::is_regular_file(path, ec)) return false;
  const auto size = std::filesystem::file_size(path, ec);
  return !ec && size > 0;
}

// The movie state and its table entry; false when the state takes none.
bool install(hll::HllState& hs, PartsLibState& ls, int32_t n, int32_t state, movie::MoviePlayer player,
             std::pair<int32_t, int32_t> size, const std::array<int32_t, 3>& rgb) {
  gfx::SpriteTable* sprites = hs.gfx ? &hs.gfx->sprites : nullptr;
  // The movie's sprite counts in the run's budget as every numbered sprite
  // does: past it the state takes no movie.
  if (sprites && !hll::state::count_new_sprite(hs, gfx::scene::first_free_sprite_number(*sprites, 1))) return false;
  if (!parts::set_movie_state(hs.parts, n, size.first, size.second, rgb[0], rgb[1], rgb[2], state, sprites))
    return false;
  PartsMovie entry;
  entry.player = std::move(player);
  entry.sprite = parts::movie_sprite_number(hs.parts, n, state);
  add_parts_movie(hs, ls, n, state, std::move(entry));
  return true;
}

PartsMovie* entry_of(PartsLibState& ls, int32_t n, int32_t state) {
  auto it = ls.movies.find({n, state});
  return it == ls.movies.end() ? nullptr : &it->second;
}

}  // namespace

bool create_parts_movie(hll::HllState& hs, PartsLibState& ls, const vm::Vm& vm, int32_t n,
                        const core::VexlonString& name, int32_t y, int32_t cb, int32_t cr, int32_t state) {
  release_parts_movie(hs, ls, n, state);
  const auto rgb = rgb_of(y, cb, cr);
  const std::string path = movie_path(vm.options, vm.options.encoding(), name);
  if (!path.empty()) {
    auto opened = movie::MoviePlayer::open_file(path, std::make_shared<movie::MixerStreams>(hs.audio.mixer));
    if (opened) {
      if (hs.movies_start_paused) opened->set_paused(true);
      const std::pair<int32_t, int32_t> size{side(opened->width()), side(opened->height())};
      return install(hs, ls, n, state, std::move(*opened), size, rgb);
    }
    if (regular_file_with_bytes(path)) {
      core::logging::warn("Skipped parts movie {}: the port plays MPEG-1 movies only ({})",
                          core::short_quote(path, core::kQuotedPathBytes), opened.error().message());
      return install(hs, ls, n, state, movie::MoviePlayer::new_player(),
                     probe_size(path, hs.screen_width, hs.screen_height), rgb);
    }
  }
  core::logging::warn("Parts movie not found: {}", core::short_quote(path, core::kQuotedPathBytes));
  install(hs, ls, n, state, movie::MoviePlayer::new_player(), {side(hs.screen_width), side(hs.screen_height)}, rgb);
  return false;
}

void add_parts_movie_bodies(BodyTable& t) {
  t["Parts_CreateParts3DLayerPluginID"] =
      maker([](hll::HllState& hs, PartsLibState&, HllContext&, Args a) -> VmResult<HllRet> {
        const int32_t n = TRY(arg::int_at(a, 0));
        const int32_t state = TRY(arg::int_at(a, 1));
        NoPluginSlots none;
        return ret::Bool{parts::create_3d_layer_plugin(hs.parts, n, state, layer_host(hs, none))};
      });
  t["Parts_GetParts3DLayerPluginID"] =
      maker([](hll::HllState& hs, PartsLibState&, HllContext&, Args a) -> VmResult<HllRet> {
        const int32_t n = TRY(arg::int_at(a, 0));
        const int32_t state = TRY(arg::int_at(a, 1));
        return ret::Int{parts::get_3d_layer_plugin_id(hs.parts, n, state)};
      });
  t["Parts_ReleaseParts3DLayerPluginID"] =
      maker([](hll::HllState& hs, PartsLibState&, HllContext&, Args a) -> VmResult<HllRet> {
        const int32_t n = TRY(arg::int_at(a, 0));
        const int32_t state = TRY(arg::int_at(a, 1));
        NoPluginSlots none;
        return ret::Bool{parts::release_3d_layer_plugin_id(hs.parts, n, state, layer_host(hs, none))};
      });

  // Arguments 2 and 3 are never read.
  t["CreatePartsMovie"] = maker([](hll::HllState& hs, PartsLibState& ls, HllContext& ctx, Args a) -> VmResult<HllRet> {
    const int32_t n = TRY(arg::int_at(a, 0));
    const core::VexlonString name = TRY(arg::string_at(a, 1));
    const int32_t y = TRY(arg::int_at(a, 4));
    const int32_t cb = TRY(arg::int_at(a, 5));
    const int32_t cr = TRY(arg::int_at(a, 6));
    const int32_t state = TRY(arg::int_at(a, 7));
    return ret::Bool{create_parts_movie(hs, ls, ctx.vm, n, name, y, cb, cr, state)};
  });
  t["ReleasePartsMovie"] = maker([](hll::HllState& hs, PartsLibState& ls, HllContext&, Args a) -> VmResult<HllRet> {
    const int32_t n = TRY(arg::int_at(a, 0));
    const int32_t state = TRY(arg::int_at(a, 1));
    return ret::Bool{release_parts_movie(hs, ls, n, state)};
  });
  t["PlayPartsMovie"] = maker([](hll::HllState&, PartsLibState& ls, HllContext&, Args a) -> VmResult<HllRet> {
    const int32_t n = TRY(arg::int_at(a, 0));
    int32_t time = 0, state = 0;
    if (a.size() <= 2) {
      state = TRY(arg::int_at(a, 1));
    } else {
      time = std::max(TRY(arg::int_at(a, 1)), 0);
      state = TRY(arg::int_at(a, 2));
    }
    PartsMovie* m = entry_of(ls, n, state);
    if (!m) return ret::Bool{false};
    m->reported_time = time;
    m->playing = true;
    // A placeholder ignores the call.
    if (!m->player.placeholder()) m->player.play();
    return ret::Bool{true};
  });
  t["SetMovieTime"] = maker([](hll::HllState&, PartsLibState& ls, HllContext&, Args a) -> VmResult<HllRet> {
    const int32_t n = TRY(arg::int_at(a, 0));
    const int32_t time = TRY(arg::int_at(a, 1));
    const int32_t state = TRY(arg::int_at(a, 2));
    if (PartsMovie* m = entry_of(ls, n, state)) m->reported_time = std::max(time, 0);
    return ret::Void{};
  });
  t["IsEndPartsMovie"] = maker([](hll::HllState&, PartsLibState& ls, HllContext&, Args a) -> VmResult<HllRet> {
    const int32_t n = TRY(arg::int_at(a, 0));
    const int32_t state = TRY(arg::int_at(a, 1));
    const PartsMovie* m = entry_of(ls, n, state);
    return ret::Bool{!m || m->player.is_end()};
  });
  t["GetPartsMovieEndTime"] = maker([](hll::HllState&, PartsLibState& ls, HllContext&, Args a) -> VmResult<HllRet> {
    const int32_t n = TRY(arg::int_at(a, 0));
    const int32_t state = TRY(arg::int_at(a, 1));
    const PartsMovie* m = entry_of(ls, n, state);
    return ret::Int{m ? m->end_time : 0};
  });
  t["GetPartsMovieCurrentTime"] =
      maker([](hll::HllState&, PartsLibState& ls, HllContext&, Args a) -> VmResult<HllRet> {
        const int32_t n = TRY(arg::int_at(a, 0));
        const int32_t state = TRY(arg::int_at(a, 1));
        const PartsMovie* m = entry_of(ls, n, state);
        if (!m) return ret::Int{0};
        if (m->player.placeholder()) return ret::Int{m->reported_time};
        return ret::Int{std::max(m->player.current_time_ms(), m->reported_time)};
      });
}

}  // namespace libs::parts_lib
