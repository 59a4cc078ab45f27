// Construction of the shared library state, with and without a host.
#include "hll/state.h"

#include <fmt/format.h>

#include <algorithm>

#include "core/encoding.h"
#include "parts/text_settings.h"
#include "scene3d/data_archive.h"
#include "vm/vm.h"

namespace hll::state {

namespace {
// The headless construction's one failure; its cause is the screen size the
// caller asked for.
constexpr std::string_view kHeadlessContextFailed = "Failed to initialize headless GfxContext";
// The parameter is 64 bits wide so that the clamp happens before the narrowing: 0 and -5 become 1,
// and 5000000000 becomes 2147483647.
int32_t at_least_one(int64_t v) { return static_cast<int32_t>(std::clamp<int64_t>(v, 1, INT32_MAX)); }
}  // namespace

std::expected<HllState, std::string> create(const vm::VmOptions& options, const EngineOptions& engine_options,
                                            bool movies_start_paused, gfx::WorkerPool* screen_pool) {
  HllState s;
  s.game_dir = options.game_dir;
  s.crestor_host.data_root = options.game_dir;
  s.crestor_host.encoding = options.encoding();
  s.screen_width = at_least_one(options.screen_width);
  s.screen_height = at_least_one(options.screen_height);
  // Without a pool the context stays empty, and the sprite functions below test for that before
  // they touch the table.
  if (screen_pool != nullptr) {
    auto ctx = gfx::new_context(s.screen_width, s.screen_height, *screen_pool);
    if (!ctx) return std::unexpected("Failed to initialize GfxContext: " + ctx.error().message());
    s.gfx = std::move(*ctx);
  }
  // Stored before the fonts are set up, because the set_font_options call below reads the quirk
  // bytes from the state.
  s.options = engine_options;
  s.movies_start_paused = movies_start_paused;
  s.context = options.context;
  s.input = InputState::create(core::encoding::decode(options.game_name.bytes(), options.encoding()), s.created,
                               s.screen_width, s.screen_height);
  s.input.encoding = options.encoding();
  // This replaces the default 1 by 1 engine as a whole, so the budget, font options and hit flag
  // have to be set after it; set earlier, they would be lost with the old engine.
  s.parts = parts::new_engine(s.screen_width, s.screen_height);
  s.parts.table_budget = s.table_budget;
  set_font_options(s.parts.fonts, options, s.options);
  s.parts.hit_debug = options.parts_hit_debug;
  s.activity_diagnostics = {options.parts_activity_debug, options.parts_activity_dump, options.parts_activity_dump_all};
  return s;
}

std::expected<HllState, std::string> new_headless(int32_t width, int32_t height) {
  HllState s;
  s.screen_width = at_least_one(width);
  s.screen_height = at_least_one(height);
  // One thread: a probe or a test gains nothing from splitting rows, and the
  // state then starts no threads of its own.
  s.own_pool = std::make_shared<gfx::WorkerPool>(1);
  // The context draws on a pool that lives on the heap behind own_pool, so the pool keeps its
  // address when the finished state is moved out to the caller.
  auto ctx = gfx::new_context(s.screen_width, s.screen_height, *s.own_pool);
  if (!ctx) return std::unexpected(std::string(kHeadlessContextFailed));
  s.gfx = std::move(*ctx);
  s.movies_start_paused = true;
  // Without a host there is no game folder: the manager holds no archive, and
  // the surfaces count in its budget as a run's do.
  s.assets = std::make_shared<const assets::AssetManager>(assets::AssetManager::empty(".", core::TextEncoding::ShiftJis));
  // The budget belongs to the manager made just above, so this has to follow it; the default state
  // has no manager to ask.
  s.surfaces.image_budget = s.assets->image_budget();
  s.input = InputState::create("", s.created, s.screen_width, s.screen_height);
  s.parts = parts::new_engine(s.screen_width, s.screen_height);
  s.parts.table_budget = s.table_budget;
  return s;
}

std::expected<StateHandle, std::string> new_headless_shared(int32_t width, int32_t height) {
  auto made = new_headless(width, height);
  if (!made) return std::unexpected(std::move(made.error()));
  return share(std::move(*made));
}

std::shared_ptr<const archive::Archive> data_archive_3d(HllState& st) {
  return scene3d::crestor::data_archive(st.crestor_host);
}

std::shared_ptr<core::ImageBudget> image_budget(const HllState& hs) {
  return hs.assets ? hs.assets->image_budget() : nullptr;
}

std::shared_ptr<core::TableBudget> table_budget(const StateHandle& handle) {
  // The lambda returns the shared pointer by value, so the copy is made under the lock and keeps
  // the budget alive for the caller after the lock is released.
  return handle->with([](HllState& hs) { return hs.table_budget; });
}

namespace {
// A sprite's record and its share of the table's node and buckets.
constexpr uint64_t kSpriteBytes = sizeof(gfx::Sprite) + 64;
}  // namespace

// The share is worked out afresh from the table's size instead of being adjusted by differences,
// so a repeated call does no harm. Without a context the count is 0.
void count_sprites(HllState& hs) {
  const std::size_t held = hs.gfx ? hs.gfx->sprites.size() : 0;
  hs.sprite_table_lease.hold(uint64_t{held} * kSpriteBytes);
}

bool remove_sprite(HllState& hs, int32_t number) {
  if (!hs.gfx) return false;
  // Negative numbers wrap to large keys, -1 to 4294967295. make_sprite casts the same way, so both
  // reach the same sprite.
  const bool removed = gfx::scene::remove_sprite(hs.gfx->sprites, hs.gfx->scene, static_cast<uint32_t>(number));
  count_sprites(hs);
  return removed;
}

void clear_sprites(HllState& hs) {
  if (hs.gfx) gfx::scene::clear_sprites(hs.gfx->sprites, hs.gfx->scene);
  count_sprites(hs);
}

// The recount comes first, then one more share is asked for on top. With three sprites in the
// table the lease holds three shares and grows to four; if the caller then makes no sprite, the
// next recount drops it back to three.
bool count_new_sprite(HllState& hs, int32_t number) {
  count_sprites(hs);
  if (hs.sprite_table_lease.grow(kSpriteBytes)) return true;
  hs.sprite_table_lease.warn_refused("Sprite {}", number);
  return false;
}

gfx::Sprite* make_sprite(HllState& hs, int32_t number) {
  if (!hs.gfx) return nullptr;
  const auto key = static_cast<uint32_t>(number);
  // A sprite that exists is returned without asking the budget, so a full budget refuses only new
  // numbers.
  if (gfx::Sprite* s = gfx::scene::get_sprite(hs.gfx->sprites, key)) return s;
  // The budget is asked before the table changes, so a refusal leaves no half-made sprite behind.
  if (!count_new_sprite(hs, number)) return nullptr;
  gfx::Sprite& s = gfx::scene::get_or_create_sprite(hs.gfx->sprites, key);
  lease_sprite_text_runs(hs, s);
  return &s;
}

void lease_sprite_text_runs(HllState& hs, gfx::Sprite& sprite) {
  if (!hs.gfx || !hs.gfx->text_runs) return;
  gfx::TextRunPool& pool = *hs.gfx->text_runs;
  // The pool is tied to the budget once, by the first sprite that gets here, through a lease made
  // from the sprite table's own. Later sprites find it counting already and just join it.
  if (hs.table_budget && !pool.counts()) pool.count_in(hs.sprite_table_lease.sibling());
  sprite.text_layers.join(hs.gfx->text_runs);
}

StateHandle share(HllState state) { return std::make_shared<SharedState>(std::move(state)); }

void set_font_options(gfx::font::FontManager& fonts, const vm::VmOptions& options, const EngineOptions& engine_options) {
  fonts.x_scale = options.font_x_scale;
  fonts.proportional = options.font_proportional;
  // Any nonzero quirk byte turns its flag on, and a zero turns it off again, so calling this with
  // new bytes replaces the earlier choice. Byte 0 is not read here.
  fonts.caret_as_e_acute = engine_options[1] != 0;
  fonts.kana_no_as_e_acute = engine_options[2] != 0;
  fonts.fnl_keeps_edge_padding_off = engine_options[3] != 0;
  fonts.force_no_edge_padding = engine_options[4] != 0;
  if ((engine_options[4] & 1) != 0) fonts.edge_padding = false;
}

void apply_engine_options(const StateHandle& handle, const vm::VmOptions& options, const EngineOptions& engine_options) {
  // Everything runs under one hold of the state lock, so no other holder sees new quirk bytes
  // beside old font flags.
  handle->with([&](HllState& s) {
    s.options = engine_options;
    // Text pictures still to be drawn are drawn with the options they were laid out with.
    parts::settle_text_pictures(s.parts);
    // The screen and the parts engine each have a font manager of their own. A run without a
    // screen has only the second to update.
    if (s.gfx) set_font_options(s.gfx->fonts, options, engine_options);
    set_font_options(s.parts.fonts, options, engine_options);
  });
}

}  // namespace hll::state
