// CG queries and loaders: whether a CG exists and what its header says (by
// number in the QLIM libraries, by number or name in ZorvathSpriteEngine and
// CGManager), character files through ChrLoader, and MainSurface's flag.
#include <fmt/format.h>

#include <variant>

#include "audio/channel_ops.h"
#include "formats/cg/cg.h"
#include "gfx/sprite_ops.h"
#include "hll/args.h"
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

// Builds the function tables for the CG queries, CGManager, ChrLoader and MainSurface. Bodies read
// their arguments, then ask the HLL state through h.hll, and most carry the result out as a value,
// so that script pages and references are written afterwards. Where the HLL state and the qlim
// mutex are both needed, the HLL state comes first and the mutex inside it; new code must keep
// that order, or two calls could block each other. A CG or character that is not found is an
// ordinary answer of 0 or false, while bad arguments are errors.
constexpr auto kCgKind = static_cast<uint8_t>(assets::AssetKind::Cg);
// Character-file entries: id x 8 + slot; slots 1..4 pictures, 5 the voice.
constexpr uint32_t kChrSlots = 8;
constexpr uint32_t kChrVoiceSlot = 5;
// The memory code of a character's entry, in the script's 32-bit arithmetic:
// a negative character number gives a code that names no entry.
int32_t chr_memory_code(int32_t id, uint32_t slot) {
  // Character 3 with slot 5 gives 29. Character -1 with slot 1 wraps to -7; the unsigned
  // arithmetic makes that wrap well defined.
  return static_cast<int32_t>(static_cast<uint32_t>(id) * kChrSlots + slot);
}

// A CG argument that is a number or a name.
using CgRef = std::variant<int32_t, core::VexlonString>;
VmResult<CgRef> cg_ref_at(Args args, std::size_t i) {
  if (i >= args.size()) return std::unexpected(VmError::message(fmt::format("missing HLL argument {}", i)));
  // An integer cell is taken as a number; anything else must read as a string, or its error is
  // returned.
  if (const auto n = integer_cell(args[i])) return CgRef{*n};
  return CgRef{TRY(arg::string_at(args, i))};
}

// The metrics structure as scripts read it: the header facts as the CG's
// format reader gives them, pitches included.
std::array<int32_t, 7> metrics_of(const assets::CgHeader& m) {
  // The order is fixed by its readers: write_metrics copies it to members 0 to 6, and GetInfo
  // picks values by index.
  return {m.width, m.height, m.bpp, m.has_pixel ? 1 : 0, m.has_alpha ? 1 : 0, m.row_bytes, m.alpha_bytes};
}

std::optional<assets::CgHeader> metadata_by_number(const hll::HllState& hs, int32_t cg) {
  return cg_header_by_number(hs, cg);
}
std::optional<assets::CgHeader> metadata_by_name(const hll::HllState& hs, const core::VexlonString& name) {
  return cg_header_by_name(hs, name);
}
bool exists_by_number(const hll::HllState& hs, int32_t cg) { return cg_exists_by_number(hs, cg); }
bool exists_by_name(const hll::HllState& hs, const core::VexlonString& name) { return cg_exists_by_name(hs, name); }

// Writes members 0..6 of the page in `slot`; a page of fewer values stays.
VmResult<void> write_metrics(vm::Heap& heap, int32_t slot, const assets::CgHeader& m) {
  vm::Page* page = heap.live_page(slot);
  if (!page) return std::unexpected(VmError::invalid_page_index(slot));
  const auto values = metrics_of(m);
  // The copy is all or nothing: a page of 6 values stays as it was, one of 9 gets its first 7
  // replaced. Both count as success, so CG_GetMetrics still answers 1.
  if (page->values.size() >= values.size()) std::copy(values.begin(), values.end(), page->values.begin());
  return {};
}

// A Zorvath CG reference as a number: numbers as they are, names in number mode parsed.
std::optional<int32_t> as_number(const Handles& h, const hll::HllState& hs, const CgRef& ref) {
  if (const auto* n = std::get_if<int32_t>(&ref)) return *n;
  bool by_number = false;
  {
    // The mutex covers only the reading of the mode and is free again before the name is parsed.
    std::lock_guard<std::mutex> q(h.qlim->mutex);
    by_number = cg_names_are_numbers(hs, h.qlim->state);
  }
  // An empty answer sends the caller to the lookup by name.
  if (!by_number) return std::nullopt;
  // Numbers have already returned above, so the reference holds a name here.
  return parse_cg_number(std::get<core::VexlonString>(ref).to_utf8_in(hs.context->encoding()));
}

