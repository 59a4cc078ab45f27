// DrawNumeral: a number shown on a sprite with ten digit pictures from the
// game's CGs, drawn by the sprite's plug-in whenever the scene draws it.
//
// A loaded digit set is shared by every registration that uses it and
// counts them; it can be unloaded only when none is left. A registration
// lives in the library's table and in the sprite's plug-in, and gives its
// count back when the last of the two lets go (which may be the scene
// dropping the plug-in).
#include <algorithm>
#include <atomic>

#include "gfx/named_ops.h"
#include "libs/graph/sprite_plugin.h"

namespace libs::graph_lib {

namespace {

using namespace plugin;
namespace arg = hll::hll_arg;

// Digit cells: at most this many, so a field is one short line of text.
constexpr int32_t kMaxFieldWidth = 9;

struct NumeralCgEntry {
  std::atomic<int32_t> refcnt{0};
  std::array<gfx::Texture, 10> textures;
};

// One registration's hold on its digit set: the set's count is raised while it lives.
class CountedSet {
 public:
  CountedSet() = default;
  explicit CountedSet(std::shared_ptr<NumeralCgEntry> set) : m_set(std::move(set)) {
    if (m_set) m_set->refcnt.fetch_add(1);
  }
  CountedSet(CountedSet&& o) noexcept : m_set(std::move(o.m_set)) {}
  CountedSet& operator=(CountedSet&& o) noexcept {
    if (this != &o) {
      drop();
      m_set = std::move(o.m_set);
    }
    return *this;
  }
  CountedSet(const CountedSet&) = delete;
  CountedSet& operator=(const CountedSet&) = delete;
  ~CountedSet() { drop(); }
  const NumeralCgEntry* operator->() const { return m_set.get(); }
  explicit operator bool() const { return bool(m_set); }

 private:
  void drop() {
    if (m_set) m_set->refcnt.fetch_sub(1);
    m_set.reset();
  }
  std::shared_ptr<NumeralCgEntry> m_set;
};

struct NumeralInstance {
  static constexpr const char* kName = "DrawNumeral";

  CountedSet cg_set;
  int32_t width = 0;
  bool zero_padding = false;
  int32_t value = 0;
  int32_t brightness = 255;

  std::string debug() const {
    return fmt::format("width: {}, zero_padding: {}, value: {}, brightness: {}", width, zero_padding, value,
                       brightness);
  }

