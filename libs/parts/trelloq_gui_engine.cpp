// The TrelloqGUIEngine record: the oldest script interface over the one parts
// engine and library state of the PartsEngine record. Its names are the plain
// ones; most bind a PartsEngine or GUIEngine body. The bodies here are its
// own: the frame, motions without curves whose rotations come in radians and
// whose clock the script sets, gauge-rate motions and filters read as
// integers, sound links checked before the part is made, and the link-time
// variants that take CG numbers where the game declares them so.
#include <algorithm>
#include <array>
#include <optional>
#include <string>

#include <fmt/format.h>

#include "audio/system.h"
#include "core/short_quote.h"
#include "hll/args.h"
#include "hll/sound_players.h"
#include "libs/parts/adv_lib.h"
#include "libs/parts/construction_lib.h"
#include "libs/parts/parts_lib.h"
#include "libs/parts/update_lib.h"
#include "parts/cg_content.h"
#include "parts/compose.h"
#include "parts/engine.h"
#include "parts/input.h"
#include "parts/motion.h"
#include "parts/numeral.h"
#include "parts/picture.h"
#include "parts/refresh.h"
#include "render/frame.h"
#include "script/ain.h"
#include "vm/host.h"

namespace libs::parts_lib {

using vm::VmError;
using Engine = parts::PartsEngineState;

namespace {

// Used three ways that have to agree: as the name of the record, to find the game's declaration of
// the library in pre_link, and to name the library whose functions are rebound there.
constexpr std::string_view kLibrary = "TrelloqGUIEngine";
// The run's quirk byte that makes SetPartsCG read a CG number out of its text.
constexpr std::size_t kNumericCgNameOption = 5;
// Degrees in a radian, in single precision.
constexpr float kDegreesPerRadian = 57.295776f;

// A row gives the script's name, the key of its body in the BodyTable, and how it is bound. Name
// and key may differ: BeginClick runs the body stored as BeginInput. A key has to match the string
// the body was stored under, letter for letter. SetNumeralCG has no body in this table, but
// pre_link can still give it one when the game declares it with a CG number.
constexpr Member kMembers[] = {
    // Names known without a body.
    {"DeletePartsTopTextLine", "", Op::Unimplemented},
    {"SetNumeralCG", "", Op::Unimplemented},
    {"SetPartsRectangleDetectionSize", "", Op::Unimplemented},
    {"ClearPartsConstructionProcess", "", Op::Unimplemented},
    // The hooks.
    {"_PreLink", "Trelloq._PreLink", Op::Hook},
    {"_ModuleFini", "_ModuleFini", Op::Hook},
    // Library life.
    {"Init", "Init", Op::Insert},
    {"Update", "Trelloq.Update", Op::Insert},
    {"Save", "Save", Op::Insert},
    {"Load", "GUIEngine.Load", Op::Insert},
    {"ReleaseParts", "GUIEngine.Release", Op::Insert},
    {"ReleaseAllParts", "GUIEngine.ReleaseAll", Op::Insert},
    {"ReleaseAllPartsWithoutSystem", "ReleaseAllPartsWithoutSystem", Op::Insert},
    // Part properties.
    {"SetPos", "SetPos", Op::Insert},
    {"SetZ", "SetZ", Op::Insert},
    {"SetShow", "SetShow", Op::Insert},
    {"SetAlpha", "SetAlpha", Op::Insert},
    {"SetPartsDrawFilter", "SetPartsDrawFilter", Op::Insert},
    {"SetAddColor", "SetAddColor", Op::Insert},
    {"SetMultiplyColor", "SetMultiplyColor", Op::Insert},
    {"SetClickable", "SetClickable", Op::Insert},
    {"GetPartsX", "GetPartsX", Op::Insert},
    {"GetPartsY", "GetPartsY", Op::Insert},
    {"GetPartsZ", "GetPartsZ", Op::Insert},
    {"GetPartsShow", "GetPartsShow", Op::Insert},
    {"GetPartsAlpha", "GetPartsAlpha", Op::Insert},
    {"GetAddColor", "GUIEngine.Parts_GetAddColor", Op::Insert},
    {"GetMultiplyColor", "GUIEngine.Parts_GetMultiplyColor", Op::Insert},
    {"GetPartsClickable", "GetPartsClickable", Op::Insert},
    {"SetPartsOriginPosMode", "SetPartsOriginPosMode", Op::Insert},
    {"GetPartsOriginPosMode", "GetPartsOriginPosMode", Op::Insert},
    {"SetParentPartsNumber", "SetParentPartsNumber", Op::Insert},
    {"SetPartsGroupNumber", "SetPartsGroupNumber", Op::Insert},
    {"SetPartsGroupDecideOnCursor", "SetPartsGroupDecideOnCursor", Op::Insert},
    {"SetPartsMagX", "SetPartsMagX", Op::Insert},
    {"SetPartsMagY", "SetPartsMagY", Op::Insert},
    {"SetPartsRotateX", "SetPartsRotateX", Op::Insert},
    {"SetPartsRotateY", "SetPartsRotateY", Op::Insert},
    {"SetPartsRotateZ", "SetPartsRotateZ", Op::Insert},
    {"SetPartsAlphaClipperPartsNumber", "SetPartsAlphaClipperPartsNumber", Op::Insert},
    {"SetPartsPixelDecide", "SetPartsPixelDecide", Op::Insert},
    // CG, text and fonts.
    {"SetPartsCG", "SetPartsCG", Op::Insert},
    {"GetPartsCGNumber", "Trelloq.GetPartsCGNumber", Op::Insert},
    {"GetPartsCGName", "Parts_GetPartsCGName", Op::Insert},
    {"SetLoopCG", "SetLoopCG", Op::Insert},
    {"SetText", "SetText", Op::Insert},
    {"AddPartsText", "AddPartsText", Op::Insert},
    {"SetFont", "SetFont", Op::Insert},
    {"SetPartsFontType", "SetPartsFontType", Op::Insert},
    {"SetPartsFontSize", "SetPartsFontSize", Op::Insert},
    {"SetPartsFontColor", "SetPartsFontColor", Op::Insert},
    {"SetPartsFontBoldWeight", "SetPartsFontBoldWeight", Op::Insert},
    {"SetPartsFontEdgeColor", "SetPartsFontEdgeColor", Op::Insert},
    {"SetPartsFontEdgeWeight", "SetPartsFontEdgeWeight", Op::Insert},
    {"SetTextCharSpace", "SetTextCharSpace", Op::Insert},
    {"SetTextLineSpace", "SetTextLineSpace", Op::Insert},
    // Click, cursor, group and sound links.
    {"SetPartsGroupDecideClick", "SetPartsGroupDecideClick", Op::Insert},
    {"SetOnCursorShowLinkPartsNumber", "SetOnCursorShowLinkPartsNumber", Op::Insert},
    {"SetPartsMessageWindowShowLink", "SetPartsMessageWindowShowLink", Op::Insert},
    {"GetPartsMessageWindowShowLink", "GetPartsMessageWindowShowLink", Op::Insert},
    {"SetPartsOnCursorSoundNumber", "Trelloq.SetPartsOnCursorSoundNumber", Op::Insert},
    {"SetPartsClickSoundNumber", "Trelloq.SetPartsClickSoundNumber", Op::Insert},
    {"SetClickMissSoundNumber", "SetClickMissSoundNumber", Op::Insert},
    {"BeginClick", "BeginInput", Op::Insert},
    {"EndClick", "Trelloq.EndClick", Op::Insert},
    {"GetClickPartsNumber", "GetClickPartsNumber", Op::Insert},
    {"SetThumbnailReductionSize", "SetThumbnailReductionSize", Op::Insert},
    {"SetThumbnailMode", "SetThumbnailMode", Op::Insert},
    // Motions.
    {"AddMotionPos", "Trelloq.AddMotionPos", Op::Insert},
    {"AddMotionAlpha", "Trelloq.AddMotionAlpha", Op::Insert},
    {"AddMotionHGaugeRate", "Trelloq.AddMotionHGaugeRate", Op::Insert},
    {"AddMotionVGaugeRate", "Trelloq.AddMotionVGaugeRate", Op::Insert},
    {"AddMotionCG", "Trelloq.AddMotionCG", Op::Insert},
    {"AddMotionNumeralNumber", "Trelloq.AddMotionNumeralNumber", Op::Insert},
    {"AddMotionMagX", "Trelloq.AddMotionMagX", Op::Insert},
    {"AddMotionMagY", "Trelloq.AddMotionMagY", Op::Insert},
    {"AddMotionRotateX", "Trelloq.AddMotionRotateX", Op::Insert},
    {"AddMotionRotateY", "Trelloq.AddMotionRotateY", Op::Insert},
    {"AddMotionRotateZ", "Trelloq.AddMotionRotateZ", Op::Insert},
    {"AddMotionVibrationSize", "AddMotionVibrationSize", Op::Insert},
    {"AddWholeMotionVibrationSize", "AddWholeMotionVibrationSize", Op::Insert},
    {"AddMotionSound", "AddMotionSound", Op::Insert},
    {"BeginMotion", "BeginMotion", Op::Insert},
    {"EndMotion", "EndMotion", Op::Insert},
    {"SetMotionTime", "Trelloq.SetMotionTime", Op::Insert},
    {"IsMotion", "IsMotion", Op::Insert},
    {"GetMotionEndTime", "Trelloq.GetMotionEndTime", Op::Insert},
    // Construction process.
    {"AddCreateToPartsConstructionProcess", "AddCreateToPartsConstructionProcess", Op::Insert},
    {"AddCreatePixelOnlyToPartsConstructionProcess", "AddCreatePixelOnlyToPartsConstructionProcess", Op::Insert},
    {"AddFillToPartsConstructionProcess", "AddFillToPartsConstructionProcess", Op::Insert},
    {"AddFillAlphaColorToPartsConstructionProcess", "AddFillAlphaColorToPartsConstructionProcess", Op::Insert},
    {"AddFillAMapToPartsConstructionProcess", "AddFillAMapToPartsConstructionProcess", Op::Insert},
    {"AddFillWithAlphaToPartsConstructionProcess", "AddFillWithAlphaToPartsConstructionProcess", Op::Insert},
    {"AddAddFilterToPartsConstructionProcess", "Trelloq.AddAddFilterToPartsConstructionProcess", Op::Insert},
    {"AddMulFilterToPartsConstructionProcess", "Trelloq.AddMulFilterToPartsConstructionProcess", Op::Insert},
    {"AddFillGradationHorizonToPartsConstructionProcess", "AddFillGradationHorizonToPartsConstructionProcess",
     Op::Insert},
    {"AddDrawRectToPartsConstructionProcess", "AddDrawRectToPartsConstructionProcess", Op::Insert},
    {"BuildPartsConstructionProcess", "BuildPartsConstructionProcess", Op::Insert},
    {"AddDrawTextToPartsConstructionProcess", "AddDrawTextToPartsConstructionProcess", Op::Insert},
    {"AddAlphaBlendTextToPartsConstructionProcess", "AddAlphaBlendTextToPartsConstructionProcess", Op::Insert},
    {"AddOnlyAlphaTextToPartsConstructionProcess", "AddAlphaBlendTextToPartsConstructionProcess", Op::Insert},
    // Flash, gauges and numerals.
    {"GoFramePartsFlash", "GoFramePartsFlash", Op::Insert},
    {"GetPartsFlashEndFrame", "GetPartsFlashEndFrame", Op::Insert},
    {"SetHGaugeCG", "SetHGaugeCG", Op::Insert},
    {"SetHGaugeRate", "SetHGaugeRate", Op::Insert},
    {"SetVGaugeCG", "SetVGaugeCG", Op::Insert},
    {"SetVGaugeRate", "SetVGaugeRate", Op::Insert},
    {"SetNumeralLinkedCGNumberWidthWidthList", "SetNumeralLinkedCGNumberWidthWidthList", Op::Insert},
    {"SetNumeralNumber", "SetNumeralNumber", Op::Insert},
    {"SetNumeralShowComma", "SetNumeralShowComma", Op::Insert},
    {"SetNumeralSpace", "SetNumeralSpace", Op::Insert},
    {"SetPartsFlash", "SetPartsFlash", Op::Insert},
    {"IsPartsFlashEnd", "IsPartsFlashEnd", Op::Insert},
    {"GetPartsFlashCurrentFrameNumber", "GetPartsFlashCurrentFrameNumber", Op::Insert},
    {"BackPartsFlashBeginFrame", "BackPartsFlashBeginFrame", Op::Insert},
    {"StepPartsFlashFinalFrame", "StepPartsFlashFinalFrame", Op::Insert},
    {"SetPartsFlashAndStop", "SetPartsFlashAndStop", Op::Insert},
    {"StopPartsFlash", "StopPartsFlash", Op::Insert},
    {"StartPartsFlash", "StartPartsFlash", Op::Insert},
    // Shared with PartsEngine.
    {"GetMotionBeginFrame", "GetMotionBeginFrame", Op::Insert},
    {"GetMotionEndFrame", "GetMotionBeginFrame", Op::Insert},
    {"SetMotionData", "SetMotionData", Op::Insert},
};

// Whether a sound number can be played: the library state's own player when
// it holds one, else the audio channels or the sound archives.
bool sound_exists(hll::HllState& hs, const PartsLibState& ls, int32_t number) {
  if (ls.sound_player) return ls.sound_player->sound_exists(number);
  // The archive player takes the assets by reference, so their presence is tested first; a run
  // without them falls through to the audio channels alone. Either player is a temporary that
  // lasts for this one question.
  if (hs.assets) return hll::ArchiveSoundPlayer(hs.audio, *hs.assets).sound_exists(number);
  return hll::AudioSoundPlayer(hs.audio).sound_exists(number);
}

// Reads N ints in a row from argument `first`, stopping at the first bad one. Callers unpack the
// whole list before they call the engine, so an error means nothing was changed.
template <std::size_t N>
VmResult<std::array<int32_t, N>> ints(Args a, std::size_t first) {
  std::array<int32_t, N> out{};
  for (std::size_t i = 0; i < N; ++i) out[i] = TRY(arg::int_at(a, first + i));
  return out;
}

// part, from, to, begin, end: all ints.
BodyMaker int_pair_motion(void (*op)(Engine&, int32_t, int32_t, int32_t, int32_t, int32_t, std::string_view)) {
  return maker([op](hll::HllState& hs, PartsLibState&, HllContext&, Args a) -> VmResult<HllRet> {
    const auto v = TRY(ints<5>(a, 0));
    // The empty last argument is the curve name, the same slot that the MotionCg variant fills
    // from its optional sixth argument.
    op(hs.parts, v[0], v[1], v[2], v[3], v[4], {});
    return ret::Void{};
  });
}

// part, from, to (floats, scaled), begin, end.
using FloatMotion = void (*)(Engine&, int32_t, int32_t, int32_t, std::string_view, float, float);
BodyMaker float_pair_motion(FloatMotion op, float scale) {
  return maker([op, scale](hll::HllState& hs, PartsLibState&, HllContext&, Args a) -> VmResult<HllRet> {
    const int32_t n = TRY(arg::int_at(a, 0));
    const float from = TRY(arg::float_at(a, 1));
    const float to = TRY(arg::float_at(a, 2));
    const int32_t begin = TRY(arg::int_at(a, 3));
    const int32_t end = TRY(arg::int_at(a, 4));
    op(hs.parts, n, begin, end, {}, from * scale, to * scale);
    return ret::Void{};
  });
}

// part, four integer terms of the two rates, begin, end.
using GaugeMotion = void (*)(Engine&, int32_t, int32_t, int32_t, std::string_view, float, float, float, float);
// The times stand last in the script's list and move ahead of the four terms in the engine call. A
// call (7, 0, 100, 50, 100, 0, 500) addresses part 7 with the terms 0, 100, 50, 100, beginning at
// 0 and ending at 500. The terms become floats unscaled, so integers beyond 16777216 may lose
// their last digits.
BodyMaker gauge_motion(GaugeMotion op) {
  return maker([op](hll::HllState& hs, PartsLibState&, HllContext&, Args a) -> VmResult<HllRet> {
    const auto v = TRY(ints<7>(a, 0));
    op(hs.parts, v[0], v[5], v[6], {}, static_cast<float>(v[1]), static_cast<float>(v[2]), static_cast<float>(v[3]),
       static_cast<float>(v[4]));
    return ret::Void{};
  });
}

// A sound link: a sound that cannot be played is refused before the part is
// made; a negative number silences the part.
BodyMaker sound_link(bool (*op)(Engine&, int32_t, int32_t, bool (*)(int32_t))) {
  return maker([op](hll::HllState& hs, PartsLibState& ls, HllContext&, Args a) -> VmResult<HllRet> {
    const int32_t n = TRY(arg::int_at(a, 0));
    const int32_t sound = TRY(arg::int_at(a, 1));
    // Sound 0 is tested like any positive number; a negative one skips the test, since it names no
    // sound to look for.
    if (sound >= 0 && !sound_exists(hs, ls, sound)) return ret::Bool{false};
    // The engine's own check is a plain function pointer, which cannot carry the two states that
    // sound_exists needs. The test was therefore made above and the slot stays empty.
    return ret::Bool{op(hs.parts, n, sound, nullptr)};
  });
}

// Stores the bodies under keys with a "Trelloq." prefix, so they sit beside bodies of the plain
// names in the same table instead of replacing them; kMembers then picks which one a script name
// gets.
void add_trelloq_bodies(BodyTable& t) {
  // Built by hand and not with `maker`, because the host has to be called before the state is
  // locked. The frame is captured by value since the function runs long after this factory has
  // returned.
  t["Trelloq.Update"] = [](const Frame& frame, const Member&) {
    return vm::make_hll_function([frame](HllContext& ctx, std::span<HllValue> a) -> VmResult<HllRet> {
      // Done outside the locked section; everything after it, down to the composed picture,
      // happens under one lock.
      ctx.host.peek();
      return frame.locked([&](hll::HllState& hs, PartsLibState& ls) -> VmResult<HllRet> {
        // A negative time counts as 0, so animations and movies are never stepped backwards. Both
        // arguments are read before any state changes, so a bad second one leaves the parts as
        // they were.
        const int32_t elapsed = std::max(TRY(arg::int_at(a, 0)), 0);
        const bool shown = TRY(arg::bool_at(a, 1));
        refresh_input_snapshot(hs);
        // Stored ahead of the animation and input passes, so both work with this frame's value and
        // not the previous one.
        hs.parts.message_window_shown = shown;
        audio::update_frame(hs.audio);
        update_parts_movies(hs, ls, elapsed);
        // One sound object serves both the animation and the input pass. It lives on this stack
        // frame, so neither pass may keep the pointer after the call.
        EngineSounds sounds(hs, ls);
        parts::update_matrix(hs.parts);
        parts::step_animations(hs.parts, elapsed, elapsed, &sounds);
        // Input comes after the animations and so meets the parts as this frame's steps have left
        // them; the picture is composed after it and therefore shows what the input changed.
        parts::update_input(hs.parts, input_options(hs, ls), &sounds, elapsed);
        // The frame first refreshes the components input touched.
        render::compose_state_frame(hs);
        return ret::Void{};
      });
    });
  };
  // The state goes to the engine as the script counts it, from 1, without the shift by one that
  // set_parts_cg_by_number applies for its array index.
  t["Trelloq.GetPartsCGNumber"] = maker([](hll::HllState& hs, PartsLibState&, HllContext&, Args a) -> VmResult<HllRet> {
    const int32_t n = TRY(arg::int_at(a, 0));
    const int32_t state = TRY(arg::int_at(a, 1));
    return ret::Int{parts::get_cg_number(hs.parts, n, state)};
  });
  t["Trelloq.EndClick"] = maker([](hll::HllState& hs, PartsLibState&, HllContext&, Args) -> VmResult<HllRet> {
    end_input_bracket(hs.parts, true);
    return ret::Void{};
  });
  t["Trelloq.SetPartsOnCursorSoundNumber"] = sound_link(parts::set_on_cursor_sound_number);
  t["Trelloq.SetPartsClickSoundNumber"] = sound_link(parts::set_click_sound_number);
  // Seven ints handed on in the script's own order, with no regrouping of times and values as in
  // float_pair_motion.
  t["Trelloq.AddMotionPos"] = maker([](hll::HllState& hs, PartsLibState&, HllContext&, Args a) -> VmResult<HllRet> {
    const auto v = TRY(ints<7>(a, 0));
    parts::add_motion_pos(hs.parts, v[0], v[1], v[2], v[3], v[4], v[5], v[6]);
    return ret::Void{};
  });
  t["Trelloq.AddMotionAlpha"] = int_pair_motion(parts::add_motion_alpha);
  t["Trelloq.AddMotionNumeralNumber"] = int_pair_motion(parts::add_motion_numeral_number);
  t["Trelloq.AddMotionHGaugeRate"] = gauge_motion(parts::add_motion_hgauge_rate);
  t["Trelloq.AddMotionVGaugeRate"] = gauge_motion(parts::add_motion_vgauge_rate);
  // Magnifications are plain factors and pass unchanged with a scale of 1; the three rotations
  // below use the same helper with the radian factor.
  t["Trelloq.AddMotionMagX"] = float_pair_motion(parts::add_motion_mag_x, 1.0f);
  t["Trelloq.AddMotionMagY"] = float_pair_motion(parts::add_motion_mag_y, 1.0f);
  t["Trelloq.AddMotionRotateX"] = float_pair_motion(parts::add_motion_rotate_x, kDegreesPerRadian);
  t["Trelloq.AddMotionRotateY"] = float_pair_motion(parts::add_motion_rotate_y, kDegreesPerRadian);
  t["Trelloq.AddMotionRotateZ"] = float_pair_motion(parts::add_motion_rotate_z, kDegreesPerRadian);
  // Moves the motion clock to a time the script chooses, independent of the elapsed time given to
  // Trelloq.Update. The sound object lasts for this call alone, and the assets go along as a
  // pointer that is null when the run has none.
  t["Trelloq.SetMotionTime"] = maker([](hll::HllState& hs, PartsLibState& ls, HllContext&, Args a) -> VmResult<HllRet> {
    const int32_t time = TRY(arg::int_at(a, 0));
    MotionSounds sounds(hs, ls);
    parts::set_motion_time(hs.parts, time, &sounds, hs.assets.get());
    return ret::Void{};
  });
  // Answers the end time the engine keeps in its state; no motions are walked and no arguments are
  // read.
  t["Trelloq.GetMotionEndTime"] = maker([](hll::HllState& hs, PartsLibState&, HllContext&, Args) -> VmResult<HllRet> {
    return ret::Int{hs.parts.motion_end_time};
  });
  // One body maker serves both commands: true selects the adding filter, false the multiplying
  // one.
  t["Trelloq.AddAddFilterToPartsConstructionProcess"] = rect_filter_without_whole_flag(true);
  t["Trelloq.AddMulFilterToPartsConstructionProcess"] = rect_filter_without_whole_flag(false);
}

// --- Link-time variants that take CG numbers ---------------------------------

// The number at the start of a CG text: blanks skipped, one sign, decimal
// digits up to the first other character, wrapping in 32 bits; 0 without
// digits.
int32_t leading_number(std::span<const uint8_t> text) {
  std::size_t i = 0;
  // The vertical tab is not among the blanks, so a text that starts with one gives 0.
  while (i < text.size() && (text[i] == '\t' || text[i] == '\n' || text[i] == '\f' || text[i] == '\r' ||
                             text[i] == ' '))
    ++i;
  bool negative = false;
  // The index moves past the sign whether it is plus or minus. A second sign is no digit and ends
  // the scan, so "+-5" gives 0.
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
  uint32_t value = 0;
  // Unsigned arithmetic makes the overflow well defined: "4294967297" wraps to 1, and "4294967296"
  // wraps to 0, which the caller cannot tell from a text without digits.
  for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) value = value * 10u + (text[i] - '0');
  // Negating as unsigned also covers the lowest int: "-2147483648" comes out right without a
  // signed overflow. "-12abc" gives 12 and then -12.
  return static_cast<int32_t>(negative ? 0u - value : value);
}

// Matched byte for byte and with its case, and ending in a single backslash. It starts with a
// character that is neither blank, sign nor digit, so leading_number answers 0 for such a text and
// the prefix test is reached.
constexpr std::string_view kSaveDataPrefix = "<save>SaveData\\";

}  // namespace

