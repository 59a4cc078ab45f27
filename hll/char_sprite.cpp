// The character-sprite manager: handles, drawing one character, and the
// "CSM" save record.
#include "hll/char_sprite.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <string>

#include <fmt/format.h>

#include "core/numeric.h"
#include "gfx/sprite_ops.h"
#include "hll/save_record.h"
#include "vm/heap.h"

namespace hll {

namespace {

namespace sc = gfx::scene;

constexpr const char* kRecordTag = "CSM";
// A record's slot word is the slot plus this, so that no slot word is 0.
constexpr int32_t kSlotWordBase = 2000;
// The largest table a record may ask for: ten times anything a game uses,
// small enough that a damaged count cannot take the memory.
constexpr int32_t kMaxSavedSlots = 100000;
// The first block of handles; later blocks double the table.
constexpr std::size_t kFirstBlock = 256;
// Written in place of the bold weight, which drawing does not use: 1.0f.
constexpr int32_t kSavedBoldWord = 0x3F800000;
// The Shift-JIS horizontal bar that the brace workaround draws.
constexpr uint8_t kDashBytes[] = {0x81, 0x5C};

CharSprite fresh_record(int32_t handle) {
  CharSprite r;
  r.sprite.number = handle;
  return r;
}

uint8_t clamp_byte(int32_t v) { return static_cast<uint8_t>(std::clamp(v, 0, 255)); }

vm::VmError invalid_handle(int32_t handle) {
  return vm::VmError::message("Invalid CharSprite handle: " + std::to_string(handle));
}

// A live struct page of the script, or the page-index error for its slot.
vm::VmResult<const vm::Page*> struct_page(const vm::Heap& heap, int32_t slot) {
  const vm::Page* page = heap.live_page(slot);
  if (!page) return std::unexpected(vm::VmError::invalid_page_index(slot));
  return page;
}

// The colour and edge colour structs of a property: both must be pages
// before either is held to its member count.
vm::VmResult<std::array<gfx::font::Color, 2>> colors_of(const vm::Heap& heap, int32_t color_slot, int32_t edge_slot) {
  const vm::Page* color = TRY(struct_page(heap, color_slot));
  const vm::Page* edge = TRY(struct_page(heap, edge_slot));
  const vm::Page* pages[] = {color, edge};
  std::array<gfx::font::Color, 2> out;
  for (std::size_t i = 0; i < out.size(); ++i) {
    const auto& v = pages[i]->values;
    if (v.size() < 4) return std::unexpected(vm::VmError::message("CASColor member count < 4"));
    out[i] = gfx::font::Color{clamp_byte(v[0]), clamp_byte(v[1]), clamp_byte(v[2]), clamp_byte(v[3])};
  }
  return out;
}

// What a record's text keeps besides its slot; the shared empty text keeps
// nothing.
uint64_t text_bytes(const std::optional<core::VexlonString>& text) { return text ? text->size() : 0; }

}  // namespace

namespace char_sprite {

gfx::SceneKey key(int32_t handle) { return gfx::SceneKey::tagged(gfx::scene_tag::kCharSprite, handle); }

std::vector<uint8_t> first_char(std::span<const uint8_t> text, core::TextEncoding enc) {
  using E = core::TextEncoding;
  if (text.empty() || text[0] == 0) return {};
  const uint8_t b = text[0];
  std::size_t len = 1;
  switch (enc) {
    case E::Gbk:
    case E::Cp949: len = (b >= 0x81 && b <= 0xFE && text.size() >= 2) ? 2 : 1; break;
    case E::Cp1251: len = 1; break;
    case E::Utf8:
      len = (b >= 0xC0 && b <= 0xDF) ? 2 : (b >= 0xE0 && b <= 0xEF) ? 3 : (b >= 0xF0 && b <= 0xF7) ? 4 : 1;
      len = std::min(len, text.size());
      break;
    default: len = (b <= 0x7F || (b >= 0xA0 && b <= 0xDF) || text.size() < 2) ? 1 : 2; break;
  }
  return {text.begin(), text.begin() + static_cast<std::ptrdiff_t>(len)};
}

void draw_char(CharSprite& record, const CharDrawContext& dc, int32_t handle) {
  if (!record.text) return;
  std::vector<uint8_t> ch = first_char(record.text->bytes(), dc.encoding);
  if (ch.empty()) return;
  if (dc.brace_is_dash && ch[0] == '}') ch.assign(std::begin(kDashBytes), std::end(kDashBytes));
  dc.fonts.encoding = dc.encoding;
  const int32_t width =
      std::max(0, core::saturating_i32(std::ceil(gfx::font::measure_text_glyph_width(dc.fonts, record.style, ch))));
  // One and a half lines high, so that descenders and edges fit.
  const int64_t line = core::saturating_i32(std::ceil(std::max(record.style.size * dc.fonts.text_scale, 1.0f)));
  const int32_t height = static_cast<int32_t>(std::clamp<int64_t>(line + line / 2, 0, INT32_MAX));
  gfx::Sprite& s = record.sprite;
  s.create_color = {0, 0, 0, 0};
  s.texture.reset();
  s.width = width;
  s.height = height;
  s.node.shown = true;
  s.node.has_alpha = true;
  gfx::Texture& picture = sc::sprite_texture(s);
  if (!picture.empty()) gfx::font::draw_text(dc.fonts, picture, 0, ch, record.style, 0, 0);
  gfx::scene::update_node(dc.scene, s.node, key(handle));
}

}  // namespace char_sprite

uint64_t CharSpriteManager::live_bytes() const {
  uint64_t bytes = uint64_t{m_slots.capacity()} * sizeof(m_slots[0]) + uint64_t{m_free.capacity()} * sizeof(int32_t);
  for (const auto& slot : m_slots)
    if (slot) bytes += text_bytes(slot->text);
  return bytes;
}

int32_t CharSpriteManager::create_handle() {
  if (m_free.empty()) {
    const std::size_t n = m_slots.size();
    const std::size_t grown = n == 0 ? kFirstBlock : 2 * n;
    // Both vectors get their room first, so that a refusal leaves the table
    // as it was; handles stay within int32.
    if (grown > std::size_t{INT32_MAX} + 1 || !core::reserve_counted(m_slots, grown, m_lease) ||
        !core::reserve_counted(m_free, grown, m_lease)) {
      m_lease.warn_refused("The character sprites' table of {} handles", grown);
      return kRefusedHandle;
    }
    m_slots.resize(grown);
    for (std::size_t i = n; i < grown; ++i) m_free.push_back(static_cast<int32_t>(i));
  }
  const int32_t handle = m_free.back();
  m_free.pop_back();
  m_slots[static_cast<std::size_t>(handle)] = fresh_record(handle);
  return handle;
}

bool CharSpriteManager::release_handle(gfx::Scene& scene, int32_t handle) {
  if (handle < 0 || static_cast<std::size_t>(handle) >= m_slots.size()) return false;
  auto& slot = m_slots[static_cast<std::size_t>(handle)];
  if (!slot) return false;
  gfx::scene::remove_node(scene, slot->sprite.node);
  m_lease.give_back(text_bytes(slot->text));
  slot.reset();
  // The stack has room for every slot (create_handle counted it).
  m_free.push_back(handle);
  return true;
}

void CharSpriteManager::release_all(gfx::Scene& scene) {
  for (std::size_t i = 0; i < m_slots.size(); ++i) release_handle(scene, static_cast<int32_t>(i));
}

vm::VmResult<CharSprite*> CharSpriteManager::lookup(int32_t handle) {
  if (handle < 0 || static_cast<std::size_t>(handle) >= m_slots.size() || !m_slots[static_cast<std::size_t>(handle)])
    return std::unexpected(invalid_handle(handle));
  return &*m_slots[static_cast<std::size_t>(handle)];
}

gfx::Sprite* CharSpriteManager::sprite_of(int32_t handle) {
  if (handle < 0 || static_cast<std::size_t>(handle) >= m_slots.size()) return nullptr;
  auto& slot = m_slots[static_cast<std::size_t>(handle)];
  return slot ? &slot->sprite : nullptr;
}

vm::VmResult<void> CharSpriteManager::release_sprite(gfx::Scene& scene, int32_t handle) {
  CharSprite* r = TRY(lookup(handle));
  sc::release_sprite(r->sprite, scene);
  return {};
}

vm::VmResult<void> CharSpriteManager::set_char(const CharDrawContext& dc, vm::Heap& heap, int32_t handle,
                                               const core::VexlonString& text, int32_t property_slot) {
  const vm::Page* property = TRY(struct_page(heap, property_slot));
  if (property->values.size() < 6)
    return std::unexpected(vm::VmError::message("CASCharSpriteProperty member count < 6"));
  const std::vector<int32_t> members = property->values;
  const auto [color, edge_color] = TRY(colors_of(heap, members[2], members[5]));
  CharSprite* r = TRY(lookup(handle));
  // The new text counts before anything changes: what it adds beyond the
  // old one it replaces.
  const uint64_t new_text = text.bytes().empty() ? 0 : text.size();
  if (!m_lease.replace(text_bytes(r->text), new_text)) {
    m_lease.warn_refused("CharSprite_SetChar of a text of {} bytes", new_text);
    return {};
  }

  gfx::font::TextStyle& style = r->style;
  style.face = static_cast<uint32_t>(members[0]);
  style.size = static_cast<float>(members[1]);
  style.weight = 400;
  const float edge = std::bit_cast<float>(members[4]);
  style.edge_left = style.edge_up = style.edge_right = style.edge_down = edge;
  style.color = color;
  style.edge_color = edge_color;

  if (r->text) {
    // The old character goes; placement, layering and fading stay.
    gfx::Sprite& s = r->sprite;
    const int32_t x = s.x, y = s.y, blend = s.blend_rate;
    const gfx::SceneNode node = s.node;
    sc::release_sprite(s, dc.scene);
    s.x = x;
    s.y = y;
    s.blend_rate = blend;
    s.node.z = node.z;
    s.node.sub_order = node.sub_order;
    s.node.hidden = node.hidden;
    r->text.reset();
  }
  if (!text.bytes().empty()) {
    r->text = text;
    char_sprite::draw_char(*r, dc, handle);
  }
  return {};
}

bool CharSpriteManager::save(vm::Heap& heap, int32_t slot, core::TextEncoding enc) const {
  SaveRecordWriter w = SaveRecordWriter::with_tag(kRecordTag, enc);
  w.write_int(0);
  w.write_int(static_cast<int32_t>(m_slots.size()));
  for (std::size_t i = 0; i < m_slots.size(); ++i) {
    const auto& r = m_slots[i];
    if (!r) continue;
    w.write_int(1);
    w.write_game_string(r->text ? r->text->bytes() : std::span<const uint8_t>());
    const gfx::font::TextStyle& st = r->style;
    w.write_int(static_cast<int32_t>(st.face));
    w.write_int(core::saturating_i32(std::trunc(st.size)));
    for (uint8_t c : {st.color.r, st.color.g, st.color.b, st.color.a}) w.write_int(c);
    w.write_int(kSavedBoldWord);
    w.write_float(st.edge_left);
    for (uint8_t c : {st.edge_color.r, st.edge_color.g, st.edge_color.b, st.edge_color.a}) w.write_int(c);
    w.write_int(r->sprite.x);
    w.write_int(r->sprite.y);
    w.write_int(r->sprite.node.z);
    w.write_int(r->sprite.blend_rate);
    w.write_int(r->sprite.node.hidden ? 0 : 1);
    w.write_int(kSlotWordBase + static_cast<int32_t>(i));
  }
  return state::store_record(heap, slot, w);
}

bool CharSpriteManager::load(std::span<const int32_t> words, core::TextEncoding enc) {
  SaveRecordReader r(words, enc);
  if (!r.match_tag(kRecordTag)) return false;
  const int32_t version = r.read_int();
  const int32_t count = r.read_int();
  // A record that ends before its table length is not one the save wrote:
  // staging it would take every character off the screen at the rebuild.
  if (r.failed() || version != 0 || count < 0 || count > kMaxSavedSlots) return false;
  Table table;
  table.slots.resize(static_cast<std::size_t>(count));
  while (r.position() < words.size()) {
    r.read_int();
    const std::vector<uint8_t> text = r.read_game_string();
    CharSprite c;
    c.style.face = static_cast<uint32_t>(r.read_int());
    c.style.size = static_cast<float>(r.read_int());
    c.style.color = save_record::read_color(r);
    r.read_int();
    const float edge = r.read_float();
    c.style.edge_left = c.style.edge_up = c.style.edge_right = c.style.edge_down = edge;
    c.style.edge_color = save_record::read_color(r);
    c.sprite.x = r.read_int();
    c.sprite.y = r.read_int();
    c.sprite.node.z = r.read_int();
    c.sprite.blend_rate = std::clamp(r.read_int(), 0, 255);
    c.show = r.read_int() != 0;
    const int64_t slot = int64_t{r.read_int()} - kSlotWordBase;
    if (r.failed() || slot < 0 || slot >= count || table.slots[static_cast<std::size_t>(slot)]) return false;
    c.sprite.number = static_cast<int32_t>(slot);
    c.sprite.node.hidden = true;
    if (!text.empty()) c.text = core::VexlonString::from_bytes(text);
    table.slots[static_cast<std::size_t>(slot)] = std::move(c);
  }
  // Handed out from the top, like a freshly grown table.
  for (std::size_t i = 0; i < table.slots.size(); ++i)
    if (!table.slots[i]) table.free.push_back(static_cast<int32_t>(i));
  m_staged = std::move(table);
  return true;
}

void CharSpriteManager::rebuild(const CharDrawContext& dc) {
  if (!m_staged) return;
  for (auto& slot : m_slots)
    if (slot) gfx::scene::remove_node(dc.scene, slot->sprite.node);
  m_slots = std::move(m_staged->slots);
  m_free = std::move(m_staged->free);
  m_staged.reset();
  // The staged table is built already and was held to its own limits: it
  // counts as it is, and the next growth waits until the budget has room.
  m_lease.hold(live_bytes());
  for (std::size_t i = 0; i < m_slots.size(); ++i) {
    auto& r = m_slots[i];
    if (!r) continue;
    const auto handle = static_cast<int32_t>(i);
    char_sprite::draw_char(*r, dc, handle);
    r->sprite.node.hidden = !r->show;
    gfx::scene::update_node(dc.scene, r->sprite.node, char_sprite::key(handle));
  }
}

}  // namespace hll
