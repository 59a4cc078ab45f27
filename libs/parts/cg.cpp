// CG names and surface areas: the set-CG routine with its saved-picture form
// ("<save>" names a picture file of the save folder), the CG name getter, and
// the surface-area setter and getter shared by their many names.
#include <fmt/format.h>

#include <filesystem>

#include "core/file.h"
#include "core/hostpath.h"
#include "formats/cg/cg.h"
#include "hll/args.h"
#include "libs/parts/parts_lib.h"
#include "parts/cg_content.h"
#include "parts/compose.h"
#include "parts/engine.h"
#include "parts/flat_control.h"
#include "vm/script_paths.h"

namespace libs::parts_lib {

namespace {

constexpr std::string_view kSavePrefix = "<save>";
// A saved picture is at most the largest image the decoders accept (64 Mpx of
// four bytes) with room for its headers; a bigger file is no picture of ours.
constexpr uint64_t kMaxSavedPictureBytes = (uint64_t{64} << 20) * 4 + (uint64_t{1} << 20);

bool valid_state(int32_t state) { return state >= 1 && state <= 3; }

}  // namespace

// Shows the picture file named by the bytes after the prefix, read anew on
// every call and recognised by its contents. The name resolves only through
// the save folder's rules: one that would leave it names no file.
bool set_parts_cg_from_save_file(hll::HllState& hs, const vm::VmOptions& options, int32_t n,
                                 std::span<const uint8_t> file_name, const core::VexlonString& whole,
                                 int32_t deform, int32_t state) {
  const auto cut = core::cut_at_nul(file_name);
  if (cut.empty()) return false;
  const std::string path =
      vm::resolve_save_path(options, core::VexlonString::from_bytes(std::vector<uint8_t>(cut.begin(), cut.end())));
  if (path.empty()) return false;
  // A name that differs from the file on disk only in the case of its letters
  // still finds it, as the game's own file names do.
  const std::string found = core::hostpath::find_existing_ci(path).value_or(path);
  std::error_code ec;
  if (!std::filesystem::is_regular_file(found, ec)) return false;
  auto bytes = core::file::read_all(found, kMaxSavedPictureBytes);
  if (!bytes) return false;
  auto image = cg::decode(*bytes);
  if (!image) return false;
  if (!valid_state(state)) return false;
  // The picture counts in the run's budget as an archive CG does; one past it
  // is answered as one that does not decode.
  core::ImageBudget* budget = hll::state::image_budget(hs).get();
  if (!cg::hold_in_budget(*image, budget, fmt::format("CG {}", found))) return false;
  return parts::set_cg_image(hs.parts, n, whole, *image, deform, state);
}

namespace {

bool set_parts_cg(hll::HllState& hs, const vm::VmOptions& options, int32_t n, const core::VexlonString& name,
                  int32_t deform, int32_t state) {
  if (name.bytes().empty()) {
    parts::Part* const p = valid_state(state) ? parts::make_part(hs.parts, n) : nullptr;
    if (!p) return false;
    p->deform = deform;
    parts::reset_part_state(hs.parts, n, state - 1, parts::PartContentKind::Cg);
    parts::mark_changed(hs.parts, n);
    parts::update_matrix(hs.parts);
    return true;
  }
  const auto bytes = name.bytes();
  if (bytes.size() >= kSavePrefix.size() && std::equal(kSavePrefix.begin(), kSavePrefix.end(), bytes.begin(),
                                                       [](char a, uint8_t b) { return static_cast<uint8_t>(a) == b; }))
    return set_parts_cg_from_save_file(hs, options, n, bytes.subspan(kSavePrefix.size()), name, deform, state);
  return parts::set_cg(hs.parts, n, name, deform, state, hs.assets.get());
}

}  // namespace

void add_cg_bodies(BodyTable& t) {
  const auto set_cg = maker([](hll::HllState& hs, PartsLibState&, HllContext& ctx, Args a) -> VmResult<HllRet> {
    const int32_t n = TRY(arg::int_at(a, 0));
    const core::VexlonString name = TRY(arg::string_at(a, 1));
    const int32_t deform = TRY(arg::int_at(a, 2));
    const int32_t state = TRY(arg::int_at(a, 3));
    return ret::Bool{set_parts_cg(hs, ctx.vm.options, n, name, deform, state)};
  });
  t["SetPartsCG"] = set_cg;
  t["Parts_SetPartsCG"] = set_cg;
  // The part is argument 0 and the state the last; with a by-reference string
  // as argument 1 the name goes there.
  const auto get_name = maker([](hll::HllState& hs, PartsLibState&, HllContext&, Args a) -> VmResult<HllRet> {
    const int32_t n = TRY(arg::int_at(a, 0));
    if (a.empty()) return std::unexpected(vm::VmError::message("missing HLL argument 0"));
    const int32_t state = TRY(arg::int_at(a, a.size() - 1));
    core::VexlonString name = parts::get_cg_name(hs.parts, n, state);
    if (a.size() > 1 && std::holds_alternative<vm::cell::RefString>(a[1])) {
      TRY(arg::set_ref_string_at(a, 1, std::move(name)));
      return ret::Void{};
    }
    return ret::String{std::move(name)};
  });
  t["GetPartsCGName"] = get_name;
  t["Parts_GetPartsCGName"] = get_name;
  t["SetPartsCGSurfaceArea"] = maker([](hll::HllState& hs, PartsLibState&, HllContext&, Args a) -> VmResult<HllRet> {
    const int32_t n = TRY(arg::int_at(a, 0));
    const int32_t x = TRY(arg::int_at(a, 1));
    const int32_t y = TRY(arg::int_at(a, 2));
    const int32_t w = TRY(arg::int_at(a, 3));
    const int32_t h = TRY(arg::int_at(a, 4));
    const int32_t state = TRY(arg::int_at(a, 5));
    return ret::Bool{parts::set_surface_area_rect(hs.parts, n, x, y, w, h, state)};
  });
  t["Parts_GetPartsCGDeform"] = maker([](hll::HllState& hs, PartsLibState&, HllContext&, Args a) -> VmResult<HllRet> {
    const int32_t n = TRY(arg::int_at(a, 0));
    return ret::Int{parts::get_cg_deform(hs.parts, n)};
  });
  t["SetLoopCG"] = maker([](hll::HllState& hs, PartsLibState&, HllContext&, Args a) -> VmResult<HllRet> {
    const int32_t n = TRY(arg::int_at(a, 0));
    const core::VexlonString pattern = TRY(arg::string_at(a, 1));
    const int32_t first = TRY(arg::int_at(a, 2));
    const int32_t count = TRY(arg::int_at(a, 3));
    const int32_t time = TRY(arg::int_at(a, 4));
    const int32_t state = TRY(arg::int_at(a, 5));
    return ret::Bool{parts::set_loop_cg(hs.parts, n, pattern, first, count, time, state, hs.assets.get())};
  });
  t["Parts_GetPartsFlatName"] = maker([](hll::HllState& hs, PartsLibState&, HllContext&, Args a) -> VmResult<HllRet> {
    const int32_t n = TRY(arg::int_at(a, 0));
    const int32_t state = TRY(arg::int_at(a, 1));
    return ret::String{parts::get_flat_name(hs.parts, n, state)};
  });
  // The gauge rows capture their direction: 0 horizontal, 1 vertical. The
  // getters answer only from a state showing the gauge of that direction.
  const auto gauge_getter = [](auto answer) -> BodyMaker {
    return [answer](const Frame& f, const Member& m) {
      const bool vertical = m.c0 != 0;
      return body(f, [vertical, answer](hll::HllState& hs, PartsLibState&, HllContext&, Args a) -> VmResult<HllRet> {
        const int32_t n = TRY(arg::int_at(a, 0));
        const int32_t state = TRY(arg::int_at(a, 1));
        return answer(parts::gauge_state(hs.parts, n, state, vertical));
      });
    };
  };
  t["Parts_Get{}GaugeCG"] = gauge_getter([](const parts::GaugeContent* g) -> HllRet {
    return ret::String{g && g->cg_name ? *g->cg_name : core::VexlonString{}};
  });
  t["Parts_Get{}GaugeNumerator"] =
      gauge_getter([](const parts::GaugeContent* g) -> HllRet { return ret::Float{g ? g->numerator : 0.0f}; });
  t["Parts_Get{}GaugeDenominator"] =
      gauge_getter([](const parts::GaugeContent* g) -> HllRet { return ret::Float{g ? g->denominator : 0.0f}; });
  t["Parts_Is{}GaugeReverse"] =
      gauge_getter([](const parts::GaugeContent* g) -> HllRet { return ret::Bool{g && g->reverse != 0}; });
  t["Parts_Set{}GaugeReverse"] = [](const Frame& f, const Member& m) {
    const bool vertical = m.c0 != 0;
    return body(f, [vertical](hll::HllState& hs, PartsLibState&, HllContext&, Args a) -> VmResult<HllRet> {
      const int32_t n = TRY(arg::int_at(a, 0));
      const bool reverse = TRY(arg::bool_at(a, 1));
      const int32_t state = TRY(arg::int_at(a, 2));
      parts::set_gauge_reverse(hs.parts, n, reverse, vertical, state);
      return ret::Void{};
    });
  };
  t["GetNumeralSurfaceArea"] = maker([](hll::HllState& hs, PartsLibState&, HllContext&, Args a) -> VmResult<HllRet> {
    const int32_t n = TRY(arg::int_at(a, 0));
    const int32_t state = TRY(arg::int_at(a, 5));
    const parts::Rect r = parts::get_surface_area(hs.parts, n, state);
    TRY(arg::set_ref_int_at(a, 1, r.x));
    TRY(arg::set_ref_int_at(a, 2, r.y));
    TRY(arg::set_ref_int_at(a, 3, r.width));
    TRY(arg::set_ref_int_at(a, 4, r.height));
    return ret::Void{};
  });
}

}  // namespace libs::parts_lib
