// The parts engine's 3-D layer host over the library state's plugin slots.
#include "hll/crestor_layer_host.h"

#include <mutex>

#include "core/log.h"
#include "hll/state.h"
#include "parts/save_image.h"
#include "scene3d/cpu_renderer.h"
#include "scene3d/plugin_save.h"

namespace hll {

namespace {

namespace cr = scene3d::crestor;

// Plugin numbers a rendered mask can hold.
constexpr int32_t kMaskBits = 32;

// The saved words of a plugin, read straight from the parts image. Texts are
// gathered up to their closing 0 and read by the word list's own rules.
class CursorReader final : public scene3d::save::PluginStateReader {
 public:
  CursorReader(parts::ImageCursor& cursor, core::TextEncoding encoding) : m_cursor(cursor), m_encoding(encoding) {}
  int32_t read_word() override { return m_cursor.next(); }
  bool is_exhausted() const override { return m_cursor.exhausted(); }
  std::size_t words_left() const override { return m_cursor.left(); }
  bool read_bool() override { return read_word() != 0; }
  float read_f32() override { return m_cursor.next_float(); }
  scene3d::math::Vec3 read_vec3() override {
    // Three declarators run in order, so x, y and z take the next three words in turn. As
    // arguments of one function call, the reads could run in any order.
    const float x = read_f32(), y = read_f32(), z = read_f32();
    return {x, y, z};
  }
  std::string read_string() override { return as_list(text_words()).read_string(); }
  std::optional<std::string> read_optional_string() override {
    // An empty text and an absent one look the same in the words, so both come back as nullopt.
    std::string s = read_string();
    if (s.empty()) return std::nullopt;
    return s;
  }

 private:
  std::vector<int32_t> text_words() {
    std::vector<int32_t> words;
    // The word is stored before the test, so the closing 0 belongs to the list. From 72, 105, 0, 9
    // the list gets 72, 105, 0 and the cursor stands at 9. An image that ends early ends the loop
    // too, and the list then has no closing 0.
    while (true) {
      const int32_t w = m_cursor.next();
      words.push_back(w);
      if (w == 0 || m_cursor.exhausted()) break;
    }
    return words;
  }
  scene3d::save::WordListReader as_list(std::vector<int32_t> words) {
    m_scratch = std::move(words);
    return scene3d::save::WordListReader(m_scratch, m_encoding);
  }

