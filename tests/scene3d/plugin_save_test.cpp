// A plugin saved as words and restored: new plugins of every variant, a
// populated one with a model, a looping motion and back CGs, truncated and
// hostile word lists, and the layout rules of the restore.
#include <gtest/gtest.h>

#include "model_fixtures.h"
#include "scene3d/instance_load.h"
#include "scene3d/operations.h"
#include "scene3d/plugin_save.h"

namespace plugin_save_test {

namespace {

using namespace model_fixtures;
using namespace scene3d;
using namespace scene3d::crestor;
using save::WordListReader;
using save::WordListWriter;

// Round trips are compared through these words rather than field by field, so a saved setting that
// a restore drops or changes shows up as a differing word. The `enc` argument decides how names
// become words and is separate from the plugin's own encoding.
std::vector<int32_t> words_of(const CrPlugin& p, core::TextEncoding enc = kUtf8) {
  WordListWriter w(enc);
  save::save_plugin(p, w);
  return w.words();
}

// The three null arguments leave the restore without an asset manager, so a back CG saved by
// number comes back with its number and no texture. Names still load, because they come from the
// archive the plugin already holds.
void restore(CrPlugin& p, std::span<const int32_t> words, core::TextEncoding enc = kUtf8) {
  WordListReader r(words, enc);
  save::restore_plugin(p, r, nullptr, nullptr, nullptr);
}

// Both bones get one key per frame for the frames 0 to 2, which makes the loop end of 2 set in
// populated() the last frame of the motion.
ByteVec motion_bytes() {
  CrMotion m;
  m.frame_count = 3;
  for (const char* name : {"arm", "root"}) {
    CrMotionBone b;
    b.name = name;
    b.keys.resize(3);
    m.bones.push_back(b);
  }
  return testing_support::write_mot(m);
}

// With `with_motion` false the model and the back CG still load, but a plugin saved with the
// motion "walk" then names a file this archive lacks.
std::shared_ptr<archive::Archive> game_archive(bool with_motion = true) {
  std::vector<std::pair<std::string, ByteVec>> files = {{"hero\\hero.POL", testing_support::write_pol(skinned_model())},
                                                        {"hero\\skin.tga", tga(false)},
                                                        {"sky.bmp", tga(true)}};
  if (with_motion) files.emplace_back("hero\\walk.MOT", motion_bytes());
  return archive_of(std::move(files));
}

CrPlugin fresh(uint32_t version, std::shared_ptr<const archive::Archive> archive = nullptr) {
  CrPlugin p = new_plugin(version, std::move(archive));
  p.encoding = kUtf8;
  return p;
}

// A plugin with a skinned instance playing a looping motion, a light
// instance, back CGs by name and by number, and changed settings.
CrPlugin populated(std::shared_ptr<const archive::Archive> archive) {
  CrPlugin p = fresh(2, std::move(archive));
  p.camera.pos = {1, 2, -3};
  p.camera.yaw = 45;
  set_projection(p, 640, 480, 1, 100, 60);
  p.viewport = {4, 5, 320, 240};
  set_back_cg_name(p.back_cgs[0], "sky", p.archive.get());
  p.back_cgs[0].show = true;
  p.back_cgs[0].mag = 2;
  set_back_cg_num(p.back_cgs[3], 77, nullptr);
  p.fog_type = 2;
  p.fog_color = {0.5f, 0.25f, 1};
  p.mag_speed = 3;
  p.light_params[40] = 9;
  p.draw_option = 1;
  p.lighting = 0;
  p.render_modes[static_cast<std::size_t>(RenderMode::kSsao)] = 4;
  p.edge_color = {1, 0, 0};
  create_instance(p);
  set_instance_type(*p.instances[0], 2);
  EXPECT_TRUE(load_instance(p, 0, "hero"));
  EXPECT_TRUE(load_motion(p, 0, "walk"));
  auto& in = *p.instances[0];
  in.motion.state = TrackState::kLoop;
  in.motion.frame = 1.5f;
  in.motion.end_frame = in.motion.loop_end_frame = 2;
  in.pos = {7, 8, 9};
  in.yaw = -30;
  in.draw = true;
  in.target_instances = {1, -1};
  in.vertex_uv[2] = {0.25f, 0.75f};
  create_instance(p);
  // In variant 2, setting type 4 fills in the default light parameters, so the type has to be set
  // before one of them is changed.
  set_instance_type(*p.instances[1], 4);
  p.instances[1]->light_params[5] = 6;
  p.instances[1]->name = "lamp";  // missing in the archive: restored named and empty
  return p;
}

// A new plugin has only free slots, and each is saved as a single word. Restoring them must keep
// the table at its initial size without creating an instance in it.
TEST(PluginSave, NewPluginsOfEveryVariantRoundTrip) {
  for (uint32_t version : {0u, 1u, 2u}) {
    CrPlugin original = fresh(version);
    auto words = words_of(original);
    CrPlugin back = fresh(version);
    restore(back, words);
    EXPECT_EQ(words_of(back), words) << version;
    EXPECT_EQ(back.instances.size(), kInitialInstances);
    for (const auto& slot : back.instances) EXPECT_FALSE(slot);
    for (const auto& layer : back.back_cgs) {
      EXPECT_FALSE(layer.cg_name);
      EXPECT_FALSE(layer.texture);
    }
    EXPECT_EQ(back.draw_option, original.draw_option);
  }
}

TEST(PluginSave, PopulatedPluginRoundTrips) {
  auto archive = game_archive();
  CrPlugin original = populated(archive);
  auto words = words_of(original);
  CrPlugin back = fresh(2, archive);
  restore(back, words);
  EXPECT_EQ(words_of(back), words);
  EXPECT_EQ(back.viewport, original.viewport);
  EXPECT_EQ(back.renderer.target.width, 320) << "the render size follows the viewport";
  ASSERT_TRUE(back.back_cgs[0].texture) << "reloaded by name";
  EXPECT_EQ(back.back_cgs[3].cg_num, 77);
  EXPECT_FALSE(back.back_cgs[3].texture) << "no asset manager";
  const auto& in = *back.instances[0];
  ASSERT_TRUE(in.model);
  ASSERT_TRUE(in.motion.motion);
  EXPECT_EQ(in.motion.motion->name, "walk");
  EXPECT_EQ(in.motion.state, TrackState::kLoop);
  EXPECT_EQ(in.motion.frame, 1.5f);
  // The dirty flag makes the next update work out the world matrix again from the restored
  // position and angles.
  EXPECT_TRUE(in.transform_dirty);
  EXPECT_EQ(in.bone_matrices.size(), 2u);
  const auto& lamp = *back.instances[1];
  EXPECT_TRUE(lamp.has_light_params);
  EXPECT_EQ(lamp.light_params[5], 6);
  EXPECT_EQ(lamp.name, "lamp");
  // It plays on from where it was.
  update(back, 100);
  // Frame 4.5 lies more than one turn past the loop end: taking off the loop length of 2 twice
  // gives 0.5, so one subtraction would not be enough.
  EXPECT_FLOAT_EQ(back.instances[0]->motion.frame, 0.5f) << "1.5 + 3 wraps in the loop 0..2";
}

// The motion's words must be read even when the motion cannot be loaded. The light instance is
// stored after it, so its parameter 5 only comes back as 6 if the reader stands at the right word.
TEST(PluginSave, MissingMotionRestoresAnEmptyTrack) {
  CrPlugin original = populated(game_archive());
  auto words = words_of(original);
  CrPlugin back = fresh(2, game_archive(false));
  restore(back, words);
  EXPECT_TRUE(back.instances[0]->model);
  EXPECT_EQ(back.instances[0]->motion.state, TrackState::kNone);
  EXPECT_EQ(back.instances[1]->light_params[5], 6) << "the layout stayed aligned";
}

TEST(PluginSave, TruncationAfterEveryWordRestoresWhatItHolds) {
  auto archive = game_archive();
  auto words = words_of(populated(archive));
  // Where the instance count sits in a plugin with these settings.
  const auto empty_words = words_of(fresh(2));
  // The list is cut at each length from nothing to one word short, so the end falls inside every
  // kind of field, names and instance records included. A restore must get through all of them and
  // keep what it read before the cut.
  for (std::size_t n = 0; n < words.size(); ++n) {
    CrPlugin back = fresh(2, archive);
    restore(back, std::span(words).first(n));
    // The camera position is the first three words, so shorter lists do not hold it whole.
    if (n < 3) continue;
    EXPECT_EQ(back.camera.pos[0], 1) << n;
  }
  // Ending after the light parameters and edge values: settings, no instances.
  const std::size_t before_instances = empty_words.size() - 1 - kInitialInstances;
  CrPlugin back = fresh(2, archive);
  CrPlugin reference = populated(archive);
  // Of the 4 added words, 3 are for the name "sky" and the last is the instance count itself. The
  // count thus announces records that never follow, and no slot may be filled for them.
  restore(back, std::span(words).first(before_instances + 4));  // the back CG name makes 3 more words
  EXPECT_EQ(back.light_params, reference.light_params);
  EXPECT_EQ(back.edge_color, reference.edge_color);
  for (const auto& slot : back.instances) EXPECT_FALSE(slot);
}

TEST(PluginSave, LayoutRules) {
  CrPlugin original = fresh(2);
  original.fog_type = 1;
  auto words = words_of(original);
  // Rows 1 to 18 of a plugin without back CG names: 3 + 3 + 16 + 4 + 1 +
  // 16 x 7 words, then 45 words of settings.
  const std::size_t options = 139 + 45;
  // The edits below go by fixed positions, so the test stops here if the layout has moved. This
  // word is the number of option words that follow it.
  ASSERT_EQ(words[options], 2);
  auto three = words;
  three[options] = 3;
  // The count is at 184 and its two options at 185 and 186, so the new word goes in at 187, as the
  // third option.
  three.insert(three.begin() + static_cast<std::ptrdiff_t>(options) + 3, 12345);
  CrPlugin back = fresh(2);
  restore(back, three);
  EXPECT_EQ(words_of(back), words) << "the extra option word is read and ignored";

  // A restored viewport past the image limit is kept, with no picture made for it.
  auto wide = words;
  // The viewport starts at word 22, after 3 + 3 + 16 words. Its third and fourth words are the
  // width and height.
  wide[22 + 2] = wide[22 + 3] = 100000;
  CrPlugin wide_back = fresh(2);
  restore(wide_back, wide);
  EXPECT_EQ(wide_back.viewport[2], 100000);
  EXPECT_EQ(wide_back.renderer.render_width, 100000);
  EXPECT_EQ(wide_back.renderer.target.width, 0);

  auto fog = words;
  fog[139 + 2 + 4 + 4] = 3;
  CrPlugin foggy = fresh(2);
  restore(foggy, fog);
  EXPECT_EQ(foggy.fog_type, 0u) << "a fog type of 3 or more is none";

  CrPlugin with_quad = fresh(0);
  create_instance(with_quad);
  set_instance_type(*with_quad.instances[0], 3);
  // The draw type does not survive the round trip here: 2 is saved from, and 0 comes back.
  with_quad.instances[0]->draw_type = 2;
  CrPlugin quad_back = fresh(0);
  restore(quad_back, words_of(with_quad));
  EXPECT_EQ(quad_back.instances[0]->draw_type, 0);
  EXPECT_EQ(quad_back.instances[0]->motion.state, TrackState::kStop) << "the type sets up the track";

  // A record saved as free leaves the target's record as it was.
  CrPlugin target = fresh(2);
  create_instance(target);
  target.instances[0]->pos = {1, 1, 1};
  restore(target, words_of(fresh(2)));
  ASSERT_TRUE(target.instances[0]);
  EXPECT_EQ(target.instances[0]->pos, (math::Vec3{1, 1, 1}));
}

TEST(PluginSave, HostileCountsCostOnlyTheirWords) {
  auto words = words_of(fresh(2));
  const std::size_t instances = words.size() - 1 - kInitialInstances;
  auto hostile = std::vector<int32_t>(words.begin(), words.begin() + static_cast<std::ptrdiff_t>(instances));
  // The count claims about two thousand million instances, while only 120 words follow it. Forty
  // records would reach index 39, which a table growing by doubling holds in 64 slots, so sizing
  // the table from the count would fail the check below.
  hostile.push_back(0x7FFFFFFF);
  for (int i = 0; i < 40; ++i) {
    hostile.push_back(1);  // in use
    hostile.push_back(8);  // type
    hostile.push_back(0);  // no name
  }
  CrPlugin back = fresh(2);
  restore(back, hostile);
  EXPECT_LE(back.instances.size(), 64u) << "the table grows only for records the words hold";

  // The list is cut 47 words before the instance count, where the light parameter count stands,
  // and ends with -5 in its place. A negative count must leave the defaults untouched.
  auto lights = std::vector<int32_t>(words.begin(), words.begin() + static_cast<std::ptrdiff_t>(instances - 47));
  lights.push_back(-5);
  CrPlugin neg = fresh(2);
  restore(neg, lights);
  EXPECT_EQ(neg.light_params, default_light_params());
}

TEST(PluginSave, GameEncodedNames) {
  CrPlugin p = fresh(2);
  create_instance(p);
  p.instances[0]->name = "あ";
  WordListWriter w(core::TextEncoding::ShiftJis);
  save::save_plugin(p, w);
  const auto& words = w.words();
  // The character is the bytes 82 A0 in Shift-JIS. The first byte goes in the low half of the
  // word, which gives 0xA082.
  EXPECT_NE(std::find(words.begin(), words.end(), 0xA082), words.end()) << "one word per double-byte character";
  CrPlugin back = fresh(2);
  WordListReader r(words, core::TextEncoding::ShiftJis);
  save::restore_plugin(back, r, nullptr, nullptr, nullptr);
  EXPECT_EQ(back.instances[0]->name, "あ");
  // Together these show that the restore used up exactly the saved words. The reader counts as
  // exhausted only after a read past the end, not on reaching it.
  EXPECT_FALSE(r.is_exhausted());
  EXPECT_EQ(r.words_left(), 0u);
}

}  // namespace

}  // namespace plugin_save_test