std::optional<assets::CgHeader> named_metadata(const Handles& h, const core::VexlonString& name) {
  return h.hll->with([&](hll::HllState& hs) { return metadata_by_name(hs, name); });
}

}  // namespace

void add_cg_query_bodies(Bodies& b, const Handles& h, bool qlim) {
  if (qlim) {
    b["CG_IsExist"] = fn([h](vm::HllContext&, Args args) -> VmResult<vm::HllRet> {
      const int32_t cg = TRY(arg::int_at(args, 0));
      return int_ret(h.hll->with([&](hll::HllState& hs) { return exists_by_number(hs, cg) ? 1 : 0; }));
    });
    b["CG_GetMetrics"] = fn([h](vm::HllContext& ctx, Args args) -> VmResult<vm::HllRet> {
      const int32_t cg = TRY(arg::int_at(args, 0));
      // The structure argument is read before the lookup, so a bad one is an error even when the
      // CG does not exist.
      const int32_t slot = TRY(arg::heap_slot_at(args, 1));
      const auto m = h.hll->with([&](hll::HllState& hs) { return metadata_by_number(hs, cg); });
      if (!m) return int_ret(0);
      TRY(write_metrics(ctx.vm.heap, slot, *m));
      return int_ret(1);
    });
    // The QLIM table ends here; the bodies below use the same names but also accept CG names.
    return;
  }
  b["CG_IsExist"] = fn([h](vm::HllContext&, Args args) -> VmResult<vm::HllRet> {
    const CgRef ref = TRY(cg_ref_at(args, 0));
    return int_ret(h.hll->with([&](hll::HllState& hs) {
      if (const auto n = as_number(h, hs, ref)) return exists_by_number(hs, *n) ? 1 : 0;
      // Reached only for names, since as_number always gives a value for a number; std::get
      // therefore finds the string.
      return exists_by_name(hs, std::get<core::VexlonString>(ref)) ? 1 : 0;
    }));
  });
  b["CG_GetMetrics"] = fn([h](vm::HllContext& ctx, Args args) -> VmResult<vm::HllRet> {
    // The structure is read before the CG here, the other way round from the QLIM version, which
    // decides the error reported when both are bad.
    const int32_t slot = TRY(arg::heap_slot_at(args, 1));
    const CgRef ref = TRY(cg_ref_at(args, 0));
    const auto m = h.hll->with([&](hll::HllState& hs) {
      if (const auto n = as_number(h, hs, ref)) return metadata_by_number(hs, *n);
      return metadata_by_name(hs, std::get<core::VexlonString>(ref));
    });
    if (!m) return int_ret(0);
    TRY(write_metrics(ctx.vm.heap, slot, *m));
    return int_ret(1);
  });
}

