// The sprite table functions: create, fill with a CG, move, show, query and
// delete the numbered sprites, and the table-wide counts and listing.
#include <fmt/format.h>

#include <algorithm>

#include "gfx/sprite_ops.h"
#include "hll/args.h"
#include "hll/script_array.h"
#include "libs/sprite/bodies.h"
#include "vm/heap.h"
#include "vm/page.h"
#include "vm/vm.h"

namespace libs::sprite {

namespace {

using vm::HllValue;
using vm::VmError;
using vm::VmResult;
namespace arg = hll::hll_arg;

// The numbers of the sprites numbered 0 or more, ascending.
std::vector<int32_t> listed_numbers(hll::HllState& hs) {
  // Without graphics state there are no sprites, and the list is empty rather than an error.
  std::vector<int32_t> out;
  if (!hs.gfx) return out;
  // The scene keeps the numbers unsigned, so the cast back shows the negative ones: 4294967295
  // reads as -1 and is left out of the list.
  for (uint32_t n : gfx::scene::sprite_numbers(hs.gfx->sprites))
    if (static_cast<int32_t>(n) >= 0) out.push_back(static_cast<int32_t>(n));
  // Makes the result independent of the order in which the scene hands out its sprites; SP_Enum
  // passes this order on to the script.
  std::sort(out.begin(), out.end());
  return out;
}

std::optional<cg::CgImage> load_cg(const hll::HllState& hs, int32_t cg) { return cg_by_number(hs, cg); }

}  // namespace

namespace {

// The sprite is made even when the CG is missing, so that it exists afterwards.
bool put_cg(hll::HllState& hs, QlimState& qs, int32_t n, int32_t cg, bool doubled) {
  // Numbers below the backdrop are refused before the CG is loaded; the backdrop itself may take a
  // CG.
  if (n < kBackdropSprite) return false;
  // Loaded here but tested only after acquire_sprite. Returning early on an empty image would
  // leave the sprite unmade.
  const std::optional<cg::CgImage> image = load_cg(hs, cg);
  gfx::Sprite* s = acquire_sprite(hs, qs, n);
  if (!s || !image) return false;
  // Both calls record the CG number along with the picture; they differ only in whether the
  // picture is set doubled.
  if (doubled)
    gfx::scene::set_sprite_cg_doubled(*s, hs.gfx->scene, *image, cg);
  else
    gfx::scene::set_sprite_cg(*s, hs.gfx->scene, *image, cg);
  return true;
}

}  // namespace

// Works on the two states it is given and locks nothing itself, so the bodies below call it from
// inside h.both.
bool set_sprite_cg_by_number(hll::HllState& hs, QlimState& qs, int32_t n, int32_t cg) {
  return put_cg(hs, qs, n, cg, false);
}

bool set_sprite_cg_2x_by_number(hll::HllState& hs, QlimState& qs, int32_t n, int32_t cg) {
  return put_cg(hs, qs, n, cg, true);
}

// `qlim` picks the variant. When true, SP_SetCG takes a number only, and the brightness functions
// and SP_GetMaxZ are added. When false, SP_SetCG also accepts a string, and those three names are
// not registered here.
void add_sprite_table_bodies(Bodies& b, const Handles& h, bool qlim) {
  namespace sc = gfx::scene;
  using V = SetterValues;
  // A plane's picture counts in the run's budget from the call: one past it
  // is refused as a surface is, and the call answers 0.
  b["SP_Create"] = fn([h](vm::HllContext&, Args args) -> VmResult<vm::HllRet> {
    // v[0] is the sprite number and v[1] to v[6] go to create_sprite in order. All seven are read
    // before the states are entered, so a bad argument changes no sprite.
    std::array<int32_t, 7> v{};
    for (std::size_t i = 0; i < v.size(); ++i) v[i] = TRY(arg::int_at(args, i));
    return int_ret(h.both([&](hll::HllState& hs, QlimState& qs) {
      gfx::Sprite* s = acquire_sprite(hs, qs, v[0]);
      // The script gets the same 0 whether no sprite could be had or create_sprite refused the
      // picture.
      if (!s) return 0;
      return sc::create_sprite(*s, hs.gfx->scene, v[1], v[2], v[3], v[4], v[5], v[6],
                               hll::state::image_budget(hs).get())
                 ? 1
                 : 0;
    }));
  });
  b["SP_CreatePixelOnly"] = fn([h](vm::HllContext&, Args args) -> VmResult<vm::HllRet> {
    TRY(need_args(args, 3));
    std::array<int32_t, 3> v{};
    for (std::size_t i = 0; i < v.size(); ++i) v[i] = TRY(arg::int_at(args, i));
    return int_ret(h.both([&](hll::HllState& hs, QlimState& qs) {
      gfx::Sprite* s = acquire_sprite(hs, qs, v[0]);
      if (!s) return 0;
      // The same creation as SP_Create with the last four values fixed at 0, 0, 0 and -1, so the
      // script gives just the number and v[1], v[2].
      return sc::create_sprite(*s, hs.gfx->scene, v[1], v[2], 0, 0, 0, -1, hll::state::image_budget(hs).get()) ? 1 : 0;
    }));
  });
  // The count given to setter includes the sprite number, so the values proper start at v[1]:
  // SP_SetPos asks for 3 and uses v[1] and v[2], while this one asks for 1 and uses none.
  b["SP_CreateCustom"] =
      setter(h, 1, [](gfx::Sprite& s, gfx::Scene& scene, const V&) { sc::create_custom_sprite(s, scene); });
  b["SP_SetPos"] =
      setter(h, 3, [](gfx::Sprite& s, gfx::Scene& scene, const V& v) { sc::set_sprite_pos(s, scene, v[1], v[2]); });
  b["SP_SetX"] = setter(h, 2, [](gfx::Sprite& s, gfx::Scene& scene, const V& v) { sc::set_sprite_x(s, scene, v[1]); });
  b["SP_SetY"] = setter(h, 2, [](gfx::Sprite& s, gfx::Scene& scene, const V& v) { sc::set_sprite_y(s, scene, v[1]); });
  b["SP_SetZ"] = setter(h, 2, [](gfx::Sprite& s, gfx::Scene& scene, const V& v) { sc::set_sprite_z(s, scene, v[1]); });
  b["SP_SetBlendRate"] =
      setter(h, 2, [](gfx::Sprite& s, gfx::Scene& scene, const V& v) { sc::set_sprite_blend_rate(s, scene, v[1]); });
  // Written out instead of built with setter because a negative number is an error here and not a
  // plain 0.
  b["SP_SetShow"] = fn([h](vm::HllContext&, Args args) -> VmResult<vm::HllRet> {
    const int32_t n = TRY(arg::int_at(args, 0));
    const int32_t show = TRY(arg::int_at(args, 1));
    // Tested after both arguments are read and before any state is touched. The backdrop is
    // refused too if its number is negative: -1 gives "Invalid sprite number: -1".
    if (n < 0) return std::unexpected(VmError::message(fmt::format("Invalid sprite number: {}", n)));
    return int_ret(h.both([&](hll::HllState& hs, QlimState& qs) {
      // acquire_sprite makes a sprite that does not exist yet, so showing or hiding an unused
      // number brings it into being.
      gfx::Sprite* s = acquire_sprite(hs, qs, n);
      if (!s) return 0;
      sc::set_sprite_show(*s, hs.gfx->scene, show != 0);
      return 1;
    }));
  });
  b["SP_Delete"] = fn([h](vm::HllContext&, Args args) -> VmResult<vm::HllRet> {
    const int32_t n = TRY(arg::int_at(args, 0));
    return int_ret(h.both([&](hll::HllState& hs, QlimState& qs) {
      // Looks the sprite up without making it, so deleting an unused number answers 0 and leaves
      // both tables alone.
      if (!find_sprite(hs, n)) return 0;
      hll::state::remove_sprite(hs, n);
      // The transform is kept by number apart from the sprite. Without this its entry would
      // outlive the sprite and still be found under the same number later.
      qs.transform_table.erase(n);
      return 1;
    }));
  });
  // Builds the number-only loader; `doubled` is fixed at registration, while the sprite and CG
  // numbers are read at each call.
  const auto cg_loader = [h](bool doubled) {
    return fn([h, doubled](vm::HllContext&, Args args) -> VmResult<vm::HllRet> {
      TRY(need_args(args, 2));
      const int32_t n = TRY(arg::int_at(args, 0));
      const int32_t cg = TRY(arg::int_at(args, 1));
      return int_ret(h.both([&](hll::HllState& hs, QlimState& qs) {
        return doubled ? set_sprite_cg_2x_by_number(hs, qs, n, cg) : set_sprite_cg_by_number(hs, qs, n, cg);
      }));
    });
  };
  // Both 2X names get the same behaviour, so a change to the loader reaches the two of them.
  b["SP_SetCG2X"] = cg_loader(true);
  b["SP_SetCG2X_Nearest"] = cg_loader(true);
  if (qlim) {
    b["SP_SetCG"] = cg_loader(false);
  } else {
    // The CG argument may be an integer, a string or a string reference. It is examined by cell
    // type here, because a single typed reader would reject one of these forms.
    b["SP_SetCG"] = fn([h](vm::HllContext&, Args args) -> VmResult<vm::HllRet> {
      const int32_t n = TRY(arg::int_at(args, 0));
      // args[1] is indexed directly below, so its presence has to be established first.
      if (args.size() < 2) return std::unexpected(VmError::message("missing HLL argument 1"));
      // Points into the argument cell and copies nothing, so it is valid only while this call's
      // arguments are.
      const core::VexlonString* name = nullptr;
      if (const auto* s = std::get_if<vm::cell::String>(&args[1]))
        name = &s->value;
      else if (const auto* r = std::get_if<vm::cell::RefString>(&args[1]))
        name = &r->value;
      const std::optional<int32_t> number = integer_cell(args[1]);
      // A number that names no sprite answers 0 before the CG argument is looked at.
      if (n < kBackdropSprite) return int_ret(0);
      if (!name && !number)
        return std::unexpected(VmError::message("expected string HLL arg, got " + vm::debug(args[1])));
      return int_ret(h.both([&](hll::HllState& hs, QlimState& qs) -> int32_t {
        // An integer wins. Past this line `name` is set, because the test above has already turned
        // away an argument that is neither, and so it can be dereferenced.
        if (number) return set_sprite_cg_by_number(hs, qs, n, *number);
        // In this mode the string's text is itself the CG number. It is brought from the run's
        // encoding to UTF-8 before it is parsed.
        if (cg_names_are_numbers(hs, qs))
          return set_sprite_cg_by_number(hs, qs, n, parse_cg_number(name->to_utf8_in(hs.context->encoding())));
        // The lookup yields the picture and the number to record for it. As in put_cg, the sprite
        // is acquired before the picture is tested, so an unknown name still leaves a sprite
        // behind.
        const std::optional<std::pair<cg::CgImage, int32_t>> image = cg_by_name(hs, *name);
        gfx::Sprite* s = acquire_sprite(hs, qs, n);
        if (!s || !image) return 0;
        gfx::scene::set_sprite_cg(*s, hs.gfx->scene, image->first, image->second);
        return 1;
      }));
    });
  }
  if (qlim) {
    b["SP_SetBrightness"] = fn([h](vm::HllContext&, Args args) -> VmResult<vm::HllRet> {
      TRY(need_args(args, 2));
      const int32_t n = TRY(arg::int_at(args, 0));
      const int32_t value = TRY(arg::int_at(args, 1));
      // Only the library state is needed. find_sprite makes nothing, so unlike the setters built
      // on acquire_sprite this one answers 0 for an unused number.
      return int_ret(h.hll->with([&](hll::HllState& hs) {
        gfx::Sprite* s = find_sprite(hs, n);
        if (!s) return 0;
        gfx::scene::set_sprite_brightness(*s, hs.gfx->scene, value);
        return 1;
      }));
    });
    // Brightness is read back from the first component of the multiply colour alone.
    b["SP_GetBrightness"] = getter(h, [](const gfx::Sprite& s) { return s.multiply_color[0]; });
  }
  b["SP_GetPosX"] = getter(h, [](const gfx::Sprite& s) { return s.x; });
  b["SP_GetPosY"] = getter(h, [](const gfx::Sprite& s) { return s.y; });
  b["SP_GetWidth"] = getter(h, [](const gfx::Sprite& s) { return s.width; });
  b["SP_GetHeight"] = getter(h, [](const gfx::Sprite& s) { return s.height; });
  b["SP_GetZ"] = getter(h, [](const gfx::Sprite& s) { return s.node.z; });
  b["SP_GetBlendRate"] = getter(h, [](const gfx::Sprite& s) { return s.blend_rate; });
  // The scene stores the opposite flag, so the answer is its negation.
  b["SP_GetShow"] = getter(h, [](const gfx::Sprite& s) { return !s.node.hidden; });
  b["SP_ExistAlpha"] = getter(h, [](const gfx::Sprite& s) { return s.node.has_alpha; });
  // The lambda runs for a sprite that was found, so being called at all is the answer.
  b["SP_IsUsing"] = getter(h, [](const gfx::Sprite&) { return 1; });
  b["SP_GetUnuseNum"] = fn([h](vm::HllContext&, Args args) -> VmResult<vm::HllRet> {
    const int32_t min = TRY(arg::int_at(args, 0));
    return int_ret(h.hll->with([&](hll::HllState& hs) {
      // A negative start counts as 0, so the answer is never a negative number.
      int32_t n = std::max(min, 0);
      while (hs.gfx && n < INT32_MAX && gfx::scene::has_sprite(hs.gfx->sprites, static_cast<uint32_t>(n))) ++n;
      return n;
    }));
  });
  // Sprites with negative numbers are not counted, in line with what SP_Enum lists.
  b["SP_Count"] = fn([h](vm::HllContext&, Args) {
    return int_ret(h.hll->with([](hll::HllState& hs) { return static_cast<int32_t>(listed_numbers(hs).size()); }));
  });
  if (qlim) {
    b["SP_GetMaxZ"] = fn([h](vm::HllContext&, Args) {
      return int_ret(h.hll->with([](hll::HllState& hs) {
        // Starting from 0 makes 0 the lowest answer: with no sprites, or with Z values of -5 and
        // -2, the result is 0.
        int32_t z = 0;
        // The list was taken inside this same locked section, so each number in it still has its
        // sprite and the lookup is not null.
        for (int32_t n : listed_numbers(hs)) z = std::max(z, find_sprite(hs, n)->node.z);
        return z;
      }));
    });
  }
  b["SP_Enum"] = fn([h](vm::HllContext& ctx, Args args) -> VmResult<vm::HllRet> {
    const int32_t slot = TRY(arg::heap_slot_at(args, 0));
    // A negative slot is answered with 0 before any sprite is listed, whereas a slot that fails
    // the array test below is an error.
    if (slot < 0) return int_ret(0);
    // The numbers are copied out first, so the heap is worked on outside the library state's lock.
    const std::vector<int32_t> numbers = h.hll->with([](hll::HllState& hs) { return listed_numbers(hs); });
    vm::Heap& heap = ctx.vm.heap;
    // The numbers go only into an int array the slot already holds: the array
    // is never made or resized here, and a page of another kind keeps its values.
    if (!TRY(hll::script_array::writable(heap, slot, script::AinDataType::Int)))
      return std::unexpected(VmError::invalid_page_index(slot));
    vm::Page* page = heap.live_page(slot);
    // Bounded by both sides: ten sprites and an array of four write the four lowest numbers and
    // answer 4. With a longer array the elements past k keep their old values.
    const std::size_t k = std::min(page->values.size(), numbers.size());
    std::copy_n(numbers.begin(), k, page->values.begin());
    return int_ret(static_cast<int32_t>(k));
  });
}

}  // namespace libs::sprite
