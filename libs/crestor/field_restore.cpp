// The Sorvane field layer rebuilt from the script's objects after a load.
#include "libs/crestor/field_restore.h"

#include <bit>
#include <mutex>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "core/short_quote.h"
#include "core/try.h"
#include "parts/compose.h"
#include "parts/outside_content.h"
#include "scene3d/operations.h"
#include "scene3d/plugin.h"
#include "vm/heap.h"

namespace libs::crestor {

namespace {

namespace cr = scene3d::crestor;
using vm::VmError;
using vm::VmResult;

// The plugin's layer part is drawn at this z among the screen's parts.
constexpr int32_t kLayerZ = 3;
// The layer part's plugin is made in part state 1.
constexpr int32_t kLayerState = 1;
// Instance types the rebuild gives: the map light's instance and the rest.
constexpr uint32_t kLightType = 4;
constexpr uint32_t kModelType = 1;

VmError general(std::string text) { return VmError::message(std::move(text)); }

// A member of the struct in `slot`, read as a 32-bit value by name.
VmResult<int32_t> member(const vm::Vm& machine, int32_t slot, std::string_view name) {
  // Slot numbers come from saved script data, so a negative one is turned away before the heap is
  // asked. This also catches a member that refers to nothing and holds -1 when it is used as the
  // next struct.
  const vm::Page* page = slot >= 0 ? machine.heap.live_page(slot) : nullptr;
  if (!page) return std::unexpected(VmError::invalid_page_index(slot));
  if (page->page_type != vm::PageType::StructPage) return std::unexpected(general("expected STRUCT_PAGE"));
  const auto& structs = machine.image.structs;
  // The page's struct index is checked before it is used on the image's struct table, so damaged
  // data ends in an error instead of a read out of bounds.
  if (page->index < 0 || static_cast<std::size_t>(page->index) >= structs.size())
    return std::unexpected(general(fmt::format("invalid struct index {}", page->index)));
  const script::AinStruct& s = structs[static_cast<std::size_t>(page->index)];
  const core::TextEncoding enc = machine.image.text_encoding;
  for (std::size_t i = 0; i < s.members.size(); ++i) {
    // Names in the image are in the game's encoding and are decoded for the comparison. Member i
    // of the struct is value i of the page, so the position found here serves for both.
    if (s.members[i].name.to_utf8_in(enc) != name) continue;
    // A page may hold fewer values than its struct declares members, so the position is checked
    // against the page as well.
    if (i >= page->values.size())
      return std::unexpected(general(fmt::format("invalid page variable index {} (len={})", i, page->values.size())));
    return page->values[i];
  }
  return std::unexpected(
      general(fmt::format("Cannot find slot {} in struct {}", name, core::short_quote(s.name, enc))));
}

// What the save holds for the field, read in full before anything changes.
struct Saved {
  // Apart from the sizes, these are heap slots of the script's structs, with -1 meaning not read
  // yet.
  int32_t game = -1, big_map = -1, player = -1, view_width = 0, view_height = 0;
  float near = 0, far = 0, fov = 0;
  int32_t light_instance = -1, place = 0, chara_type = 0, chara_number = 0, poly_name = -1, poly = -1;
  // The raw bits of a float, kept unconverted because they go back to the script as a 32-bit
  // argument.
  int32_t angle_bits = 0;
  core::VexlonString poly_text;
  std::vector<int32_t> instances;  // in heap slot order
};

// Walks from the game object through its members, each slot read leading to the next struct. The
// machine is const here, so an error at any point leaves it unchanged.
VmResult<Saved> read_saved(const vm::Vm& m, const hll::FieldRestoreRequest& r) {
  Saved s;
  s.game = r.game_slot;
  s.big_map = TRY(member(m, s.game, "m_BigMap"));
  s.player = TRY(member(m, s.game, "m_Player"));
  const int32_t projection = TRY(member(m, s.game, "m_Projection"));
  s.view_width = TRY(member(m, s.game, "m_ViewWidth"));
  s.view_height = TRY(member(m, s.game, "m_ViewHeight"));
  // Each side must lie between 1 and the screen's size: on a screen 1280 wide, 1280 passes and
  // 1281 fails. The test for zero or less comes first, so the cast to unsigned only sees positive
  // numbers.
  if (s.view_width <= 0 || static_cast<uint32_t>(s.view_width) > m.options.screen_width || s.view_height <= 0 ||
      static_cast<uint32_t>(s.view_height) > m.options.screen_height)
    return std::unexpected(general("invalid saved field viewport"));
  // The heap stores floats as their bits in a 32-bit value, so they are reinterpreted and not
  // converted: 0x3F800000 becomes 1.0.
  s.near = std::bit_cast<float>(TRY(member(m, projection, "fNear")));
  s.far = std::bit_cast<float>(TRY(member(m, projection, "fFar")));
  s.fov = std::bit_cast<float>(TRY(member(m, projection, "fDeg")));
  const int32_t light = TRY(member(m, s.game, "m_MapLightParam"));
  const int32_t light_inst = TRY(member(m, light, "m_Inst"));
  s.light_instance = TRY(member(m, light_inst, "m_InstanceNumber"));
  s.place = TRY(member(m, s.big_map, "m_nNowMapPlaceType"));
  s.chara_type = TRY(member(m, s.player, "m_nCharaType"));
  s.chara_number = TRY(member(m, s.player, "m_nCharaNo"));
  s.poly_name = TRY(member(m, s.player, "m_szPolyName"));
  const core::VexlonString* text = m.heap.live_string(s.poly_name);
  if (!text) return std::unexpected(VmError::invalid_string_index(s.poly_name));
  // Copied because script methods run before the text is needed again, and they may release the
  // heap string it came from.
  s.poly_text = *text;
  s.poly = TRY(member(m, s.player, "m_rfPoly"));
  s.angle_bits = TRY(member(m, s.player, "m_fStopedAngle"));

  // The script's 3-D instances on this layer, checked against the table's limit.
  const auto instance_struct = m.image.struct_index_str("CAS3DInstance");
  // A game without this struct has no instances to rebuild, which counts as success with an empty
  // list.
  if (!instance_struct) return s;
  const auto slots = static_cast<int64_t>(m.heap.size());
  for (int32_t slot = 0; slot < slots; ++slot) {
    const vm::Page* page = m.heap.live_page(slot);
    if (!page || page->page_type != vm::PageType::StructPage || page->index != *instance_struct) continue;
    // Other layers may own instances of the same struct, so only those pointing at the requested
    // layer are taken.
    if (TRY(member(m, slot, "m_Layer")) != r.layer_slot) continue;
    const int32_t k = TRY(member(m, slot, "m_InstanceNumber"));
    // A negative number marks an object without an instance, so it is skipped, not treated as an
    // error.
    if (k < 0) continue;
    // Bounds the number before it is used to grow the instance table. It must be below both the
    // heap's slot count and the table's limit: with 500 heap slots, 500 is refused.
    if (k >= slots || k >= static_cast<int64_t>(cr::kMaxInstances))
      return std::unexpected(general("invalid saved field instance"));
    s.instances.push_back(k);
  }
  return s;
}

// Runs the script's method `name` on the struct in `self` with 32-bit arguments.
VmResult<void> call_method(vm::Vm& m, vm::VmHost& host, std::string_view name, int32_t self,
                           std::initializer_list<int32_t> args) {
  const auto f = m.image.function_index_str(name);
  if (!f) return std::unexpected(general(fmt::format("missing {}", name)));
  const script::AinFunction& fn = m.image.functions[static_cast<std::size_t>(*f)];
  // Checked before anything is pushed: a different argument count would leave the stack out of
  // step, and a return value would be left on it with no one to take it.
  if (fn.nr_args != static_cast<int32_t>(args.size()) || fn.return_type.data != script::AinDataType::Void)
    return std::unexpected(general(fmt::format("unexpected signature for {}", name)));
  for (int32_t a : args) vm::push(m, a);
  return vm::run_function(m, *f, self, host);
}

}  // namespace

VmResult<void> CrestorFieldRestore::restore(vm::Vm& machine, vm::VmHost& host,
                                            const hll::FieldRestoreRequest& request) {
  // If the library state is already gone there is nothing to rebuild, and the load goes on without
  // an error.
  const hll::StateHandle state = m_state.lock();
  if (!state) return {};
  const Saved s = TRY(read_saved(machine, request));

  // Runs under the state lock and takes the plugin's lock inside it, the order the whole family
  // keeps. A false result becomes the error below, once the lock is released.
  const bool made = state->with([&](hll::HllState& hs) {
    if (!hs.parts_layer_host) return false;
    const int32_t n = request.layer_part;
    if (!parts::create_3d_layer_plugin(hs.parts, n, kLayerState, *hs.parts_layer_host)) return false;
    parts::set_z(hs.parts, n, kLayerZ);
    parts::set_want_save_back_scene(hs.parts, n, false);
    const cr::SharedPlugin plugin =
        cr::plugin_at(hs.crestor_host, parts::get_3d_layer_plugin_id(hs.parts, n, kLayerState));
    // A layer part whose plugin has no slot keeps the part and skips the plugin settings.
    if (!plugin) return true;
    std::lock_guard lock(plugin->mutex);
    cr::CrPlugin& p = plugin->plugin;
    // A layer plugin is bound to no sprite: its viewport is the whole of setting it.
    cr::restore_viewport(p, 0, 0, s.view_width, s.view_height);
    cr::set_projection(p, static_cast<float>(s.view_width), static_cast<float>(s.view_height), s.near, s.far, s.fov);
    for (const int32_t k : s.instances) {
      cr::ensure_instance_slot(p, k);
      auto& slot = p.instances[static_cast<std::size_t>(k)];
      // An instance already present is kept and only its type is set again, so a number listed
      // twice in the save does no harm.
      if (!slot) slot = cr::init_instance(p.version);
      // Exactly the instance the map light refers to gets the light type. With light_instance 7
      // and instances {3, 7}, 3 becomes a model and 7 the light.
      cr::set_instance_type(*slot, k == s.light_instance ? kLightType : kModelType);
    }
    return true;
  });
  if (!made) return std::unexpected(general("could not restore Sorvane field layer"));

  // The script methods run with no lock held, since they may call library functions that take the
  // state lock themselves. The first failure ends the sequence, and the steps before it stay done.
  TRY(call_method(machine, host, "CGame@SetMapLighting", s.game, {s.place}));
  TRY(call_method(machine, host, "CBigMap@FreeAll", s.big_map, {}));
  TRY(call_method(machine, host, "CCharaPolyData@Delete", s.poly, {}));
  // The name goes in as a new heap string, made after the old polygon data was deleted; the method
  // receives its slot number.
  const int32_t name = vm::heap::alloc_string(machine.heap, s.poly_text);
  TRY(call_method(machine, host, "CMapPlayer@SetCharaInitState", s.player, {s.chara_type, s.chara_number, name}));
  TRY(call_method(machine, host, "CMapPlayer@SetIsShow", s.player, {1}));
  TRY(call_method(machine, host, "CMapPlayer@SetAngle", s.player, {s.angle_bits}));
  return {};
}

// Leaves an already installed restorer in place. The restorer reaches the state through a handle
// it must lock on each use, so being stored inside the state does not keep the state alive.
void install_field_restore(const hll::StateHandle& state) {
  state->with([&](hll::HllState& hs) {
    if (!hs.field_restore) hs.field_restore = std::make_shared<CrestorFieldRestore>(state);
  });
}

}  // namespace libs::crestor
