// The engine image: its exact words, char-code strings, engines of every
// content kind written, read and written again to the same words, images of
// older versions, damaged images that leave the engine as it was, and the
// 3-D layer data that only a host can read.
#include <gtest/gtest.h>

#include <random>

#include "parts/compose.h"
#include "parts/construction.h"
#include "parts/engine.h"
#include "parts/flat_control.h"
#include "parts/json_records.h"
#include "parts/motion.h"
#include "parts/outside_content.h"
#include "parts/part.h"
#include "parts/picture.h"
#include "parts/refresh.h"
#include "parts/save_image.h"
#include "parts/text.h"
#include "testing/data_writers.h"
#include "testing/log_capture.h"

namespace save_image_test {

namespace {

using namespace parts;
using core::TextEncoding;
using core::VexlonString;

constexpr TextEncoding kSjis = TextEncoding::ShiftJis;

VexlonString vs(std::string_view utf8) { return VexlonString::from_str_in(utf8, kSjis); }

// Where two images part ways, for the failure message.
std::string first_difference(const std::vector<int32_t>& a, const std::vector<int32_t>& b) {
  for (std::size_t i = 0; i < std::min(a.size(), b.size()); ++i)
    if (a[i] != b[i]) return fmt::format("word {}: {} vs {}", i, a[i], b[i]);
  return a.size() == b.size() ? "same" : fmt::format("sizes {} vs {}", a.size(), b.size());
}

// Content of every kind that needs no file, with widgets, an activity and
// construction records.
PartsEngineState busy_engine() {
  PartsEngineState e = new_engine(640, 480);
  auto& cg = get_or_create_part(e, 1);
  reset_state_content(cg.states[0], PartContentKind::Cg);
  *cg.states[0].as<CgContent>() = CgContent{vs("背景"), 0, 0};
  cg.widget = make_widget(GuiWidgetKind::Button);
  set_pos(e, 1, 10, -20);
  set_alpha(e, 1, 128);
  set_mag_x(e, 1, 1.5f);
  auto& text = get_or_create_part(e, 2);
  reset_state_content(text.states[1], PartContentKind::Text);
  text.states[1].as<TextContent>()->line_spacing = 3;
  text.current_state = 1;
  auto& num = get_or_create_part(e, 3);
  reset_state_content(num.states[0], PartContentKind::Numeral);
  num.states[0].as<NumeralContent>()->number = 1234;
  num.states[0].as<NumeralContent>()->show_type = 2;
  auto& gauge = get_or_create_part(e, 4);
  reset_state_content(gauge.states[0], PartContentKind::VGauge);
  gauge.states[0].as<GaugeContent>()->cg_name = vs("gauge");
  gauge.states[0].as<GaugeContent>()->rate = 0.25f;
  auto& cp = get_or_create_part(e, 5);
  reset_state_content(cp.states[2], PartContentKind::ConstructionProcess);
  auto& cmds = cp.states[2].as<ConstructionContent>()->commands;
  cmds.push_back(construction::Create{30, 20});
  cmds.push_back(construction::Fill{1, 2, 3, 4, 5, 6, 7});
  cmds.push_back(construction::SmoothLine{1, 0, 0, 9, 9, 0x80FF0010u, 3, 31});
  cmds.push_back(construction::Shape{vs("形"), {1, 2, 3}, {0.5f, -2.0f}});
  construction::DrawText t;
  t.text = vs("文字");
  t.x = 4;
  t.style.size = 20;
  cmds.push_back(t);
  construction::DrawCutCg cut;
  cut.cg_name = vs("cut");
  cut.dw = 5;
  cmds.push_back(cut);
  cmds.push_back(construction::GrayFilter{1, 0, 0, 5, 5});
  auto& box = get_or_create_part(e, 6);
  reset_state_content(box.states[0], PartContentKind::LayoutBox);
  box.states[0].as<LayoutBoxSettings>()->layout_type = 2;
  box.states[0].as<LayoutBoxSettings>()->padding_left = 7;
  box.widget = make_widget(GuiWidgetKind::VScrollbar);
  auto& anim = get_or_create_part(e, 7);
  reset_state_content(anim.states[0], PartContentKind::Animation);
  anim.states[0].as<LoopCgContent>()->name_pattern = vs("anim%02d");
  anim.states[0].as<LoopCgContent>()->time_per_cg = 50;
  auto& rect = get_or_create_part(e, 8);
  reset_state_content(rect.states[0], PartContentKind::RectDetection);
  rect.widget = make_widget(GuiWidgetKind::MessageWindow);
  link_parent(e, 8, 7);
  add_motion_pos(e, 1, 0, 0, 100, 50, 30, 60, "");
  add_motion_alpha(e, 1, 0, 255, 10, 20, "");
  add_motion_mag_x(e, 2, 0, 100, "", 1.0f, 2.0f);
  Motion colour;
  colour.kind = MotionKind::AddColor;
  colour.begin_value = MotionValue::of_rgb(1, 2, 3);
  colour.end_value = MotionValue::of_rgb(4, 5, 6);
  colour.end_time = 40;
  queue_motion(e, 3, colour);
  e.activities[{'m', 'e', 'n', 'u'}].end_keys = {27};
  e.cp_records[{5, 3}] = {CpRecord{{1, 2}, {0.5f}, {vs("a")}, {}}};
  e.numeral_fonts.push_back(new_numeral_font());
  e.numeral_fonts.back().kind = NumeralFontKind::CgPerCell;
  e.numeral_fonts.back().name = vs("数字");
  e.numeral_fonts.back().style = gfx::font::TextStyle{};
  e.input_disabled = true;
  // What a running screen has done before it is saved: its construction
  // drawn and its widgets' pictures made.
  build_construction_process(e, 5, 3, nullptr);
  for (int32_t n : {1, 6, 8}) gui_api::refresh_component(e, n, nullptr);
  update_matrix(e);
  return e;
}

TEST(SaveImage, NewEngineWords) {
  PartsEngineState e = new_engine(640, 480);
  const auto words = save_image(e, kSjis);
  const std::string doc =
      R"({"part_exts":[],"activities":[],"cp_records":[],"message_window_show":true,"input_disabled":false})";
  ASSERT_EQ(doc.size(), 98u);
  std::vector<int32_t> want = {88, 80, 69, 0, 9, 0, 0, 1, 0, 1, -1, 0, 98};
  for (std::size_t i = 0; i < doc.size(); i += 4) {
    uint32_t v = 0;
    for (std::size_t k = 0; k < 4 && i + k < doc.size(); ++k)
      v |= uint32_t{static_cast<uint8_t>(doc[i + k])} << (8 * k);
    want.push_back(static_cast<int32_t>(v));
  }
  EXPECT_EQ(want.size(), 13u + 25u);
  EXPECT_EQ(words, want);
  EXPECT_EQ(static_cast<uint32_t>(words.back()), uint32_t{'e'} | uint32_t{'}'} << 8)
      << "the last word holds the last two bytes and zeros above";
}

TEST(SaveImage, CharCodeStrings) {
  struct Row {
    std::vector<uint8_t> bytes;
    TextEncoding enc;
    std::vector<int32_t> words;
  };
  const Row rows[] = {
      {{0x82, 0xA0}, TextEncoding::ShiftJis, {0xA082, 0}},
      {{0x82, 0xA0}, TextEncoding::Cp1251, {0x82, 0xA0, 0}},
      {{'a', 0x82}, TextEncoding::ShiftJis, {'a', 0x82, 0}},
      {{'a', 0, 'b'}, TextEncoding::ShiftJis, {'a', 0}},
      {{}, TextEncoding::Gbk, {0}},
      {{0xE3, 0x81, 0x82}, TextEncoding::Utf8, {0xE3, 0x81, 0x82, 0}},
  };
  for (const Row& r : rows) {
    std::vector<int32_t> out;
    push_char_codes(out, r.bytes, r.enc);
    EXPECT_EQ(out, r.words);
  }
  // A negative word from -256 to -1 stands for its low byte.
  const int32_t words[] = {-3, 'x', 0};
  ImageCursor c(words);
  const VexlonString s = read_char_codes(c, TextEncoding::Cp1251);
  EXPECT_EQ(std::vector<uint8_t>(s.bytes().begin(), s.bytes().end()), (std::vector<uint8_t>{0xFD, 'x'}));
}

TEST(SaveImage, EveryKindWritesReadsAndWritesTheSameWords) {
  PartsEngineState e = busy_engine();
  const auto first = save_image(e, kSjis);
  PartsEngineState back = new_engine(640, 480);
  ASSERT_TRUE(load_image(back, first, nullptr, kSjis));
  const auto second = save_image(back, kSjis);
  EXPECT_EQ(second, first) << first_difference(second, first);
  EXPECT_EQ(back.parts.size(), 8u);
  EXPECT_EQ(back.draw_order.size(), 8u);
  EXPECT_EQ(back.find(8)->parent, 7);
  EXPECT_EQ(back.find(1)->own.alpha, 128);
  EXPECT_TRUE(back.input_disabled);
  EXPECT_EQ(back.activities.size(), 1u);
  EXPECT_EQ(back.cp_records.size(), 1u);
  ASSERT_EQ(back.find(1)->motions.size(), 2u);
  EXPECT_EQ(back.find(1)->motions[0].begin_time, 10);  // held in begin-time order
  EXPECT_TRUE(back.find(6)->widget->is(GuiWidgetKind::VScrollbar));
  EXPECT_EQ(back.numeral_fonts.size(), 1u);
  EXPECT_EQ(back.numeral_fonts[0].name, vs("数字"));
}

// The reader enters the parts into the draw order by number and places them
// by the composed values the image holds, then composes them again; the order
// the image wrote them in is not read. So parts of one key come back in number
// order, and the words are the same from the second image on.
TEST(SaveImage, ALoadPutsPartsOfOneKeyInNumberOrder) {
  PartsEngineState e = new_engine(64, 48);
  set_z(e, 5, 0);
  set_z(e, 2, 0);
  set_z(e, 9, 1);
  set_z(e, 9, 0);  // moved after 5 and 2
  ASSERT_EQ(std::vector<int32_t>(e.draw_order.begin(), e.draw_order.end()), (std::vector<int32_t>{5, 2, 9}));
  const auto first = save_image(e, kSjis);
  PartsEngineState back = new_engine(64, 48);
  ASSERT_TRUE(load_image(back, first, nullptr, kSjis));
  EXPECT_EQ(std::vector<int32_t>(back.draw_order.begin(), back.draw_order.end()), (std::vector<int32_t>{2, 5, 9}));
  const auto second = save_image(back, kSjis);
  EXPECT_NE(second, first);
  PartsEngineState again = new_engine(64, 48);
  ASSERT_TRUE(load_image(again, second, nullptr, kSjis));
  EXPECT_EQ(save_image(again, kSjis), second);
}

TEST(SaveImage, HiddenAndUnsavedParts) {
  PartsEngineState e = new_engine(320, 240);
  get_or_create_part(e, 1);
  get_or_create_part(e, 2);
  link_parent(e, 2, 1);
  set_show(e, 1, false);
  get_or_create_part(e, 3).saved = 0;
  e.cp_records[{2, 1}] = {CpRecord{}};
  const auto count_parts = [](const std::vector<int32_t>& w) {
    PartsEngineState s = new_engine(320, 240);
    EXPECT_TRUE(load_image(s, w, nullptr, kSjis));
    return std::pair(s.parts.size(), s.cp_records.size());
  };
  EXPECT_EQ(count_parts(save_image(e, kSjis)), std::pair(std::size_t{2}, std::size_t{1}));
  EXPECT_EQ(count_parts(save_image_without_hidden(e, kSjis)), std::pair(std::size_t{0}, std::size_t{0}));
  EXPECT_EQ(count_parts(save_back_scene_image(e, kSjis)), std::pair(std::size_t{3}, std::size_t{1}));
}

TEST(SaveImage, OlderVersionsAndRefusals) {
  const auto engine_with_part = [] {
    PartsEngineState e = new_engine(320, 240);
    get_or_create_part(e, 42);
    e.numeral_fonts.push_back(new_numeral_font());
    return e;
  };
  struct Row {
    const char* what;
    std::vector<int32_t> words;
    bool ok;
    std::size_t parts;  // after the load
  };
  // A version 0 part: number, state, three bare states, two 18-word params,
  // ten fields, motion count.
  std::vector<int32_t> v0 = {88, 80, 69, 0, 0, 1, 7, 0};
  for (int k = 0; k < 3; ++k)
    for (int i = 0; i < 13; ++i) v0.push_back(0);
  for (int k = 0; k < 2; ++k) {
    const int32_t params[] = {1, 5, 6, 1, 255, 0x3F800000, 0x3F800000, 0, 0, 0, 0, 0, 0, 0, 255, 255, 255, 255};
    v0.insert(v0.end(), std::begin(params), std::end(params));
  }
  const int32_t tail[] = {-1, -1, 0, 0, -1, -1, 1, -1, -1, 0, 0};
  v0.insert(v0.end(), std::begin(tail), std::end(tail));
  std::vector<int32_t> v8_bad_json = {88, 80, 69, 0, 8, 0, 0, 1, 0, 3, 0x7B7B7B7B};
  std::vector<int32_t> v8_cut = {88, 80, 69, 0, 8, 0, 0, 1, 0, 9, 0x7B7B7B7B};
  const Row rows[] = {
      {"magic alone", {88, 80, 69, 0}, false, 1},
      {"version 10", {88, 80, 69, 0, 10, 0}, false, 1},
      {"version -1", {88, 80, 69, 0, -1, 0}, false, 1},
      {"wrong magic", {88, 80, 70, 0, 0, 0}, false, 1},
      {"version 0 without parts", {88, 80, 69, 0, 0, 0}, true, 0},
      {"version 0 with a part", v0, true, 1},
      {"a part count beyond the parts", {88, 80, 69, 0, 0, 3}, false, 1},
      {"a count of 2^31-1 over a few words", {88, 80, 69, 0, 2, 2147483647, 1, 2, 3}, false, 1},
      {"a huge part count", {88, 80, 69, 0, 0, 2147483647, 5, 0}, false, 1},
      {"version 8 with text that is no JSON", v8_bad_json, true, 0},
      {"version 8 cut inside the extension", v8_cut, false, 1},
      {"version 5 with no controllers gets controller 0", {88, 80, 69, 0, 5, 0, 3, 0, 0}, true, 0},
      {"an extension of 5 bytes takes two words", {88, 80, 69, 0, 8, 0, 0, 1, 0, 5, 0x7B7B7B7B, 0x7B}, true, 0},
      {"an extension of 5 bytes in one word", {88, 80, 69, 0, 8, 0, 0, 1, 0, 5, 0x7B7B7B7B}, false, 1},
  };
  testing_support::LogCapture log;
  for (const Row& r : rows) {
    PartsEngineState e = engine_with_part();
    const auto before = save_image(e, kSjis);
    EXPECT_EQ(load_image(e, r.words, nullptr, kSjis), r.ok) << r.what;
    EXPECT_EQ(e.parts.size(), r.parts) << r.what;
    if (!r.ok) {
      EXPECT_EQ(save_image(e, kSjis), before) << r.what << ": the engine changed";
      EXPECT_EQ(log.take(), std::vector<std::string>{}) << r.what << ": a refused image is only answered false";
    }
    log.take();
  }
  // Version 3 holds a controller section only for an engine that uses
  // controllers: the same words read two ways.
  const std::vector<int32_t> v3 = {88, 80, 69, 0, 3, 0, 5, 2, 0};
  PartsEngineState plain = new_engine(320, 240);
  EXPECT_FALSE(load_image(plain, v3, nullptr, kSjis)) << "five parts over two words";
  PartsEngineState with_controllers = new_engine(320, 240);
  with_controllers.controllers_in_use = true;
  ASSERT_TRUE(load_image(with_controllers, v3, nullptr, kSjis));
  EXPECT_EQ(with_controllers.active_controller, 5);
  EXPECT_EQ(with_controllers.controller_ids, (std::vector<int32_t>{0, 1}));
  EXPECT_EQ(with_controllers.next_controller_id, 2);
  PartsEngineState none = new_engine(320, 240);
  ASSERT_TRUE(load_image(none, std::vector<int32_t>{88, 80, 69, 0, 5, 0, 3, 0, 0}, nullptr, kSjis));
  EXPECT_EQ(none.controller_ids, std::vector<int32_t>{0});
  EXPECT_EQ(none.next_controller_id, 1);
  EXPECT_EQ(none.active_controller, 3);
  EXPECT_FALSE(none.controllers_in_use);
  ASSERT_TRUE(load_image(none, std::vector<int32_t>{88, 80, 69, 0, 5, 0, 10000, 1, 0}, nullptr, kSjis));
  EXPECT_TRUE(none.controllers_in_use) << "the system controller active";

  PartsEngineState e = engine_with_part();
  ASSERT_TRUE(load_image(e, v0, nullptr, kSjis));
  EXPECT_EQ(e.find(7)->own.x, 5);
  EXPECT_EQ(e.numeral_fonts.size(), 1u) << "a version 0 image keeps the fonts";
  EXPECT_EQ(e.next_system_part_number, kFirstSystemPartNumber);
}

TEST(SaveImage, DamagedImagesLeaveTheEngineAsItWas) {
  const auto good = save_image(*std::make_unique<PartsEngineState>(busy_engine()), kSjis);
  PartsEngineState e = busy_engine();
  get_or_create_part(e, 99);
  const auto before = save_image(e, kSjis);
  const auto acts = e.activities;
  const std::size_t fonts = e.numeral_fonts.size();
  // `may_load`: a damaged image that still reads completely is let through.
  const auto check = [&](std::span<const int32_t> words, const std::string& what, bool may_load) {
    if (load_image(e, words, nullptr, kSjis)) {
      EXPECT_TRUE(may_load) << what << " loaded";
      e = busy_engine();
      get_or_create_part(e, 99);
      return;
    }
    ASSERT_EQ(save_image(e, kSjis), before) << what;
    ASSERT_EQ(e.activities, acts) << what;
    ASSERT_EQ(e.numeral_fonts.size(), fonts) << what;
  };
  // An image ends with its extension, so no start of it short of the whole
  // reads completely.
  for (std::size_t n = 0; n < good.size(); n += 7) check(std::span(good).first(n), fmt::format("prefix {}", n), false);
  std::mt19937 rng(5);
  for (int i = 0; i < 300; ++i) {
    auto words = good;
    const std::size_t at = rng() % words.size();
    words[at] = i % 3 == 0 ? static_cast<int32_t>(rng()) : words[at] ^ (1 << (rng() % 32));
    check(words, fmt::format("flip at {}", at), true);
  }
}

// A save first shows the players' current frames as an update with no time
// passed does: a FLAT sent to another frame since the last update executes
// that frame, in the saving engine as in its twin that was updated.
TEST(SaveImage, ASaveStepsThePlayersByNoTime) {
  const auto engine = [] {
    PartsEngineState e = new_engine(640, 480);
    e.flat_data[{'f'}] = testing_support::simple_flat_file(10, 40, 30);
    EXPECT_TRUE(set_flat(e, 1, VexlonString::from_raw("f"), 1, nullptr));
    step_animations(e, 0, 0);
    EXPECT_TRUE(go_frame_flat(e, 1, 5, 1));
    return e;
  };
  const auto player = [](PartsEngineState& e) -> FlatPlayer& { return e.find(1)->states[0].as<FlatContent>()->player; };
  PartsEngineState saved = engine(), updated = engine();
  ASSERT_GT(player(saved).pending_steps, 0) << "the frames wait for the next step";
  const auto words = save_image(saved, kSjis);
  step_animations(updated, 0, 0);
  EXPECT_EQ(player(saved).pending_steps, 0);
  EXPECT_EQ(player(updated).pending_steps, 0);
  ASSERT_TRUE(player(saved).root_state() && player(updated).root_state());
  EXPECT_EQ(player(saved).root_state()->frame, player(updated).root_state()->frame);
  EXPECT_EQ(words, save_image(updated, kSjis));
}

// An image whose extension holds one refused activity loads its parts, and
// the live engine keeps its own activities, construction records and flags:
// the rest of the damaged document is not applied.
TEST(SaveImage, AnExtensionWithARefusedActivityLeavesTheLiveMaps) {
  PartsEngineState saved = new_engine(640, 480);
  get_or_create_part(saved, 1);
  saved.activities[{'a'}] = Activity{};
  saved.activities[{'b'}] = Activity{};
  saved.cp_records[{1, 1}] = {CpRecord{{4}, {}, {}, {}}};
  saved.input_disabled = true;
  const std::vector<int32_t> words = save_image(saved, kSjis);
  const std::string text = xpe_ext_json(saved, std::vector<int32_t>{1}, kSjis);
  const std::size_t length_at = words.size() - (text.size() + 3) / 4 - 1;
  ASSERT_EQ(words[length_at], static_cast<int32_t>(text.size()));
  // The name b travels as its byte [98]; 256 is no byte.
  std::string damaged = text;
  ASSERT_NE(damaged.find("[[98],"), std::string::npos) << damaged;
  damaged.replace(damaged.find("[[98],"), 6, "[[256],");
  std::vector<int32_t> image(words.begin(), words.begin() + static_cast<std::ptrdiff_t>(length_at));
  image.push_back(static_cast<int32_t>(damaged.size()));
  for (std::size_t i = 0; i < damaged.size(); i += 4) {
    uint32_t v = 0;
    for (std::size_t k = 0; k < 4 && i + k < damaged.size(); ++k)
      v |= uint32_t{static_cast<uint8_t>(damaged[i + k])} << (8 * k);
    image.push_back(static_cast<int32_t>(v));
  }

  PartsEngineState live = new_engine(640, 480);
  live.activities[{'x'}] = Activity{};
  live.activities[{'x'}].ex_text = vs("live");
  live.cp_records[{7, 2}] = {CpRecord{{9}, {}, {}, {}}};
  const ActivityMap activities = live.activities;
  ASSERT_TRUE(load_image(live, image, nullptr, kSjis)) << "the integer part of the image still loads";
  EXPECT_NE(live.find(1), nullptr);
  EXPECT_EQ(live.activities, activities) << "not the one activity that read";
  ASSERT_EQ(live.cp_records.size(), 1u);
  EXPECT_EQ(live.cp_records.begin()->first, (std::pair<int32_t, int32_t>{7, 2}));
  EXPECT_EQ(live.cp_records.begin()->second.at(0).ints, std::vector<int32_t>{9});
  EXPECT_FALSE(live.input_disabled);
  // The undamaged image brings its own maps.
  ASSERT_TRUE(load_image(live, words, nullptr, kSjis));
  EXPECT_EQ(live.activities.size(), 2u);
  EXPECT_TRUE(live.input_disabled);
}

class FakeHost : public PartsLayer3dHost {
 public:
  std::optional<int32_t> create() override { return m_next++; }
  void release(int32_t id) override { released.push_back(id); }
  std::optional<std::pair<int32_t, int32_t>> render_size(int32_t) override { return std::nullopt; }
  std::pair<int32_t, int32_t> viewport_origin(int32_t) override { return {0, 0}; }
  const gfx::Texture* draw(int32_t) override { return nullptr; }
  std::optional<std::vector<int32_t>> save_state(int32_t id) override { return std::vector<int32_t>{3, id, 77}; }
  std::optional<int32_t> load_state(ImageCursor& c, int32_t v) override {
    skip_state(c, v);
    return m_next++;
  }
  void skip_state(ImageCursor& c, int32_t) override {
    const int32_t n = c.next();
    for (int32_t i = 0; i < n - 1; ++i) c.next();
  }
  std::vector<int32_t> released;

