// Multi-sprites: the record table by type and number, the view update that
// turns script values into sprites, and the "MSP" save record.
#include "hll/multi_sprite.h"

#include <algorithm>
#include <bit>

#include <fmt/format.h>

#include "assets/asset_manager.h"
#include "core/numeric.h"
#include "hll/save_record.h"

namespace hll {

namespace {

namespace sc = gfx::scene;

constexpr const char* kRecordTag = "MSP";
// Room made past a number that lies beyond its row, so that the next few
// numbers do not grow it again.
constexpr std::size_t kRowSlack = 256;
// Every row's room after init.
constexpr std::size_t kInitialRow = 16;
// The most records a saved table may ask for.
constexpr int32_t kMaxSavedRecords = 100000;
// The words of one saved record.
constexpr std::size_t kSavedWords = 39;
// A type-0 record starts here on the screen, where the message frame sits.
constexpr int32_t kFrameLinkedY = 300;

gfx::SceneKey key_of(const MultiSprite& m) { return multi_sprite::key(m.type, m.number); }

void refresh(gfx::Scene& scene, MultiSprite& m) { sc::update_node(scene, m.sprite.node, key_of(m)); }

MultiSprite fresh_record(int32_t type, int32_t number) {
  MultiSprite m;
  m.type = type;
  m.number = number;
  m.linked_to_frame = type == 0;
  gfx::Sprite& s = m.sprite;
  s.number = type << 20 | number;
  s.width = s.height = 1;
  s.y = type == 0 ? kFrameLinkedY : 0;
  s.create_color = {0, 0, 0, 255};
  return m;
}

// Where the logical position puts the sprite's top-left corner, by origin
// mode: modes 1..9 pick a corner, an edge centre or the centre of the sprite;
// any other mode m shifts right by m and down by three quarters of the height.
std::array<int32_t, 2> origin_offset(int32_t mode, int32_t w, int32_t h) {
  const int32_t half_w = w / 2, half_h = h / 2;
  switch (mode) {
    case 1: return {0, 0};
    case 2: return {-half_w, 0};
    case 3: return {-w, 0};
    case 4: return {0, -half_h};
    case 5: return {-half_w, -half_h};
    case 6: return {-w, -half_h};
    case 7: return {0, -h};
    case 8: return {-half_w, -h};
    case 9: return {-w, -h};
    default: return {mode, static_cast<int32_t>(int64_t{h} * 3 / 4)};
  }
}

int32_t wrap_add(int32_t a, int32_t b) {
  return static_cast<int32_t>(static_cast<uint32_t>(a) + static_cast<uint32_t>(b));
}

int32_t whole(float v) { return core::saturating_i32(v); }

}  // namespace

namespace multi_sprite {
gfx::SceneKey key(int32_t type, int32_t number) {
  return gfx::SceneKey::tagged(gfx::scene_tag::kMultiSprite,
                               static_cast<int32_t>((static_cast<uint32_t>(number) & MultiSpriteManager::kMaxNumber) |
                                                    (static_cast<uint32_t>(type) & 63u) << 20));
}
}  // namespace multi_sprite

MultiSprite* MultiSpriteManager::get_or_create(gfx::Scene& scene, uint32_t type, uint32_t number) {
  if (type >= kTypes || number > kMaxNumber) return nullptr;
  Row& row = m_rows[type];
  // The first record at or after `number`: the record itself when it is
  // there, else where a new one goes.
  auto it = row.records.lower_bound(number);
  const bool is_new = it == row.records.end() || it->first != number;
  if (is_new) {
    // Each record counts its place in the tree; the records held now are
    // counted again first, so that the ones dropped since come back.
    constexpr uint64_t kRecordBytes = sizeof(MultiSprite) + 64;
    uint64_t held = 0;
    for (const Row& r : m_rows) held += r.records.size();
    m_lease.hold(held * kRecordBytes);
    if (!m_lease.grow(kRecordBytes)) {
      m_lease.warn_refused("The multi-sprite record {} of type {}", number, type);
      return nullptr;
    }
  }
  if (row.length <= number) row.length = number + kRowSlack;
  if (!is_new) return &it->second;
  MultiSprite& m =
      row.records.emplace_hint(it, number, fresh_record(static_cast<int32_t>(type), static_cast<int32_t>(number)))
          ->second;
  m.sprite.texture.reset();
  m.sprite.node.shown = true;
  m.sprite.node.has_alpha = true;
  refresh(scene, m);
  return &m;
}

void MultiSpriteManager::clear(gfx::Scene& scene) {
  for (Row& row : m_rows) {
    for (auto& [number, m] : row.records) sc::remove_node(scene, m.sprite.node);
    row.records.clear();
    row.length = 0;
  }
}

void MultiSpriteManager::init(gfx::Scene& scene) {
  clear(scene);
  for (Row& row : m_rows) row.length = kInitialRow;
}

bool MultiSpriteManager::update_view(gfx::Scene& scene, const assets::AssetManager* assets,
                                     const CgInMemory& in_memory) {
  for (Row& row : m_rows) {
    for (auto& [number, m] : row.records) {
      gfx::Sprite& s = m.sprite;
      s.node.z = m.z;
      s.blend_rate = std::clamp(m.alpha, 0, 255);
      if (m.dirty && m.cg != 0 && m.type != kTextType) {
        std::optional<cg::CgImage> loaded;
        const cg::CgImage* image = in_memory ? in_memory(m.cg) : nullptr;
        if (!image && assets) {
          loaded = assets->load_cg(m.cg);
          if (loaded) image = &*loaded;
        }
        if (image) {
          gfx::Texture t = gfx::texture::from_cg(*image);
          s.width = t.width;
          s.height = t.height;
          s.node.shown = true;
          s.node.has_alpha = image->has_alpha;
          s.cg_number = m.cg;
          s.texture = std::move(t);
        }
      } else if (m.dirty && m.cg == 0) {
        s.create_color = {0, 0, 0, 0};
        s.width = s.height = 1;
        s.texture.reset();
        s.node.shown = true;
        s.node.has_alpha = true;
      }
      m.dirty = false;
      const auto [dx, dy] = origin_offset(m.origin_mode, s.width, s.height);
      s.x = wrap_add(m.pos_x, dx);
      s.y = wrap_add(m.pos_y, dy);
    }
  }
  relist(scene);
  return true;
}

// Every record's entry taken out and put back at its sorted place behind the
// entries of equal keys, in manager order, as a z change does one at a time;
// done as one merge, so that an update of many records costs no more than a
// sort of the list.
void MultiSpriteManager::relist(gfx::Scene& scene) {
  const auto is_ours = [](const gfx::SceneEntry& e) {
    return e.key.variant == gfx::SceneKey::Variant::Tagged && e.key.tag == gfx::scene_tag::kMultiSprite;
  };
  std::vector<gfx::SceneEntry> ours;
  for (Row& row : m_rows) {
    for (auto& [number, m] : row.records) {
      gfx::SceneNode& node = m.sprite.node;
      node.listed = node.shown && !node.hidden;
      if (!node.listed) continue;
      if (node.id == 0) node.id = ++scene.next_id;
      ours.push_back(gfx::SceneEntry{key_of(m), node.id, node.z, node.sub_order, node.shown, node.has_alpha});
    }
  }
  const auto before = [](const gfx::SceneEntry& a, const gfx::SceneEntry& b) {
    return a.z < b.z || (a.z == b.z && a.sub_order < b.sub_order);
  };
  if (!std::is_sorted(ours.begin(), ours.end(), before)) std::stable_sort(ours.begin(), ours.end(), before);
  std::vector<gfx::SceneEntry> merged;
  merged.reserve(scene.entries.size() + ours.size());
  auto next = ours.begin();
  for (const gfx::SceneEntry& e : scene.entries) {
    if (is_ours(e)) continue;
    // Ours go in front of the first entry that sorts after them.
    while (next != ours.end() && before(*next, e)) merged.push_back(*next++);
    merged.push_back(e);
  }
  merged.insert(merged.end(), next, ours.end());
  scene.entries = std::move(merged);
  scene.dirty = true;
}

void MultiSpriteManager::set_text(MultiSprite& record, gfx::Scene& scene, int32_t width, int32_t height,
                                  std::array<uint8_t, 4> create_color, bool fill) {
  gfx::Sprite& s = record.sprite;
  s.create_color = create_color;
  s.width = std::max(width, 0);
  s.height = std::max(height, 0);
  // A size from a script follows the image limit: a larger one gives an empty sprite.
  if (!core::image_size_ok(s.width, s.height)) s.width = s.height = 0;
  s.texture.reset();
  s.node.shown = true;
  s.node.has_alpha = fill;
  refresh(scene, record);
}

bool MultiSpriteManager::encode(vm::Heap& heap, int32_t slot) const {
  // The words hold numbers only, so the encoding of strings does not matter.
  SaveRecordWriter w = SaveRecordWriter::with_tag(kRecordTag, core::TextEncoding::ShiftJis);
  std::size_t count = 0;
  for (const Row& row : m_rows) count += row.records.size();
  w.write_int(static_cast<int32_t>(count));
  for (const Row& row : m_rows) {
    for (const auto& [number, m] : row.records) {
      const gfx::font::TextStyle& st = m.style;
      for (int32_t v : {m.type, m.number, m.z, m.pos_x, m.pos_y, m.default_x, m.default_y, m.origin_mode, m.alpha, m.cg,
                        m.moving ? 1 : 0, m.move_start_x, m.move_start_y, m.move_end_x, m.move_end_y,
                        m.move_start_alpha, m.move_end_alpha, m.move_begin_time, m.move_total_time})
        w.write_int(v);
      w.write_float(m.move_param);
      for (int32_t v : {m.transition_1, m.transition_2, m.linked_to_frame ? 1 : 0}) w.write_int(v);
      for (uint8_t c : {st.color.r, st.color.g, st.color.b, st.color.a}) w.write_int(c);
      for (uint8_t c : {st.edge_color.r, st.edge_color.g, st.edge_color.b, st.edge_color.a}) w.write_int(c);
      w.write_int(whole(st.size));
      w.write_int(st.weight);
      w.write_int(static_cast<int32_t>(st.face));
      for (float e : {st.edge_left, st.edge_up, st.edge_right, st.edge_down}) w.write_int(whole(e));
      w.write_int(whole(st.font_spacing));
    }
  }
  return state::store_record(heap, slot, w);
}

bool MultiSpriteManager::decode(gfx::Scene& scene, std::span<const int32_t> words) {
  SaveRecordReader r(words, core::TextEncoding::ShiftJis);
  if (!r.match_tag(kRecordTag)) return false;
  const int32_t count = r.read_int();
  if (r.failed() || count > kMaxSavedRecords) return false;
  const auto entries = static_cast<std::size_t>(std::max(count, 0));
  // The entries are read aside and replace the table only once all of them
  // have read: a record cut short leaves the player's multi-sprites as they
  // were. A count the remaining words cannot hold is refused before anything
  // is made.
  if (entries > (words.size() - r.position()) / kSavedWords) return false;
  std::vector<MultiSprite> read;
  read.reserve(entries);
  for (std::size_t i = 0; i < entries; ++i) {
    MultiSprite& v = read.emplace_back();
    v.type = r.read_int();
    v.number = r.read_int();
    v.z = r.read_int();
    v.pos_x = r.read_int();
    v.pos_y = r.read_int();
    v.default_x = r.read_int();
    v.default_y = r.read_int();
    v.origin_mode = r.read_int();
    v.alpha = r.read_int();
    v.cg = r.read_int();
    v.moving = r.read_bool();
    v.move_start_x = r.read_int();
    v.move_start_y = r.read_int();
    v.move_end_x = r.read_int();
    v.move_end_y = r.read_int();
    v.move_start_alpha = r.read_int();
    v.move_end_alpha = r.read_int();
    v.move_begin_time = r.read_int();
    v.move_total_time = r.read_int();
    v.move_param = std::bit_cast<float>(r.read_int());
    v.transition_1 = r.read_int();
    v.transition_2 = r.read_int();
    v.linked_to_frame = r.read_bool();
    gfx::font::TextStyle& st = v.style;
    st.color = save_record::read_color(r);
    st.edge_color = save_record::read_color(r);
    st.size = static_cast<float>(r.read_int());
    st.weight = r.read_int();
    st.face = static_cast<uint32_t>(r.read_int());
    st.edge_left = static_cast<float>(r.read_int());
    st.edge_up = static_cast<float>(r.read_int());
    st.edge_right = static_cast<float>(r.read_int());
    st.edge_down = static_cast<float>(r.read_int());
    st.font_spacing = static_cast<float>(r.read_int());
  }
  if (r.failed()) return false;
  clear(scene);
  for (MultiSprite& v : read) {
    MultiSprite* m = get_or_create(scene, static_cast<uint32_t>(v.type), static_cast<uint32_t>(v.number));
    if (!m) continue;
    // The record keeps its sprite; every value of the entry replaces its own.
    v.sprite = std::move(m->sprite);
    v.dirty = true;
    *m = std::move(v);
  }
  return true;
}

MultiSprite* MultiSpriteManager::find(int32_t type, int32_t number) {
  if (type < 0 || number < 0 || static_cast<uint32_t>(type) >= kTypes) return nullptr;
  auto& records = m_rows[static_cast<std::size_t>(type)].records;
  auto it = records.find(static_cast<uint32_t>(number));
  return it == records.end() ? nullptr : &it->second;
}

gfx::Sprite* MultiSpriteManager::sprite_of(int32_t type, int32_t number) {
  MultiSprite* m = find(type, number);
  return m ? &m->sprite : nullptr;
}

}  // namespace hll