Bodies cg_manager_bodies(const Handles& h) {
  Bodies b;
  b["IsExist"] = fn([h](vm::HllContext&, Args args) -> VmResult<vm::HllRet> {
    const core::VexlonString name = TRY(arg::string_at(args, 0));
    return bool_ret(h.hll->with([&](hll::HllState& hs) { return exists_by_name(hs, name); }));
  });
  // This copies the entry, so IsExist has to be filled in first.
  b["IsExistCG"] = b["IsExist"];
  // A further CG archive of the game folder, in front of the others for the
  // rest of the run.
  b["LoadArchive"] = fn([h](vm::HllContext&, Args args) -> VmResult<vm::HllRet> {
    const core::VexlonString file = TRY(arg::string_at(args, 0));
    return bool_ret(
        h.hll->with([&](hll::HllState& hs) { return hs.assets && hs.assets->mount_archive(kCgKind, file.bytes()); }));
  });
  // One maker serves both sides; the flag picks height or width, and a missing CG answers 0.
  const auto side = [h](bool height) {
    return fn([h, height](vm::HllContext&, Args args) -> VmResult<vm::HllRet> {
      const core::VexlonString name = TRY(arg::string_at(args, 0));
      const auto m = named_metadata(h, name);
      return int_ret(m ? (height ? m->height : m->width) : 0);
    });
  };
  b["GetWidth"] = side(false);
  b["GetHeight"] = side(true);
  b["GetSize"] = fn([h](vm::HllContext&, Args args) -> VmResult<vm::HllRet> {
    if (args.size() != 3)
      return std::unexpected(VmError::message("CGManager.GetSize requires a name and two output references"));
    const core::VexlonString name = TRY(arg::string_at(args, 0));
    const auto m = named_metadata(h, name);
    // Both outputs are written even for a missing CG: the answer is Void, so the zeros are all the
    // script sees.
    TRY(arg::set_ref_int_at(args, 1, m ? m->width : 0));
    TRY(arg::set_ref_int_at(args, 2, m ? m->height : 0));
    return vm::HllRet{vm::ret::Void{}};
  });
  b["GetInfo"] = fn([h](vm::HllContext&, Args args) -> VmResult<vm::HllRet> {
    // The loop below indexes args directly, so the count has to be checked first.
    TRY(need_args(args, 6));
    const core::VexlonString name = TRY(arg::string_at(args, 0));
    const auto m = named_metadata(h, name);
    // A missing CG leaves all the output references untouched.
    if (!m) return bool_ret(false);
    const auto v = metrics_of(*m);
    TRY(arg::set_ref_int_at(args, 1, v[0]));
    TRY(arg::set_ref_int_at(args, 2, v[1]));
    TRY(arg::set_ref_int_at(args, 3, v[2]));
    // Arguments 4 and 5 take values 3 and 4, the pixel and alpha flags; the shift by one comes
    // from the name in argument 0. The two pitches are not handed out.
    for (std::size_t i : {std::size_t{4}, std::size_t{5}}) {
      bool* out = TRY(arg::to_ref_bool(args[i]));
      *out = v[i - 1] != 0;
    }
    return bool_ret(true);
  });
  return b;
}

