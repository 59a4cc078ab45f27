// Construction processes: the commands a script appends to a part state's
// list, one each, and the build, clear and count of the list. Nothing is
// looked up or range-checked when a command is appended; the build does that.
#include "hll/args.h"
#include "libs/parts/construction_lib.h"
#include "libs/parts/text_lib.h"
#include "parts/construction.h"
#include "parts/engine.h"

namespace libs::parts_lib {

namespace cmd = parts::construction;

namespace {

// An Add body: `read` builds the command from the arguments (the part and
// the state are read first, the state at `state_at`).
template <typename Read>
BodyMaker adder(std::size_t state_at, Read read) {
  // The order of the reads decides which error a bad call reports: the part, then the state, then
  // the command's own arguments. The command is read before the engine is called, so a failed read
  // appends nothing.
  return maker([state_at, read](hll::HllState& hs, PartsLibState&, HllContext&, Args a) -> VmResult<HllRet> {
    const int32_t n = TRY(arg::int_at(a, 0));
    const int32_t state = TRY(arg::int_at(a, state_at));
    parts::ConstructionCommand c = TRY(read(a));
    // The state number goes on as the script gave it; unlike the content-kind setter, nothing here
    // turns it into a zero-based index. The script is answered with the engine's own result, and
    // the command is moved because it is not used again.
    return ret::Bool{parts::add_construction_command(hs.parts, n, state, std::move(c))};
  });
}

// Integer arguments first..first+count-1.
template <std::size_t N>
VmResult<std::array<int32_t, N>> ints(Args a, std::size_t first) {
  // The first argument that fails to read ends the loop and its error is returned, so a caller
  // never sees a partly filled array.
  std::array<int32_t, N> out{};
  for (std::size_t i = 0; i < N; ++i) out[i] = TRY(arg::int_at(a, first + i));
  return out;
}

// The form with one size for both rectangles: width and height serve the destination and the
// source alike. Arguments 2 to 7 of 10, 20, 0, 0, 64, 32 give a 64 by 32 piece taken from 0, 0 and
// put at 10, 20. The state follows at 8.
template <typename Cut>
VmResult<parts::ConstructionCommand> cut_cg9(Args a) {
  Cut c;
  c.cg_name = TRY(arg::string_at(a, 1));
  const auto v = TRY(ints<6>(a, 2));
  c.dx = v[0];
  c.dy = v[1];
  c.sx = v[2];
  c.sy = v[3];
  c.dw = c.sw = v[4];
  c.dh = c.sh = v[5];
  return c;
}

// The form with a size for each rectangle. The order differs from the shorter form: the whole
// destination comes first, then the whole source. Arguments 2 to 9 of 10, 20, 128, 64, 0, 0, 64,
// 32 give a 128 by 64 destination at 10, 20 and a 64 by 32 source at 0, 0.
template <typename Cut>
VmResult<parts::ConstructionCommand> cut_cg12(Args a) {
  Cut c;
  c.cg_name = TRY(arg::string_at(a, 1));
  const auto v = TRY(ints<8>(a, 2));
  c.dx = v[0];
  c.dy = v[1];
  c.dw = v[2];
  c.dh = v[3];
  c.sx = v[4];
  c.sy = v[5];
  c.sw = v[6];
  c.sh = v[7];
  // The extra value is read and kept by the command's place in the list only.
  TRY(arg::int_at(a, 10));
  return c;
}

// Arguments 1 to 7: the rectangle and the colour; PartsEngine's form adds
// the whole-picture flag at 8 (its state follows at 9), TrelloqGUIEngine's
// has none (its state is at 8).
template <typename Filter, bool kWholeFlag>
VmResult<parts::ConstructionCommand> color_filter(Args a) {
  Filter f;
  const auto v = TRY(ints<7>(a, 1));
  f.x = v[0];
  f.y = v[1];
  f.width = v[2];
  f.height = v[3];
  f.r = v[4];
  f.g = v[5];
  f.b = v[6];
  // Without the flag, argument 8 is the state and must not be read as a bool; the field then keeps
  // the default its type gives it.
  if constexpr (kWholeFlag) f.whole = TRY(arg::bool_at(a, 8)) ? 1 : 0;
  return f;
}

// A text command: the style first, then the part, the state, the text and
// the position and line space.
template <typename Text>
BodyMaker text_adder(bool second_form) {
  return maker([second_form](hll::HllState& hs, PartsLibState&, HllContext&, Args a) -> VmResult<HllRet> {
    // The style is read ahead of the part, so a call with several bad arguments reports the
    // style's error first.
    const gfx::font::TextStyle style = TRY(second_form ? read_text_command_args2(a) : read_text_command_args(a));
    // The line space sits just before the state, which is the last argument. The first form has
    // them at 15 and 16; the second form's scales at 16 and 17 push them to 18 and 19.
    const std::size_t line_at = second_form ? 18 : 15;
    const int32_t n = TRY(arg::int_at(a, 0));
    const int32_t state = TRY(arg::int_at(a, line_at + 1));
    Text t;
    t.text = TRY(arg::string_at(a, 3));
    t.x = TRY(arg::int_at(a, 1));
    t.y = TRY(arg::int_at(a, 2));
    t.line_space = TRY(arg::int_at(a, line_at));
    t.style = style;
    return ret::Bool{parts::add_construction_command(hs.parts, n, state, std::move(t))};
  });
}

}  // namespace

VmResult<gfx::font::TextStyle> read_text_command_args(std::span<const HllValue> a) {
  // The length is tested before any read, so a short call names argument 14 whatever else it
  // lacks: a call of three arguments reports 14, not 3.
  if (a.size() < 15) return std::unexpected(vm::VmError::message("missing HLL argument 14"));
  // Read ahead of the style's other arguments, so a bad spacing is the error reported when several
  // are bad.
  const int32_t spacing = TRY(arg::int_at(a, 14));
  return read_text_style_args(a, static_cast<float>(spacing));
}

VmResult<gfx::font::TextStyle> read_text_command_args2(std::span<const HllValue> a) {
  if (a.size() < 15) return std::unexpected(vm::VmError::message("missing HLL argument 14"));
  const float spacing = TRY(arg::float_at(a, 14));
  gfx::font::TextStyle style = TRY(read_text_style_args(a, spacing));
  // The scales can only be set once the shared reader has returned the style, since it takes the
  // spacing alone from here.
  style.scale_x = TRY(arg::float_at(a, 16));
  style.space_scale_x = TRY(arg::float_at(a, 17));
  return style;
}

// The index 8 and the false flag belong together: the form with the flag has its state at 9.
BodyMaker rect_filter_without_whole_flag(bool add) {
  return add ? adder(8, color_filter<cmd::AddFilter, false>) : adder(8, color_filter<cmd::MulFilter, false>);
}

vm::HllFunction cut_cg_twelve_body(const Frame& frame, bool copy) {
  const BodyMaker make = copy ? adder(11, cut_cg12<cmd::CopyCutCg>) : adder(11, cut_cg12<cmd::DrawCutCg>);
  // The maker is run at once for this frame with an empty member, giving a finished function
  // instead of an entry for the body table.
  return make(frame, Member{});
}

// The index given to each adder is that of the state, one past the last argument its reader takes:
// a fill reads 1 to 7, so its state is at 8. A reader that takes one more value needs the index
// raised with it, or the state would be read from a command value.
void add_construction_bodies(BodyTable& t) {
  t["AddCreateToPartsConstructionProcess"] = adder(3, [](Args a) -> VmResult<parts::ConstructionCommand> {
    const auto v = TRY(ints<2>(a, 1));
    // The values are passed by position, here and in the commands below, so the order of the
    // script's arguments must match the order in which the command type takes them.
    return cmd::Create{v[0], v[1]};
  });
  t["AddCreatePixelOnlyToPartsConstructionProcess"] = adder(3, [](Args a) -> VmResult<parts::ConstructionCommand> {
    const auto v = TRY(ints<2>(a, 1));
    return cmd::CreatePixelOnly{v[0], v[1]};
  });
  t["AddCreateCGToProcess"] = adder(2, [](Args a) -> VmResult<parts::ConstructionCommand> {
    cmd::CreateCg c;
    c.cg_name = TRY(arg::string_at(a, 1));
    return c;
  });
  t["AddFillToPartsConstructionProcess"] = adder(8, [](Args a) -> VmResult<parts::ConstructionCommand> {
    const auto v = TRY(ints<7>(a, 1));
    return cmd::Fill{v[0], v[1], v[2], v[3], v[4], v[5], v[6]};
  });
  t["AddFillAlphaColorToPartsConstructionProcess"] = adder(9, [](Args a) -> VmResult<parts::ConstructionCommand> {
    const auto v = TRY(ints<8>(a, 1));
    return cmd::FillAlphaColor{v[0], v[1], v[2], v[3], v[4], v[5], v[6], v[7]};
  });
  t["AddFillAMapToPartsConstructionProcess"] = adder(6, [](Args a) -> VmResult<parts::ConstructionCommand> {
    const auto v = TRY(ints<5>(a, 1));
    return cmd::FillAMap{v[0], v[1], v[2], v[3], v[4]};
  });
  t["AddFillWithAlphaToPartsConstructionProcess"] = adder(9, [](Args a) -> VmResult<parts::ConstructionCommand> {
    const auto v = TRY(ints<8>(a, 1));
    return cmd::FillWithAlpha{v[0], v[1], v[2], v[3], v[4], v[5], v[6], v[7]};
  });
  t["AddFillGradationHorizonToPartsConstructionProcess"] =
      adder(11, [](Args a) -> VmResult<parts::ConstructionCommand> {
        const auto v = TRY(ints<10>(a, 1));
        return cmd::FillGradationHorizon{v[0], v[1], v[2], v[3], v[4], v[5], v[6], v[7], v[8], v[9]};
      });
  t["AddDrawRectToPartsConstructionProcess"] = adder(8, [](Args a) -> VmResult<parts::ConstructionCommand> {
    const auto v = TRY(ints<7>(a, 1));
    return cmd::DrawRect{v[0], v[1], v[2], v[3], v[4], v[5], v[6]};
  });
  t["Parts_AddDrawLineToPartsConstructionProcess"] = adder(9, [](Args a) -> VmResult<parts::ConstructionCommand> {
    const auto v = TRY(ints<8>(a, 1));
    return cmd::DrawLine{v[0], v[1], v[2], v[3], v[4], v[5], v[6], v[7]};
  });
  t["AddDrawCutCGToPartsConstructionProcess"] = adder(8, cut_cg9<cmd::DrawCutCg>);
  t["AddCopyCutCGToPartsConstructionProcess"] = adder(8, cut_cg9<cmd::CopyCutCg>);
  t["Parts_AddDrawCutCGToPartsConstructionProcess"] = adder(11, cut_cg12<cmd::DrawCutCg>);
  t["Parts_AddCopyCutCGToPartsConstructionProcess"] = adder(11, cut_cg12<cmd::CopyCutCg>);
  t["AddGrayFilterToPartsConstructionProcess"] = adder(6, [](Args a) -> VmResult<parts::ConstructionCommand> {
    cmd::GrayFilter f;
    const auto v = TRY(ints<4>(a, 1));
    f.x = v[0];
    f.y = v[1];
    f.width = v[2];
    f.height = v[3];
    // The flag comes after the rectangle, whose four values must be present and readable even when
    // the flag is set.
    f.whole = TRY(arg::bool_at(a, 5)) ? 1 : 0;
    return f;
  });
  t["AddAddFilterToPartsConstructionProcess"] = adder(9, color_filter<cmd::AddFilter, true>);
  t["AddMulFilterToPartsConstructionProcess"] = adder(9, color_filter<cmd::MulFilter, true>);
  t["AddDrawTextToPartsConstructionProcess"] = text_adder<cmd::DrawText>(false);
  t["AddCopyTextToPartsConstructionProcess"] = text_adder<cmd::CopyText>(false);
  t["AddAlphaBlendTextToPartsConstructionProcess"] = text_adder<cmd::AlphaBlendText>(false);
  t["Parts_AddDrawTextToPartsConstructionProcess2"] = text_adder<cmd::DrawText>(true);
  t["Parts_AddCopyTextToPartsConstructionProcess2"] = text_adder<cmd::CopyText>(true);
  t["Parts_AddAlphaBlendTextToPartsConstructionProcess2"] = text_adder<cmd::AlphaBlendText>(true);

  // Here and in the clear and the count the state is argument 1, directly after the part, since no
  // command values stand between them.
  const auto build = maker([](hll::HllState& hs, PartsLibState&, HllContext&, Args a) -> VmResult<HllRet> {
    const int32_t n = TRY(arg::int_at(a, 0));
    const int32_t state = TRY(arg::int_at(a, 1));
    return ret::Bool{parts::build_construction_process(hs.parts, n, state, hs.assets.get())};
  });
  t["BuildPartsConstructionProcess"] = build;
  // Both names share one body: the thread form makes the same build call and answers with its
  // result, and no thread is started here.
  t["Parts_BuildPartsConstructionProcessThread"] = build;
  t["ClearPartsConstructionProcess"] =
      maker([](hll::HllState& hs, PartsLibState&, HllContext&, Args a) -> VmResult<HllRet> {
        const int32_t n = TRY(arg::int_at(a, 0));
        const int32_t state = TRY(arg::int_at(a, 1));
        return ret::Bool{parts::clear_construction_process(hs.parts, n, state)};
      });
  t["Parts_GetPartsConstructionProcessCount"] =
      maker([](hll::HllState& hs, PartsLibState&, HllContext&, Args a) -> VmResult<HllRet> {
        const int32_t n = TRY(arg::int_at(a, 0));
        const int32_t state = TRY(arg::int_at(a, 1));
        return ret::Int{parts::construction_command_count(hs.parts, n, state)};
      });
}

}  // namespace libs::parts_lib