  parts::ImageCursor& m_cursor;
  core::TextEncoding m_encoding;
  std::vector<int32_t> m_scratch;
};

}  // namespace

// With no state set, begin_pass returns at once: the rendered bits last as long as the host,
// except where release clears one, and drawing goes without a GL back end.
CrestorLayerHost::CrestorLayerHost(cr::CrPluginTable& table, core::TextEncoding encoding, gfx::WorkerPool* pool)
    : m_table(table), m_encoding(encoding), m_pool(pool) {}

CrestorLayerHost::CrestorLayerHost(HllState& hs)
    : m_table(hs.crestor_host), m_encoding(hs.context->encoding()), m_pool(nullptr), m_state(&hs) {}

cr::SharedPlugin CrestorLayerHost::slot(int32_t id) const { return cr::plugin_at(m_table, id); }

// Pool and back end are fetched again at each draw, since the state may have no graphics.
// m_pass_seen starts empty and so differs even from frame 0, which makes the first draw open a
// pass. Only the bits are cleared: the cached pictures stay, for a frame in which draw_frame
// renders nothing new.
void CrestorLayerHost::begin_pass() {
  if (!m_state) return;
  m_pool = m_state->gfx ? m_state->gfx->pool : nullptr;
  m_gl = m_state->gfx ? m_state->gfx->gl.get() : nullptr;
  const uint64_t now = m_state->gfx ? m_state->gfx->frame_count : 0;
  if (m_pass_seen != now) {
    m_pass_seen = now;
    m_rendered = 0;
  }
}

std::optional<int32_t> CrestorLayerHost::create() {
  int32_t n = -1;
  for (const cr::EngineVariant v :
       {cr::EngineVariant::kOrvick, cr::EngineVariant::kGulvane, cr::EngineVariant::kCrestor}) {
    n = cr::create_plugin(m_table, static_cast<uint32_t>(v));
    if (n >= 0) break;
  }
  if (n < 0) return std::nullopt;
  const cr::SharedPlugin p = slot(n);
  std::lock_guard lock(p->mutex);
  p->plugin.layer_bound = true;
  return n;
}

// Picture and bit go along with the slot, or a new plugin under the same number would be answered
// with the old one's picture. A pointer that draw returned for this id is no longer valid
// afterwards.
void CrestorLayerHost::release(int32_t id) {
  if (id == 0 || id == 1) m_table.slots[static_cast<std::size_t>(id)].reset();
  m_cache.erase(id);
  // The range test must come before the shift, which is undefined for counts of 32 and up.
  // Releasing id 1 turns a mask of 3 into 1.
  if (id >= 0 && id < kMaskBits) m_rendered &= ~(1u << id);
}

std::optional<std::pair<int32_t, int32_t>> CrestorLayerHost::render_size(int32_t id) {
  const cr::SharedPlugin p = slot(id);
  if (!p) return std::nullopt;
  std::lock_guard lock(p->mutex);
  if (p->mutex.poisoned()) return std::nullopt;
  return std::pair{p->plugin.renderer.render_width, p->plugin.renderer.render_height};
}

// An empty slot and a poisoned lock both give the origin 0, 0, which a caller cannot tell from a
// real one; render_size answers nullopt in these cases.
std::pair<int32_t, int32_t> CrestorLayerHost::viewport_origin(int32_t id) {
  const cr::SharedPlugin p = slot(id);
  if (!p) return {0, 0};
  std::lock_guard lock(p->mutex);
  if (p->mutex.poisoned()) return {0, 0};
  return {p->plugin.viewport[0], p->plugin.viewport[1]};
}

// The result points into m_cache. Map entries keep their address when others are added, so it
// survives draws of other plugins, while a later draw of the same id may replace the picture
// behind it.
const gfx::Texture* CrestorLayerHost::draw(int32_t id) {
  begin_pass();
  if (id < 0 || id >= kMaskBits) return nullptr;
  const auto cached = m_cache.find(id);
  if (m_rendered & (1u << id)) return cached == m_cache.end() ? nullptr : &cached->second;
  const cr::SharedPlugin p = slot(id);
  if (!p) return nullptr;
  std::lock_guard lock(p->mutex);
  // This return leaves the bit unset, so a suspended plugin is tried again at the next draw of the
  // same pass.
  if (p->mutex.poisoned() || p->plugin.suspended) return nullptr;
  const bool rendered = scene3d::renderer::draw_frame(p->plugin, m_pool, m_gl);
  const gfx::Texture& picture = p->plugin.renderer.target;
  // The copy is renewed after a rendering, when there is none yet, or when the size changed: a
  // cached 640x480 against a target of 800x600 is copied even if nothing was rendered. The end
  // test must precede the two that read the entry. Cloning under the lock lets the picture be used
  // after the lock is released.
  if (rendered || cached == m_cache.end() || cached->second.width != picture.width ||
      cached->second.height != picture.height)
    m_cache[id] = gfx::texture::clone(picture);
  // Set even when draw_frame reported nothing rendered, so it is asked once per pass.
  m_rendered |= 1u << id;
  return &m_cache[id];
}

std::optional<std::vector<int32_t>> CrestorLayerHost::save_state(int32_t id) {
  const cr::SharedPlugin p = slot(id);
  if (!p) return std::nullopt;
  std::lock_guard lock(p->mutex);
  if (p->mutex.poisoned()) return std::nullopt;
  scene3d::save::WordListWriter writer(m_encoding);
  scene3d::save::save_plugin(p->plugin, writer);
  return writer.words();
}

std::optional<int32_t> CrestorLayerHost::load_state(parts::ImageCursor& cursor, int32_t version) {
  // Back CGs saved by number take their images from the game's archives.
  const assets::AssetManager* assets = m_state ? m_state->assets.get() : nullptr;
  const std::optional<int32_t> n = create();
  if (n) {
    CursorReader reader(cursor, m_encoding);
    const cr::SharedPlugin p = slot(*n);
    // create has already let go of this lock on its return, so taking it again here cannot block
    // on ourselves.
    std::lock_guard lock(p->mutex);
    scene3d::save::restore_plugin(p->plugin, reader, assets, nullptr, nullptr);
    return n;
  }
  core::logging::warn("PartsEngine.Load: cannot create 3D layer plugin");
  skip_state(cursor, version);
  return std::nullopt;
}

void CrestorLayerHost::skip_state(parts::ImageCursor& cursor, int32_t /*version*/) {
  CursorReader reader(cursor, m_encoding);
  cr::CrPlugin throw_away = cr::new_plugin_without_archive();
  scene3d::save::restore_plugin(throw_away, reader, nullptr, nullptr, nullptr);
}

void install_layer_host(HllState& hs) {
  if (!hs.parts_layer_host) hs.parts_layer_host = std::make_shared<CrestorLayerHost>(hs);
}

}  // namespace hll
