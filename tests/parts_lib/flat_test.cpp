// FLAT and flash animations through the script names, from writer-made
// files: loads running and stopped, frames forward and back, labels, the
// rate, a CG swap, the thread names that load at once, and queries on
// missing parts and on states of other kinds.
#include <gtest/gtest.h>

#include <bit>

#include "formats/data/flat.h"
#include "cg_archive_fixture.h"
#include "parts/flat.h"
#include "parts/flat_control.h"
#include "parts_fixture.h"
#include "testing/cg_writers.h"
#include "testing/data_writers.h"
#include "testing/temp_dir.h"

namespace parts_lib_test {
namespace flat_test {

// One scripted call: `name` and `args` go to the fixture's show(), and `want` is the exact text
// expected back, "VM error: ..." for a refused call included. `what` only labels a failure. Rows
// share one fixture and run in order, so a row may rest on the state left by the rows above it.
struct Step {
  const char* what;
  const char* name;
  std::vector<vm::HllValue> args;
  const char* want;
};

// Fills every pixel with one colour, lowest byte of `rgba` first: 0xFF3080F0 is stored as the
// bytes F0, 80, 30, FF.
std::vector<uint8_t> solid_pixels(int32_t w, int32_t h, uint32_t rgba) {
  // The cast comes before the multiplications, so the product is formed in size_t; 16 x 8 pixels
  // give 512 bytes.
  std::vector<uint8_t> px(static_cast<std::size_t>(w) * h * 4);
  for (std::size_t i = 0; i < px.size(); i += 4)
    for (int c = 0; c < 4; ++c) px[i + c] = static_cast<uint8_t>(rgba >> (8 * c));
  return px;
}

// Ten frames at 30 fps of a 16 x 8 image "img", labels "mid" at 4 and, in a
// second list, "mid" at 7 and "late" at 20; a view of 40 x 30. With
// `stop_at_start` the first list also holds a stop key at frame 0.
std::vector<uint8_t> flat_bytes(bool stop_at_start = false) {
  data::flat::FlatFile model;
  // The header values are integers, so the float 1.0 goes in as its bit pattern 0x3F800000; a
  // plain conversion would store 1.
  model.header.values = {30, 40, 30, 0, std::bit_cast<int32_t>(1.0f), 40, 30};
  model.header.version = 9;
  data::flat::FlatTimeline shown;
  shown.name = core::VexlonString::from_raw("img");
  shown.kind = 3;
  // Has to agree with the number of elements pushed below. Ten frames are numbered 0 to 9, which
  // is why the tests expect 9 as the end frame.
  shown.frame_count = 10;
  for (int i = 0; i < 10; ++i) {
    data::flat::FlatElement e;
    // Each frame differs from the last by 2 in x, running from 0 at frame 0 to 18 at frame 9.
    e.x = static_cast<float>(2 * i);
    e.y = 4;
    e.scale_x = e.scale_y = 1;
    e.values = {0, 0, 0, 255, 255, 255, 255, 0, 0, 0, 0, 0};
    e.value_v8 = 1;
    shown.frames.push_back(e);
  }
  data::flat::FlatTimeline keys;
  keys.name = core::VexlonString::from_raw("keys");
  keys.kind = 5;
  keys.keys.push_back({core::VexlonString::from_raw("mid"), 4, -1, false, false});
  // The copy carries over the kind; name and keys are then replaced, so the stop key inserted into
  // `keys` does not reach this second list.
  data::flat::FlatTimeline more = keys;
  // The stop key has no name and goes in front, which keeps the list in frame order: 0 before 4.
  if (stop_at_start) keys.keys.insert(keys.keys.begin(), {std::nullopt, 0, -1, false, true});
  more.name = core::VexlonString::from_raw("more");
  // The second "mid" shows which list wins a label lookup, and "late" at 20 lies beyond the last
  // frame, 9, to show the clamp.
  more.keys = {{core::VexlonString::from_raw("mid"), 7, -1, false, false},
               {core::VexlonString::from_raw("late"), 20, -1, false, false}};
  // The order matters to the tests: `keys` stands before `more`, so "mid" is expected to resolve
  // to 4 and not to 7.
  model.timelines = {shown, keys, more};
  model.items.push_back(testing_support::flat_item(
      "img", data::flat::FlatCg{testing_support::qnt_file(16, 8, solid_pixels(16, 8, 0xFF3080F0u)), false}));
  return testing_support::flat_file(model);
}

// Eight frames at 12 fps showing a 6 x 4 bitmap on a 20 x 10 stage.
std::vector<uint8_t> flash_bytes() {
  // The frame count of 8 is also what the flash queries give as the end frame. A FLAT ends at its
  // count less one, so its ten frames end at 9.
  return testing_support::swf_bitmap_movie({8, 6, 4, 0xFF20C020u, {0, 120, 0, 80}});
}

// The in-memory file tables are keyed by raw bytes, so a name is copied byte for byte with its
// letter case kept.
std::vector<uint8_t> key(std::string_view s) { return {s.begin(), s.end()}; }

// Puts the animations straight into the in-memory tables, so the tests can load them by name
// without an archive on disk. It makes no parts, which lets a test count exactly the parts its own
// calls create.
struct AnimationFixture : PartsFixture {
  AnimationFixture() {
    with([](hll::HllState& hs) {
      hs.parts.flat_data[key("a.flat")] = flat_bytes();
      hs.parts.flat_data[key("stop0.flat")] = flat_bytes(true);
      // The name is found but its three bytes cannot be parsed. This reaches a different failure
      // from an unknown name, which the tests cover with "none.flat".
      hs.parts.flat_data[key("bad.flat")] = {1, 2, 3};
      hs.parts.flash_data[key("m.swf")] = flash_bytes();
      hs.parts.flash_data[key("bad.swf")] = {1, 2, 3};
      return 0;
    });
    add_cg("bg", solid_cg(4, 4, 0xFF0000FFu));
    add_cg("swap", solid_cg(3, 3, 0xFF00FF00u));
  }
  // Counts the entries in the part map. The tests use it to tell a call that merely failed from
  // one that failed and still created its part.
  std::size_t part_count() {
    return with([](hll::HllState& hs) { return hs.parts.parts.size(); });
  }
};

// Records the sound data the run's sound player is handed.
struct SoundRecorder final : hll::PartsSoundPlayer {
  // One entry for each sound handed over, in the order of arrival, so the size is the number of
  // sounds played and a repeated key shows up as an extra entry.
  std::vector<std::vector<uint8_t>> played;
  void play_sound(int32_t) override {}
  bool sound_exists(int32_t) override { return false; }
  // The bytes are copied because a span does not own them and the recorder is read long after the
  // call has returned.
  void play_sound_data(std::span<const uint8_t> b) override { played.emplace_back(b.begin(), b.end()); }
};

// The document with a sound item "se" (a RIFF head) and a sound layer of
// `count` frames from frame `begin` that holds `keys`.
parts::FlatDocument with_sound_layer(parts::FlatDocument d, int32_t begin, int32_t count,
                                     std::vector<parts::FlatSoundKey> keys) {
  // The document comes in by value, so the item and layer are added to a copy and the caller's
  // document stays as it was.
  parts::FlatLibraryItem se;
  se.name = core::VexlonString::from_raw("se");
  se.kind = parts::FlatItemKind::Sound;
  // Four bytes are enough, since the recorder stores what it is given and decodes nothing.
  se.sound = {'R', 'I', 'F', 'F'};
  d.library.push_back(se);
  parts::FlatLayer layer;
  layer.item_name = se.name;
  layer.type = parts::FlatLayerType::Sound;
  // The index is taken after the push, so it names the item just added. The layer refers to that
  // item both by this index and by name, and the two must agree.
  layer.item = static_cast<int32_t>(d.library.size() - 1);
  layer.begin = begin;
  layer.frame_count = count;
  layer.sound_keys = std::move(keys);
  d.layers.push_back(layer);
  return d;
}

// The first table runs while no part exists and must leave it so; the second loads an animation
// and then drives it. No row calls Update, so the frame numbers read back are what the controls
// themselves report.
TEST(PartsFlat, LoadsControlsAndQueries) {
  AnimationFixture f;
  // Script states count from 1, and 0 and 4 are out of range here. The defaults differ by reason:
  // a missing part counts as ended with end frame -1, while a bad state gives false and 0.
  const Step steps[] = {
      {"missing part", "Parts_IsPartsFlatEnd", {I(1), I(1)}, "Bool(true)"},
      {"", "Parts_GetPartsFlatEndFrame", {I(1), I(1)}, "Int(-1)"},
      {"bad state", "Parts_IsPartsFlatEnd", {I(1), I(4)}, "Bool(false)"},
      {"", "Parts_GetPartsFlatEndFrame", {I(1), I(4)}, "Int(0)"},
      {"", "GetFlatFPSRate", {I(1), I(1)}, "Float(1.0)"},
      {"", "Parts_GetFlatFrame", {I(1), S("mid"), I(1)}, "Int(-1)"},
      {"", "Parts_ChangeFlatCG", {I(1), S("img"), S("swap"), I(1)}, "Void"},
      {"state 0", "Parts_SetPartsFlat", {I(1), S("a.flat"), I(0)}, "Bool(false)"},
      {"unknown file", "Parts_SetPartsFlat", {I(1), S("none.flat"), I(1)}, "Bool(false)"},
      {"bad file", "Parts_SetPartsFlatThread", {I(1), S("bad.flat"), I(1)}, "Bool(false)"},
      {"", "Parts_ExistsFlatFile", {S("a.flat")}, "Bool(true)"},
      {"", "Parts_ExistsFlatFile", {S("none.flat")}, "Bool(false)"},
  };
  // show() turns results and errors alike into text, so one comparison serves for both, and EXPECT
  // lets the later rows run after a mismatch.
  for (const Step& s : steps) EXPECT_EQ(f.show(s.name, s.args), s.want) << s.what << " " << s.name;
  // Neither the queries, the CG swap nor the failed loads may leave a part behind.
  EXPECT_EQ(f.part_count(), 0u);

  // The thread-named load has finished when it returns, so the loading queries say false at once.
  // A move of -7 ends at frame 0, "mid" gives 4 from the first list, and "late" at 20 is cut to 9.
  // On part 3, setting the rate replaces the CG with an empty player: the CG name becomes empty,
  // the rate 0.5 is kept, and starting fails for want of data. The last two rows show that an int
  // is not converted to a string or a float.
  const Step play[] = {
      {"", "Parts_SetPartsFlatThread", {I(1), S("a.flat"), I(1)}, "Bool(true)"},
      {"", "Parts_IsThreadLoading", {}, "Bool(false)"},
      {"", "IsExistWorkerThread", {}, "Bool(false)"},
      {"", "Parts_GetPartsFlatCurrentFrameNumber", {I(1), I(1)}, "Int(0)"},
      {"", "Parts_IsPartsFlatStop", {I(1), I(1)}, "Bool(false)"},
      {"", "Parts_GetPartsFlatEndFrame", {I(1), I(1)}, "Int(9)"},
      {"", "GetFlatFPS", {I(1), I(1)}, "Int(30)"},
      {"", "GetFlatGameViewWidth", {I(1), I(1)}, "Int(40)"},
      {"", "GetFlatGameViewHeight", {I(1), I(1)}, "Int(30)"},
      {"forward", "Parts_GoFramePartsFlat", {I(1), I(5), I(1)}, "Bool(true)"},
      {"at once", "Parts_GetPartsFlatCurrentFrameNumber", {I(1), I(1)}, "Int(5)"},
      {"back past the start", "Parts_GoFramePartsFlat", {I(1), I(-7), I(1)}, "Bool(true)"},
      {"", "Parts_GetPartsFlatCurrentFrameNumber", {I(1), I(1)}, "Int(0)"},
      {"first label in file order", "Parts_GetFlatFrame", {I(1), S("mid"), I(1)}, "Int(4)"},
      {"clamped to the end", "Parts_GetFlatFrame", {I(1), S("late"), I(1)}, "Int(9)"},
      {"", "Parts_GetFlatFrame", {I(1), S("MID"), I(1)}, "Int(-1)"},
      {"", "Parts_JumpFlatLabel", {I(1), S("mid"), I(1)}, "Void"},
      {"", "Parts_GetPartsFlatCurrentFrameNumber", {I(1), I(1)}, "Int(4)"},
      {"", "Parts_StepPartsFlatFinalFrame", {I(1), I(1)}, "Bool(true)"},
      {"", "Parts_IsPartsFlatEnd", {I(1), I(1)}, "Bool(true)"},
      {"", "Parts_BackPartsFlatBeginFrame", {I(1), I(1)}, "Bool(true)"},
      {"", "Parts_IsPartsFlatEnd", {I(1), I(1)}, "Bool(false)"},
      {"", "Parts_StopPartsFlat", {I(1), I(1)}, "Bool(true)"},
      {"", "Parts_IsPartsFlatStop", {I(1), I(1)}, "Bool(true)"},
      {"", "Parts_StartPartsFlat", {I(1), I(1)}, "Bool(true)"},
      {"", "SetFlatFPSRate", {I(1), F(2.0f), I(1)}, "Void"},
      {"", "GetFlatFPSRate", {I(1), I(1)}, "Float(2.0)"},
      {"a load resets the rate", "Parts_SetPartsFlat", {I(1), S("a.flat"), I(1)}, "Bool(true)"},
      {"", "GetFlatFPSRate", {I(1), I(1)}, "Float(1.0)"},
      {"", "Parts_ChangeFlatCG", {I(1), S("img"), S("swap"), I(1)}, "Void"},
      {"stopped", "Parts_SetPartsFlatAndStop", {I(2), S("a.flat"), I(2)}, "Bool(true)"},
      {"", "Parts_IsPartsFlatStop", {I(2), I(2)}, "Bool(true)"},
      {"a CG state", "SetPartsCG", {I(3), S("bg"), I(0), I(1)}, "Bool(true)"},
      {"", "Parts_IsPartsFlatEnd", {I(3), I(1)}, "Bool(true)"},
      {"", "GetFlatFPSRate", {I(3), I(1)}, "Float(1.0)"},
      {"", "Parts_GetPartsCGName", {I(3), I(1)}, "String(\"bg\")"},
      {"an empty player for the rate", "SetFlatFPSRate", {I(3), F(0.5f), I(1)}, "Void"},
      {"", "Parts_GetPartsCGName", {I(3), I(1)}, "String(\"\")"},
      {"", "GetFlatFPSRate", {I(3), I(1)}, "Float(0.5)"},
      {"no data", "Parts_StartPartsFlat", {I(3), I(1)}, "Bool(false)"},
      {"", "Parts_GoFramePartsFlat", {I(3), I(2), I(1)}, "Bool(false)"},
      {"", "Parts_SetPartsFlat", {I(1), I(2), I(1)}, "VM error: expected string HLL arg, got Int(2)"},
      {"", "SetFlatFPSRate", {I(1), I(2), I(1)}, "VM error: expected float HLL arg, got Int(2)"},
  };
  for (const Step& s : play) EXPECT_EQ(f.show(s.name, s.args), s.want) << s.what << " " << s.name;
  // The swap replaced the item's image and is recorded by name.
  f.with([](hll::HllState& hs) {
    // The script's state 1 is index 0 here. A failed ASSERT_NE leaves this lambda only; the checks
    // after it in the test still run.
    const auto* flat = hs.parts.find(1)->states[0].as<parts::FlatContent>();
    ASSERT_NE(flat, nullptr);
    // The swap came after the second load of "a.flat", so it is the one record held. The same call
    // made before the part existed left nothing behind.
    EXPECT_EQ(flat->player.cg_replacements.size(), 1u);
  });
  // The CG thread name is SetPartsCG with no deform.
  EXPECT_EQ(f.show("Parts_SetPartsCGThread", {I(4), S("bg"), I(2)}), "Bool(true)");
  // The third argument is the state: the CG went into state 2 of part 4 and is read back from
  // there.
  EXPECT_EQ(f.show("GetPartsCGName", {I(4), I(2)}), "String(\"bg\")");
  EXPECT_EQ(f.show("Parts_GetPartsCGDeform", {I(4)}), "Int(0)");
  // With two arguments given, the state at index 2 is the one reported missing.
  EXPECT_EQ(f.show("Parts_SetPartsCGThread", {I(4), S("bg")}), "VM error: missing HLL argument 2");
}

// A FLAT's sound keys play through the run's sound player when Update steps
// the animation, each key once as its frame is entered; a silent key plays
// nothing.
TEST(PartsFlat, SoundKeysPlayThroughTheRunsSoundPlayer) {
  AnimationFixture f;
  // The test and the library share the recorder, so it can still be inspected here after the
  // player has used it.
  auto recorder = std::make_shared<SoundRecorder>();
  f.frame.lib->sound_player = recorder;
  ASSERT_EQ(f.show("Parts_SetPartsFlat", {I(1), S("a.flat"), I(1)}), "Bool(true)");
  f.with([](hll::HllState& hs) {
    auto* flat = hs.parts.find(1)->states[0].as<parts::FlatContent>();
    ASSERT_NE(flat, nullptr);
    // The added layer begins at frame 1 and its key positions count from there, so 0, 2 and 4 mean
    // frames 1, 3 and 5. The key at frame 3 is the silent one. The sound layer needs a loaded
    // document to build on, so this comes after the load.
    parts::install_flat_document(
        flat->player, flat->player.name,
        with_sound_layer(*flat->player.document, 1, 9, {{0, 1, 1, false}, {2, 1, 1, true}, {4, 1, 1, false}}));
  });
  // The same bytes as the sound item's, since the player must be handed the data unchanged.
  const std::vector<uint8_t> riff{'R', 'I', 'F', 'F'};
  // 30 fps: 34 ms is one frame, the first update shows frame 0.
  ASSERT_EQ(f.show("Update", {I(0), I(0), B(true)}), "Void");
  // Frame 0 lies before the sound layer begins, so showing it makes no sound.
  EXPECT_TRUE(recorder->played.empty());
  // At 30 fps, 34 ms is 1.02 frames, enough for one step; 33 ms would be 0.99 and fall just short.
  ASSERT_EQ(f.show("Update", {I(34), I(0), B(true)}), "Void");
  EXPECT_EQ(recorder->played, (std::vector<std::vector<uint8_t>>{riff})) << "the key at frame 1";
  // The move itself is only a request. The Update that follows, with no time passed, carries it
  // out and enters the frames on the way, among them 3 and 5.
  ASSERT_EQ(f.show("Parts_GoFramePartsFlat", {I(1), I(6), I(1)}), "Bool(true)");
  ASSERT_EQ(f.show("Update", {I(0), I(0), B(true)}), "Void");
  // One sound from frame 1 and one from frame 5 make two. The key at frame 3 is passed too but is
  // silent, and the key at frame 1 is not played again.
  EXPECT_EQ(recorder->played.size(), 2u) << "the frames gone over play their keys; the silent one nothing";
}

// A FLAT loaded stopped only has its clock stopped: the first update still
// shows frame 0 and plays its keys, so once started it plays from frame 0,
// and a stop key at frame 0 holds it there.
TEST(PartsFlat, AStoppedLoadShowsFrameZeroFirst) {
  // A sound key at frame 0 makes the first step audible. The document is
  // swapped under the loaded player, which keeps what the load set.
  const auto with_first_frame_key = [](hll::HllState& hs, int32_t part) {
    auto* flat = hs.parts.find(part)->states[0].as<parts::FlatContent>();
    ASSERT_NE(flat, nullptr);
    // The player holds a shared pointer to a constant document, so a changed copy is built and the
    // pointer replaced. The layer covers all ten frames, and its one key stands at frame 0.
    flat->player.document = std::make_shared<const parts::FlatDocument>(
        with_sound_layer(*flat->player.document, 0, 10, {{0, 1, 1, false}}));
  };
  // One scenario: the file to load stopped, the calls to make after that, and the number of sounds
  // heard by the end.
  struct Row {
    const char* what;
    const char* file;
    std::vector<Step> steps;
    std::size_t played;
  };
  // The first update only shows frame 0, whatever time it is given: started before it, two updates
  // of 34 ms reach frame 1, while after an earlier Update(0) a single one does. At 30 fps, 500 ms
  // would be 15 frames, yet a stopped clock leaves the frame alone. A stop key is something else:
  // it holds the frame while Parts_IsPartsFlatStop still answers false. Each row expects one
  // sound, so the key at frame 0 must be heard and must not repeat.
  const Row rows[] = {
      {"stopped: the first update shows frame 0 and sounds its key, then time stands still",
       "a.flat",
       {{"", "Update", {I(0), I(0), B(true)}, "Void"},
        {"", "Parts_GetPartsFlatCurrentFrameNumber", {I(1), I(1)}, "Int(0)"},
        {"", "Update", {I(500), I(0), B(true)}, "Void"},
        {"", "Parts_GetPartsFlatCurrentFrameNumber", {I(1), I(1)}, "Int(0)"},
        {"", "Parts_IsPartsFlatStop", {I(1), I(1)}, "Bool(true)"}},
       1},
      {"started before any update: frame 0 first, one frame's time later frame 1",
       "a.flat",
       {{"", "Parts_StartPartsFlat", {I(1), I(1)}, "Bool(true)"},
        {"", "Update", {I(34), I(0), B(true)}, "Void"},
        {"", "Parts_GetPartsFlatCurrentFrameNumber", {I(1), I(1)}, "Int(0)"},
        {"", "Update", {I(34), I(0), B(true)}, "Void"},
        {"", "Parts_GetPartsFlatCurrentFrameNumber", {I(1), I(1)}, "Int(1)"}},
       1},
      {"started after an update: one frame's time lands on frame 1",
       "a.flat",
       {{"", "Update", {I(0), I(0), B(true)}, "Void"},
        {"", "Parts_StartPartsFlat", {I(1), I(1)}, "Bool(true)"},
        {"", "Update", {I(34), I(0), B(true)}, "Void"},
        {"", "Parts_GetPartsFlatCurrentFrameNumber", {I(1), I(1)}, "Int(1)"}},
       1},
      {"a stop key at frame 0 holds the started animation on frame 0",
       "stop0.flat",
       {{"", "Parts_StartPartsFlat", {I(1), I(1)}, "Bool(true)"},
        {"", "Update", {I(34), I(0), B(true)}, "Void"},
        {"", "Update", {I(100), I(0), B(true)}, "Void"},
        {"", "Parts_GetPartsFlatCurrentFrameNumber", {I(1), I(1)}, "Int(0)"},
        {"", "Parts_IsPartsFlatStop", {I(1), I(1)}, "Bool(false)"}},
       1},
      {"a forward seek lands on its frame at the next update",
       "a.flat",
       {{"", "Parts_GoFramePartsFlat", {I(1), I(3), I(1)}, "Bool(true)"},
        {"", "Update", {I(0), I(0), B(true)}, "Void"},
        {"", "Parts_GetPartsFlatCurrentFrameNumber", {I(1), I(1)}, "Int(3)"},
        {"", "Update", {I(500), I(0), B(true)}, "Void"},
        {"", "Parts_GetPartsFlatCurrentFrameNumber", {I(1), I(1)}, "Int(3)"}},
       1},
      {"a rewind shows frame 0 and sounds its key",
       "a.flat",
       {{"", "Parts_BackPartsFlatBeginFrame", {I(1), I(1)}, "Bool(true)"},
        {"", "Update", {I(0), I(0), B(true)}, "Void"},
        {"", "Parts_GetPartsFlatCurrentFrameNumber", {I(1), I(1)}, "Int(0)"}},
       1},
  };
  for (const Row& row : rows) {
    // A new fixture and recorder for each row keep its sounds and its clock apart from those of
    // the other rows.
    AnimationFixture f;
    auto recorder = std::make_shared<SoundRecorder>();
    f.frame.lib->sound_player = recorder;
    ASSERT_EQ(f.show("Parts_SetPartsFlatAndStop", {I(1), S(row.file), I(1)}), "Bool(true)");
    // This has to follow the load, which creates the player and document it changes, and come
    // before the first Update, which sounds the key at frame 0.
    f.with([&](hll::HllState& hs) { with_first_frame_key(hs, 1); });
    for (const Step& s : row.steps) EXPECT_EQ(f.show(s.name, s.args), s.want) << row.what << ": " << s.name;
    // Compared after all steps, so a key that sounds again in a later update fails the row even
    // when every frame number was right.
    EXPECT_EQ(recorder->played.size(), row.played) << row.what;
  }
}

TEST(PartsFlash, LoadsControlsAndQueries) {
  AnimationFixture f;
  // A missing part gives 0, 0 and false here, unlike the FLAT queries, which answer -1 and true
  // for the end.
  const Step steps[] = {
      {"missing part", "GetPartsFlashCurrentFrameNumber", {I(1), I(1)}, "Int(0)"},
      {"", "GetPartsFlashEndFrame", {I(1), I(1)}, "Int(0)"},
      {"", "IsPartsFlashEnd", {I(1), I(1)}, "Bool(false)"},
      {"state 0", "SetPartsFlash", {I(1), S("m.swf"), I(0)}, "Bool(false)"},
      {"bad movie", "SetPartsFlash", {I(1), S("bad.swf"), I(1)}, "Bool(false)"},
      {"", "ExistsFlashFile", {S("m.swf")}, "Bool(true)"},
      {"", "ExistsFlashFile", {S("none.swf")}, "Bool(false)"},
  };
  for (const Step& s : steps) EXPECT_EQ(f.show(s.name, s.args), s.want) << s.what << " " << s.name;
  // A movie that cannot be parsed and a bad state both fail without creating part 1.
  EXPECT_EQ(f.part_count(), 0u);
  // A stopped load reads frame 0, while a running load and a rewind read frame 1. The move takes a
  // target and not a distance: from frame 5, a 2 leads to 2, and -3 is cut to 0. Stepping to the
  // final frame answers true when it moves and false when already there. On part 2, the stop call
  // replaces the CG with an empty player and still answers false, so false does not mean that
  // nothing changed.
  const Step play[] = {
      {"", "SetPartsFlashAndStop", {I(1), S("m.swf"), I(1)}, "Bool(true)"},
      {"", "GetPartsFlashCurrentFrameNumber", {I(1), I(1)}, "Int(0)"},
      {"", "IsPartsFlashEnd", {I(1), I(1)}, "Bool(false)"},
      {"", "SetPartsFlash", {I(1), S("m.swf"), I(1)}, "Bool(true)"},
      {"", "GetPartsFlashCurrentFrameNumber", {I(1), I(1)}, "Int(1)"},
      {"", "GetPartsFlashEndFrame", {I(1), I(1)}, "Int(8)"},
      {"to the current frame", "GoFramePartsFlash", {I(1), I(1), I(1)}, "Bool(true)"},
      {"", "GoFramePartsFlash", {I(1), I(5), I(1)}, "Bool(true)"},
      {"", "GetPartsFlashCurrentFrameNumber", {I(1), I(1)}, "Int(5)"},
      {"back", "GoFramePartsFlash", {I(1), I(2), I(1)}, "Bool(true)"},
      {"", "GetPartsFlashCurrentFrameNumber", {I(1), I(1)}, "Int(2)"},
      {"", "GoFramePartsFlash", {I(1), I(-3), I(1)}, "Bool(true)"},
      {"", "GetPartsFlashCurrentFrameNumber", {I(1), I(1)}, "Int(0)"},
      {"", "StepPartsFlashFinalFrame", {I(1), I(1)}, "Bool(true)"},
      {"", "IsPartsFlashEnd", {I(1), I(1)}, "Bool(true)"},
      {"", "StepPartsFlashFinalFrame", {I(1), I(1)}, "Bool(false)"},
      {"", "BackPartsFlashBeginFrame", {I(1), I(1)}, "Bool(true)"},
      {"", "GetPartsFlashCurrentFrameNumber", {I(1), I(1)}, "Int(1)"},
      {"", "StopPartsFlash", {I(1), I(1)}, "Bool(true)"},
      {"", "StartPartsFlash", {I(1), I(1)}, "Bool(true)"},
      {"a CG state", "SetPartsCG", {I(2), S("bg"), I(0), I(1)}, "Bool(true)"},
      {"", "GetPartsFlashEndFrame", {I(2), I(1)}, "Int(0)"},
      {"an empty player", "StopPartsFlash", {I(2), I(1)}, "Bool(false)"},
      {"", "Parts_GetPartsCGName", {I(2), I(1)}, "String(\"\")"},
      {"", "StartPartsFlash", {I(2), I(4)}, "Bool(false)"},
      {"", "GoFramePartsFlash", {I(2), I(1)}, "VM error: missing HLL argument 2"},
  };
  for (const Step& s : play) EXPECT_EQ(f.show(s.name, s.args), s.want) << s.what << " " << s.name;
}

// What the creating controls make of a part they meet for the first time,
// the defaults of the queries on bad states and other kinds, a forward move
// past the end answered before any update, and failed loads that leave the
// state as it was.
TEST(PartsFlat, CreatingControlsAndQueryDefaults) {
  AnimationFixture f;
  // A control that answers false may still have created its part: the calls on parts 1, 2 and 3
  // do, with a player that holds no data. The bad states 0 and 4 are refused before that, so part
  // 4 never appears.
  const Step fresh[] = {
      {"creating, no data", "Parts_StartPartsFlat", {I(1), I(1)}, "Bool(false)"},
      {"", "Parts_JumpFlatLabel", {I(2), S("mid"), I(1)}, "Void"},
      {"", "Parts_StepPartsFlatFinalFrame", {I(3), I(2)}, "Bool(false)"},
      {"an empty player", "Parts_IsPartsFlatEnd", {I(1), I(1)}, "Bool(true)"},
      {"", "Parts_GetPartsFlatEndFrame", {I(1), I(1)}, "Int(-1)"},
      {"", "Parts_GetFlatFrame", {I(2), S("mid"), I(1)}, "Int(-1)"},
      {"", "GetFlatFPS", {I(2), I(1)}, "Int(0)"},
      {"", "GetFlatGameViewWidth", {I(2), I(1)}, "Int(0)"},
      {"", "Parts_IsPartsFlatStop", {I(2), I(1)}, "Bool(false)"},
      {"state 4 creates nothing", "SetFlatFPSRate", {I(4), F(2.0f), I(4)}, "Void"},
      {"", "Parts_StopPartsFlat", {I(4), I(0)}, "Bool(false)"},
      {"", "Parts_JumpFlatLabel", {I(4), S("mid"), I(4)}, "Void"},
  };
  for (const Step& s : fresh) EXPECT_EQ(f.show(s.name, s.args), s.want) << s.what << " " << s.name;
  // Parts 1, 2 and 3; the three calls on part 4 added none.
  EXPECT_EQ(f.part_count(), 3u);
  // The label jump returns nothing, so the kind is read from the part map to show that the jump
  // made a FLAT state.
  EXPECT_EQ(f.with([](hll::HllState& hs) { return hs.parts.find(2)->states[0].kind; }), parts::PartContentKind::Flat);

  // A move is reported as given until an update settles it, so 50 reads back as 50, while a label
  // jump is cut to the last frame at once: "late" at 20 gives 9. The name "mid " with its trailing
  // blank matches no label and leaves the 9. The next move, by 3, reads back as 3, so it is not
  // added to the pending 9.
  const Step loaded[] = {
      {"", "Parts_SetPartsFlat", {I(5), S("a.flat"), I(1)}, "Bool(true)"},
      {"bad states", "Parts_GetFlatFrame", {I(5), S("mid"), I(4)}, "Int(-1)"},
      {"", "GetFlatFPSRate", {I(5), I(0)}, "Float(1.0)"},
      {"", "Parts_IsPartsFlatStop", {I(5), I(4)}, "Bool(false)"},
      {"", "GetFlatFPS", {I(5), I(4)}, "Int(0)"},
      {"", "Parts_GetPartsFlatCurrentFrameNumber", {I(5), I(4)}, "Int(0)"},
      {"another state of the part", "Parts_GetPartsFlatEndFrame", {I(5), I(2)}, "Int(-1)"},
      {"past the end, pending", "Parts_GoFramePartsFlat", {I(5), I(50), I(1)}, "Bool(true)"},
      {"", "Parts_GetPartsFlatCurrentFrameNumber", {I(5), I(1)}, "Int(50)"},
      {"a label past the end", "Parts_JumpFlatLabel", {I(5), S("late"), I(1)}, "Void"},
      {"", "Parts_GetPartsFlatCurrentFrameNumber", {I(5), I(1)}, "Int(9)"},
      {"no such label", "Parts_JumpFlatLabel", {I(5), S("mid "), I(1)}, "Void"},
      {"", "Parts_GetPartsFlatCurrentFrameNumber", {I(5), I(1)}, "Int(9)"},
      {"a stopped player still moves", "Parts_StopPartsFlat", {I(5), I(1)}, "Bool(true)"},
      {"", "Parts_GoFramePartsFlat", {I(5), I(3), I(1)}, "Bool(true)"},
      {"", "Parts_GetPartsFlatCurrentFrameNumber", {I(5), I(1)}, "Int(3)"},
      {"a rewind keeps the stop", "Parts_BackPartsFlatBeginFrame", {I(5), I(1)}, "Bool(true)"},
      {"", "Parts_IsPartsFlatStop", {I(5), I(1)}, "Bool(true)"},
      {"", "Parts_GetPartsFlatCurrentFrameNumber", {I(5), I(1)}, "Int(0)"},
  };
  for (const Step& s : loaded) EXPECT_EQ(f.show(s.name, s.args), s.want) << s.what << " " << s.name;
  // The state takes the size the build reports: the FLAT's view.
  EXPECT_EQ(f.with([](hll::HllState& hs) {
    // The size is already set although no Update has run in this test, so the load itself fills it
    // in.
    const auto& st = hs.parts.find(5)->states[0];
    return std::pair{st.content_width, st.content_height};
  }), (std::pair<int32_t, int32_t>{40, 30}));

  // Failed loads leave a CG state and its part map as they were.
  ASSERT_EQ(f.show("SetPartsCG", {I(6), S("bg"), I(0), I(1)}), "Bool(true)");
  // The four loads cover unparsable data and an unknown name for both formats. Each must fail
  // before it touches the state, or the CG name checked below would be lost.
  EXPECT_EQ(f.show("Parts_SetPartsFlat", {I(6), S("bad.flat"), I(1)}), "Bool(false)");
  EXPECT_EQ(f.show("Parts_SetPartsFlatAndStop", {I(6), S("none.flat"), I(1)}), "Bool(false)");
  EXPECT_EQ(f.show("SetPartsFlash", {I(6), S("bad.swf"), I(1)}), "Bool(false)");
  EXPECT_EQ(f.show("SetPartsFlashAndStop", {I(6), S("none.swf"), I(1)}), "Bool(false)");
  EXPECT_EQ(f.show("Parts_GetPartsCGName", {I(6), I(1)}), "String(\"bg\")");
  EXPECT_EQ(f.show("Parts_SetPartsFlat", {I(7), S("bad.flat"), I(2)}), "Bool(false)");
  // Parts 1, 2, 3, 5 and 6. Part 4 was refused for its states, and part 7 met a failed load, which
  // creates nothing.
  EXPECT_EQ(f.part_count(), 5u);
}

// The flash controls create their part and leave an empty player, the
// queries read an empty player, and the final frame is the frame count.
TEST(PartsFlash, CreatingControlsAndTheFinalFrame) {
  AnimationFixture f;
  // Parts 1, 2 and 3 each use the state of their own number, which the loop below relies on. Part
  // 5 is loaded stopped, yet stepping to the end still moves it to 8, the frame count, and going
  // back leads to frame 1 and not to 0.
  const Step steps[] = {
      {"creating, no movie", "StartPartsFlash", {I(1), I(1)}, "Bool(false)"},
      {"", "GoFramePartsFlash", {I(2), I(3), I(2)}, "Bool(false)"},
      {"", "BackPartsFlashBeginFrame", {I(3), I(3)}, "Bool(false)"},
      {"state 0 creates nothing", "StepPartsFlashFinalFrame", {I(4), I(0)}, "Bool(false)"},
      {"", "StopPartsFlash", {I(4), I(4)}, "Bool(false)"},
      {"an empty player", "GetPartsFlashCurrentFrameNumber", {I(1), I(1)}, "Int(0)"},
      {"", "GetPartsFlashEndFrame", {I(1), I(1)}, "Int(0)"},
      {"", "IsPartsFlashEnd", {I(1), I(1)}, "Bool(false)"},
      {"", "SetPartsFlashAndStop", {I(5), S("m.swf"), I(2)}, "Bool(true)"},
      {"bad states", "GetPartsFlashEndFrame", {I(5), I(0)}, "Int(0)"},
      {"", "GetPartsFlashCurrentFrameNumber", {I(5), I(4)}, "Int(0)"},
      {"", "IsPartsFlashEnd", {I(5), I(4)}, "Bool(false)"},
      {"another state of the part", "GetPartsFlashEndFrame", {I(5), I(1)}, "Int(0)"},
      {"", "StepPartsFlashFinalFrame", {I(5), I(2)}, "Bool(true)"},
      {"", "GetPartsFlashCurrentFrameNumber", {I(5), I(2)}, "Int(8)"},
      {"", "GetPartsFlashEndFrame", {I(5), I(2)}, "Int(8)"},
      {"", "IsPartsFlashEnd", {I(5), I(2)}, "Bool(true)"},
      {"back from the end", "BackPartsFlashBeginFrame", {I(5), I(2)}, "Bool(true)"},
      {"", "IsPartsFlashEnd", {I(5), I(2)}, "Bool(false)"},
      {"", "GetPartsFlashCurrentFrameNumber", {I(5), I(2)}, "Int(1)"},
  };
  for (const Step& s : steps) EXPECT_EQ(f.show(s.name, s.args), s.want) << s.what << " " << s.name;
  // Parts 1, 2, 3 and 5; part 4 was addressed with the bad states 0 and 4 only.
  EXPECT_EQ(f.part_count(), 4u);
  f.with([](hll::HllState& hs) {
    for (int32_t n : {1, 2, 3}) {
      // Part n was created through script state n, which is index n - 1.
      const auto& st = hs.parts.find(n)->states[static_cast<std::size_t>(n - 1)];
      EXPECT_EQ(st.kind, parts::PartContentKind::Flash) << n;
    }
    // The movie's frame size in pixels: its stage.
    const auto& st = hs.parts.find(5)->states[1];
    // The stage of 20 x 10 counts here, not the 6 x 4 bitmap shown on it.
    EXPECT_EQ(std::pair(st.content_width, st.content_height), (std::pair<int32_t, int32_t>{20, 10}));
  });
}

// Files found in the game's FLAT and flash archives by name in any letter
// case, after the in-memory tables.
TEST(PartsFlat, ArchivesAreSearchedByNameInAnyCase) {
  // The plain fixture is used because AnimationFixture would fill the in-memory tables, and the
  // files must be found in the archives here.
  PartsFixture f;
  testing_support::TempDir dir;
  ASSERT_TRUE(use_assets(f, archive_game(dir.path(), {{"GameFlat.afa", {{"Anim.FLAT", flat_bytes()}}},
                                                      {"GameAff.afa", {{"Movie.SWF", flash_bytes()}}}})));
  // Each format has its own archive: the FLAT query does not see the movie, nor the flash query
  // the FLAT, even with the exact name. The last row loads a FLAT name as flash and must fail.
  const Step steps[] = {
      {"", "Parts_ExistsFlatFile", {S("anim.flat")}, "Bool(true)"},
      {"", "Parts_ExistsFlatFile", {S("ANIM.Flat")}, "Bool(true)"},
      {"", "Parts_ExistsFlatFile", {S("Movie.SWF")}, "Bool(false)"},
      {"", "ExistsFlashFile", {S("movie.swf")}, "Bool(true)"},
      {"", "ExistsFlashFile", {S("Anim.FLAT")}, "Bool(false)"},
      {"", "Parts_SetPartsFlat", {I(1), S("anim.flat"), I(1)}, "Bool(true)"},
      {"", "Parts_GetPartsFlatEndFrame", {I(1), I(1)}, "Int(9)"},
      {"", "SetPartsFlash", {I(2), S("MOVIE.swf"), I(1)}, "Bool(true)"},
      {"", "GetPartsFlashEndFrame", {I(2), I(1)}, "Int(8)"},
      {"", "SetPartsFlash", {I(3), S("anim.flat"), I(1)}, "Bool(false)"},
  };
  for (const Step& s : steps) EXPECT_EQ(f.show(s.name, s.args), s.want) << s.what << " " << s.name;
  // Parts 1 and 2; the failed flash load on part 3 created none.
  EXPECT_EQ(f.with([](hll::HllState& hs) { return hs.parts.parts.size(); }), 2u);
}

// A library image is replaced only when both the item and the CG exist; a
// second swap of one item overwrites its record; the CG may come from the
// archive; a state of another kind is left as it is.
TEST(PartsFlat, ChangeFlatCgNeedsTheItemAndTheCg) {
  AnimationFixture f;
  testing_support::TempDir dir;
  // Adds an archive with the CG "packed" beside the in-memory "swap", so the rows below can draw
  // on both sources.
  ASSERT_TRUE(use_assets(f, cg_archive_game(dir.path(), {{"packed", 5, 3}})));
  ASSERT_EQ(f.show("Parts_SetPartsFlat", {I(1), S("a.flat"), I(1)}), "Bool(true)");
  // Writes the replacement records out as "item=cg " text, so one string comparison checks how
  // many there are and what they hold.
  auto swaps = [&] {
    return f.with([](hll::HllState& hs) {
      const auto* flat = hs.parts.find(1)->states[0].as<parts::FlatContent>();
      std::string out;
      for (const auto& [item, cg] : flat->player.cg_replacements)
        out += std::string(item.begin(), item.end()) + "=" + std::string(cg.view()) + " ";
      return out;
    });
  };
  // The rows build on one another. The first three leave no record: an unknown CG, an item name in
  // the wrong case, and an unknown item. The last one expects "img=packed " alone, so the second
  // swap must overwrite "img=swap " and not add to it.
  const struct {
    const char* item;
    const char* cg;
    const char* after;
  } rows[] = {{"img", "nothing", ""},        {"IMG", "swap", ""},           {"nope", "swap", ""},
              {"img", "swap", "img=swap "}, {"img", "packed", "img=packed "}};
  for (const auto& r : rows) {
    ASSERT_EQ(f.show("Parts_ChangeFlatCG", {I(1), S(r.item), S(r.cg), I(1)}), "Void");
    EXPECT_EQ(swaps(), r.after) << r.item << " " << r.cg;
  }
  // Another kind stays what it is, and a missing part stays missing.
  ASSERT_EQ(f.show("SetPartsCG", {I(2), S("bg"), I(0), I(1)}), "Bool(true)");
  ASSERT_EQ(f.show("Parts_ChangeFlatCG", {I(2), S("img"), S("swap"), I(1)}), "Void");
  EXPECT_EQ(f.show("Parts_GetPartsCGName", {I(2), I(1)}), "String(\"bg\")");
  ASSERT_EQ(f.show("Parts_ChangeFlatCG", {I(3), S("img"), S("swap"), I(1)}), "Void");
  // Part 1 with the FLAT and part 2 with the CG; the swap on part 3 did not create it.
  EXPECT_EQ(f.part_count(), 2u);
}

}  // namespace flat_test
}  // namespace parts_lib_test