// Tries the text in a fixed order: empty clears the state's CG, a leading number other than 0
// selects by number, the save prefix loads a file, and anything else is an error. False and an
// error are different answers: false stands for a refused state, part or CG, an error for a text
// that fits no form.
VmResult<bool> set_parts_cg_by_number(hll::HllState& hs, const vm::Vm& machine, int32_t n,
                                      const core::VexlonString& text, int32_t deform, int32_t state) {
  if (state < 1 || state > 3) return false;
  const auto bytes = text.bytes();
  // An empty text is a valid request. It makes the part if needed, stores the deform value and
  // resets the state to CG content without a picture, then answers true.
  if (bytes.empty()) {
    parts::Part* const p = parts::make_part(hs.parts, n);
    if (!p) return false;
    p->deform = deform;
    // Scripts count states from 1 and the engine's arrays from 0, so states 1..3 become 0..2; the
    // range test at the top keeps this index valid.
    parts::reset_part_state(hs.parts, n, state - 1, parts::PartContentKind::Cg);
    parts::mark_changed(hs.parts, n);
    parts::update_matrix(hs.parts);
    return true;
  }
  // The number need not be the whole text: "0012" and "12_on" both select CG 12. CG 0 cannot be
  // chosen this way, because "0" looks the same as a text without a number and moves on to the
  // tests below.
  const int32_t number = leading_number(bytes);
  if (number != 0) {
    // The name is replaced just after a success, so a refused number leaves the old name in place.
    // The lookup behind it relies on a true answer meaning that part `n` exists.
    const bool shown = parts::set_cg_by_number(hs.parts, n, number, deform, state, hs.assets.get());
    // The state keeps the text it was asked for as its CG name.
    if (shown)
      if (parts::CgContent* cg = hs.parts.find(n)->states[static_cast<std::size_t>(state - 1)].as<parts::CgContent>())
        cg->name = text;
    return shown;
  }
  // The length is tested first because std::equal would otherwise read past the end of a short
  // text. What follows the prefix is handed on as the file's name, together with the full text:
  // "<save>SaveData\a.png" passes on "a.png".
  if (bytes.size() >= kSaveDataPrefix.size() &&
      std::equal(kSaveDataPrefix.begin(), kSaveDataPrefix.end(), bytes.begin(),
                 [](char a, uint8_t b) { return static_cast<uint8_t>(a) == b; }))
    return set_parts_cg_from_save_file(hs, machine.options, n, bytes.subspan(kSaveDataPrefix.size()), text, deform,
                                       state);
  // Reached by a text such as "button", with neither a number nor the prefix. The script gets an
  // error that quotes the text, not a quiet false.
  return std::unexpected(
      VmError::message(fmt::format("Invalid CG name: {}", core::short_quote(text, hs.context->encoding()))));
}