  // Each character of the formatted value takes a cell as wide as the digit
  // picture drawn in it; blanks and the minus sign draw nothing.
  void draw(gfx::Texture& target, gfx::Texture*, int32_t x, int32_t y, int32_t, int32_t) {
    if (!cg_set) return;
    const std::string text = zero_padding ? fmt::format("{:0{}}", value, width) : fmt::format("{:>{}}", value, width);
    const int32_t bright = std::clamp(brightness, 0, 255);
    for (std::size_t i = 0; i < text.size(); ++i) {
      if (text[i] < '0' || text[i] > '9') continue;
      const gfx::Texture& digit = cg_set->textures[static_cast<std::size_t>(text[i] - '0')];
      const int64_t at = int64_t{x} + static_cast<int64_t>(i) * digit.width;
      gfx::draw::blend_amap_bright(
          target, digit, {static_cast<int32_t>(static_cast<uint32_t>(at)), y, 0, 0, digit.width, digit.height}, bright);
    }
  }
};

struct NumeralState {
  std::map<int32_t, std::shared_ptr<NumeralCgEntry>> cg_sets;
  InstanceTable<NumeralInstance> instances;
};
using Handle = PrivateHandle<NumeralState>;

// With the shared state locked: sprite n's registration, found only while
// the sprite exists and holds this library's plug-in.
std::shared_ptr<Shared<NumeralInstance>> find(hll::HllState& s, const Handle& p, int32_t n) {
  if (!s.gfx) return nullptr;
  gfx::Sprite* sprite = gfx::scene::get_sprite(s.gfx->sprites, static_cast<uint32_t>(n));
  if (!sprite || !sprite->plugin || sprite->plugin->name() != NumeralInstance::kName) return nullptr;
  return p->with([&](NumeralState& st) -> std::shared_ptr<Shared<NumeralInstance>> {
    const auto it = st.instances.find(n);
    return it == st.instances.end() ? nullptr : it->second;
  });
}

// The in-memory CG table first, then the archives.
std::optional<gfx::Texture> digit_picture(const hll::HllState& s, int32_t cg) {
  if (const auto it = s.parts.cg_image_table.find(cg); it != s.parts.cg_image_table.end() && it->second)
    return gfx::texture::from_cg(*it->second);
  if (!s.assets) return std::nullopt;
  std::optional<cg::CgImage> image = s.assets->load_cg(cg);
  if (!image) return std::nullopt;
  return gfx::texture::from_cg(*image);
}

// SetValue and SetBrightness: an equal number changes nothing; a new one is
// stored and the sprite's node refreshed.
template <typename Field>
vm::HllFunction numeral_setter(const hll::StateHandle& state, Handle p, Field field) {
  return body([state, p, field](vm::HllContext&, std::span<vm::HllValue> args) -> vm::VmResult<vm::HllRet> {
    TRY(need(args, 2));
    const int32_t n = TRY(arg::to_int(args[0]));
    const int32_t v = TRY(arg::to_int(args[1]));
    return bool_ret(state->with([&](hll::HllState& s) {
      const auto inst = find(s, p, n);
      if (!inst) return false;
      bool changed = false;
      {
        std::lock_guard lock(inst->mutex);
        int32_t& slot = field(inst->value);
        changed = slot != v;
        slot = v;
      }
      if (changed)
        if (gfx::Sprite* sprite = gfx::scene::get_sprite(s.gfx->sprites, static_cast<uint32_t>(n)))
          gfx::scene::update_node(s.gfx->scene, sprite->node, gfx::SceneKey::table_sprite(n));
      return true;
    }));
  });
}

template <typename Get>
vm::HllFunction numeral_getter(const hll::StateHandle& state, Handle p, Get get) {
  return body([state, p, get](vm::HllContext&, std::span<vm::HllValue> args) -> vm::VmResult<vm::HllRet> {
    TRY(need(args, 1));
    const int32_t n = TRY(arg::to_int(args[0]));
    return int_ret(state->with([&](hll::HllState& s) {
      const auto inst = find(s, p, n);
      if (!inst) return 0;
      std::lock_guard lock(inst->mutex);
      return static_cast<int32_t>(get(inst->value));
    }));
  });
}

}  // namespace

vm::HllLibrary register_draw_numeral(const hll::StateHandle& state, ClockHandle) {
  vm::HllLibrary lib = vm::HllLibrary::create("DrawNumeral");
  auto p = std::make_shared<Private<NumeralState>>();

  lib.add("LoadCG", body([state, p](vm::HllContext&, std::span<vm::HllValue> args) -> vm::VmResult<vm::HllRet> {
            TRY(need(args, 1));
            const int32_t cg = TRY(arg::to_int(args[0]));
            if (p->with([&](NumeralState& st) { return st.cg_sets.contains(cg); })) return bool_ret(true);
            auto set = std::make_shared<NumeralCgEntry>();
            const bool loaded = state->with([&](hll::HllState& s) {
              for (uint32_t d = 0; d < 10; ++d) {
                std::optional<gfx::Texture> t = digit_picture(s, static_cast<int32_t>(static_cast<uint32_t>(cg) + d));
                if (!t) return false;
                set->textures[d] = std::move(*t);
              }
              return true;
            });
            if (!loaded) return bool_ret(false);
            p->with([&](NumeralState& st) { st.cg_sets.emplace(cg, std::move(set)); });
            return bool_ret(true);
          }));
  lib.add("UnloadCG", body([p](vm::HllContext&, std::span<vm::HllValue> args) -> vm::VmResult<vm::HllRet> {
            TRY(need(args, 1));
            const int32_t cg = TRY(arg::to_int(args[0]));
            return bool_ret(p->with([&](NumeralState& st) {
              const auto it = st.cg_sets.find(cg);
              if (it == st.cg_sets.end() || it->second->refcnt.load() > 0) return false;
              st.cg_sets.erase(it);
              return true;
            }));
          }));
  lib.add("Register", body([state, p](vm::HllContext&, std::span<vm::HllValue> args) -> vm::VmResult<vm::HllRet> {
            TRY(need(args, 4));
            const int32_t n = TRY(arg::to_int(args[0]));
            const int32_t cg = TRY(arg::to_int(args[1]));
            const int32_t width = TRY(arg::to_int(args[2]));
            const bool zero_padding = TRY(arg::to_bool(args[3]));
            if (width < 0 || width > kMaxFieldWidth || n < -1) return bool_ret(false);
            std::shared_ptr<NumeralCgEntry> set = p->with([&](NumeralState& st) -> std::shared_ptr<NumeralCgEntry> {
              const auto it = st.cg_sets.find(cg);
              return it == st.cg_sets.end() ? nullptr : it->second;
            });
            if (!set) return bool_ret(false);
            auto inst = std::make_shared<Shared<NumeralInstance>>();
            inst->value.cg_set = CountedSet(std::move(set));
            inst->value.width = width;
            inst->value.zero_padding = zero_padding;
            const bool bound = state->with([&](hll::HllState& s) {
              gfx::Sprite* const sprite = hll::state::make_sprite(s, n);
              if (!sprite) return false;
              gfx::scene::set_sprite_plugin(*sprite, std::make_unique<Plugin<NumeralInstance>>(inst));
              sprite->node.shown = true;
              gfx::scene::update_node(s.gfx->scene, sprite->node, gfx::SceneKey::table_sprite(n));
              return true;
            });
            if (!bound) return bool_ret(false);
            // The replaced registration gives its count back once the table has let it go.
            std::shared_ptr<Shared<NumeralInstance>> old;
            p->with([&](NumeralState& st) {
              auto& slot = st.instances[n];
              old = std::move(slot);
              slot = std::move(inst);
            });
            return bool_ret(true);
          }));
  lib.add("Unregister", body([state, p](vm::HllContext&, std::span<vm::HllValue> args) -> vm::VmResult<vm::HllRet> {
            TRY(need(args, 1));
            const int32_t n = TRY(arg::to_int(args[0]));
            return bool_ret(state->with([&](hll::HllState& s) {
              if (!find(s, p, n)) return false;
              if (gfx::Sprite* sprite = gfx::scene::get_sprite(s.gfx->sprites, static_cast<uint32_t>(n)))
                gfx::scene::set_sprite_plugin(*sprite, nullptr);
              std::shared_ptr<Shared<NumeralInstance>> gone;
              p->with([&](NumeralState& st) {
                const auto it = st.instances.find(n);
                if (it == st.instances.end()) return;
                gone = std::move(it->second);
                st.instances.erase(it);
              });
              return true;
            }));
          }));
  lib.add("SetValue", numeral_setter(state, p, [](NumeralInstance& v) -> int32_t& { return v.value; }));
  lib.add("GetValue", numeral_getter(state, p, [](const NumeralInstance& v) { return v.value; }));
  lib.add("SetBrightness", numeral_setter(state, p, [](NumeralInstance& v) -> int32_t& { return v.brightness; }));
  lib.add("GetSingleWidth", numeral_getter(state, p, [](const NumeralInstance& v) {
            return v.cg_set ? v.cg_set->textures[0].width : 0;
          }));
  return lib;
}

}  // namespace libs::graph_lib
