// The parts summary of the engine-state snapshot and the JSON writer, with
// the number texts and the documents checked by python3.
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <random>

#include "parts/compose.h"
#include "parts/inspect.h"
#include "testing/command.h"
#include "testing/temp_dir.h"

namespace inspect_test {

using namespace parts;

namespace {

// Each summary field counts a different set of parts here. Parts 1 to 40, 50, 51 and 60 make
// partCount 43; the shown ones in the draw order, 1 to 40 and 51, make visibleCount 41. The type
// counts take the draw order with hidden part 50 included, 42 parts, and two of those get another
// kind, which leaves 40 uninitialized.
TEST(InspectionStats, CountsAndSample) {
  PartsEngineState e = new_engine(640, 480);
  // With no parts the type keys are still written, as zeros, and zRange is null instead of a pair
  // of zeros.
  EXPECT_EQ(write_json(inspection_stats(e.parts, e.draw_order), false),
            "{\"partCount\":0,\"visibleCount\":0,\"zRange\":null,\"countsByType\":{\"uninitialized\":0,\"cg\":0,"
            "\"text\":0,\"animation\":0,\"numeral\":0,\"gauge\":0,\"constructionProcess\":0,\"flash\":0,\"flat\":0,"
            "\"movie\":0,\"detection\":0,\"layoutBox\":0,\"layer3d\":0},\"visibleSample\":[]}");
  for (int32_t n = 1; n <= 40; ++n) {
    set_pos(e, n, n, 2 * n);
    set_z(e, n, n);
  }
  // A hidden parent: its shown child still counts.
  set_show(e, 50, false);
  set_parent(e, 51, 50);
  set_z(e, 51, -3);
  // A part in key-down state counts by that state's kind.
  reset_part_state(e, 1, 2, PartContentKind::VGauge);
  // reset_part_state takes a state index from 0 and set_input_state a number from 1, so 3 selects
  // the state at index 2 that was just made a gauge.
  set_input_state(e, 1, 3);
  reset_part_state(e, 2, 0, PartContentKind::AlphaDetection);
  // A part missing from the draw order counts in partCount only.
  get_or_create_part(e, 60);
  e.draw_order.erase_all(60);
  const JsonValue s = inspection_stats(e.parts, e.draw_order);
  EXPECT_EQ(s["partCount"], 43);
  EXPECT_EQ(s["visibleCount"], 41);
  EXPECT_EQ(s["zRange"], JsonValue::array({-2, 40})) << "the composed Z of the child under 50 is -3 + 1";
  EXPECT_EQ(s["countsByType"]["gauge"], 1);
  EXPECT_EQ(s["countsByType"]["detection"], 1);
  EXPECT_EQ(s["countsByType"]["uninitialized"], 40);
  // The sample stops at 32 of the 41 shown parts and starts from the lowest Z. Part 51 leads with
  // Z -2, so index 31 holds part 31, not 32.
  ASSERT_EQ(s["visibleSample"].size(), 32u);
  EXPECT_EQ(s["visibleSample"][0]["no"], 51);
  EXPECT_EQ(s["visibleSample"][1], JsonValue::parse(R"({"no":1,"type":"vgauge","z":1,"x":1,"y":2})"));
  EXPECT_EQ(s["visibleSample"][31]["no"], 31);
  std::vector<std::string> keys;
  for (auto it = s.begin(); it != s.end(); ++it) keys.push_back(it.key());
  EXPECT_EQ(keys, (std::vector<std::string>{"partCount", "visibleCount", "zRange", "countsByType", "visibleSample"}));
}

TEST(InspectionStats, EveryKindByItsName) {
  const char* names[] = {"uninitialized", "cg",      "text",           "animation",
                         "numeral",       "hgauge",  "vgauge",         "construction_process",
                         "flash",         "flat",    "movie",          "rect_detection",
                         "layout_box",    "layer3d", "alpha_detection"};
  PartsEngineState e = new_engine(64, 64);
  // Part k + 1 gets the kind of value k, and names is indexed by the same value, so the table must
  // follow the enum's numbering.
  for (int k = 0; k < 15; ++k) reset_part_state(e, k + 1, 0, static_cast<PartContentKind>(k));
  const JsonValue s = inspection_stats(e.parts, e.draw_order);
  ASSERT_EQ(s["visibleSample"].size(), 15u);
  for (int k = 0; k < 15; ++k) EXPECT_EQ(s["visibleSample"][k]["type"], names[k]) << k;
  // Thirteen counters cover fifteen kinds: the two gauges share one and the two detections share
  // another, while the sample above keeps their separate names.
  EXPECT_EQ(s["countsByType"], JsonValue::parse(R"({"uninitialized":1,"cg":1,"text":1,"animation":1,"numeral":1,
      "gauge":2,"constructionProcess":1,"flash":1,"flat":1,"movie":1,"detection":2,"layoutBox":1,"layer3d":1})"));
}

TEST(JsonWriter, Values) {
  struct Row {
    JsonValue value;
    const char* compact;
  };
  // Whole numbers lose their fraction, negative zero loses its sign, and non-finite values become
  // null because JSON has no form for them. 0.1f is widened to double first, hence its long
  // digits. Byte 0x7f and UTF-8 bytes pass through unescaped.
  const Row rows[] = {
      {JsonValue(3.0), "3"},
      {JsonValue(2.5), "2.5"},
      {JsonValue(-0.0), "0"},
      {JsonValue(NAN), "null"},
      {JsonValue(-INFINITY), "null"},
      {JsonValue(1e20), "100000000000000000000"},
      {JsonValue(-9.3e18), "-9300000000000000000"},
      {JsonValue(9.2e18), "9200000000000000000"},
      {JsonValue(1e-7), "0.0000001"},
      {JsonValue(0.1f), "0.10000000149011612"},
      {JsonValue(static_cast<int64_t>(INT64_MIN)), "-9223372036854775808"},
      {JsonValue(UINT64_MAX), "18446744073709551615"},
      {JsonValue("a\"b\\\x0b\x01\x7f\t\r\n\f\b\xc3\xa9"), R"("a\"b\\\u000b\u0001)" "\x7f" R"(\t\r\n\f\b)" "\xc3\xa9\""},
      {JsonValue::parse(R"({"b":[],"a":{},"c":[true,false,null]})"), R"({"b":[],"a":{},"c":[true,false,null]})"},
  };
  for (const Row& r : rows) EXPECT_EQ(write_json(r.value, false), r.compact) << r.value.dump();
  EXPECT_EQ(write_json(JsonValue::parse(R"({"a":[1,{"b":2}],"c":{}})"), true),
            "{\n  \"a\": [\n    1,\n    {\n      \"b\": 2\n    }\n  ],\n  \"c\": {}\n}");
}

TEST(JsonWriter, NumbersReadBackAndAreShortestByPython) {
  testing_support::TempDir dir;
  std::mt19937_64 rng(7);
  std::string lines;
  std::vector<double> values = {0.1, 1.0 / 3, 2.5, 1e-300, 5e-324, 1.7976931348623157e308, 123456.789, -0.000123,
                                static_cast<double>(0.1f), 9007199254740993.0, 1e20, 3e25};
  for (int i = 0; i < 300; ++i) {
    // Random bits can form a NaN or an infinity, which is dropped here for doubles and in the loop
    // below for widened floats.
    double v = std::bit_cast<double>(rng());
    if (std::isfinite(v)) values.push_back(v);
    values.push_back(static_cast<double>(std::bit_cast<float>(static_cast<uint32_t>(rng()))));
    // The cast to a signed type comes before the subtraction, which would otherwise wrap for
    // remainders under 1000000.
    values.push_back(static_cast<double>(static_cast<int64_t>(rng() % 2000000) - 1000000) / 64.0);
  }
  for (double v : values) {
    if (!std::isfinite(v)) continue;
    char hex[17];
    // The exact bits go beside the text as 16 hex digits, so the script can compare without
    // trusting a second decimal form.
    std::snprintf(hex, sizeof hex, "%016llx", static_cast<unsigned long long>(std::bit_cast<uint64_t>(v)));
    lines += std::string(hex) + " " + write_json(JsonValue(v), false) + "\n";
  }
  const auto file = dir.write("numbers.txt", lines);
  const std::string out = testing_support::run_command(std::string("python3 ") + VEXLON_TOOLS_DIR +
                                                       "/parts_json_check.py " + file.string() + " 2>&1")
                              .out;
  EXPECT_EQ(out, "bad 0\n");
}

TEST(JsonWriter, DocumentsAreValidJsonByPython) {
  testing_support::TempDir dir;
  PartsEngineState e = new_engine(640, 480);
  for (int32_t n = 1; n <= 5; ++n) set_pos(e, n, n, -n);
  JsonValue doc = inspection_stats(e.parts, e.draw_order);
  doc["nan"] = NAN;
  doc["text"] = "tab\there \x01 \"q\"";
  doc["floats"] = JsonValue::array({0.1, -2.5e-9, 1e20});
  for (bool pretty : {false, true}) {
    const auto file = dir.write(pretty ? "pretty.json" : "compact.json", write_json(doc, pretty));
    // The echo runs when json.tool exits with success, so a document it refuses leaves the output
    // empty.
    const std::string out =
        testing_support::run_command("python3 -m json.tool " + file.string() + " >/dev/null 2>&1 && echo valid").out;
    EXPECT_EQ(out, "valid\n") << "pretty " << pretty;
  }
}

}  // namespace

}  // namespace inspect_test
