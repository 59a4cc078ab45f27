// DungeonContext: creation and release of views, the camera and projection,
// grid and table loading, walk flags and walk-data arrays.
#include "dungeon/context.h"

#include <cmath>
#include <filesystem>
#include <limits>

#include "core/numeric.h"
#include "dungeon/paths.h"
#include "dungeon/tes.h"
#include "formats/archive/alk.h"
#include "formats/cg/cg.h"
#include "gfx/draw.h"
#include "gfx/named_ops.h"
#include "gfx/sprite_ops.h"

namespace dungeon {

namespace {

// Render targets start opaque black.
constexpr uint32_t kTargetFill = 0xff000000u;
// 1 / tan(30 degrees): the initial 60-degree vertical field of view.
constexpr float kInitialFocal = 1.7320509f;

// std::round takes halves away from zero, so 2.5 becomes 3 and -2.5 becomes -3.
int32_t round_saturating(float v) { return core::saturating_i32(std::round(static_cast<double>(v))); }

// Column-major projection for a camera looking along -z: the -1 puts -z into w, and after the
// division the near plane lands on -1 and the far plane on 1. near and far must differ and aspect
// must not be 0, which both callers ensure by clamping.
Mat4 perspective(float f, float aspect, float near, float far) {
  return {f / aspect, 0, 0, 0, 0, f, 0, 0, 0, 0, (near + far) / (near - far), -1, 0, 0, 2 * near * far / (near - far),
          0};
}

}  // namespace

DungeonContext::DungeonContext(DungeonVersion v, int32_t s, int32_t width, int32_t height) : version(v), surface(s) {
  // Clamped before use, since the height divides in the aspect ratio below.
  width = std::max(width, 1);
  height = std::max(height, 1);
  // Only these three versions get a mini-map. For the others map stays empty, which is why the
  // methods below test it before use. grid_size is the side in pixels of one cell's square on the
  // map.
  if (version == DungeonVersion::DrawDungeon1 || version == DungeonVersion::DrawField) {
    map.emplace();
    map->grid_size = 12;
  } else if (version == DungeonVersion::DrawDungeon2) {
    map.emplace();
    map->grid_size = 11;
  }
  // Other versions leave characters empty, which set_character_sprite and the per-frame refresh
  // take as nothing to do.
  if (version == DungeonVersion::DrawField) characters.emplace(kFieldCharacters);
  const float aspect = static_cast<float>(width) / static_cast<float>(height);
  proj_transform = perspective(kInitialFocal, aspect, 0.5f, 100.0f);
  // Both targets follow the image limit: an oversized sprite gets empty
  // targets (with the texture layer's warning) and its view draws nothing.
  texture = gfx::texture::new_opaque(width, height, kTargetFill);
  output_texture = gfx::texture::new_opaque(width, height, kTargetFill);
}

// Replaces the projection from script values; fov is the full vertical angle in degrees, so 60
// gives a focal length of about 1.732, the initial one.
void DungeonContext::set_perspective(int32_t width, int32_t height, float near, float far, float fov) {
  const int32_t w = width < 2 ? 1 : width;
  const int32_t h = height < 2 ? 1 : height;
  const float aspect = static_cast<float>(w) / static_cast<float>(h);
  // The order of the clamps matters: near is raised to at least 0.4 first, far is cut to 500, and
  // far is then pushed past near. With near 600 and far 1000, far becomes 500 and then 600.1, so
  // the two never meet at such values.
  const float n = std::max(near, 0.4f);
  float f = std::min(far, 500.0f);
  f = std::max(n + 0.1f, f);
  const float focal = 1.0f / std::tan(fov * kDegToRad * 0.5f);
  proj_transform = perspective(focal, aspect, n, f);
}

namespace {
// Below this horizontal length of the unit forward direction (about 0.00006
// degrees from straight up or down) the side comes from the yaw alone.
constexpr float kMinSideLength = 1e-6f;
}  // namespace

// Builds a look-at matrix from yaw and pitch. With both at 0 the forward direction is -z, the side
// +x and the up direction +y.
Mat4 DungeonContext::view_matrix() const {
  const float sa = std::sin(camera.angle), ca = std::cos(camera.angle);
  const float sp = std::sin(camera.angle_p), cp = std::cos(camera.angle_p);
  // The forward direction is given length 0.9 because it doubles as the step back below; it is
  // brought to unit length afterwards.
  const std::array<float, 3> d{0.9f * (sa * cp), 0.9f * sp, 0.9f * (-ca * cp)};
  std::array<float, 3> eye = camera.pos;
  // Outside DrawField the eye stands 0.9 behind camera.pos. From a cell's centre that stays inside
  // the cell, whose walls are 1 unit away.
  if (version != DungeonVersion::DrawField)
    for (std::size_t i = 0; i < 3; ++i) eye[i] = camera.pos[i] - d[i];
  const float dl = std::sqrt(d[0] * d[0] + d[1] * d[1] + d[2] * d[2]);
  const std::array<float, 3> f{d[0] / dl, d[1] / dl, d[2] / dl};
  const float sl = std::sqrt(f[2] * f[2] + f[0] * f[0]);
  // Looking (nearly) straight up or down the forward direction gives no
  // side: the side is then the one the yaw gives just short of the pole,
  // rather than a division by (almost) nothing.
  const std::array<float, 3> s =
      sl > kMinSideLength ? std::array<float, 3>{-f[2] / sl, 0.0f, f[0] / sl} : std::array<float, 3>{ca, 0.0f, sa};
  // The up direction is side cross forward. Both are unit length and at right angles, so it needs
  // no normalising.
  const std::array<float, 3> u{s[1] * f[2] - s[2] * f[1], s[2] * f[0] - s[0] * f[2], s[0] * f[1] - s[1] * f[0]};
  const auto dot = [](const std::array<float, 3>& a, const std::array<float, 3>& b) {
    return a[0] * b[0] + a[1] * b[1] + a[2] * b[2];
  };
  // The rows are side, up and negated forward, stored by columns. The dot products move the eye to
  // the origin. billboard and character_order rely on this layout and on the rows being
  // orthonormal.
  return {s[0], u[0], -f[0], 0, s[1], u[1], -f[1], 0, s[2], u[2], -f[2], 0, -dot(s, eye), -dot(u, eye), dot(f, eye), 1};
}

// Shared last step for grids that were read and grids made elsewhere; it always returns true.
bool DungeonContext::install_dungeon(Dgn grid, gfx::SpriteTable* sprites) {
  // The map must be rebuilt before the move below, which empties grid.
  if (map) map->rebuild(version, grid, sprites);
  dgn = std::move(grid);
  // A view counts as loaded only with both grid and texture table, so load_dgn and load_textures
  // may come in either order.
  loaded = dtx.has_value() && dgn.has_value();
  return true;
}

bool DungeonContext::load_dgn(std::span<const uint8_t> bytes, gfx::SpriteTable* sprites) {
  DungeonResult<Dgn> grid = dgn::read(bytes, version == DungeonVersion::DrawField);
  // A grid that cannot be read leaves the current one in place.
  if (!grid) return false;
  return install_dungeon(std::move(*grid), sprites);
}

// Only the dtx table is required. If it cannot be read, nothing in the context changes.
bool DungeonContext::load_textures(std::span<const uint8_t> dtx_bytes, std::span<const uint8_t> tes_bytes) {
  DungeonResult<Dtx> table = dtx::read(dtx_bytes);
  if (!table) return false;
  std::optional<Tes> new_tes;
  if (!tes_bytes.empty()) {
    // Missing or unreadable tes bytes do not fail the load, but the previous table is still
    // replaced by none, and lookup then answers -1.
    if (DungeonResult<Tes> t = tes::read(tes_bytes)) new_tes = std::move(*t);
  }
  tes = std::move(new_tes);
  // The renderer is built from the table before the table is moved into dtx.
  renderer = DungeonRenderer::build(version, 0, *table, {}, nullptr);
  dtx = std::move(*table);
  loaded = dtx.has_value() && dgn.has_value();
  return true;
}

DgnCell* DungeonContext::cell_at(int32_t x, int32_t y, int32_t z) { return dgn ? dgn->cell_at(x, y, z) : nullptr; }

void DungeonContext::place_camera(float x, float y, float z, float angle, float angle_p) {
  // Script z runs against world z, as in walk_cell, and the yaw is negated too: a script angle of
  // 90 becomes about -1.57 radians and looks along -x.
  camera.pos = {x, y, -z};
  camera.angle = angle * -kDegToRad;
  camera.angle_p = angle_p * kDegToRad;
  if (version == DungeonVersion::DrawField) return;
  // Cells are 2 units wide, so half the script position is the cell: x = 6 gives 3. z is the
  // script's value, not the negated one. A DrawField view keeps its old player_pos.
  player_pos = {round_saturating(x * 0.5f), round_saturating(y * 0.5f), round_saturating(z * 0.5f)};
}

// Without a grid or a cell the answer is 0, the same as for a cell not walked.
int32_t DungeonContext::walked(int32_t x, int32_t y, int32_t z) const {
  if (!dgn) return 0;
  const DgnCell* c = dgn->cell_at(x, y, z);
  return c ? c->walked : 0;
}

void DungeonContext::set_walked(int32_t x, int32_t y, int32_t z, bool walked_flag) {
  if (!dgn) return;
  DgnCell* c = dgn->cell_at(x, y, z);
  if (!c) return;
  // Clearing touches this cell alone: neighbours marked along with it keep their flags. The cell's
  // square on its level's map texture is filled with 0.
  if (!walked_flag) {
    c->walked = 0;
    if (map && y >= 0 && static_cast<std::size_t>(y) < map->textures.size()) {
      const auto [px, py] = map->cell_pixel(*dgn, x, z);
      gfx::draw::fill_amap(map->textures[static_cast<std::size_t>(y)], {px, py, map->grid_size, map->grid_size}, 0);
    }
    return;
  }
  // DrawDungeon2 uses walked as two bits: the cell itself gets both (3), its neighbours only bit
  // 2. Other versions store a plain 1.
  c->walked = version == DungeonVersion::DrawDungeon2 ? 3 : 1;
  if (map) map->reveal_cell(version, *dgn, x, y, z, false);
  if (version != DungeonVersion::DrawDungeon1 && version != DungeonVersion::DrawDungeon2) return;
  // The four side neighbours on the same level; diagonals are left out.
  const std::array<std::array<int32_t, 2>, 4> neighbours{{{x - 1, z}, {x + 1, z}, {x, z - 1}, {x, z + 1}}};
  for (const auto& [nx, nz] : neighbours) {
    DgnCell* n = dgn->cell_at(nx, y, nz);
    if (!n) continue;
    // The two versions mark opposite neighbours. DrawDungeon1 marks those without a floor,
    // DrawDungeon2 those with one, where the OR keeps an already walked 3 at 3.
    if (version == DungeonVersion::DrawDungeon1) {
      if (n->floor >= 0) continue;
      n->walked = 1;
    } else {
      if (n->floor < 0) continue;
      n->walked |= 2;
    }
    if (map) map->reveal_cell(version, *dgn, nx, y, nz, false);
  }
}

// Works in two passes, so that reveal_cell sees a grid whose flags are all set already.
void DungeonContext::set_walked_all() {
  if (!dgn) return;
  std::vector<uint32_t> changed;
  for (uint32_t i = 0; i < dgn->cells.size(); ++i) {
    DgnCell& c = dgn->cells[i];
    if (version == DungeonVersion::DrawDungeon2) {
      // In DrawDungeon2 cells without a floor are neither marked nor revealed; other versions mark
      // every cell.
      if (c.floor < 0) continue;
      c.walked = 3;
    } else {
      c.walked = 1;
    }
    changed.push_back(i);
  }
  if (!map) return;
  for (uint32_t i : changed) {
    const DgnCell& c = dgn->cells[i];
    // Cells are stored with x fastest, then y, then z. With size_x 10 and size_y 3, index 47 is x
    // = 7, y = 1, z = 1.
    const uint32_t x = i % dgn->size_x;
    const uint32_t y = (i / dgn->size_x) % dgn->size_y;
    const uint32_t z = i / dgn->size_x / dgn->size_y;
    (void)c;
    map->reveal_cell(version, *dgn, static_cast<int32_t>(x), static_cast<int32_t>(y), static_cast<int32_t>(z), false);
  }
}

// Any nonzero walked value counts, and only enterable cells are considered. The division
// truncates, so 199 of 200 gives 99 and 100 means every one; a grid with no enterable cell gives
// 0.
int32_t DungeonContext::conquer_percent() const {
  if (!dgn) return 0;
  int64_t e = 0, w = 0;
  for (const DgnCell& c : dgn->cells) {
    if (c.enterable == 0) continue;
    ++e;
    if (c.walked != 0) ++w;
  }
  return e == 0 ? 0 : static_cast<int32_t>(w * 100 / e);
}

namespace {

// Called once all flags are copied back, and reveals the cells whose flag is not 0.
void reveal_restored(DungeonContext& ctx) {
  if (!ctx.map || !ctx.dgn) return;
  const Dgn& g = *ctx.dgn;
  for (uint32_t i = 0; i < g.cells.size(); ++i) {
    if (g.cells[i].walked == 0) continue;
    const uint32_t x = i % g.size_x;
    const uint32_t y = (i / g.size_x) % g.size_y;
    const uint32_t z = i / g.size_x / g.size_y;
    ctx.map->reveal_cell(ctx.version, g, static_cast<int32_t>(x), static_cast<int32_t>(y), static_cast<int32_t>(z),
                         true);
  }
}

// One block is the number, the three sizes and one walked value per cell in storage order. The
// caller must have sized values to at least p + 4 + cells, as nothing is checked here.
void write_block(std::vector<int32_t>& values, std::size_t p, int32_t number, const Dgn& g) {
  values[p] = number;
  values[p + 1] = static_cast<int32_t>(g.size_x);
  values[p + 2] = static_cast<int32_t>(g.size_y);
  values[p + 3] = static_cast<int32_t>(g.size_z);
  for (std::size_t i = 0; i < g.cells.size(); ++i) values[p + 4 + i] = g.cells[i].walked;
}

}  // namespace

namespace walk_data {

// The array is a 0, a block count, then the blocks one after another. Found gives the start of the
// block, NotFound the end of the last one, where save_walk_data appends.
BlockSearch find_block(std::span<const int32_t> values, int32_t number, const Dgn& grid) {
  BlockSearch invalid;
  if (values.size() < 2 || values[0] != 0 || values[1] < 0) return invalid;
  const uint64_t len = values.size();
  uint64_t p = 2;
  for (int32_t k = 0; k < values[1]; ++k) {
    if (p + 4 > len) return invalid;
    const int32_t sx = values[p + 1], sy = values[p + 2], sz = values[p + 3];
    if (sx < 0 || sy < 0 || sz < 0) return invalid;
    // Each side is below 2^31, so the product fits in 93 bits at most: check in two steps.
    const unsigned __int128 cells =
        static_cast<unsigned __int128>(sx) * static_cast<uint64_t>(sy) * static_cast<uint64_t>(sz);
    if (cells > std::numeric_limits<uint64_t>::max() - p - 4) return invalid;
    // A block at 2 with sizes 2, 1 and 3 has 6 cells, so the next one starts at 12.
    const uint64_t next = p + 4 + static_cast<uint64_t>(cells);
    if (values[p] != number) {
      p = next;
      continue;
    }
    // The first block with the number decides: if its sizes differ from the grid's or its data is
    // cut short, the result is Invalid rather than a search further on.
    if (static_cast<uint32_t>(sx) == grid.size_x && static_cast<uint32_t>(sy) == grid.size_y &&
        static_cast<uint32_t>(sz) == grid.size_z && next <= len)
      return {BlockSearch::Result::Found, static_cast<std::size_t>(p)};
    return invalid;
  }
  // Skipped blocks are not checked for complete data in the loop, so a cut-off last block shows up
  // here.
  if (p > len) return invalid;
  return {BlockSearch::Result::NotFound, static_cast<std::size_t>(p)};
}

}  // namespace walk_data

bool DungeonContext::load_walk_data(int32_t number, const std::vector<int32_t>* values) {
  if (!dgn) return false;
  const Dgn& g = *dgn;
  switch (version) {
    case DungeonVersion::DrawField: return false;
    case DungeonVersion::DrawDungeon2: {
      // DrawDungeon2 has one fixed array: five header words and the cells, with number unused. All
      // checks come before the first write, so a refused array leaves the grid as it was.
      if (!values || values->size() != g.cells.size() + 5) return false;
      const std::vector<int32_t>& v = *values;
      if (v[0] != kWalkDataMagic || v[1] != 0 || v[2] != static_cast<int32_t>(g.size_x) ||
          v[3] != static_cast<int32_t>(g.size_y) || v[4] != static_cast<int32_t>(g.size_z))
        return false;
      for (std::size_t i = 0; i < g.cells.size(); ++i) dgn->cells[i].walked = v[5 + i];
      reveal_restored(*this);
      return true;
    }
    default: {
      // No array, or no block for this number, is a success that leaves the flags unchanged; only
      // an Invalid array fails.
      if (!values) return true;
      const walk_data::BlockSearch s = walk_data::find_block(*values, number, g);
      if (s.result == walk_data::BlockSearch::Result::Invalid) return false;
      if (s.result == walk_data::BlockSearch::Result::NotFound) return true;
      // The 4 skips the block's number and sizes, which find_block has already matched against
      // this grid.
      for (std::size_t i = 0; i < g.cells.size(); ++i) dgn->cells[i].walked = (*values)[s.position + 4 + i];
      reveal_restored(*this);
      return true;
    }
  }
}

bool DungeonContext::save_walk_data(int32_t number, std::optional<std::vector<int32_t>>& values) {
  if (!dgn) return false;
  const Dgn& g = *dgn;
  const std::size_t cells = g.cells.size();
  switch (version) {
    case DungeonVersion::DrawField: return false;
    case DungeonVersion::DrawDungeon2: {
      // This version fills the caller's array in place and never creates or resizes it.
      if (!values || values->size() != cells + 5) return false;
      std::vector<int32_t>& v = *values;
      v[0] = kWalkDataMagic;
      v[1] = 0;
      v[2] = static_cast<int32_t>(g.size_x);
      v[3] = static_cast<int32_t>(g.size_y);
      v[4] = static_cast<int32_t>(g.size_z);
      for (std::size_t i = 0; i < cells; ++i) v[5 + i] = g.cells[i].walked;
      return true;
    }
    default: {
      if (values) {
        const walk_data::BlockSearch s = walk_data::find_block(*values, number, g);
        if (s.result == walk_data::BlockSearch::Result::Found) {
          write_block(*values, s.position, number, g);
          return true;
        }
        if (s.result == walk_data::BlockSearch::Result::NotFound) {
          // The block goes at the end of the last one, so the array is sized to end exactly with
          // it: position 12 and 6 cells give 22 values. This has to come before write_block, which
          // does not grow the array.
          values->resize(s.position + 4 + cells, 0);
          (*values)[1] += 1;
          write_block(*values, s.position, number, g);
          return true;
        }
      }
      // An absent or Invalid array is replaced by a new one with this block alone: 2 header words,
      // 4 block words and the cells.
      values.emplace(cells + 6, 0);
      (*values)[0] = 0;
      (*values)[1] = 1;
      write_block(*values, 2, number, g);
      return true;
    }
  }
}

bool DungeonContext::is_floor_fill_texture(int32_t x, int32_t y, int32_t z) const {
  if (!dgn || !renderer) return false;
  const DgnCell* c = dgn->cell_at(x, y, z);
  // A floor number past the column count is refused, since it would otherwise index into the next
  // row of materials.
  if (!c || c->floor < 0 || static_cast<std::size_t>(c->floor) >= renderer->nr_dtx_columns) return false;
  // Materials lie in rows of nr_dtx_columns and floors are the second row: with 32 columns, floor
  // 5 is material 37.
  const std::size_t i = renderer->nr_dtx_columns + static_cast<std::size_t>(c->floor);
  return i < renderer->materials.size() && renderer->materials[i] && renderer->materials[i]->opaque;
}

void DungeonContext::calc_shadow_map() {
  if (dgn) dgn->calc_lightmaps();
}

void DungeonContext::paint_step(int32_t x, int32_t z) {
  if (dgn) dgn->paint_step(x, z);
}

namespace tes {
// Row-major lookup where -1 stands for no table, an index out of range or a table with too few
// entries. The product is taken in 64 bits so it cannot overflow; row 2, column 3 of 10 columns is
// entry 23.
int32_t lookup(const std::optional<Tes>& t, int32_t row, int32_t column) {
  if (!t || row < 0 || column < 0 || row >= t->nr_rows || column >= t->nr_columns) return -1;
  const int64_t i = static_cast<int64_t>(row) * t->nr_columns + column;
  return static_cast<uint64_t>(i) < t->entries.size() ? t->entries[static_cast<std::size_t>(i)] : -1;
}
}  // namespace tes

std::optional<std::vector<std::optional<cg::CgImage>>> load_event_textures(std::string_view game_folder) {
  const std::optional<std::string> path = find_game_file(game_folder, "Data/Event.alk");
  std::error_code ec;
  // The error_code overload reports a failed file query as false instead of throwing.
  if (!path || !std::filesystem::is_regular_file(*path, ec)) return std::nullopt;
  auto content = archive::open_mapped(*path, false);
  if (!content) return std::nullopt;
  auto alk = archive::AlkArchive::create(std::move(*content));
  if (!alk) return std::nullopt;
  std::vector<std::optional<cg::CgImage>> images;
  // One element per slot, so that an image keeps its slot's number after an
  // empty slot (the archive's count leaves empty slots out).
  const uint32_t slots = (*alk)->slot_count();
  images.reserve(slots);
  for (uint32_t i = 0; i < slots; ++i) {
    std::optional<cg::CgImage> image;
    // An entry counts only if it decodes and has pixels; otherwise the empty image is still
    // pushed, to hold the slot's place.
    if (const auto entry = (*alk)->get(static_cast<int32_t>(i))) {
      if (auto decoded = cg::decode(entry->bytes()); decoded && decoded->pixels) image = std::move(*decoded);
    }
    images.push_back(std::move(image));
  }
  return images;
}

bool init_view(DungeonViews& views, DungeonVersion version, uint32_t sprite_number, gfx::SpriteTable& sprites,
               gfx::Scene& scene, gfx::WorkerPool* pool) {
  gfx::Sprite* sprite = gfx::scene::get_sprite(sprites, sprite_number);
  // Without the sprite nothing is created and views stays unchanged.
  if (!sprite) return false;
  auto shared = std::make_shared<SharedContext>(version, static_cast<int32_t>(sprite_number),
                                                std::max(sprite->width, 1), std::max(sprite->height, 1));
  gfx::scene::create_custom_sprite(*sprite, scene);
  // The plug-in takes its own reference here, before the last line moves shared into the map. An
  // earlier view under the same number is replaced there.
  gfx::scene::set_sprite_plugin(*sprite,
                                std::make_unique<DungeonPlugin>(shared, std::chrono::steady_clock::now(), pool));
  views.insert_or_assign(sprite_number, std::move(shared));
  return true;
}

void release_view(DungeonViews& views, uint32_t sprite_number, gfx::SpriteTable& sprites) {
  const auto it = views.find(sprite_number);
  if (it == views.end()) return;
  // This reference keeps the context and its mutex alive to the end of the function, after the map
  // entry and the plug-in's share are gone.
  std::shared_ptr<SharedContext> shared = std::move(it->second);
  views.erase(it);
  gfx::Sprite* sprite = gfx::scene::get_sprite(sprites, sprite_number);
  // If the sprite no longer exists, dropping the map entry is all there is to do.
  if (!sprite) return;
  {
    core::PoisonMutex::Guard guard(shared->mutex);
    // Copying the last finished frame leaves the picture in the sprite after the view is gone. A
    // view that never produced a frame leaves the sprite's image alone.
    if (!guard.poisoned() && shared->ctx.has_output_frame) {
      const gfx::Texture& out = shared->ctx.output_texture;
      gfx::draw::copy_with_alpha_map(gfx::scene::sprite_texture(*sprite), 0, 0, out, 0, 0, out.width, out.height);
    }
  }
  // Done after the guard's block has ended, so the plug-in is taken off without holding the view's
  // lock.
  gfx::scene::set_sprite_plugin(*sprite, nullptr);
}

}  // namespace dungeon