Bodies chr_loader_bodies(const Handles& h) {
  Bodies b;
  b["Init"] = fn([h](vm::HllContext&, Args) -> VmResult<vm::HllRet> {
    // Without a game folder the current directory is used. The answer is true in either case.
    h.hll->with([](hll::HllState& hs) { hs.chr_cache.init("CHR", hs.game_dir.value_or(".")); });
    return bool_ret(true);
  });
  b["IsExist"] = fn([h](vm::HllContext&, Args args) -> VmResult<vm::HllRet> {
    const int32_t id = TRY(arg::int_at(args, 0));
    return bool_ret(h.hll->with([&](hll::HllState& hs) { return hs.chr_cache.get(id) != nullptr; }));
  });
  b["GetName"] = fn([h](vm::HllContext&, Args args) -> VmResult<vm::HllRet> {
    const int32_t id = TRY(arg::int_at(args, 0));
    const auto name = h.hll->with([&](hll::HllState& hs) { return hs.chr_cache.name(id); });
    // When there is no name, the output string keeps its old content.
    if (!name) return bool_ret(false);
    TRY(arg::set_ref_string_at(args, 1, core::VexlonString::from_bytes(*name)));
    return bool_ret(true);
  });
  b["LoadSentence"] = fn([h](vm::HllContext&, Args args) -> VmResult<vm::HllRet> {
    const int32_t id = TRY(arg::int_at(args, 0));
    // A negative number becomes a large unsigned one, -1 for example 4294967295.
    const auto n = static_cast<uint32_t>(TRY(arg::int_at(args, 1)));
    const auto text = h.hll->with([&](hll::HllState& hs) { return hs.chr_cache.sentence(id, n); });
    if (!text) return bool_ret(false);
    TRY(arg::set_ref_string_at(args, 2, core::VexlonString::from_bytes(*text)));
    return bool_ret(true);
  });
  b["GetStatus"] = fn([h](vm::HllContext&, Args args) -> VmResult<vm::HllRet> {
    TRY(need_args(args, 2));
    const int32_t id = TRY(arg::int_at(args, 0));
    const auto n = static_cast<uint32_t>(TRY(arg::int_at(args, 1)));
    return int_ret(static_cast<int32_t>(h.hll->with([&](hll::HllState& hs) { return hs.chr_cache.status(id, n); })));
  });
  b["LoadCG"] = fn([h](vm::HllContext&, Args args) -> VmResult<vm::HllRet> {
    const int32_t sp = TRY(arg::int_at(args, 0));
    // Arguments 1 and 2 are only checked: a bad one ends the call, their values have no effect.
    TRY(arg::int_at(args, 1));
    TRY(arg::int_at(args, 2));
    const int32_t id = TRY(arg::int_at(args, 3));
    const int32_t kind = TRY(arg::int_at(args, 4));
    // The state stays locked to the end of the call, because the sprite pointer and the scene are
    // used until the last step.
    std::lock_guard a(h.hll->mutex());
    hll::HllState& hs = h.hll->unlocked();
    if (sp < kBackdropSprite) return bool_ret(false);
    gfx::Sprite* s = nullptr;
    {
      std::lock_guard<std::mutex> q(h.qlim->mutex);
      // The sprite is acquired before the picture is looked up, so whatever acquiring did remains
      // when a later step answers false.
      s = acquire_sprite(hs, h.qlim->state, sp);
    }
    if (!s) return bool_ret(false);
    const auto picture = hs.chr_cache.entry_kind(id, kind);
    if (!picture) return bool_ret(false);
    // The picture index counts from 0 and the slots from 1: picture 0 of character 2 is entry 2 x
    // 8 + 1 = 17.
    const auto bytes = hs.chr_cache.entry_data(chr_memory_code(id, *picture + 1));
    if (!bytes) return bool_ret(false);
    auto image = cg::decode(*bytes);
    if (!image) return bool_ret(false);
    // A character file's picture counts in the run's budget as an archive CG
    // does; one past it is answered as one that does not decode.
    core::ImageBudget* budget = hll::state::image_budget(hs).get();
    // The budget is asked before the sprite is touched, so a refused image never reaches it.
    if (!cg::hold_in_budget(*image, budget, fmt::format("character {} picture {}", id, kind))) return bool_ret(false);
    gfx::scene::set_sprite_cg(*s, hs.gfx->scene, *image, 0);
    return bool_ret(true);
  });
  b["LoadWavFile"] = fn([h](vm::HllContext&, Args args) -> VmResult<vm::HllRet> {
    TRY(need_args(args, 2));
    const int32_t channel = TRY(arg::int_at(args, 0));
    const int32_t id = TRY(arg::int_at(args, 1));
    std::optional<std::vector<uint8_t>> bytes;
    audio::AudioSystem audio = h.hll->with([&](hll::HllState& hs) {
      // The voice is asked for only when the character itself is found; otherwise bytes stays
      // empty and the call answers false.
      if (hs.chr_cache.get(id)) bytes = hs.chr_cache.entry_data(chr_memory_code(id, kChrVoiceSlot));
      // The audio system is handed out, so preparing the sound happens outside the state access.
      return hs.audio;
    });
    if (!bytes) return bool_ret(false);
    return bool_ret(audio::sound_prepare_bytes(audio, channel, 0, *bytes, std::nullopt));
  });
  return b;
}

Bodies main_surface_bodies(const Handles& h) {
  Bodies b;
  b["SetOverlayFlag"] = fn([h](vm::HllContext&, Args args) -> VmResult<vm::HllRet> {
    const int32_t v = TRY(arg::int_at(args, 0));
    // The flag lives in the qlim state, so its mutex is enough and the HLL state is not entered.
    std::lock_guard<std::mutex> q(h.qlim->mutex);
    h.qlim->state.main_surface_overlay_flag = v;
    return vm::HllRet{vm::ret::Void{}};
  });
  b["GetOverlayFlag"] = fn([h](vm::HllContext&, Args) -> VmResult<vm::HllRet> {
    std::lock_guard<std::mutex> q(h.qlim->mutex);
    // The flag comes back exactly as it was set, not reduced to 0 or 1.
    return int_ret(h.qlim->state.main_surface_overlay_flag);
  });
  return b;
}

}  // namespace libs::sprite
