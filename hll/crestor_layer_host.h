// The 3-D layer host of the parts engine: the parts engine's 3-D layers
// reach the library state's two plugin slots through it.
//
// A host works on the plugin table of a state its caller holds locked and
// locks each plugin only inside one operation, so the order (state, then
// plugin) always holds. It remembers which plugins it rendered: a plugin is
// rendered at most once per pass, and later draws in the same pass answer
// the copy it cached then. A pass is the host's own life, or, for the host
// a state keeps for its frames, one composed frame.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

#include "core/encoding.h"
#include "gfx/pool.h"
#include "gfx/texture.h"
#include "parts/outside_content.h"
#include "scene3d/plugin.h"

namespace gfx {
struct GlBackend;
}

namespace hll {

struct HllState;

class CrestorLayerHost final : public parts::PartsLayer3dHost {
 public:
  // A host of one pass over the table.
  CrestorLayerHost(scene3d::crestor::CrPluginTable& table, core::TextEncoding encoding,
                   gfx::WorkerPool* pool = nullptr);
  // The host of the state's frames: a pass per composed frame, rendering
  // with the pool and the GL back end (when the run has one) of the state's
  // graphics.
  explicit CrestorLayerHost(HllState& hs);

  // A new plugin of variant 2, else 1, else 0, marked as a parts layer.
  std::optional<int32_t> create() override;
  void release(int32_t id) override;
  std::optional<std::pair<int32_t, int32_t>> render_size(int32_t id) override;
  std::pair<int32_t, int32_t> viewport_origin(int32_t id) override;
  const gfx::Texture* draw(int32_t id) override;
  std::optional<std::vector<int32_t>> save_state(int32_t id) override;
  // Creates a plugin and restores the saved words into it; with no plugin
  // to be had, reads them into a throw-away one so the image stays in step.
  std::optional<int32_t> load_state(parts::ImageCursor& cursor, int32_t version) override;
  // Reads the words into a throw-away plugin: no slot is taken.
  void skip_state(parts::ImageCursor& cursor, int32_t version) override;

  uint32_t rendered_mask() const { return m_rendered; }

 private:
  scene3d::crestor::SharedPlugin slot(int32_t id) const;
  void begin_pass();

  scene3d::crestor::CrPluginTable& m_table;
  core::TextEncoding m_encoding;
  gfx::WorkerPool* m_pool;
  gfx::GlBackend* m_gl = nullptr;
  HllState* m_state = nullptr;
  std::optional<uint64_t> m_pass_seen;
  // Bit n: plugin n was rendered in this pass.
  uint32_t m_rendered = 0;
  // The last picture of each plugin, handed to the parts engine.
  std::map<int32_t, gfx::Texture> m_cache;
};

// Gives the state the host of its frames unless it has one. The state must
// not move while it holds the host (the shared state never does).
void install_layer_host(HllState& hs);

}  // namespace hll
