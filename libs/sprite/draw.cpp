// How a sprite is composed: draw methods (numbered differently by the QLIM
// libraries and ZorvathSpriteEngine), multiply and add colours, the shown
// surface area, the transform plug-in that draws a sprite through four free
// corners, and the suspended flag.
#include <fmt/format.h>

#include <algorithm>

#include "gfx/affine.h"
#include "gfx/sprite_ops.h"
#include "hll/args.h"
#include "libs/sprite/bodies.h"
#include "vm/vm.h"

namespace libs::sprite {

namespace {

using vm::HllValue;
using vm::VmError;
using vm::VmResult;
namespace arg = hll::hll_arg;
namespace sc = gfx::scene;
using gfx::DrawMethod;

// Stored method by script value, and the script value each stored method reads as.
constexpr DrawMethod kQlimMethods[] = {DrawMethod::Normal, DrawMethod::Screen, DrawMethod::Multiply};
// Indexed by the number of the stored method, not by the script value. A stored 3 has no QLIM
// number of its own and reads as 0.
constexpr int32_t kQlimReadBack[] = {0, 1, 2, 0};
// Indexed by script value. Value 1 means Additive here but Screen in the QLIM table, so the two
// tables cannot be swapped.
constexpr DrawMethod kZorvathMethods[] = {DrawMethod::Normal, DrawMethod::Additive, DrawMethod::Multiply,
                                          DrawMethod::Screen};
// Stored 1 reads as 3 and stored 3 as 1, while 0 and 2 read as themselves. A stored method beyond
// the table reads as 0, so a new one needs an entry here and in the QLIM list.
constexpr int32_t kZorvathReadBack[] = {0, 3, 2, 1};

// Draws the image through four corners kept in a VertexBlock that it shares with the transform
// table. SP_SetSpriteTransformPos writes the corners there without touching the plug-in. Drawing
// takes only the block's own mutex, so every access to the values must hold it.
class TransformDrawPlugin final : public gfx::SpriteDrawPlugin {
 public:
  // The block must not be null, since draw and debug use it without a check.
  explicit TransformDrawPlugin(std::shared_ptr<VertexBlock> block) : m_block(std::move(block)) {}
  std::string debug() const override {
    std::array<float, 24> v;
    {
      std::lock_guard<std::mutex> lock(m_block->mutex);
      v = m_block->values;
    }
    return fmt::format("TransformDrawPlugin {{ vertices: [{}] }}", fmt::join(v, ", "));
  }
  std::string name() const override { return std::string(kTransformPluginName); }
  bool flag(uint32_t) override { return false; }
  // The four integers and the backend are ignored: where the image lands depends on the stored
  // corners alone.
  void draw(gfx::Texture& target, gfx::Texture* image, int32_t, int32_t, int32_t, int32_t, gfx::GlBackend*) override {
    if (!image) return;
    std::array<float, 24> v;
    {
      // The lock covers just the copy, so a script that sets new corners does not wait for the
      // drawing to finish.
      std::lock_guard<std::mutex> lock(m_block->mutex);
      v = m_block->values;
    }
    const auto vertex = [&](std::size_t i) {
      // The 24 floats are four vertices of six values each: vertex 2 starts at index 12 and takes
      // 12 to 17.
      const float* p = v.data() + i * 6;
      return gfx::Vertex{p[0], p[1], p[2], p[3], p[4], p[5]};
    };
    const gfx::draw::Quad quad{vertex(0), vertex(1), vertex(2), vertex(3)};
    using F = gfx::BlendFactor;
    // SrcAlpha with OneMinusSrcAlpha mixes by the image's alpha: at 0.25 the image counts for a
    // quarter and the target for three quarters.
    gfx::draw::draw_deformed(target, *image, quad, gfx::blend::make(F::SrcAlpha, F::OneMinusSrcAlpha, F::One, F::Zero));
  }