namespace {

// The setters whose declaration may ask for a CG number, in the order the
// hook replaces them.
enum class Variant : uint8_t { PartsCg, LoopCg, HGaugeCg, VGaugeCg, NumeralCg, NumeralWidthList, MotionCg, Count };
// The order has to follow Variant, because pre_link turns an index into this array straight into
// the enum value. A new variant needs its name at the same place; a forgotten one would leave an
// empty name that matches no declaration.
constexpr std::array<std::string_view, static_cast<std::size_t>(Variant::Count)> kVariantNames = {
    "SetPartsCG", "SetLoopCG", "SetHGaugeCG", "SetVGaugeCG", "SetNumeralCG", "SetNumeralLinkedCGNumberWidthWidthList",
    "AddMotionCG"};

template <typename Fn>
vm::HllFunction locked_body(const Frame& frame, Fn fn) {
  return body(frame, std::move(fn));
}

// Builds the body that takes a CG number at argument 1 for one setter. An empty function means
// there is nothing to bind, and pre_link tests for that.
vm::HllFunction number_variant(const Frame& frame, Variant which) {
  switch (which) {
    case Variant::PartsCg:
      return locked_body(frame, [](hll::HllState& hs, PartsLibState&, HllContext&, Args a) -> VmResult<HllRet> {
        const auto v = TRY(ints<4>(a, 0));
        return ret::Bool{parts::set_cg_by_number(hs.parts, v[0], v[1], v[2], v[3], hs.assets.get())};
      });
    case Variant::LoopCg:
      return locked_body(frame, [](hll::HllState& hs, PartsLibState&, HllContext&, Args a) -> VmResult<HllRet> {
        const auto v = TRY(ints<5>(a, 0));
        return ret::Bool{parts::set_loop_cg_by_number(hs.parts, v[0], v[1], v[2], v[3], v[4], hs.assets.get())};
      });
    case Variant::HGaugeCg:
    case Variant::VGaugeCg: {
      // Both gauges share one body; the direction is fixed when the body is built and not looked
      // up at each call.
      const bool vertical = which == Variant::VGaugeCg;
      return locked_body(frame,
                         [vertical](hll::HllState& hs, PartsLibState&, HllContext&, Args a) -> VmResult<HllRet> {
                           const auto v = TRY(ints<3>(a, 0));
                           // The empty optional leaves the number v[1] as the one thing that
                           // identifies the CG. The state, third in the script's list, goes behind
                           // the direction flag.
                           return ret::Bool{parts::set_gauge_cg(hs.parts, v[0], std::nullopt, v[1], vertical, v[2],
                                                                hs.assets.get())};
                         });
    }
    case Variant::NumeralCg:
      return locked_body(frame, [](hll::HllState& hs, PartsLibState&, HllContext&, Args a) -> VmResult<HllRet> {
        const auto v = TRY(ints<3>(a, 0));
        return ret::Bool{parts::set_numeral_cg_by_number(hs.parts, v[0], v[1], v[2], hs.assets.get())};
      });
    case Variant::NumeralWidthList:
      return locked_body(frame, [](hll::HllState& hs, PartsLibState&, HllContext&, Args a) -> VmResult<HllRet> {
        // The widths start at argument 2 and there are kNumeralCells of them, while the state is
        // read from the fixed index 14. A change to the number of cells has to be matched there.
        // As the widths are read first, a bad width is reported ahead of a bad part number.
        const auto widths = TRY(ints<parts::kNumeralCells>(a, 2));
        const int32_t n = TRY(arg::int_at(a, 0));
        const int32_t cg = TRY(arg::int_at(a, 1));
        const int32_t state = TRY(arg::int_at(a, 14));
        return ret::Bool{
            parts::set_numeral_linked_cg_width_list(hs.parts, n, std::nullopt, cg, widths, state, hs.assets.get())};
      });
    case Variant::MotionCg:
      return locked_body(frame, [](hll::HllState& hs, PartsLibState&, HllContext&, Args a) -> VmResult<HllRet> {
        if (a.empty()) return std::unexpected(VmError::message("missing HLL argument 0"));
        std::string curve;
        // The curve is optional: with five arguments, or with a sixth that does not read as a
        // string, it stays empty and the motion is still added. A given name is converted from the
        // script's encoding to UTF-8 for the engine.
        if (a.size() >= 6)
          if (auto name = arg::to_string(a[5])) curve = (*name)->to_utf8_in(hs.context->encoding());
        const auto v = TRY(ints<5>(a, 0));
        parts::add_motion_cg(hs.parts, v[0], v[1], v[2], v[3], v[4], curve);
        return ret::Void{};
      });
    case Variant::Count: break;
  }
  // Count is the number of variants and not a setter, so it ends up here with an empty function.
  return nullptr;
}

// The form of SetPartsCG for games whose CG texts hold numbers. The inner TRY passes an
// invalid-name error on to the script as an error, while a plain refusal becomes the false it
// answers.
vm::HllFunction text_number_variant(const Frame& frame) {
  return body(frame, [](hll::HllState& hs, PartsLibState&, HllContext& ctx, Args a) -> VmResult<HllRet> {
    const int32_t n = TRY(arg::int_at(a, 0));
    const core::VexlonString text = TRY(arg::string_at(a, 1));
    const int32_t deform = TRY(arg::int_at(a, 2));
    const int32_t state = TRY(arg::int_at(a, 3));
    return ret::Bool{TRY(set_parts_cg_by_number(hs, ctx.vm, n, text, deform, state))};
  });
}

// Compared in pre_link with the declared type of a setter's second argument; a match is what
// selects the number form of that setter.
constexpr int32_t kIntTypeCode = 10;

// Runs as the record's link hook and fits the CG setters to the game: it reads the option, scans
// the game's own declaration of the library, then rebinds the setters that need another body. The
// lock is held just for the option, not for the scan or the rebinding.
VmResult<HllRet> pre_link(const Frame& frame, HllContext& ctx) {
  const bool numeric_names = TRY(frame.locked([](hll::HllState& hs, PartsLibState&) -> VmResult<bool> {
    return hs.options[kNumericCgNameOption] != 0;
  }));
  const script::Ain& image = ctx.vm.image;
  const auto lib_index = image.library_index_str(kLibrary);
  // A game that does not declare this library has nothing to rebind, which is a normal outcome and
  // not an error.
  if (!lib_index) return ret::Void{};
  const script::AinLibrary& decl = image.libraries[static_cast<std::size_t>(*lib_index)];
  std::array<bool, kVariantNames.size()> declared{}, int_cg{};
  for (const script::AinLibraryFunction& f : decl.functions) {
    // Declared names are stored in the image's own encoding, so they are converted before being
    // compared with the constants.
    const std::string name = f.name.to_utf8_in(image.text_encoding);
    for (std::size_t i = 0; i < kVariantNames.size(); ++i) {
      // The first declaration of a name decides. If SetPartsCG is declared twice, first with a
      // string and then with an int, the string form counts and the second is passed over.
      if (declared[i] || name != kVariantNames[i]) continue;
      declared[i] = true;
      // The CG is the second argument of these setters. The size is tested first, so a declaration
      // with fewer than two arguments counts as not asking for a number.
      int_cg[i] = f.arguments.size() >= 2 && static_cast<int32_t>(f.arguments[1].type.data) == kIntTypeCode;
    }
  }
  for (std::size_t i = 0; i < kVariantNames.size(); ++i) {
    const auto which = static_cast<Variant>(i);
    vm::HllFunction fn;
    // For SetPartsCG the option outranks the declared type: when it is on and the name is
    // declared, the text form is bound without looking at `int_cg`. The other setters go by their
    // declaration alone.
    if (which == Variant::PartsCg && numeric_names && declared[i])
      fn = text_number_variant(frame);
    else if (int_cg[i])
      fn = number_variant(frame, which);
    // Without a replacement the binding from kMembers stays. A failed rebind ends the hook with
    // its error, and the setters already replaced are not put back.
    if (fn) TRY(rebind_function(ctx, kLibrary, *lib_index, kVariantNames[i], fn));
  }
  return ret::Void{};
}

}  // namespace

// The table is filled in layers, starting from the PartsEngine bodies. An assignment to a key
// already present replaces the earlier body, so the order of these calls matters wherever keys
// coincide. All bodies have to be in place before build_record pairs them with kMembers.
vm::HllLibrary register_trelloq_gui_engine(const Frame& frame) {
  BodyTable bodies = parts_engine_bodies();
  add_gui_engine_bodies(bodies);
  add_trelloq_bodies(bodies);
  // The hook needs the call's context to reach the game's image and takes the lock by itself, so
  // it is wrapped directly and not through `maker`.
  bodies["Trelloq._PreLink"] = [](const Frame& f, const Member&) {
    return vm::make_hll_function([f](HllContext& ctx, std::span<HllValue>) { return pre_link(f, ctx); });
  };
  return build_record(kLibrary, kMembers, bodies, frame);
}

}  // namespace libs::parts_lib