 private:
  int32_t m_next = 10;
};

TEST(SaveImage, Layer3dDataNeedsAHost) {
  PartsEngineState e = new_engine(320, 240);
  FakeHost host;
  get_or_create_part(e, 1);
  ASSERT_TRUE(create_3d_layer_plugin(e, 1, 1, host));
  get_or_create_part(e, 2);
  const auto with_data = save_image(e, kSjis, &host);
  const auto without_host = save_image(e, kSjis);
  // Without a host the state takes the single word 0 and reads anywhere.
  PartsEngineState a = new_engine(320, 240);
  EXPECT_TRUE(load_image(a, without_host, nullptr, kSjis));
  EXPECT_EQ(a.parts.size(), 2u);
  // Plugin data cannot be stepped over without the host: refused whole.
  PartsEngineState b = new_engine(320, 240);
  get_or_create_part(b, 5);
  EXPECT_FALSE(load_image(b, with_data, nullptr, kSjis));
  EXPECT_EQ(b.parts.size(), 1u);
  // With a host it reads, and the words come out the same.
  PartsEngineState c = new_engine(320, 240);
  ASSERT_TRUE(load_image(c, with_data, nullptr, kSjis, &host));
  EXPECT_EQ(get_3d_layer_plugin_id(c, 1, 1), 11);
  EXPECT_EQ(c.find(2)->number, 2);
  // A read that fails makes no plugin and leaves the live one alone.
  auto cut = with_data;
  cut.resize(cut.size() - 30);
  host.released.clear();
  EXPECT_FALSE(load_image(c, cut, nullptr, kSjis, &host));
  EXPECT_TRUE(host.released.empty());
  EXPECT_EQ(get_3d_layer_plugin_id(c, 1, 1), 11);
  // One that reads gives the live plugin back before the loaded layer takes one.
  ASSERT_TRUE(load_image(c, with_data, nullptr, kSjis, &host));
  EXPECT_EQ(host.released, std::vector<int32_t>{11});
  EXPECT_EQ(get_3d_layer_plugin_id(c, 1, 1), 12);
}

TEST(SaveImage, AVibrationRestsWhereItWasSaved) {
  PartsEngineState e = new_engine(320, 240);
  get_or_create_part(e, 1);
  set_pos(e, 1, 100, 50);
  add_motion_vibration_size(e, 1, 8, 8, 0, 100);
  begin_motion(e);
  set_motion_time(e, 40);
  ASSERT_NE(std::pair(e.find(1)->own.x, e.find(1)->own.y), std::pair(100, 50)) << "the part is shaking";
  const auto words = save_image(e, kSjis);
  PartsEngineState back = new_engine(320, 240);
  ASSERT_TRUE(load_image(back, words, nullptr, kSjis));
  begin_motion(back);
  set_motion_time(back, 40);
  set_motion_time(back, 100);
  end_motion(back);
  EXPECT_EQ(back.find(1)->own.x, 100);
  EXPECT_EQ(back.find(1)->own.y, 50);
}

// Only a vibration that shakes the part when it is saved has its rest point
// written as the position; one that waits for the clock, or for its begin
// time, has left the part where the script put it.
TEST(SaveImage, OnlyAShakingVibrationWritesItsRestPoint) {
  const struct {
    const char* sentence;
    bool begin;
    int32_t clock;
    std::pair<int32_t, int32_t> written;
  } rows[] = {
      {"the clock not started", false, 0, {200, 70}},
      {"the clock before the vibration's begin", true, 20, {200, 70}},
      {"the clock inside the vibration", true, 60, {100, 50}},
  };
  for (const auto& r : rows) {
    PartsEngineState e = new_engine(320, 240);
    set_pos(e, 1, 100, 50);
    add_motion_vibration_size(e, 1, 8, 8, 50, 100);
    if (r.begin) begin_motion(e);
    set_pos(e, 1, 200, 70);
    if (r.begin) set_motion_time(e, r.clock);
    PartsEngineState back = new_engine(320, 240);
    ASSERT_TRUE(load_image(back, save_image(e, kSjis), nullptr, kSjis)) << r.sentence;
    EXPECT_EQ(std::pair(back.find(1)->own.x, back.find(1)->own.y), r.written) << r.sentence;
  }
}

// A CG-name motion's name is written as an empty string when it has none or an
// empty one; read back it is absent, so the motion leaves the part's CG alone,
// while a named one comes back with its name.
TEST(SaveImage, ACgNameMotionKeepsOnlyANameThatHasText) {
  struct Case {
    std::string_view pattern;
    std::optional<VexlonString> read_back;
  };
  const Case cases[] = {{"", std::nullopt}, {"絵%02d", vs("絵%02d")}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.pattern);
    PartsEngineState e = new_engine(320, 240);
    auto& part = get_or_create_part(e, 1);
    reset_state_content(part.states[0], PartContentKind::Cg);
    *part.states[0].as<CgContent>() = CgContent{vs("背景"), 0, 0};
    add_motion_cg_name(e, 1, vs(c.pattern), 3, 1, 0, 10, "");
    PartsEngineState back = new_engine(320, 240);
    ASSERT_TRUE(load_image(back, save_image(e, kSjis), nullptr, kSjis));
    ASSERT_EQ(back.find(1)->motions.size(), 1u);
    EXPECT_EQ(back.find(1)->motions[0].cg_pattern, c.read_back);
    if (c.read_back) continue;
    begin_motion(back);
    set_motion_time(back, 10);
    end_motion(back);
    const auto* cg = back.find(1)->states[0].as<CgContent>();
    ASSERT_NE(cg, nullptr);
    EXPECT_EQ(cg->name, vs("背景")) << "the motion did nothing";
  }
}

// Loading keeps the engine's motion end time and raises it to the end of any
// motion the image brings, as queueing those motions would.
TEST(SaveImage, TheMotionEndTimeIsRaisedNeverLowered) {
  struct Case {
    int32_t before, saved_end, after;
  };
  const Case cases[] = {{5000, 1000, 5000}, {5000, 7000, 7000}, {0, 300, 300}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.before << " and a motion ending at " << c.saved_end);
    PartsEngineState saved = new_engine(320, 240);
    get_or_create_part(saved, 1);
    add_motion_alpha(saved, 1, 0, 255, 0, c.saved_end, "");
    PartsEngineState live = new_engine(320, 240);
    live.motion_end_time = c.before;
    ASSERT_TRUE(load_image(live, save_image(saved, kSjis), nullptr, kSjis));
    EXPECT_EQ(live.motion_end_time, c.after);
  }
}

TEST(SaveImage, NextSystemPartNumber) {
  PartsEngineState e = new_engine(320, 240);
  get_or_create_part(e, 5);
  get_or_create_part(e, kFirstSystemPartNumber + 5);
  PartsEngineState back = new_engine(320, 240);
  ASSERT_TRUE(load_image(back, save_image(e, kSjis), nullptr, kSjis));
  EXPECT_EQ(back.next_system_part_number, kFirstSystemPartNumber + 6);
  release_part(e, kFirstSystemPartNumber + 5);
  ASSERT_TRUE(load_image(back, save_image(e, kSjis), nullptr, kSjis));
  EXPECT_EQ(back.next_system_part_number, kFirstSystemPartNumber);
}

}  // namespace

}  // namespace save_image_test
