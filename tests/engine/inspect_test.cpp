// The save-file description: classification by name and content, the slot
// rule, comments in the save-text encoding, struct files, and thumbnails
// checked against ImageMagick and coreutils' base64.
#include <gtest/gtest.h>

#include <cstdlib>

#include "core/encoding.h"
#include "engine/inspect.h"
#include "formats/cg/cg.h"
#include "save/gd.h"
#include "save/global_format.h"
#include "save/json_resume.h"
#include "save/rsm.h"
#include "save/struct_save.h"
#include "testing/cg_writers.h"
#include "testing/temp_dir.h"

namespace inspect_test {

namespace {

using nlohmann::json;
using testing_support::ByteVec;
namespace inspect = engine::inspect;

// Copies the characters alone, with no terminating zero, so the length the inspector sees is
// exactly that of the text.
ByteVec text_bytes(std::string_view s) { return ByteVec(s.begin(), s.end()); }

// The literal comes in as UTF-8 and is converted to Shift-JIS, so a test that compares the listed
// key with the same literal checks the way back to UTF-8 as well.
core::VexlonString sjis(std::string_view utf8) {
  return core::VexlonString::from_str_in(utf8, core::TextEncoding::ShiftJis);
}

// Wraps a payload in the container form, so one payload can be tested both bare and wrapped: the
// .asd cases pass rsm() or global_payload() through here, the .rsm ones do not.
ByteVec gd(ByteVec payload) {
  save::GdBlob blob;
  blob.unpacked = std::move(payload);
  return *blob.encode();
}

// Sets the key and the comments and leaves every other field at its default, so two files built
// here differ in nothing else.
ByteVec rsm(core::VexlonString key, std::vector<core::VexlonString> comments) {
  save::RsmResumeSave s;
  s.key = std::move(key);
  s.comments = std::move(comments);
  return *save::write_rsm_resume_save(s);
}

// The key is the one argument that varies; it is also the only text handed to the save, which the
// encoding test relies on.
ByteVec global_payload(core::VexlonString key) {
  return save::write_global_save(save::BinaryGlobalSave::make(7, std::move(key), 0, nullptr));
}

// A file with a 16-byte header: magic, the word at 8, the body length at 12.
ByteVec sized_file(std::string_view magic, uint32_t word8, uint32_t length_field, std::size_t body) {
  // The body is filled with a non-zero byte and the first 8 bytes are then cleared, so a magic
  // shorter than 8 is followed by zeros. length_field is independent of body, which lets a case
  // state 5 for a body of 4.
  ByteVec out(16 + body, 0x5A);
  std::fill(out.begin(), out.begin() + 8, 0);
  std::copy(magic.begin(), magic.end(), out.begin());
  testing_support::put_u32(out, 8, word8);
  testing_support::put_u32(out, 12, length_field);
  return out;
}

// Uses the engine's own encoder, so tests built on it run without ImageMagick.
ByteVec png_of(int32_t w, int32_t h, uint32_t seed) {
  const cg::CgImage image = testing_support::cg_image(w, h, testing_support::rgba_pattern(w, h, seed, true));
  return *cg::encode(image, cg::CgType::Png);
}

// Calls the inspector with its default budget; the budget test calls it directly when it needs a
// smaller one.
std::optional<json> describe(std::string_view name, const ByteVec& bytes) {
  return inspect::inspect_save_file(name, bytes);
}

// Each case gives a name and bytes and lists just the fields that differ from a common start
// record. Name and content both matter: cg05.png holding JSON is listed as a JSON save, yet its
// slot 5 still comes from the name.
TEST(InspectSaveFile, KindsRolesAndSlots) {
  // The second comment is blank on purpose. A JSON resume save is expected to list it unchanged,
  // while the binary resume save and the struct file below drop theirs.
  const ByteVec resume_text =
      text_bytes(save::write_json_resume_save({.key = "rk", .comments = std::vector<std::string>{"first", "  "}}));
  const ByteVec json_global = text_bytes(R"({"key":"gk","group":"g1","globals":[]})");
  struct Case {
    const char* name;
    std::string file;
    ByteVec bytes;
    // The fields that differ from the start values; absent: nothing is listed.
    std::optional<json> expect;
  };
  const json none;
  auto rec = [](json fields) { return std::optional<json>(std::move(fields)); };
  // The resume, data and struct cases pair the role with the slot: sv03 gives role slot and 3,
  // while save1234567 has too many digits, so it gets no slot and the role global. Elsewhere a
  // digit need not count: SYS_msgskip7 and CommonSystemData9 keep a null slot, and sv02.xpe has
  // slot 2 but stays in the system role. Magics with zero bytes are given an explicit length,
  // since a plain literal would end at the first zero.
  const Case cases[] = {
      {"empty file", "sv01.rsm", {}, std::nullopt},
      {"empty message table", "MsgSkip.asd", {}, std::nullopt},
      {"temporary name", "Save01.RSM.tmp", rsm(sjis("k"), {}), std::nullopt},
      {"message table", "MsgSkip.asd", {1, 2, 3}, rec({{"format", "msgskip"}, {"role", "read_history"}})},
      {"message table in a folder",
       "saves\\SYS_msgskip7.dat",
       {1},
       rec({{"format", "msgskip"}, {"role", "read_history"}})},
      {"window settings", "WindowSetting.json", text_bytes("{}"), rec({{"format", "settings"}, {"role", "settings"}})},
      {"backup of window settings goes by content", "windowsetting.json.bak", text_bytes("{}"), std::nullopt},
      {"engine image of 10 bytes", "sv02.xpe", ByteVec(10), std::nullopt},
      {"engine image of 12 bytes", "sv02.xpe", ByteVec(12), rec({{"format", "xpe"}, {"slot", 2}})},
      {"engine image without slot", "auto.xpe", ByteVec(4), rec({{"format", "xpe"}})},
      {"png name holding text goes by content", "cg05.png", text_bytes("{\"key\":\"x\"}"),
       rec({{"format", "json_resume"}, {"key", "x"}, {"role", "slot"}, {"slot", 5}})},
      {"png name holding nothing known", "cg05.png", text_bytes("plain"), std::nullopt},
      {"resume save in a container", "sv03.asd", gd(rsm(sjis("key3"), {sjis("Chapter 1"), sjis(" ")})),
       rec({{"format", "rsave"}, {"key", "key3"}, {"comments", {"Chapter 1"}}, {"role", "slot"}, {"slot", 3}})},
      {"global save in a container", "gsave.asd", gd(global_payload(sjis("globals"))),
       rec({{"format", "gsave"}, {"key", "globals"}, {"role", "global"}})},
      {"container nobody reads", "data12.dat", gd(text_bytes("opaque payload")),
       rec({{"format", "data"}, {"role", "slot"}, {"slot", 12}})},
      {"damaged container", "sv03.asd", ByteVec{'G', 'D', 1, 1, 9, 0, 0, 0, 1, 2, 3}, std::nullopt},
      {"pass register", "pass.psr", sized_file(std::string_view("PSR\0", 4), 1, 4, 4),
       rec({{"format", "psr"}, {"role", "global"}})},
      {"pass register with a wrong length", "pass.psr", sized_file(std::string_view("PSR\0", 4), 1, 5, 4),
       std::nullopt},
      {"pass register with a zero word", "pass.psr", sized_file(std::string_view("PSR\0", 4), 0, 4, 4), std::nullopt},
      {"common data", "CommonSystemData9.sav", sized_file(std::string_view("CSD\0\0\0\0\0", 8), 7, 0, 0),
       rec({{"format", "csd"}, {"role", "settings"}})},
      {"bare resume save", "save1234567.rsm", rsm(sjis("bare"), {}),
       rec({{"format", "rsave"}, {"key", "bare"}, {"role", "global"}})},
      {"truncated resume save", "sv1.rsm", ByteVec{'R', 'S', 'M', 0, 9, 0}, std::nullopt},
      {"JSON resume save", "sv04.json", resume_text,
       rec({{"format", "json_resume"}, {"key", "rk"}, {"comments", {"first", "  "}}, {"role", "slot"}, {"slot", 4}})},
      {"JSON global save", "global.json", json_global,
       rec({{"format", "json_global"}, {"key", "gk"}, {"role", "global"}})},
      {"struct file with an empty list", "st1.json", text_bytes(R"({"structs":[]})"),
       rec({{"format", "serialize_struct"}, {"role", "slot"}, {"slot", 1}})},
      {"struct file with a comment", "st.json",
       text_bytes(save::struct_file_text({.comment = "note", .structs = {{.name = "S", .values = {}}}})),
       rec({{"format", "serialize_struct"}, {"comments", {"note"}}, {"role", "global"}})},
      {"struct file with a blank comment", "st.json", text_bytes(R"({"comment":" ","structs":[]} )"),
       rec({{"format", "serialize_struct"}, {"role", "global"}})},
      {"struct file with another member", "st.json", text_bytes(R"({"structs":[],"other":1})"), std::nullopt},
      {"unknown JSON", "x.json", text_bytes(R"({"a":1})"), std::nullopt},
      {"anything else", "notes.txt", text_bytes("hello"), std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto got = describe(c.file, c.bytes);
    // Has to be an ASSERT: once both sides agree, the check on got below also covers the
    // dereference of c.expect.
    ASSERT_EQ(got.has_value(), c.expect.has_value()) << (got ? got->dump() : "none");
    if (!got) continue;
    // The complete start record. It is compared as a whole, so a member that is missing, added or
    // renamed in the output fails every listed case.
    json want = {{"comments", json::array()},
                 {"format", nullptr},
                 {"key", nullptr},
                 {"role", "system"},
                 {"slot", nullptr},
                 {"thumbnail_height", nullptr},
                 {"thumbnail_png_base64", nullptr},
                 {"thumbnail_width", nullptr},
                 {"valid", true}};
    // update replaces a member's whole value, so a case's comments take the place of the empty
    // array and are not appended to it.
    want.update(*c.expect);
    EXPECT_EQ(*got, want);
  }
}

// The JSON files of a save folder are read within the saves' budget: a struct
// file of a chain of 13 structs (4096 paths to its last one, as a struct save
// writes it) is listed, while a JSON save or struct file whose document would
// pass the budget is not. The budget is lowered to 64 KiB here: 2000 values
// of 96 bytes each pass it, from a text of 4 KB.
TEST(InspectSaveFile, JsonFilesAreReadWithinTheBudget) {
  // Starts with one list holding 7. Each of the 12 rounds makes a list that refers twice to the
  // previous one, doubling the paths: 2 after the first round, 4096 after the last, with 13 lists
  // in depth.
  save::SaveValue chain{save::SaveValue::List{save::SaveValue{int64_t{7}}}};
  for (int i = 1; i < 13; ++i) chain = save::SaveValue{save::SaveValue::List{chain, chain}};
  const ByteVec thirteen =
      text_bytes(save::struct_file_text({.comment = "deep", .structs = {{.name = "C0", .values = chain}}}));
  // 2000 zeros and 1999 commas make 3999 characters. At 96 bytes a value that is 192000 bytes,
  // well past the 65536 allowed, so the cases do not hinge on the exact cost of a value.
  std::string zeros = "0";
  for (int i = 1; i < 2000; ++i) zeros += ",0";
  struct Case {
    const char* name;
    ByteVec bytes;
    std::size_t budget;
    const char* format;  // null: not listed
  };
  const auto listed = inspect::inspect_save_file("st.json", thirteen);
  ASSERT_TRUE(listed.has_value());
  EXPECT_EQ((*listed)["format"], "serialize_struct");
  EXPECT_EQ((*listed)["comments"], json({"deep"}));
  // The first case has the shape of the second with two values in place of 2000, which shows that
  // the size and not the shape gets a file refused.
  const Case cases[] = {
      {"resume save within the budget", text_bytes(R"({"key":"k","stack":[0,0]})"), 64 << 10, "json_resume"},
      {"resume save past the budget", text_bytes(R"({"key":"k","stack":[)" + zeros + "]}"), 64 << 10, nullptr},
      {"global save past the budget", text_bytes(R"({"key":"k","globals":[{"index":0,"value":[)" + zeros + "]}]}"),
       64 << 10, nullptr},
      {"struct file past the budget", text_bytes(R"({"structs":[{"name":"n","values":[)" + zeros + "]}]}"), 64 << 10,
       nullptr},
  };
  for (const Case& c : cases) {
    // The name is the same throughout, so the format can come from the content alone.
    const auto got = inspect::inspect_save_file("st.json", c.bytes, c.budget);
    ASSERT_EQ(got.has_value(), c.format != nullptr) << c.name << ": " << (got ? (*got)["format"].dump() : "none");
    // The assertion above has tied got to a non-null format, so the comparison never sees a null
    // pointer.
    if (got) EXPECT_EQ((*got)["format"], c.format) << c.name;
  }
}

// Pins the exact text, not just the values. dump() without an indent writes no spaces, and
// nlohmann's default object keeps its keys sorted, so the order does not depend on how the record
// was filled.
TEST(InspectSaveFile, TextIsCompactWithKeysInOrderAndStable) {
  const ByteVec bytes = gd(rsm(sjis("k"), {sjis("c")}));
  const std::string first = describe("sv07.asd", bytes)->dump();
  EXPECT_EQ(first, R"({"comments":["c"],"format":"rsave","key":"k","role":"slot","slot":7,"thumbnail_height":null,)"
                   R"("thumbnail_png_base64":null,"thumbnail_width":null,"valid":true})");
  // Inspects the file again from the start instead of dumping the same record twice, so the whole
  // path has to give the same text.
  EXPECT_EQ(describe("sv07.asd", bytes)->dump(), first);
}

TEST(InspectSaveFile, CommentsFollowTheSaveTextEncoding) {
  // Key and comments in Shift-JIS: the detector finds the encoding from all of
  // them together, and blank comments (an ideographic space too) are dropped.
  const auto bytes = rsm(sjis("セーブ"), {sjis("第一章　始まり"), sjis("\u3000"), sjis(""), sjis(" 二 ")});
  const auto got = describe("sv1.rsm", bytes);
  ASSERT_TRUE(got);
  EXPECT_EQ((*got)["key"], "セーブ");
  // Four comments go in and two come out, in their order. Blank ones are dropped whole, but the
  // rest are not trimmed: the spaces around the last one stay.
  EXPECT_EQ((*got)["comments"], json({"第一章　始まり", " 二 "}));

  // The global save's key alone decides its encoding: a GBK key reads as GBK.
  const auto gbk_key = core::VexlonString::from_str_in("存档数据文件", core::TextEncoding::Gbk);
  const auto global = describe("gsave.asd", gd(global_payload(gbk_key)));
  ASSERT_TRUE(global);
  EXPECT_EQ((*global)["key"], "存档数据文件");
}

TEST(InspectSaveFile, SlotNumbers) {
  struct Case {
    const char* name;
    std::optional<int32_t> slot;
  };
  // The number is read before the first dot, so a1.b2.c gives 1 and not 2, and .5 has nothing to
  // read. Six digits still count, as in s999999; seven give no slot at all, not a shortened
  // number. Leading zeros are accepted, so 03 is 3.
  const Case cases[] = {{"sv03.asd", 3},
                        {"gsave.asd", std::nullopt},
                        {"save1234567.rsm", std::nullopt},
                        {"s999999", 999999},
                        {"a1.b2.c", 1},
                        {"12", 12},
                        {".5", std::nullopt},
                        {"", std::nullopt}};
  for (const Case& c : cases) EXPECT_EQ(inspect::slot_from_file_name(c.name), c.slot) << c.name;
}

// The picture a thumbnail shows, read back by ImageMagick.
ByteVec thumbnail_pixels(const json& record) {
  // The conversion to a string throws if the member is null, so a record without a thumbnail
  // cannot pass as an empty picture.
  const std::string b64 = record["thumbnail_png_base64"];
  testing_support::TempDir dir;
  const auto in = dir.write("t.b64", b64);
  const auto out = dir.path() / "t.png";
  const std::string cmd = "base64 -d '" + in.string() + "' > '" + out.string() + "'";
  // A failed command gives an empty vector, which the callers' size checks then report.
  if (std::system(cmd.c_str()) != 0) return {};
  return testing_support::convert_to_rgba(testing_support::read_file(out), "png");
}

TEST(InspectSaveFile, ImagesBecomeThumbnails) {
  if (!testing_support::convert_available()) GTEST_SKIP() << "ImageMagick is not installed";
  struct Case {
    const char* name;
    int32_t w, h;
    int32_t tw, th;
  };
  // The longer side is brought down to 480 and the other follows, truncated: 30 x 2000 gives 30 *
  // 480 / 2000 = 7.2, so 7. 4000 x 1 would give 0.12, so a side is held at 1 or more. 100 x 40
  // already fits and is not enlarged.
  const Case cases[] = {
      {"cg05.png", 1280, 720, 480, 270},
      {"cg6.png", 100, 40, 100, 40},
      {"tall.png", 30, 2000, 7, 480},
      {"line.png", 4000, 1, 480, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const ByteVec rgba = testing_support::rgba_pattern(c.w, c.h, 7, true);
    // ImageMagick writes the file here, so the engine's decoder is tested against a PNG it did not
    // produce itself.
    const ByteVec file = testing_support::convert_from_rgba(c.w, c.h, rgba, "png");
    ASSERT_FALSE(file.empty());
    const auto got = describe(c.name, file);
    ASSERT_TRUE(got);
    EXPECT_EQ((*got)["format"], "image");
    EXPECT_EQ((*got)["role"], "thumbnail");
    // A name without a number, such as tall.png, must give a JSON null, which is what an empty
    // json() is.
    EXPECT_EQ((*got)["slot"],
              inspect::slot_from_file_name(c.name) ? json(*inspect::slot_from_file_name(c.name)) : json());
    EXPECT_EQ((*got)["thumbnail_width"], c.tw);
    EXPECT_EQ((*got)["thumbnail_height"], c.th);
    const ByteVec pixels = thumbnail_pixels(*got);
    // The cast comes first so that the whole product is computed in size_t. Four bytes a pixel:
    // 480 x 270 gives 518400.
    ASSERT_EQ(pixels.size(), static_cast<std::size_t>(c.tw) * c.th * 4);
    // True for the 100 x 40 case alone. PNG loses nothing, so the bytes must match exactly.
    if (c.tw == c.w) {
      EXPECT_EQ(pixels, rgba) << "a small picture keeps its pixels";
    }
  }
}

TEST(InspectSaveFile, ThumbnailAveragesBoxesLikeImageMagick) {
  if (!testing_support::convert_available()) GTEST_SKIP() << "ImageMagick is not installed";
  // An exact halving: every thumbnail pixel is the mean of a 2 x 2 box, which
  // ImageMagick's -scale computes too (rounding where we truncate).
  const ByteVec rgba = testing_support::rgba_pattern(960, 480, 3, true);
  const ByteVec file = testing_support::convert_from_rgba(960, 480, rgba, "png");
  const auto got = describe("thumb.png", file);
  ASSERT_TRUE(got);
  const ByteVec ours = thumbnail_pixels(*got);
  const ByteVec reference = testing_support::convert_to_rgba(file, "png", "-scale 480x240");
  ASSERT_EQ(ours.size(), reference.size());
  ASSERT_EQ(ours.size(), 480u * 240 * 4);
  int worst = 0;
  // Widened to int before subtracting, so a difference in either direction keeps its size.
  for (std::size_t i = 0; i < ours.size(); ++i) worst = std::max(worst, std::abs(int{ours[i]} - int{reference[i]}));
  // Truncating and rounding the same mean differ by at most 1: a box sum of 7 over 4 pixels is
  // 1.75, which gives 1 here and 2 there.
  EXPECT_LE(worst, 1);

  // Alpha averages like the colours, and boxes of unequal widths (1280 to 480
  // takes columns 0-1, 2-4 and 5-7 in turn) each divide by their own count.
  ByteVec stripes(1280 * 1 * 4);
  // 1280 to 480 is 8 columns to 3 pixels, so a pattern that repeats every 8 columns gives the same
  // three pixels over and over. Red is set in columns 0 to 2 and alpha in the odd ones; green and
  // blue stay 0.
  for (int x = 0; x < 1280; ++x) {
    stripes[x * 4 + 0] = static_cast<uint8_t>(x % 8 < 3 ? 255 : 0);
    stripes[x * 4 + 3] = static_cast<uint8_t>(x % 2 ? 255 : 0);
  }
  const auto thumb = inspect::save_thumbnail(stripes, 1280, 1);
  ASSERT_TRUE(thumb);
  EXPECT_EQ(thumb->width, 480);
  EXPECT_EQ(thumb->height, 1);
  const auto decoded = cg::decode(thumb->png);
  ASSERT_TRUE(decoded);
  const auto& px = *decoded->pixels;
  // Columns 0-1 have red 255 twice and alpha 0 and 255, so 255 and 127. Columns 2-4 have one of
  // each, 255 / 3 = 85. Columns 5-7 have no red and two alphas, 510 / 3 = 170. Red is not weighted
  // by alpha: column 2 is fully transparent and still supplies the 85.
  const uint8_t want[3][2] = {{255, 127}, {85, 85}, {0, 170}};  // red, alpha
  for (std::size_t i = 0; i < 3; ++i) {
    EXPECT_EQ(px[i * 4 + 0], want[i][0]) << "pixel " << i;
    EXPECT_EQ(px[i * 4 + 3], want[i][1]) << "pixel " << i;
  }
}

TEST(InspectSaveFile, ImagesThatDoNotDecodeAreNotListed) {
  ByteVec png = png_of(16, 16, 1);
  // The signature stays, the rest is cut: the sniffer says PNG, the decoder refuses.
  png.resize(40);
  EXPECT_FALSE(describe("cg1.png", png));
  EXPECT_FALSE(inspect::save_thumbnail({}, 0, 5));
  // 2 x 2 pixels need 16 bytes and only 12 are given.
  EXPECT_FALSE(inspect::save_thumbnail(ByteVec(12), 2, 2)) << "fewer pixels than the size";
  // 16 bytes would do for 2 x 2, so it is the negative width that must be refused.
  EXPECT_FALSE(inspect::save_thumbnail(ByteVec(16), -2, 2));
  // QNT under its own extension is a picture as well.
  const auto qnt = describe("sv2.qnt", testing_support::qnt_file(8, 8, testing_support::rgba_pattern(8, 8, 2)));
  ASSERT_TRUE(qnt);
  EXPECT_EQ((*qnt)["format"], "image");
  EXPECT_EQ((*qnt)["slot"], 2);
}

TEST(InspectSaveFile, Base64MatchesCoreutils) {
  testing_support::TempDir dir;
  // The lengths cover every remainder by 3, and so no padding, one and two padding signs, as well
  // as empty input. 200 bytes encode to 268 characters, longer than the 76 at which base64 wraps
  // by default.
  for (std::size_t n : {0u, 1u, 2u, 3u, 4u, 5u, 200u}) {
    ByteVec bytes(n);
    // The cast wraps at 256: 250, 31, 68 and so on. As 37 is odd, the 200 bytes all differ.
    for (std::size_t i = 0; i < n; ++i) bytes[i] = static_cast<uint8_t>(i * 37 + 250);
    const auto in = dir.write("in.bin", bytes);
    const auto out = dir.path() / "out.txt";
    // -w0 turns off the line breaks, the final one included, so the output can be compared as it
    // is.
    const std::string cmd = "base64 -w0 '" + in.string() + "' > '" + out.string() + "'";
    ASSERT_EQ(std::system(cmd.c_str()), 0);
    const ByteVec want = testing_support::read_file(out);
    EXPECT_EQ(inspect::base64(bytes), std::string(want.begin(), want.end())) << n << " bytes";
  }
}

}  // namespace

}  // namespace inspect_test
