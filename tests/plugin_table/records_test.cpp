// The plug-in table's conversions of host records: input events, settings
// texts, event payloads and the frame copy.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <limits>
#include <map>
#include <optional>
#include <vector>

#include "plugin/android_plugin.h"

namespace records_test {

namespace {

using android_plugin::InputCall;
using android_plugin::InputCallKind;

// Stands for a broken coordinate or axis value from the host; the rows below expect it to become
// 0.
constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();

// One conversion. The event's fields are kind, code, state or phase, x, y and a float value; the
// call's are kind, code, value, x and y. An empty call means the event is dropped.
struct InputRow {
  const char* what;
  HostInputEvent event;
  InputCall call;
};

TEST(HostInputRecord, ConvertsEveryKindToItsCall) {
  // Worked cases: an axis value of -0.5 times 32767 is -16383.5, which rounds away from zero to
  // -16384, while 2.0 is first clamped to 1. A touch ignores its own code 9 and acts as button 0,
  // and a mouse state of 7 counts as pressed. The smallest int is written as -2147483647 - 1
  // because 2147483648 does not fit an int literal.
  const InputRow rows[] = {
      {"pointer rounds halves away from zero",
       {0, 0, 0, 10.5f, -10.5f, 0},
       {InputCallKind::PointerMove, 0, 0, 11, -11}},
      {"pointer NaN and huge saturate", {0, 0, 0, kNaN, 1e20f, 0}, {InputCallKind::PointerMove, 0, 0, 0, 2147483647}},
      {"pointer far negative", {0, 0, 0, -1e20f, 0, 0}, {InputCallKind::PointerMove, 0, 0, -2147483647 - 1, 0}},
      {"touch down presses button 0", {1, 9, 1, 3, 4, 0}, {InputCallKind::MouseButton, 0, 1, 3, 4}},
      {"touch phase 2 only moves", {1, 0, 2, 3, 4, 0}, {InputCallKind::PointerMove, 0, 0, 3, 4}},
      {"touch phase 3 releases", {1, 0, 3, 5, 6, 0}, {InputCallKind::MouseButton, 0, 0, 5, 6}},
      {"mouse button keeps its number", {2, 2, 7, 1.4f, 1.6f, 0}, {InputCallKind::MouseButton, 2, 1, 1, 2}},
      {"wheel rounds its delta", {3, 0, 0, 0, 0, -2.5f}, {InputCallKind::Wheel, 0, -3, 0, 0}},
      {"HID 4 is A", {4, 4, 1, 0, 0, 0}, {InputCallKind::Key, 65, 1, 0, 0}},
      {"HID 29 is Z", {4, 29, 0, 0, 0, 0}, {InputCallKind::Key, 90, 0, 0, 0}},
      {"HID 39 is 0", {4, 39, 1, 0, 0, 0}, {InputCallKind::Key, 48, 1, 0, 0}},
      {"keypad enter is enter", {4, 88, 1, 0, 0, 0}, {InputCallKind::Key, 13, 1, 0, 0}},
      {"F12", {4, 69, 1, 0, 0, 0}, {InputCallKind::Key, 123, 1, 0, 0}},
      {"keypad 9", {4, 97, 1, 0, 0, 0}, {InputCallKind::Key, 105, 1, 0, 0}},
      {"keypad 0", {4, 98, 1, 0, 0, 0}, {InputCallKind::Key, 96, 1, 0, 0}},
      {"right shift", {4, 229, 1, 0, 0, 0}, {InputCallKind::Key, 16, 1, 0, 0}},
      {"left control", {4, 224, 1, 0, 0, 0}, {InputCallKind::Key, 17, 1, 0, 0}},
      {"right alt", {4, 230, 1, 0, 0, 0}, {InputCallKind::Key, 18, 1, 0, 0}},
      {"HID 70 is unknown", {4, 70, 1, 0, 0, 0}, {}},
      {"HID 50 is unknown", {4, 50, 1, 0, 0, 0}, {}},
      {"left GUI is unknown", {4, 227, 1, 0, 0, 0}, {}},
      {"HID 100 is unknown", {4, 100, 1, 0, 0, 0}, {}},
      {"pad A key code", {5, 96, 1, 0, 0, 0}, {InputCallKind::PadButton, 0, 1, 0, 0}},
      {"pad engine button 0", {5, 0, 1, 0, 0, 0}, {InputCallKind::PadButton, 0, 1, 0, 0}},
      {"pad X", {5, 99, 1, 0, 0, 0}, {InputCallKind::PadButton, 2, 1, 0, 0}},
      {"pad D-pad up", {5, 19, 0, 0, 0, 0}, {InputCallKind::PadButton, 13, 0, 0, 0}},
      {"pad engine button 31", {5, 31, 1, 0, 0, 0}, {InputCallKind::PadButton, 31, 1, 0, 0}},
      {"pad Mode", {5, 110, 1, 0, 0, 0}, {InputCallKind::PadButton, 8, 1, 0, 0}},
      {"pad 111 is unknown", {5, 111, 1, 0, 0, 0}, {}},
      {"axis clamps to one", {6, 2, 0, 0, 0, 2.0f}, {InputCallKind::PadAxis, 2, 32767, 0, 0}},
      {"axis half rounds away from zero", {6, 1, 0, 0, 0, -0.5f}, {InputCallKind::PadAxis, 1, -16384, 0, 0}},
      {"axis NaN is centre", {6, 0, 0, 0, 0, kNaN}, {InputCallKind::PadAxis, 0, 0, 0, 0}},
      {"command passes code and flag", {7, 999, 1, 0, 0, 0}, {InputCallKind::HostCommand, 999, 1, 0, 0}},
      {"kind 8 is ignored", {8, 0, 0, 0, 0, 0}, {}},
  };
  for (const auto& r : rows) EXPECT_EQ(android_plugin::convert_input(r.event), r.call) << r.what;
}

TEST(HostInputRecord, KeyTableCoversEveryListedUsageAndNothingElse) {
  std::vector<uint32_t> known;
  // Counts what the table accepts: 46 + 19 + 28 + 6 = 99 usages.
  for (uint32_t u = 0; u < 256; ++u)
    if (android_plugin::hid_virtual_key(u)) known.push_back(u);
  // 4..49, 51..69, 72..99 and six modifiers.
  EXPECT_EQ(known.size(), (49u - 4 + 1) + (69u - 51 + 1) + (99u - 72 + 1) + 6);
  // The right total could still come from the wrong codes, so the values around the edges of the
  // ranges are probed one by one.
  for (uint32_t u : {0u, 1u, 3u, 50u, 70u, 71u, 100u, 223u, 227u, 231u, 255u})
    EXPECT_FALSE(android_plugin::hid_virtual_key(u)) << u;
}

// The two code tables, written out by hand as hosts document them: every
// usage or code of the first 512 maps exactly as listed, and no other does.
TEST(HostInputRecord, KeyAndPadTablesAsListed) {
  // A run of codes, both ends included, whose targets lie at one constant distance.
  struct Span {
    uint32_t first, last;
    int32_t shift;  // target = code + shift
  };
  // Builds the expected map from runs first and single entries after, so a single entry would
  // replace a run's value for the same code.
  const auto expand = [](std::initializer_list<Span> spans, std::initializer_list<std::pair<uint32_t, uint32_t>> one) {
    std::map<uint32_t, uint32_t> m;
    // The sum is done in signed arithmetic so that a negative shift would work too. For {30, 38,
    // 19}, code 30 gives 49 and code 38 gives 57.
    for (const Span& s : spans)
      for (uint32_t c = s.first; c <= s.last; ++c) m[c] = static_cast<uint32_t>(static_cast<int32_t>(c) + s.shift);
    for (const auto& [code, target] : one) m[code] = target;
    return m;
  };
  // The digit 0 is listed singly because usage 39 follows 9 in the HID order, while its virtual
  // key 48 comes before that of 1. The letters are one run: 4 + 61 = 65, up to 29 + 61 = 90.
  const std::map<uint32_t, uint32_t> keys =
      expand({{4, 29, 61}, {30, 38, 19}, {58, 69, 54}, {89, 97, 8}},
             {{39, 48},  {40, 13},  {88, 13},  {41, 27},  {42, 8},   {43, 9},   {44, 32},  {45, 189}, {46, 187},
              {47, 219}, {48, 221}, {49, 220}, {51, 186}, {52, 222}, {53, 192}, {54, 188}, {55, 190}, {56, 191},
              {57, 20},  {72, 19},  {73, 45},  {74, 36},  {75, 33},  {76, 46},  {77, 35},  {78, 34},  {79, 39},
              {80, 37},  {81, 40},  {82, 38},  {83, 144}, {84, 111}, {85, 106}, {86, 109}, {87, 107}, {98, 96},
              {99, 110}, {224, 17}, {228, 17}, {225, 16}, {229, 16}, {226, 18}, {230, 18}});
  // Codes 0 to 18 and 24 to 31 are engine buttons that map to themselves. Codes 19 to 23 are read
  // as Android key codes instead, so 19 gives button 13. Several codes may share a target: 0, 23
  // and 96 all give button 0.
  const std::map<uint32_t, uint32_t> pad =
      expand({{0, 18, 0}, {24, 31, 0}},
             {{19, 13}, {20, 14}, {21, 11}, {22, 12},  {23, 0},   {96, 0},  {97, 1},   {98, 2},  {99, 2},  {100, 3},
              {101, 3}, {102, 4}, {103, 5}, {104, 15}, {105, 16}, {106, 9}, {107, 10}, {108, 7}, {109, 6}, {110, 8}});
  for (uint32_t c = 0; c < 512; ++c) {
    // Returns an optional rather than 0 for an unlisted code, because 0 is a real pad button and
    // must stay distinct from "no mapping".
    const auto listed = [c](const std::map<uint32_t, uint32_t>& m) {
      const auto it = m.find(c);
      return it == m.end() ? std::optional<uint32_t>() : it->second;
    };
    EXPECT_EQ(android_plugin::hid_virtual_key(c), listed(keys)) << "usage " << c;
    EXPECT_EQ(android_plugin::pad_button(c), listed(pad)) << "pad code " << c;
  }
  // The low 16 bits of both values are valid codes, 4 and 0. A lookup that cut the code down to 16
  // bits would wrongly find them.
  EXPECT_FALSE(android_plugin::hid_virtual_key(0x10004u));
  EXPECT_FALSE(android_plugin::pad_button(0x10000u));
}

struct BoolRow {
  const char* text;
  bool value;
};

TEST(HostSettings, BooleanTexts) {
  // Whitespace is trimmed before the comparison, including the ideographic and no-break spaces,
  // and letter case is ignored. The rest must match a whole word: "truee" and "y" are false, as
  // are the empty text and invalid UTF-8.
  const BoolRow rows[] = {
      {"1", true},    {"on", true},  {" Yes ", true}, {"TRUE", true},   {"\xe3\x80\x80true\xc2\xa0", true},
      {"0", false},   {"no", false}, {"", false},     {"truee", false}, {"y", false},
      {"\xff", false}};
  for (const auto& r : rows) EXPECT_EQ(android_plugin::parse_bool(r.text), r.value) << r.text;
  // A null text reads as false instead of being dereferenced.
  EXPECT_FALSE(android_plugin::parse_bool(nullptr));
}

TEST(HostSettings, CreateSettingsTakeEachKeyOnlyWithItsType) {
  // One text mixes right and wrong types, so a bad key must be skipped without spoiling its
  // neighbours: the number 1 is not taken as a boolean, yet the encoding after it is.
  const android_plugin::CreateSettings s = android_plugin::parse_create_settings(
      R"({"allow_unread_skip":true,"mute_on_unfocus":"false","proportional_text":1,"encoding":"GBK",)"
      R"("translation_font_path":5,"font_path":"/f.ttf","translation_fonts_dir":"",)"
      R"("custom_font_path":"  /c.ttf \n","custom_font_policy":"   ","renderer":"gl"})");
  EXPECT_TRUE(s.allow_unread_skip);
  EXPECT_TRUE(s.mute_on_unfocus);  // a string is not a boolean: the default stays
  EXPECT_FALSE(s.proportional_text);
  EXPECT_EQ(s.encoding, "GBK");
  EXPECT_FALSE(s.translation_font_path);  // present with a number: "font_path" is not consulted
  // An empty text counts as not given. The same holds for the policy below, which is blank once
  // trimmed.
  EXPECT_FALSE(s.translation_fonts_dir);
  EXPECT_EQ(s.custom_font_path, "/c.ttf");
  EXPECT_FALSE(s.custom_font_policy);
  EXPECT_EQ(s.renderer, "gl");

  // Here the newer font key is absent altogether, and that is what lets "font_path" fill its
  // place.
  const android_plugin::CreateSettings older =
      android_plugin::parse_create_settings(R"({"font_path":"/f.ttf","encoding":"a\u0000b"})");
  EXPECT_EQ(older.translation_font_path, "/f.ttf");
  EXPECT_FALSE(older.encoding);  // a NUL cannot reach a C string
}

TEST(HostSettings, CreateSettingsDefaultsForTextsThatAreNoObject) {
  // Not given, not an object, not JSON at all or not UTF-8: every key keeps
  // its default, and the create goes on.
  for (const char* text : {static_cast<const char*>(nullptr), "", "[]", "42", "\"text\"", "{\"mute_on_unfocus\":",
                           "{\"mute_on_unfocus\":false} x", "{\"encoding\":\"\xff\",\"mute_on_unfocus\":false}"}) {
    const android_plugin::CreateSettings s = android_plugin::parse_create_settings(text);
    // This default is true, so it is the telling check. The last text sets the key to false beside
    // an invalid byte in another value, and the whole text must be dropped rather than read in
    // part.
    EXPECT_TRUE(s.mute_on_unfocus) << (text ? text : "NULL");
    EXPECT_FALSE(s.allow_unread_skip) << (text ? text : "NULL");
    EXPECT_FALSE(s.encoding) << (text ? text : "NULL");
  }
}

TEST(HostSettings, CreateFontFoldersAndCjkCandidates) {
  namespace fs = std::filesystem;
  using Paths = std::vector<fs::path>;
  // The inputs are the settings' folder and the host's fonts folder. The results are the folder
  // list and, apart from it, the folders that the CJK search visits.
  struct Row {
    const char* what;
    std::optional<std::string> translation_fonts_dir;
    std::optional<std::string> fonts_dir;
    Paths folders;
    Paths searched;  // the folders whose two CJK names are tried, in order
  };
  // The order is the settings' folder, the "translation" folder beside the host's fonts folder,
  // then the fonts folder itself. A trailing separator needs care, because the parent path of
  // "/h/fonts/" is "/h/fonts", which would put the sibling inside the fonts folder. Duplicates
  // stay in the folder list but are searched once.
  const Row rows[] = {
      {"fonts folder only", std::nullopt, "/h/fonts", {"/h/translation", "/h/fonts"}, {"/h/translation", "/h/fonts"}},
      {"a trailing separator names the same folder",
       std::nullopt,
       "/h/fonts/",
       {"/h/translation", "/h/fonts/"},
       {"/h/translation", "/h/fonts/"}},
      {"settings' folder first",
       "/t",
       "/h/fonts",
       {"/t", "/h/translation", "/h/fonts"},
       {"/t", "/h/translation", "/h/fonts"}},
      {"the folder beside listed once",
       "/h/translation",
       "/h/fonts",
       {"/h/translation", "/h/translation", "/h/fonts"},
       {"/h/translation", "/h/fonts"}},
      {"the root has no parent", std::nullopt, "/", {"/"}, {"/"}},
      {"no folders", std::nullopt, std::nullopt, {}, {}},
  };
  for (const Row& r : rows) {
    android_plugin::CreateSettings settings;
    settings.translation_fonts_dir = r.translation_fonts_dir;
    const Paths folders = android_plugin::font_folders(settings, r.fonts_dir);
    EXPECT_EQ(folders, r.folders) << r.what;
    Paths want;
    // Within a folder the .otf name is tried before the .ttc one, and both come before the next
    // folder.
    for (const fs::path& f : r.searched) {
      want.push_back(f / "NotoSansCJKsc-Regular.otf");
      want.push_back(f / "NotoSansCJK-Regular.ttc");
    }
    // The two system fonts close the list in every row, so even the row without folders has
    // candidates.
    want.emplace_back("/system/fonts/NotoSansCJK-Regular.ttc");
    want.emplace_back("/system/fonts/DroidSansFallback.ttf");
    EXPECT_EQ(android_plugin::cjk_candidates(folders), want) << r.what;
  }
}

TEST(HostSettings, InspectionFileNameFromOptions) {
  struct Row {
    const char* options;
    std::optional<std::string> name;
  };
  // Text that parses as an object is searched for a name, and other valid JSON such as 42 gives
  // none. Text that is not JSON is itself the name, which is why the object with a trailing x
  // comes back whole. A "file_name" that is present blocks "name" even when it is null or a
  // number.
  const Row rows[] = {
      {R"({"file_name":"a.ain"})", "a.ain"},
      {R"({"name":"b"})", "b"},
      {R"({"file_name":3,"name":"b"})", std::nullopt},
      {"save.dat", "save.dat"},
      {"42", std::nullopt},
      {R"({"file_name":"a\u0000b"})", std::nullopt},
      {R"({"file_name":null,"name":"b"})", std::nullopt},
      {R"({"file_name":"a"} x)", R"({"file_name":"a"} x)"},
      {"\xff", std::nullopt},
      {" {\"name\":\"c\"} ", "c"},
      {"", std::nullopt},
  };
  for (const auto& r : rows) EXPECT_EQ(android_plugin::inspect_file_name(r.options), r.name) << r.options;
  EXPECT_EQ(android_plugin::inspect_file_name(nullptr), std::nullopt);
}

TEST(HostSettings, CjkEncodingNames) {
  // Spaces around the name and its letter case do not matter.
  for (const char* e : {"zh", " GBK ", "cp936", "ZH-CN", "gb18030"})
    EXPECT_TRUE(android_plugin::is_cjk_encoding(e)) << e;
  // The whole name has to match, so "gbk2" is refused although it begins with a known one.
  for (const char* e : {"sjis", "Shift_JIS", "utf-8", "gbk2", ""})
    EXPECT_FALSE(android_plugin::is_cjk_encoding(e)) << e;
}

TEST(HostEvents, PayloadsAreCompactWithSortedKeys) {
  // The rectangle is left out for an inactive field and also for an active one of zero width. A
  // negative position is valid and is kept.
  EXPECT_EQ(android_plugin::text_input_state_json(false, {1, 2, 3, 4}), R"({"active":false})");
  EXPECT_EQ(android_plugin::text_input_state_json(true, {10, 20, 0, 30}), R"({"active":true})");
  EXPECT_EQ(android_plugin::text_input_state_json(true, {10, -20, 100, 30}),
            R"({"active":true,"h":30,"w":100,"x":10,"y":-20})");
  // Quotes and the newline are escaped, while the Japanese character stays as raw UTF-8 bytes.
  EXPECT_EQ(android_plugin::title_changed_json("A \"quoted\" \xe6\x97\xa5\n"),
            "{\"title\":\"A \\\"quoted\\\" \xe6\x97\xa5\\n\"}");
  EXPECT_EQ(android_plugin::pointer_warp_json(3, -1, 7), R"({"warps":3,"x":-1,"y":7})");
  EXPECT_EQ(android_plugin::cursor_visible_json(true), R"({"visible":true})");
  EXPECT_EQ(android_plugin::request_exit_json(), R"({"reason":"clean_exit"})");
  // The largest 64-bit value must appear digit for digit; passing it through a signed integer or a
  // double would change it.
  EXPECT_EQ(android_plugin::translation_request_ready_json(18446744073709551615ull),
            R"({"serial":18446744073709551615})");
  // The literal is split because "\xffb" would be read as a single hex escape. The invalid byte
  // becomes U+FFFD and the text around it survives.
  EXPECT_EQ(android_plugin::lossy_utf8("a\xff"
                                       "b"),
            "a\xef\xbf\xbd"
            "b");
}

TEST(HostEvents, PumpReportsEachStatusChangeOnce) {
  using android_plugin::HostEvent;
  // One pump's status and the events it must produce, in order.
  struct Step {
    const char* what;
    bool text_active;
    std::array<int32_t, 4> rect;
    const char* title;
    uint64_t warps;
    bool cursor;
    std::vector<HostEvent> events;
  };
  // The steps form one sequence, each relying on what the earlier ones reported. An empty title
  // sends nothing, and titles are compared with the last one sent, so returning to "Game" after
  // "Menu" is a change again.
  const Step steps[] = {
      {"the first pump reports the cursor", false, {}, "", 0, true, {{"cursor_visible", R"({"visible":true})"}}},
      {"nothing changed", false, {}, "", 0, true, {}},
      {"a field without width", true, {10, 20, 0, 30}, "", 0, true, {{"text_input_state", R"({"active":true})"}}},
      {"the field gets its size",
       true,
       {10, 20, 100, 30},
       "",
       0,
       true,
       {{"text_input_state", R"({"active":true,"h":30,"w":100,"x":10,"y":20})"}}},
      {"the field closes", false, {1, 2, 3, 4}, "", 0, true, {{"text_input_state", R"({"active":false})"}}},
      {"a closed field's new rectangle is no change", false, {5, 6, 7, 8}, "", 0, true, {}},
      {"a title", false, {}, "Game", 0, true, {{"title_changed", R"({"title":"Game"})"}}},
      {"an empty title is never sent", false, {}, "", 0, true, {}},
      {"another title", false, {}, "Menu", 0, true, {{"title_changed", R"({"title":"Menu"})"}}},
      {"back to the earlier title", false, {}, "Game", 0, true, {{"title_changed", R"({"title":"Game"})"}}},
      {"a warp, and in the same pump the cursor hides",
       false,
       {},
       "Game",
       3,
       false,
       {{"pointer_warp", R"({"warps":3,"x":-4,"y":9})"}, {"cursor_visible", R"({"visible":false})"}}},
      {"the same warp", false, {}, "Game", 3, false, {}},
  };
  // Lives outside the loop because it remembers what the host was last told. A fresh one per step
  // would report the cursor every time.
  android_plugin::PluginHandleState reported;
  for (const Step& step : steps) {
    CStatusRecord record{};
    record.text_input_active = step.text_active ? 1 : 0;
    std::copy(step.rect.begin(), step.rect.end(), record.text_input_rect);
    // Copies at most one byte less than the array holds; the record was zeroed, so the title is
    // terminated at any length.
    std::strncpy(record.title, step.title, sizeof record.title - 1);
    record.pointer_warp_seq = step.warps;
    // The position is the same in every step, including those without a warp. The sequence number
    // is therefore what triggers the event, not the coordinates.
    record.pointer_warp_x = -4;
    record.pointer_warp_y = 9;
    record.cursor_visible = step.cursor ? 1 : 0;
    // Starts empty for each step, so events of an earlier step cannot satisfy a later one.
    std::vector<HostEvent> events;
    android_plugin::status_events(reported, record, events);
    EXPECT_EQ(events, step.events) << step.what;
  }
}

TEST(FrameCopy, TightRowsFromAnyStride) {
  // Two rows of two pixels, each row padded by four bytes.
  std::vector<uint8_t> frame(2 * 12);
  // Each byte holds its own offset, so the output shows where it was copied from. Bytes 8 to 11
  // and 20 to 23 are padding and must not appear.
  for (std::size_t i = 0; i < frame.size(); ++i) frame[i] = static_cast<uint8_t>(i);
  std::vector<uint8_t> out(16, 0xee);
  int32_t w = 0, h = 0;
  // Two rows of two four-byte pixels need 2 * 2 * 4 = 16 bytes, which is exactly the buffer's
  // size.
  EXPECT_EQ(android_plugin::copy_frame(frame.data(), 2, 2, 12, out.data(), out.size(), &w, &h), 1);
  const std::vector<uint8_t> want = {0, 1, 2, 3, 4, 5, 6, 7, 12, 13, 14, 15, 16, 17, 18, 19};
  EXPECT_EQ(out, want);
  EXPECT_EQ(w, 2);
  EXPECT_EQ(h, 2);

  // Cleared so that the width seen after the failed copy must come from that call.
  w = h = 0;
  EXPECT_EQ(android_plugin::copy_frame(frame.data(), 2, 2, 12, out.data(), 15, &w, &h), -2);
  EXPECT_EQ(w, 2);  // the size is reported for the host's next try
  // A null output buffer is refused whatever capacity is claimed for it, and the two size pointers
  // may be null.
  EXPECT_EQ(android_plugin::copy_frame(frame.data(), 2, 2, 12, nullptr, 100, nullptr, nullptr), -2);
  // No frame, or one of zero width, gives 0 for "nothing to copy", which the host can tell apart
  // from the -2 of a buffer that is too small.
  EXPECT_EQ(android_plugin::copy_frame(nullptr, 2, 2, 8, out.data(), 16, &w, &h), 0);
  EXPECT_EQ(android_plugin::copy_frame(frame.data(), 0, 2, 8, out.data(), 16, &w, &h), 0);
}

}  // namespace

}  // namespace records_test
