// The library state of a run, its audio and its configured fonts.
#include "engine/subsystems.h"

#include <fmt/format.h>
#include <filesystem>
#include <system_error>

#include "assets/asset_manager.h"
#include "audio/ex_sound_config.h"
#include "core/error.h"
#include "core/file.h"
#include "core/log.h"
#include "core/short_quote.h"
#include "formats/data/ex.h"
#include "formats/data/ex_database.h"
#include "gfx/context.h"
#include "gfx/font_defaults.h"
#include "gfx/font_face.h"
#include "gfx/font_fna.h"
#include "gfx/gl_backend.h"
#include "gl/context.h"
#include "libs/core/mixer_functions.h"
#include "libs/data/lib_support.h"
#include "vm/vm.h"

namespace engine {

namespace {

// A font library needs at least its 16-byte header: an empty file fails the
// way a reader that runs out of data does.
constexpr std::size_t kFnlHeaderBytes = 16;

// The words for a font file that is there but is no regular file (a folder, a
// device, a named pipe); none for a regular file, or for a missing one, which
// the reader names itself. Looking does not open it, so a pipe never blocks.
std::optional<std::string> not_a_regular_file(const std::string& file) {
  std::error_code ec;
  const std::filesystem::file_status st = std::filesystem::status(file, ec);
  if (ec || !std::filesystem::exists(st) || std::filesystem::is_regular_file(st)) return std::nullopt;
  return config::not_a_file_text(file);
}

// The face a setting names, none without a setting.
std::expected<std::optional<gfx::font::FontFace>, std::string> load_face(const char* role,
                                                                         const std::optional<std::string>& setting) {
  if (!setting) return std::nullopt;
  if (auto words = not_a_regular_file(gfx::font::split_face_index(*setting).first))
    return std::unexpected(fmt::format("Failed to load {} font '{}': {}", role,
                                       core::short_quote(*setting, core::kQuotedPathBytes), *words));
  auto face = gfx::font::load_face_file(*setting);
  if (!face)
    return std::unexpected(fmt::format("Failed to load {} font '{}': {}", role,
                                       core::short_quote(*setting, core::kQuotedPathBytes), face.error().message()));
  return std::move(*face);
}

// A manager with the faces (sharing their font data, with caches of its
// own), bitmap fonts and settings of `m`.
gfx::font::FontManager font_manager_like(const gfx::font::FontManager& m) {
  gfx::font::FontManager out = gfx::font::make_manager(m.gothic.copy(), m.mincho.copy());
  for (const gfx::font::FontFace& f : m.fallback_faces) out.fallback_faces.push_back(f.copy());
  out.custom_slots = m.custom_slots;
  if (m.override_face) out.override_face = m.override_face->copy();
  if (m.secondary_face) out.secondary_face = m.secondary_face->copy();
  out.draw_face = m.draw_face;
  out.draw_size = m.draw_size;
  out.draw_weight = m.draw_weight;
  out.draw_space = m.draw_space;
  out.draw_color = m.draw_color;
  out.draw_underline = m.draw_underline;
  out.draw_strike_out = m.draw_strike_out;
  out.x_scale = m.x_scale;
  out.text_scale = m.text_scale;
  out.override_replaces_bitmap = m.override_replaces_bitmap;
  out.proportional = m.proportional;
  out.edge_padding = m.edge_padding;
  out.caret_as_e_acute = m.caret_as_e_acute;
  out.kana_no_as_e_acute = m.kana_no_as_e_acute;
  out.fnl_keeps_edge_padding_off = m.fnl_keeps_edge_padding_off;
  out.force_no_edge_padding = m.force_no_edge_padding;
  out.encoding = m.encoding;
  out.image_budget = m.image_budget;
  return out;
}

// The host's own faces: its custom font draws every character it has before
// the game's faces (and is the text shaper's main face), and in the encodings
// whose scripts the default faces may lack (Korean, Cyrillic, UTF-8) its
// fallback font is asked after them. The host only checked that the fallback
// file exists: one that does not load is left out. When the Gothic face and
// those after it still lack Hangul (Korean and UTF-8 games) or Cyrillic
// (Cyrillic and UTF-8 games), a system font that has it comes last.
void add_host_faces(gfx::GfxContext& gfx, std::optional<gfx::font::FontFace> custom, const config::GameConfig& game,
                    const gfx::font::FontsRoot* fonts_root) {
  if (custom) {
    gfx::font::set_override_face(gfx.fonts, std::move(*custom));
    const auto [path, index] = gfx::font::split_face_index(*game.font_custom);
    gfx::shaping::set_primary_font(gfx.shaper, path, index);
  }
  const core::TextEncoding e = gfx.fonts.encoding;
  if (e != core::TextEncoding::Cp949 && e != core::TextEncoding::Cp1251 && e != core::TextEncoding::Utf8) return;
  if (game.font_extra) {
    if (auto face = gfx::font::load_face_file(*game.font_extra))
      gfx::font::add_fallback_face(gfx.fonts, std::move(*face));
  }
  if (fonts_root)
    gfx::font::add_system_script_faces(
        gfx.fonts, *fonts_root,
        {.hangul = e != core::TextEncoding::Cp1251, .cyrillic = e != core::TextEncoding::Cp949});
}

// The game's ".fnl" bitmap-font library, read whole; none when not set.
std::expected<gfx::font::FnaLibraryRef, std::string> read_fnl(const std::optional<std::string>& path) {
  if (!path) return nullptr;
  if (auto words = not_a_regular_file(*path))
    return std::unexpected(
        fmt::format("Failed to load .fnl font '{}': {}", core::short_quote(*path, core::kQuotedPathBytes), *words));
  std::error_code ec;
  const auto size = std::filesystem::file_size(*path, ec);
  if (!ec && size == 0)
    return std::unexpected(fmt::format("Failed to load .fnl font '{}': {}",
                                       core::short_quote(*path, core::kQuotedPathBytes),
                                       core::CoreError::unexpected_eof(0, kFnlHeaderBytes, 0).message()));
  auto library = gfx::font::read_fnl_library(*path);
  if (!library)
    return std::unexpected(fmt::format("Failed to load .fnl font '{}': {}",
                                       core::short_quote(*path, core::kQuotedPathBytes), library.error().message()));
  return std::move(*library);
}

// The game's .ex database, when the asset manager found one: a file that
// cannot be read or parsed is passed over here (the data libraries say so when
// a script asks for it).
std::optional<data::ex::ExFile> read_ex_database(const assets::AssetManager& assets) {
  if (!assets.ex_path()) return std::nullopt;
  auto bytes = core::file::read_all(*assets.ex_path(), libs::data_lib::kMaxDataFileBytes);
  if (!bytes) return std::nullopt;
  auto file = data::ex::load(*bytes);
  if (!file) return std::nullopt;
  return std::move(*file);
}

}  // namespace

std::expected<hll::StateHandle, std::string> engine_subsystems_new(const config::GameConfig& game,
                                                                   const vm::VmOptions& options,
                                                                   const hll::EngineOptions& quirks,
                                                                   const SubsystemOptions& host,
                                                                   gfx::WorkerPool& pool) {
  // A headless run has no clock of its own for movies: they start paused.
  // The screen comes first: a context that cannot be made ends the start
  // before any file of the game is read.
  auto created = hll::state::create(options, quirks, game.headless, host.with_screen ? &pool : nullptr);
  if (!created) return std::unexpected(std::move(created.error()));
  hll::HllState state = std::move(*created);
  // The game's archives, found by its code name; a folder that cannot be
  // read leaves the game without them, as a missing archive does.
  const std::string image_name = game.script_image.filename().string();
  const core::Bytes code_name =
      game.start.code_name ? game.start.code_name->bytes()
                           : core::Bytes(reinterpret_cast<const uint8_t*>(image_name.data()), image_name.size());
  auto archives = assets::AssetManager::create(options.game_dir, code_name, options.encoding());
  if (!archives) core::logging::warn("The game's archives could not be read: {}", archives.error().message());
  state.assets = std::make_shared<const assets::AssetManager>(
      archives ? std::move(*archives) : assets::AssetManager::empty(options.game_dir, options.encoding()));
  // The surfaces scripts make count in the run's budget with its images.
  state.surfaces.image_budget = state.assets->image_budget();
  // The sound groups and internal volumes of the game's .ex database complete
  // the ini's sound configuration; the database itself serves the data
  // libraries.
  config::SoundConfig mixer = game.mixer;
  if (auto ex = read_ex_database(*state.assets)) {
    audio::mixer::apply_ex_sound_config(mixer, *ex, options.encoding());
    state.ex_data.database = data::ex::ExDatabase::build(std::move(*ex));
  }
  state.audio = audio::new_audio_system(mixer, host.sample_rate);
  // The music and sound tables, and a copy of the manager as the sounds' loader.
  audio::load_sound_tables(state.audio, *state.assets);
  // The player's volumes and mute flags from the last run, before any script
  // can read or change them.
  libs::core_lib::load_mixer_settings(options, state);
  if (state.gfx && host.use_gl) {
    // The context is current on this thread, the engine thread, which
    // composes every frame.
    auto context = gl::Context::create();
    auto backend = context ? gfx::gl_backend::create(*context)
                           : gfx::GfxResult<gfx::GlBackend>(
                                 std::unexpected(gfx::GfxError::of(gfx::GfxError::Kind::Gl, context.error().message)));
    if (backend)
      state.gfx->gl = std::make_shared<gfx::GlBackend>(std::move(*backend));
    else
      core::logging::warn("GL rendering was asked for but is not available ({}); frames are drawn on the CPU",
                          backend.error().message());
  }
  // The screen's default faces come first: without a Gothic one in the fonts
  // root or the system's fonts the game cannot start, even if it names faces
  // of its own, which only replace the defaults.
  std::optional<gfx::font::FontManager> defaults;
  if (state.gfx && host.fonts_root) {
    auto found = gfx::font::load_default_fonts(*host.fonts_root);
    if (!found) return std::unexpected("Failed to initialize GfxContext: " + found.error().message());
    defaults = std::move(*found);
  }
  // The faces are loaded in the order a game's settings are applied (Mincho,
  // Gothic, custom, library), so the first setting that fails is the one named.
  auto mincho = load_face("mincho", game.font_mincho);
  if (!mincho) return std::unexpected(mincho.error());
  auto gothic = load_face("gothic", game.font_gothic);
  if (!gothic) return std::unexpected(gothic.error());
  auto custom = load_face("custom", game.font_custom);
  if (!custom) return std::unexpected(custom.error());
  auto fnl = read_fnl(game.font_fnl);
  if (!fnl) return std::unexpected(fnl.error());
  if (state.gfx) {
    if (defaults) {
      state.gfx->fonts = std::move(*defaults);
      if (*gothic) state.gfx->fonts.gothic = std::move(**gothic);
      if (*mincho) state.gfx->fonts.mincho = std::move(**mincho);
    } else if (*gothic || *mincho) {
      // A state built without a fonts root has no defaults: one configured
      // face stands in for the other.
      gfx::font::FontFace g = *gothic ? std::move(**gothic) : (*mincho)->copy();
      gfx::font::FontFace m = *mincho ? std::move(**mincho) : g.copy();
      state.gfx->fonts = gfx::font::make_manager(std::move(g), std::move(m));
    }
    state.gfx->fonts.encoding = options.encoding();
    // With the forcing policy the host's custom font draws the game's bitmap
    // fonts' characters too; otherwise those fonts keep their own glyphs.
    state.gfx->fonts.override_replaces_bitmap = game.custom_face_policy;
    // The host's text scale at start; later changes arrive live.
    gfx::font::set_text_scale(state.gfx->fonts, game.text_scale);
    add_host_faces(*state.gfx, std::move(*custom), game, host.fonts_root);
    // The machine's text settings and the quirks' font flags come before the
    // font library, whose loading may switch edge padding on.
    hll::state::set_font_options(state.gfx->fonts, options, quirks);
    // The game folder's library first, the configured one after it: a slot
    // both fill shows the configured library's font, and a slot only the
    // folder's fills keeps it. The folder's library never stops the start: a
    // file that cannot be read (too large for the reader, not a regular file),
    // does not parse or fails to load (a library without fonts) changes
    // nothing.
    if (const gfx::font::FnaLibraryRef folder = read_fnl(state.assets->fnl_path()).value_or(nullptr))
      (void)gfx::font::load_fnl_library(state.gfx->fonts, folder);
    if (*fnl) {
      if (auto loaded = gfx::font::load_fnl_library(state.gfx->fonts, *fnl); !loaded)
        return std::unexpected(fmt::format("Failed to load .fnl font '{}': {}",
                                           core::short_quote(*game.font_fnl, core::kQuotedPathBytes),
                                           loaded.error().message()));
    }
    // Text pictures count in the run's budget with its decoded images.
    state.gfx->fonts.image_budget = state.assets->image_budget();
    state.gfx->shaper.image_budget = state.assets->image_budget();
    // The parts engine lays its texts out with the screen's faces, font
    // library and settings; each keeps its own glyph caches.
    state.parts.fonts = font_manager_like(state.gfx->fonts);
  }
  // The screen's fonts were replaced above: both managers take the quirks'
  // font flags again, under the lock, once the state is shared.
  hll::StateHandle handle = hll::state::share(std::move(state));
  hll::state::apply_engine_options(handle, options, quirks);
  return handle;
}

}  // namespace engine