 private:
  std::shared_ptr<VertexBlock> m_block;
};

// The plug-in is recognised by its name, so a sprite that carries a different plug-in counts as
// not transformed.
bool is_transformed(const gfx::Sprite& s) { return s.plugin && s.plugin->name() == kTransformPluginName; }

void refresh(gfx::Sprite& s, gfx::Scene& scene) {
  sc::update_node(scene, s.node, gfx::SceneKey::table_sprite(s.number));
}

// A Zorvath setter answering a boolean: reads `n` ints, sprite first, on a
// got-or-created sprite.
template <typename Op>
vm::HllFunction bool_setter(const Handles& h, std::size_t n, Op op) {
  return fn([h, n, op](vm::HllContext&, Args args) -> VmResult<vm::HllRet> {
    TRY(need_args(args, n));
    // Five places are the limit for n. With n of 4 the last place stays 0 and the op must not rely
    // on it.
    std::array<int32_t, 5> v{};
    // Reading everything before taking the locks means that a bad argument neither creates a
    // sprite nor changes one.
    for (std::size_t i = 0; i < n; ++i) v[i] = TRY(arg::int_at(args, i));
    return bool_ret(h.both([&](hll::HllState& hs, QlimState& qs) {
      gfx::Sprite* s = acquire_sprite(hs, qs, v[0]);
      if (!s) return false;
      op(*s, hs.gfx->scene, v);
      return true;
    }));
  });
}

// Suspend, resume and the query: the library lock only, no sprite made.
vm::HllFunction suspend(const Handles& h, std::optional<bool> to) {
  // An empty `to` makes this the query. A missing sprite answers false in all three uses, so for
  // the query false may also mean no such sprite. For suspend and resume, true says that the
  // sprite exists, not that its flag changed.
  return fn([h, to](vm::HllContext&, Args args) -> VmResult<vm::HllRet> {
    const int32_t n = TRY(arg::int_at(args, 0));
    return bool_ret(h.hll->with([&](hll::HllState& hs) {
      gfx::Sprite* s = find_sprite(hs, n);
      if (!s) return false;
      if (!to) return s->suspended;
      s->suspended = *to;
      return true;
    }));
  });
}

}  // namespace

void add_draw_bodies(Bodies& b, const Handles& h, bool qlim) {
  // The arrays differ in length, three against four, so the branches need a common span type. The
  // spans point at namespace constants and stay valid inside the stored functions.
  const std::span<const DrawMethod> methods = qlim ? std::span<const DrawMethod>(kQlimMethods) : kZorvathMethods;
  const std::span<const int32_t> read_back = qlim ? std::span<const int32_t>(kQlimReadBack) : kZorvathReadBack;
  b["SP_SetDrawMethod"] = fn([h, methods](vm::HllContext&, Args args) -> VmResult<vm::HllRet> {
    TRY(need_args(args, 2));
    const int32_t n = TRY(arg::int_at(args, 0));
    const int32_t method = TRY(arg::int_at(args, 1));
    // Rejected before acquire_sprite, so an unknown method creates no sprite; in the QLIM
    // libraries 3 already falls out here. The sign is tested first because the cast would turn -1
    // into a huge index.
    if (method < 0 || static_cast<std::size_t>(method) >= methods.size()) return int_ret(0);
    return int_ret(h.both([&](hll::HllState& hs, QlimState& qs) {
      gfx::Sprite* s = acquire_sprite(hs, qs, n);
      if (!s) return 0;
      sc::set_sprite_draw_method(*s, hs.gfx->scene, methods[static_cast<std::size_t>(method)]);
      return 1;
    }));
  });
  b["SP_GetDrawMethod"] = fn([h, read_back](vm::HllContext&, Args args) -> VmResult<vm::HllRet> {
    const int32_t n = TRY(arg::int_at(args, 0));
    return int_ret(h.hll->with([&](hll::HllState& hs) {
      const gfx::Sprite* s = find_sprite(hs, n);
      // The answer 0 is shared by a missing sprite, a stored method outside the table and the
      // normal method.
      if (!s || s->draw_method < 0 || static_cast<std::size_t>(s->draw_method) >= read_back.size()) return 0;
      return read_back[static_cast<std::size_t>(s->draw_method)];
    }));
  });
  // The QLIM table gets just the two draw-method functions; everything below belongs to
  // ZorvathSpriteEngine.
  if (qlim) return;

  using V = std::array<int32_t, 5>;
  b["SP_SetMultipleColor"] = bool_setter(h, 4, [](gfx::Sprite& s, gfx::Scene& scene, const V& v) {
    sc::set_sprite_mul_color(s, v[1], v[2], v[3]);
    refresh(s, scene);
  });
  b["SP_SetAddColor"] = fn([h](vm::HllContext&, Args args) -> VmResult<vm::HllRet> {
    TRY(need_args(args, 4));
    std::array<int32_t, 4> v{};
    for (std::size_t i = 0; i < v.size(); ++i) v[i] = TRY(arg::int_at(args, i));
    // A fifth argument must be an integer; its value has no use.
    if (args.size() > 4) TRY(arg::int_at(args, 4));
    return bool_ret(h.both([&](hll::HllState& hs, QlimState& qs) {
      gfx::Sprite* s = acquire_sprite(hs, qs, v[0]);
      if (!s) return false;
      sc::set_sprite_add_color(*s, v[1], v[2], v[3]);
      refresh(*s, hs.gfx->scene);
      return true;
    }));
  });
  b["SP_SetSurfaceArea"] = bool_setter(h, 5, [](gfx::Sprite& s, gfx::Scene&, const V& v) {
    s.src_rect = gfx::Rect{v[1], v[2], v[3], v[4]};
  });
  b["SP_GetSurfaceArea"] = fn([h](vm::HllContext&, Args args) -> VmResult<vm::HllRet> {
    TRY(need_args(args, 5));
    const int32_t n = TRY(arg::int_at(args, 0));
    // The rectangle is copied out under the locks and written to the script's references after
    // they are released. An empty optional marks that no sprite could be had, which a rectangle of
    // zeros could not tell apart.
    std::optional<gfx::Rect> area = h.both([&](hll::HllState& hs, QlimState& qs) -> std::optional<gfx::Rect> {
      gfx::Sprite* s = acquire_sprite(hs, qs, n);
      if (!s) return std::nullopt;
      return s->src_rect;
    });
    if (!area) return bool_ret(false);
    const int32_t values[] = {area->x, area->y, area->w, area->h};
    for (std::size_t i = 0; i < 4; ++i) TRY(arg::set_ref_int_at(args, i + 1, values[i]));
    return bool_ret(true);
  });
  b["SP_SetSpriteTransformMode"] = fn([h](vm::HllContext&, Args args) -> VmResult<vm::HllRet> {
    TRY(need_args(args, 2));
    const int32_t n = TRY(arg::int_at(args, 0));
    const int32_t mode = TRY(arg::int_at(args, 1));
    return bool_ret(h.both([&](hll::HllState& hs, QlimState& qs) {
      gfx::Sprite* s = acquire_sprite(hs, qs, n);
      if (!s) return false;
      const bool transformed = is_transformed(*s);
      // Mode 0 removes the transform plug-in together with its table entry and leaves any other
      // plug-in alone. A non-zero mode on a sprite that is already transformed does nothing, so
      // its corners survive.
      if (mode == 0) {
        if (transformed) {
          sc::set_sprite_plugin(*s, nullptr);
          qs.transform_table.erase(n);
        }
      } else if (!transformed) {
        auto block = std::make_shared<VertexBlock>();
        // The table takes its share before the move below empties `block`. Both owners must hold
        // the same block, or new corners would never reach the drawing.
        qs.transform_table[n] = block;
        sc::set_sprite_plugin(*s, std::make_unique<TransformDrawPlugin>(std::move(block)));
      }
      return true;
    }));
  });
  b["SP_SetSpriteTransformPos"] = fn([h](vm::HllContext&, Args args) -> VmResult<vm::HllRet> {
    constexpr std::size_t kValues = 24;
    // One sprite number and 24 values make 25 arguments. A shorter call answers false, where
    // need_args would raise an error.
    if (args.size() < kValues + 1) return bool_ret(false);
    const int32_t n = TRY(arg::int_at(args, 0));
    std::array<float, kValues> v{};
    for (std::size_t i = 0; i < kValues; ++i) v[i] = TRY(arg::float_at(args, i + 1));
    // The library lock is held to the end because the sprite is refreshed last. The QLIM lock is
    // taken inside it for the lookup alone and is released before the block's mutex is taken.
    std::lock_guard a(h.hll->mutex());
    hll::HllState& hs = h.hll->unlocked();
    gfx::Sprite* s = find_sprite(hs, n);
    if (!s || !is_transformed(*s)) return bool_ret(false);
    std::shared_ptr<VertexBlock> block;
    {
      std::lock_guard<std::mutex> q(h.qlim->mutex);
      auto it = h.qlim->state.transform_table.find(n);
      if (it == h.qlim->state.transform_table.end()) return bool_ret(false);
      // Sharing ownership keeps the block alive once the QLIM lock is gone.
      block = it->second;
    }
    {
      std::lock_guard<std::mutex> lock(block->mutex);
      // All 24 values change under one lock, so a draw sees the old corners or the new ones and
      // never a mixture.
      block->values = v;
    }
    refresh(*s, hs.gfx->scene);
    return bool_ret(true);
  });
  b["SP_Suspend"] = suspend(h, true);
  b["SP_Resume"] = suspend(h, false);
  b["SP_IsSuspend"] = suspend(h, std::nullopt);
}

}  // namespace libs::sprite
