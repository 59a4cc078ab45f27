// The engine operations on FLAT and flash part states, the per-frame step
// and the drawing of both kinds through the part renderer.
#include <gtest/gtest.h>

#include <bit>
#include <functional>
#include <string>

#include "formats/cg/cg.h"
#include "formats/data/flat.h"
#include "parts/cg_content.h"
#include "parts/draw.h"
#include "parts/flat_control.h"
#include "parts/picture.h"
#include "parts/save_image.h"
#include "testing/cg_writers.h"
#include "testing/data_writers.h"

namespace flat_control_test {

using namespace parts;
using core::VexlonString;

VexlonString str(std::string_view s) { return VexlonString::from_raw(s); }
// The engine's file and picture tables are keyed by raw bytes, so a name has to be turned into a
// byte vector before it can index them.
std::vector<uint8_t> key(std::string_view s) { return {s.begin(), s.end()}; }

// Builds w x h pixels of four bytes each, lowest byte of `rgba` first: 0xFF3080F0 becomes F0, 80,
// 30, FF. The drawing tests read the same constant back from the target, so this byte order has to
// agree with what get_pixel returns.
std::vector<uint8_t> solid(int32_t w, int32_t h, uint32_t rgba) {
  // The cast comes before the multiplication so that the size is computed in std::size_t and not
  // in 32-bit int.
  std::vector<uint8_t> px(static_cast<std::size_t>(w) * h * 4);
  for (std::size_t i = 0; i < px.size(); i += 4)
    for (int c = 0; c < 4; ++c) px[i + c] = static_cast<uint8_t>(rgba >> (8 * c));
  return px;
}

// A FLAT file of 10 frames (or `frames`) at 30 fps: a 16 x 8 image moving
// right, a label "mid" at frame 4 and "far" at 40, and a view of 40 x 30.
std::vector<uint8_t> flat_bytes(int32_t fps = 30, int32_t frames = 10) {
  data::flat::FlatFile model;
  // The header values are an int32_t array, so the float 1.0 goes in as its bit pattern; a plain
  // conversion would store the integer 1 instead.
  model.header.values = {fps, 40, 30, 0, std::bit_cast<int32_t>(1.0f), 40, 30};
  model.header.version = 9;
  data::flat::FlatTimeline shown;
  shown.name = str("img");
  shown.kind = 3;
  // The loop below pushes one element per frame, so the declared count and the number of elements
  // agree.
  shown.frame_count = frames;
  for (int i = 0; i < frames; ++i) {
    data::flat::FlatElement e;
    // Two pixels per frame make the shown frame readable from the picture: frame 5 puts the left
    // edge at x 10, which the save image test looks for.
    e.x = static_cast<float>(2 * i);
    e.y = 4;
    e.scale_x = e.scale_y = 1;
    e.values = {0, 0, 0, 255, 255, 255, 255, 0, 0, 0, 0, 0};
    e.value_v8 = 1;
    shown.frames.push_back(e);
  }
  // Labels sit in a timeline of their own, separate from the one that shows the image. In the
  // default file the last frame is 9, so "far" at 40 lies past the end and exercises the clamping
  // of labels, while "mid" is an ordinary hit.
  data::flat::FlatTimeline keys;
  keys.name = str("keys");
  keys.kind = 5;
  keys.keys.push_back({str("mid"), 4, -1, false, false});
  keys.keys.push_back({str("far"), 40, -1, false, false});
  model.timelines = {shown, keys};
  // The item carries the same name as the first timeline, "img". The CG swap rows address the
  // image by this name, so renaming it here breaks them.
  model.items.push_back(testing_support::flat_item(
      "img", data::flat::FlatCg{testing_support::qnt_file(16, 8, solid(16, 8, 0xFF3080F0u)), false}));
  return testing_support::flat_file(model);
}

// A 12 fps movie of 8 frames showing a 6 x 4 bitmap.
std::vector<uint8_t> flash_bytes() {
  // The bounds are in twips, 20 to a pixel: 120 x 80 twips is 6 x 4 pixels, the bitmap's own size,
  // so the shape shows it one to one.
  return testing_support::swf_bitmap_movie({8, 6, 4, 0xFF20C020u, {0, 120, 0, 80}});
}

// Gives a new 128 x 128 engine its files in memory, so the operations find them by name without a
// resource loader (the tests pass nullptr for it). "bad.swf" is present but is no movie, which
// tells a file that cannot be read from one that is not there.
PartsEngineState engine() {
  PartsEngineState e = new_engine(128, 128);
  e.flat_data[key("a.flat")] = flat_bytes();
  e.flat_data[key("still.flat")] = flat_bytes(0);
  e.flat_data[key("long.flat")] = flat_bytes(30, 100);
  e.flash_data[key("m.swf")] = flash_bytes();
  e.flash_data[key("bad.swf")] = {1, 2, 3};
  return e;
}

// Each row runs a short script on an engine of its own and folds what it observed into one
// integer, usually one decimal place per fact, so a wrong digit points at the check that failed.
// For example 301 in the CG swap row is a texture width of 3, a refused second swap (0) and an
// accepted first one (1). Part state numbers are 1-based in the operations, while the `states`
// array is 0-based.
TEST(FlatControl, TableOfOperations) {
  struct Row {
    const char* name;
    std::function<int64_t(PartsEngineState&)> run;
    int64_t want;
  };
  const Row rows[] = {
      {"a missing file fails and makes no part",
       [](PartsEngineState& e) {
         // Wants 0 for both digits: the load reports failure, and looking up part 1 afterwards
         // finds nothing.
         return int64_t{load_flat(e, 1, str("none"), false, 1, nullptr)} + 10 * (e.find(1) != nullptr);
       },
       0},
      {"a state number outside 1..3 fails",
       [](PartsEngineState& e) { return int64_t{set_flat(e, 1, str("a.flat"), 4, nullptr)}; }, 0},
      {"loading sizes the state",
       [](PartsEngineState& e) {
         // 40 x 30 packs to 40 * 1000 + 30 = 40030.
         set_flat(e, 1, str("a.flat"), 1, nullptr);
         return int64_t{e.find(1)->states[0].content_width} * 1000 + e.find(1)->states[0].content_height;
       },
       40030},
      {"the end frame",
       [](PartsEngineState& e) {
         // FLAT frames count from 0, so ten frames end at 9. Flash differs: its frames count from
         // 1, and the end frame of the 8-frame movie is 8.
         set_flat(e, 1, str("a.flat"), 1, nullptr);
         return int64_t{get_flat_end_frame(e, 1, 1)};
       },
       9},
      {"GetFlatFPS",
       [](PartsEngineState& e) {
         set_flat(e, 1, str("a.flat"), 1, nullptr);
         return int64_t{get_flat_fps(e, 1, 1)};
       },
       30},
      {"go frame forward reports the pending frames at once",
       [](PartsEngineState& e) {
         set_flat(e, 1, str("a.flat"), 1, nullptr);
         // A newly set FLAT still owes its first update, which shows frame 0. A step of no time
         // uses that up, so that what follows is measured from frame 0.
         step_animations(e, 0, 0);
         // No step follows the seek: the query already answers 5 although the timelines have not
         // moved yet.
         go_frame_flat(e, 1, 5, 1);
         return int64_t{get_flat_current_frame(e, 1, 1)};
       },
       5},
      {"go frame backwards clamps a negative frame to 0",
       [](PartsEngineState& e) {
         set_flat(e, 1, str("a.flat"), 1, nullptr);
         step_animations(e, 0, 0);
         go_frame_flat(e, 1, 6, 1);
         // Settles the seek to 6, so the next one really goes backwards from a shown frame.
         step_animations(e, 0, 0);
         go_frame_flat(e, 1, -4, 1);
         return int64_t{get_flat_current_frame(e, 1, 1)};
       },
       0},
      {"the label frame",
       [](PartsEngineState& e) {
         set_flat(e, 1, str("a.flat"), 1, nullptr);
         return int64_t{get_flat_frame(e, 1, str("mid"), 1)};
       },
       4},
      {"an unknown label",
       [](PartsEngineState& e) {
         set_flat(e, 1, str("a.flat"), 1, nullptr);
         return int64_t{get_flat_frame(e, 1, str("x"), 1)};
       },
       -1},
      {"a jump to a label",
       [](PartsEngineState& e) {
         set_flat(e, 1, str("a.flat"), 1, nullptr);
         jump_flat_label(e, 1, str("mid"), 1);
         // A step of no time is enough to carry out the jump; no playing time has to pass.
         step_animations(e, 0, 0);
         return int64_t{get_flat_current_frame(e, 1, 1)};
       },
       4},
      {"SetFlatFPSRate 2 runs twice as fast",
       [](PartsEngineState& e) {
         set_flat(e, 1, str("a.flat"), 1, nullptr);
         set_flat_fps_rate(e, 1, 1, 2.0f);
         step_animations(e, 0, 0);
         // 100 ms at rate 2 count as 200 ms, and 200 * 30 / 1000 = 6 frames. The step of no time
         // before it has taken the first update, so none of the 100 ms is lost to it.
         step_animations(e, 100, 100);
         return int64_t{get_flat_current_frame(e, 1, 1)};
       },
       6},
      {"rate 0 freezes without the stop flag",
       [](PartsEngineState& e) {
         set_flat(e, 1, str("a.flat"), 1, nullptr);
         set_flat_fps_rate(e, 1, 1, 0);
         step_animations(e, 0, 0);
         step_animations(e, 500, 500);
         // The tens digit holds the stop flag: 0 here, because a rate of 0 only scales the time to
         // nothing. The next row reaches the same frame by stopping and gets 10.
         return int64_t{get_flat_current_frame(e, 1, 1)} + 10 * is_flat_stop(e, 1, 1);
       },
       0},
      {"set and stop holds the first frame",
       [](PartsEngineState& e) {
         set_flat_and_stop(e, 1, str("a.flat"), 1, nullptr);
         step_animations(e, 0, 0);
         step_animations(e, 500, 500);
         return int64_t{get_flat_current_frame(e, 1, 1)} + 10 * is_flat_stop(e, 1, 1);
       },
       10},
      {"set and stop only stops: frame 0 still waits for the first update",
       [](PartsEngineState& e) {
         set_flat_and_stop(e, 1, str("a.flat"), 1, nullptr);
         // Reads the player directly, since no query shows these flags. All three must be set: the
         // refresh still due, the stop, and the root timeline's first-update mark, giving 1 + 10 +
         // 100.
         const FlatPlayer& p = e.find(1)->states[0].as<FlatContent>()->player;
         return int64_t{p.refresh} + 10 * p.stopped + 100 * p.root_state()->first;
       },
       111},
      {"set and stop, then started: the first update shows frame 0, the next 34 ms frame 1",
       [](PartsEngineState& e) {
         set_flat_and_stop(e, 1, str("a.flat"), 1, nullptr);
         start_flat(e, 1, 1);
         // The first update only shows frame 0, and its 34 ms do not advance the player. The same
         // 34 ms in the second update give frame 1, so the result is 0 * 10 + 1.
         step_animations(e, 34, 34);
         const int64_t first = get_flat_current_frame(e, 1, 1);
         step_animations(e, 34, 34);
         return first * 10 + get_flat_current_frame(e, 1, 1);
       },
       1},
      {"set and stop, then go frame 3: the next update lands on 3",
       [](PartsEngineState& e) {
         set_flat_and_stop(e, 1, str("a.flat"), 1, nullptr);
         // A seek works on a stopped player. The second step of no time shows that it is applied
         // once: 3 and again 3.
         go_frame_flat(e, 1, 3, 1);
         step_animations(e, 0, 0);
         const int64_t landed = get_flat_current_frame(e, 1, 1);
         step_animations(e, 0, 0);
         return landed * 10 + get_flat_current_frame(e, 1, 1);
       },
       33},
      {"step to the final frame ends it",
       [](PartsEngineState& e) {
         set_flat(e, 1, str("a.flat"), 1, nullptr);
         // Like a seek, this takes effect for FLAT in the next update, hence the step before the
         // end is queried. The flash counterpart further down needs no step.
         step_flat_to_final_frame(e, 1, 1);
         step_animations(e, 0, 0);
         return int64_t{is_flat_end(e, 1, 1)};
       },
       1},
      {"IsPartsFlatEnd of a missing part is true", [](PartsEngineState& e) { return int64_t{is_flat_end(e, 9, 1)}; },
       1},
      {"IsPartsFlatStop of a missing part is false", [](PartsEngineState& e) { return int64_t{is_flat_stop(e, 9, 1)}; },
       0},
      {"fps 0 in the file never advances",
       [](PartsEngineState& e) {
         set_flat(e, 1, str("still.flat"), 1, nullptr);
         step_animations(e, 1000, 1000);
         return int64_t{get_flat_current_frame(e, 1, 1)};
       },
       0},
      {"stopping a CG state turns it into an empty FLAT and fails",
       [](PartsEngineState& e) {
         // The name table holds decoded images, not file bytes, so the QNT file is decoded here
         // before set_cg can find it under "pic".
         e.cg_name_table[key("pic")] = std::make_shared<const cg::CgImage>(
             cg::decode(testing_support::qnt_file(2, 2, solid(2, 2, 0xFFFFFFFFu))).value());
         set_cg(e, 1, str("pic"), 0, 1, nullptr);
         // The control call changes the state even though it fails: the CG is gone and the state
         // is FLAT afterwards, so the result is 0 + 10. change_flat_cg behaves differently and
         // leaves a CG state alone, as a later row checks.
         return int64_t{stop_flat(e, 1, 1)} + 10 * (e.find(1)->states[0].kind == PartContentKind::Flat);
       },
       10},
      {"a CG swap by name",
       [](PartsEngineState& e) {
         e.cg_name_table[key("pic")] = std::make_shared<const cg::CgImage>(
             cg::decode(testing_support::qnt_file(3, 5, solid(3, 5, 0xFFFFFFFFu))).value());
         set_flat(e, 1, str("a.flat"), 1, nullptr);
         const bool ok = change_flat_cg(e, 1, str("img"), str("pic"), 1, nullptr);
         // The refused swap comes after the good one on purpose: the texture width is read last
         // and must still be 3, the width of "pic".
         const bool missing = change_flat_cg(e, 1, str("img"), str("nothing"), 1, nullptr);
         return int64_t{ok} + 10 * missing + 100 * e.find(1)->states[0].as<FlatContent>()->player.textures[0].width;
       },
       301},
      {"the FLAT name and the file check",
       [](PartsEngineState& e) {
         set_flat(e, 1, str("a.flat"), 1, nullptr);
         return int64_t{get_flat_name(e, 1, 1) == str("a.flat")} + 10 * exists_flat_file(e, str("a.flat"), nullptr) +
                100 * exists_flat_file(e, str("b.flat"), nullptr);
       },
       11},
      {"a forward seek is not clamped: the pending frames count past the end",
       [](PartsEngineState& e) {
         set_flat(e, 1, str("a.flat"), 1, nullptr);
         step_animations(e, 0, 0);
         // Frame 50 of a ten-frame file is reported as it was asked for. Labels are treated
         // otherwise: the next two rows bring label frame 40 down to 9.
         go_frame_flat(e, 1, 50, 1);
         return int64_t{get_flat_current_frame(e, 1, 1)};
       },
       50},
      {"a label past the last frame answers the last frame",
       [](PartsEngineState& e) {
         set_flat(e, 1, str("a.flat"), 1, nullptr);
         return int64_t{get_flat_frame(e, 1, str("far"), 1)};
       },
       9},
      {"a jump to a label past the end lands on the last frame",
       [](PartsEngineState& e) {
         set_flat(e, 1, str("a.flat"), 1, nullptr);
         // The jump succeeds (100) and the query answers 9 at once, without a step, as for a
         // pending seek.
         return int64_t{jump_flat_label(e, 1, str("far"), 1)} * 100 + get_flat_current_frame(e, 1, 1);
       },
       109},
      {"the label frame of an unknown part is -1 and makes no part",
       [](PartsEngineState& e) { return int64_t{get_flat_frame(e, 5, str("mid"), 1)} * 10 + (e.find(5) != nullptr); },
       -10},
      {"the queries make no part",
       [](PartsEngineState& e) {
         // The wanted sum is -10 from an end frame of -1, weighted by 10, plus 100 from a default
         // rate of 1.0; every other term is 0. is_flat_end is asked with state number 0, which
         // answers false, whereas a valid state number of an absent part answers true. The last
         // digit checks that part 9 was not created by asking.
         const int64_t v = get_flat_current_frame(e, 9, 1) + get_flat_fps(e, 9, 1) + get_flat_end_frame(e, 9, 1) * 10 +
                           is_flat_stop(e, 9, 1) + get_flash_end_frame(e, 9, 1) + get_flash_current_frame(e, 9, 1) +
                           is_flash_end(e, 9, 1) + static_cast<int64_t>(get_flat_fps_rate(e, 9, 1) * 100) +
                           is_flat_end(e, 9, 0) * 1000;
         return v * 10 + (e.find(9) != nullptr);
       },
       (-10 + 100) * 10},
      {"the FPS rate switches the state to FLAT and is kept there",
       [](PartsEngineState& e) {
         // Unlike the queries, this setter creates the part. State number 2 is `states[1]`, and
         // 0.25 is exact in binary, so the rate reads back as 25 and the total is 1025.
         set_flat_fps_rate(e, 5, 2, 0.25f);
         return static_cast<int64_t>(get_flat_fps_rate(e, 5, 2) * 100) +
                1000 * (e.find(5)->states[1].kind == PartContentKind::Flat);
       },
       1025},
      {"the game view size of the file; 0 x 0 for another state",
       [](PartsEngineState& e) {
         set_flat(e, 1, str("a.flat"), 2, nullptr);
         const auto [w, h] = get_flat_game_view_size(e, 1, 2);
         const auto [w1, h1] = get_flat_game_view_size(e, 1, 1);
         // The size of state 1, which holds no FLAT, is weighted by a million so that any value
         // other than 0 x 0 shows up far above the 40030 of state 2.
         return int64_t{w} * 1000 + h + (w1 + h1) * 1000000;
       },
       40030},
      {"a CG swap on a state that is no FLAT fails, makes no part and keeps the CG",
       [](PartsEngineState& e) {
         e.cg_name_table[key("pic")] = std::make_shared<const cg::CgImage>(
             cg::decode(testing_support::qnt_file(3, 5, solid(3, 5, 0xFFFFFFFFu))).value());
         // reset_part_state takes the 0-based index of the state, so 0 here is the state that the
         // operations call number 1.
         reset_part_state(e, 3, 0, PartContentKind::Cg);
         const bool ok = change_flat_cg(e, 3, str("img"), str("pic"), 1, nullptr);
         const bool missing = change_flat_cg(e, 4, str("img"), str("pic"), 1, nullptr);
         const bool no_image =
             set_flat(e, 5, str("a.flat"), 1, nullptr) && change_flat_cg(e, 5, str("nope"), str("pic"), 1, nullptr);
         // Only the hundreds digit may be set: all three swaps fail, part 3 keeps its CG, and part
         // 4 is not created. The third swap is tried on a loaded FLAT that has no image named
         // "nope".
         return int64_t{ok} + 10 * missing + 100 * (e.find(3)->states[0].kind == PartContentKind::Cg) +
                1000 * (e.find(4) != nullptr) + 10000 * no_image;
       },
       100},
      {"each step adds the elapsed time times the rate, truncated: 1.5 x 1 ms adds 1",
       [](PartsEngineState& e) {
         set_flat(e, 1, str("long.flat"), 1, nullptr);
         set_flat_fps_rate(e, 1, 1, 1.5f);
         step_animations(e, 0, 0);
         // Each step adds 1.5 truncated to 1, so 67 steps collect 67 ms, and 67 * 30 / 1000 gives
         // 2 frames. If the fractions were kept, 100.5 ms would have collected and the result
         // would be 3.
         for (int i = 0; i < 67; ++i) step_animations(e, 1, 1);
         return int64_t{get_flat_current_frame(e, 1, 1)};
       },
       2},
      {"34 ms at 30 fps step one frame and keep 1 ms; 100 ms step three and keep the 1 ms",
       [](PartsEngineState& e) {
         set_flat(e, 1, str("long.flat"), 1, nullptr);
         step_animations(e, 0, 0);
         step_animations(e, 34, 34);
         // 33 ms alone fall just short of a frame at 30 fps (0.99 of one). Only with the 1 ms left
         // over from the 34 before do they reach frame 2.
         step_animations(e, 33, 33);
         const int64_t two = get_flat_current_frame(e, 1, 1);
         // 101 ms are now collected, three frames take 100 of them, and 1 ms stays. That remainder
         // lets the last 33 ms step once more, so the frames seen are 2, 5 and 6.
         step_animations(e, 100, 100);
         const int64_t five = get_flat_current_frame(e, 1, 1);
         step_animations(e, 33, 33);
         return two * 100 + five * 10 + get_flat_current_frame(e, 1, 1);
       },
       256},
      // Flash.
      {"an unreadable movie fails and makes no part",
       [](PartsEngineState& e) {
         return int64_t{set_flash(e, 2, str("bad.swf"), 1, nullptr, nullptr)} + 10 * (e.find(2) != nullptr);
       },
       0},
      {"set and stop draws no frame",
       [](PartsEngineState& e) {
         // A movie set and stopped stays at frame 0, before its first frame; one set with
         // set_flash stands at frame 1 straight away.
         set_flash_and_stop(e, 2, str("m.swf"), 1, nullptr, nullptr);
         step_animations(e, 1000, 1000);
         return int64_t{get_flash_current_frame(e, 2, 1)};
       },
       0},
      {"start lets the update advance it",
       [](PartsEngineState& e) {
         set_flash_and_stop(e, 2, str("m.swf"), 1, nullptr, nullptr);
         start_flash(e, 2, 1);
         // 250 ms at 12 fps are exactly 3 frames. Counting starts from frame 0, and flash has no
         // first update to use up beforehand.
         step_animations(e, 250, 250);
         return int64_t{get_flash_current_frame(e, 2, 1)};
       },
       3},
      {"12 fps in 50 ms steps moves every second step",
       [](PartsEngineState& e) {
         set_flash(e, 2, str("m.swf"), 1, nullptr, nullptr);
         int64_t frames = 0;
         for (int i = 0; i < 4; ++i) {
           // A frame lasts about 83 ms. The collected time goes 50, 100 (one frame, 17 kept), 67,
           // 117 (one frame), so the frames are 1, 2, 2, 3.
           step_animations(e, 50, 50);
           frames = frames * 10 + get_flash_current_frame(e, 2, 1);
         }
         return frames;
       },
       1223},
      {"go frame with a negative frame goes to 0",
       [](PartsEngineState& e) {
         set_flash(e, 2, str("m.swf"), 1, nullptr, nullptr);
         go_frame_flash(e, 2, -5, 1, nullptr);
         return int64_t{get_flash_current_frame(e, 2, 1)};
       },
       0},
      {"step to the final frame ends it",
       [](PartsEngineState& e) {
         set_flash(e, 2, str("m.swf"), 1, nullptr, nullptr);
         // The movie moves at once, with no step between. The end frame 8 gives the tens digit and
         // the end flag the units.
         step_flash_to_final_frame(e, 2, 1, nullptr);
         return int64_t{is_flash_end(e, 2, 1)} + 10 * get_flash_end_frame(e, 2, 1);
       },
       81},
      {"back to the beginning",
       [](PartsEngineState& e) {
         set_flash(e, 2, str("m.swf"), 1, nullptr, nullptr);
         go_frame_flash(e, 2, 5, 1, nullptr);
         back_flash_to_begin_frame(e, 2, 1, nullptr);
         return int64_t{get_flash_current_frame(e, 2, 1)};
       },
       1},
      {"go frame forgets the collected time",
       [](PartsEngineState& e) {
         set_flash(e, 2, str("m.swf"), 1, nullptr, nullptr);
         step_animations(e, 50, 50);
         // The seek drops the 50 ms collected before it. The 50 ms after it are too little for a
         // frame, so the movie stays at 3; together they would have made 100 ms and moved it to 4.
         go_frame_flash(e, 2, 3, 1, nullptr);
         step_animations(e, 50, 50);
         return int64_t{get_flash_current_frame(e, 2, 1)};
       },
       3},
      {"flash control refuses state numbers outside 1..3",
       [](PartsEngineState& e) {
         set_flash(e, 2, str("m.swf"), 1, nullptr, nullptr);
         // State numbers 0 and 4 are refused by their calls, while the valid stop succeeds and
         // sets the hundreds digit, showing that the part itself can be controlled.
         return int64_t{go_frame_flash(e, 2, 3, 0, nullptr)} + 10 * start_flash(e, 2, 4) + 100 * stop_flash(e, 2, 1);
       },
       100},
      {"a stopped movie stays; the end is reached at the frame count",
       [](PartsEngineState& e) {
         set_flash(e, 2, str("m.swf"), 1, nullptr, nullptr);
         stop_flash(e, 2, 1);
         step_animations(e, 500, 500);
         const int64_t stayed = get_flash_current_frame(e, 2, 1);
         // Seeking still works on the stopped movie. Frame 7 is not yet the end and frame 8 is, so
         // the digits are 1 (stayed at the first frame), 0 and 1.
         go_frame_flash(e, 2, 7, 1, nullptr);
         const int64_t at7 = is_flash_end(e, 2, 1);
         go_frame_flash(e, 2, 8, 1, nullptr);
         return stayed * 100 + at7 * 10 + is_flash_end(e, 2, 1);
       },
       101},
      {"a flash state without a movie answers 0 and false",
       [](PartsEngineState& e) {
         // Makes a state of the flash kind that holds no movie, which set_flash would not leave
         // behind here; the 0 is again the state's index, not its number.
         reset_part_state(e, 3, 0, PartContentKind::Flash);
         return int64_t{get_flash_end_frame(e, 3, 1)} + get_flash_current_frame(e, 3, 1) + 10 * is_flash_end(e, 3, 1) +
                100 * start_flash(e, 3, 1) + 1000 * step_flash_to_final_frame(e, 3, 1, nullptr);
       },
       0},
      {"the movie's size",
       [](PartsEngineState& e) {
         set_flash(e, 2, str("m.swf"), 1, nullptr, nullptr);
         return int64_t{e.find(2)->states[0].content_width} * 1000 + e.find(2)->states[0].content_height;
       },
       20010},
      {"flash control on a FLAT state fails",
       [](PartsEngineState& e) {
         set_flat(e, 2, str("a.flat"), 1, nullptr);
         // The mirror image of stopping a CG as FLAT: the call fails, yet the state has become a
         // flash state, so only the tens digit is set.
         return int64_t{start_flash(e, 2, 1)} + 10 * (e.find(2)->states[0].kind == PartContentKind::Flash);
       },
       10},
      {"the movie file check",
       [](PartsEngineState& e) {
         return int64_t{exists_flash_file(e, str("m.swf"), nullptr)} + 10 * exists_flash_file(e, str("n.swf"), nullptr);
       },
       1},
  };
  for (const Row& row : rows) {
    // A new engine for each row keeps parts, rates and entries put in the name table from leaking
    // into the next one, so rows can be added or reordered freely.
    PartsEngineState e = engine();
    EXPECT_EQ(row.run(e), row.want) << row.name;
  }
}

// A FLAT and a flash part drawn by the part renderer: the FLAT frame's image
// and the flash bitmap land where their placements say.
TEST(FlatControl, BothKindsDrawThroughThePartRenderer) {
  PartsEngineState e = engine();
  ASSERT_TRUE(set_flat(e, 1, str("a.flat"), 1, nullptr));
  ASSERT_TRUE(set_flash(e, 2, str("m.swf"), 1, nullptr, nullptr));
  // The position is written straight into the part instead of through an engine operation, so the
  // change has to be announced with mark_changed.
  e.find(2)->own.x = 60;
  mark_changed(e, 2);
  // Takes the FLAT's first update, so that frame 0 is what gets drawn, without moving either
  // animation on.
  step_animations(e, 0, 0);
  gfx::Texture target = gfx::texture::new_filled(128, 128, 0xFF000000u);
  draw(e, target, {});
  const auto px = [&](int32_t x, int32_t y) { return gfx::texture::get_pixel(target, x, y); };
  // The image covers x 0 to 15 and y 4 to 11. The probes are its first and last pixel and the
  // first column outside, which would catch a placement or size that is off by one.
  EXPECT_EQ(px(0, 4), 0xFF3080F0u) << "the FLAT image at (0, 4)";
  EXPECT_EQ(px(15, 11), 0xFF3080F0u);
  EXPECT_EQ(px(16, 4), 0xFF000000u);
  // Six columns from x 60 end at 65 and four rows end at 3; x 66 must still be the background.
  EXPECT_EQ(px(60, 0), 0xFF20C020u) << "the flash bitmap stretched over 6 x 4 at x 60";
  EXPECT_EQ(px(65, 3), 0xFF20C020u);
  EXPECT_EQ(px(66, 0), 0xFF000000u);
}

// Writing an engine image first steps the animations by no time: the frames
// a seek left pending are stepped then, so the picture drawn after a save
// shows the frame sought. Each of the three writers does it.
TEST(FlatControl, AnEngineImageStepsThePendingFramesBeforeItIsWritten) {
  using Writer = std::vector<int32_t> (*)(PartsEngineState&);
  // The lambdas capture nothing, so they convert to the plain function pointer type. The wrappers
  // are needed to give three writers one signature with the text encoding already chosen.
  const Writer writers[] = {
      [](PartsEngineState& e) { return save_image(e, core::TextEncoding::ShiftJis); },
      [](PartsEngineState& e) { return save_image_without_hidden(e, core::TextEncoding::ShiftJis); },
      [](PartsEngineState& e) { return save_back_scene_image(e, core::TextEncoding::ShiftJis); },
  };
  for (std::size_t i = 0; i < std::size(writers); ++i) {
    PartsEngineState e = engine();
    ASSERT_TRUE(set_flat(e, 1, str("a.flat"), 1, nullptr));
    // Shows frame 0 first. Without it the seek below would meet a player that has not been updated
    // yet, and the picture would not start from a known frame.
    step_animations(e, 0, 0);
    ASSERT_TRUE(go_frame_flat(e, 1, 5, 1));
    // The written image is dropped; the test is about what writing does to the engine.
    writers[i](e);
    // The query counts pending frames, so it would answer 5 even before the write. What it guards
    // is that the writer neither loses nor repeats the seek; the pixels below prove that the
    // frames were really stepped.
    EXPECT_EQ(get_flat_current_frame(e, 1, 1), 5) << "writer " << i;
    gfx::Texture target = gfx::texture::new_filled(128, 128, 0xFF000000u);
    // No step comes between the writer and this draw, so any movement seen in the picture was made
    // by the writer.
    draw(e, target, {});
    const auto px = [&](int32_t x, int32_t y) { return gfx::texture::get_pixel(target, x, y); };
    EXPECT_EQ(px(0, 4), 0xFF000000u) << "frame 0 is no longer shown; writer " << i;
    EXPECT_EQ(px(10, 4), 0xFF3080F0u) << "frame 5 puts the image at x 10; writer " << i;
    EXPECT_EQ(px(25, 11), 0xFF3080F0u) << "writer " << i;
  }
}

// The players reach the engine's sound player through the adapter: flash
// sounds by its third operation, FLAT keys by its fourth.
TEST(FlatControl, TheSoundAdapterCallsTheEnginePlayersOperations) {
  // A stand-alone type with just the two operations the adapter needs. It logs the name and byte
  // count of each call, so a swapped pair or a wrong length changes the log.
  struct EnginePlayer {
    std::vector<std::string> calls;
    void play_sound_data(std::span<const uint8_t> b) { calls.push_back("data " + std::to_string(b.size())); }
    void play_sound_data_again(std::span<const uint8_t> b) { calls.push_back("again " + std::to_string(b.size())); }
  } engine_player;
  FlatSoundAdapter<EnginePlayer> adapter(engine_player);
  // The calls go through the base class, as the players make them, so the adapter's overrides are
  // what is tested.
  FlatSoundPlayer& seam = adapter;
  const uint8_t bytes[3] = {1, 2, 3};
  seam.play_sound_data(bytes);
  // Passing two of the three bytes gives this call a length of its own. The two numbers after the
  // data have no place in the engine operation, which receives the bytes alone.
  seam.play_key_sound(std::span(bytes, 2), 0.5f, 1);
  // The log is read from the original object, so the adapter must work on the player it was given
  // and not on a copy.
  EXPECT_EQ(engine_player.calls, (std::vector<std::string>{"data 3", "again 2"}));
}

}  // namespace flat_control_test
