// The effect texts: ".3de" effects and ".pae" particle effects, their
// lexical rules as tables of rows, and records written out and read back.
#include <gtest/gtest.h>

#include <functional>

#include "formats/model3d/effect_3de.h"
#include "formats/model3d/effect_pae.h"
#include "formats/model3d/text_cursor.h"
#include "testing/model3d_writers.h"
#include "tests/formats/model3d/model3d_fixtures.h"

namespace effect_text_test {

namespace {

namespace s3de = model3d::s3de;
namespace particle = model3d::particle;

// The line break before the closing brace matters: entries may end in a "//" comment, which would
// otherwise swallow the brace and leave the object unclosed.
std::string object(const std::string& entries) { return "オブジェクト \"o\" = {\n" + entries + "\n}\n"; }

// Each row parses one complete effect text that holds a single object. Rejection is as strict as
// the rows show: a single unreadable value or unknown key fails the whole parse instead of being
// skipped, unlike in the data-file form.
TEST(Effect3de, Rows) {
  using s3de::S3deObject;
  struct Row {
    const char* what;
    std::string text;
    std::function<void(const S3deObject&)> check;  // none: the parse fails
  };
  const Row rows[] = {
      {"speed with one number", object("速度 = 2.5"),
       [](const S3deObject& o) {
         // The spread is optional and stays 0. Once a comma is written, though, a number must
         // follow it, as the row with "2.5, x" shows.
         EXPECT_EQ(o.speed, (s3de::S3deRange{2.5f, 0}));
       }},
      {"speed with a spread", object("速度 = 2.5, 0.5"),
       [](const S3deObject& o) {
         EXPECT_EQ(o.speed, (s3de::S3deRange{2.5f, 0.5f}));
       }},
      {"speed with a comma and nothing readable", object("速度 = 2.5, x"), nullptr},
      {"a key against its equals sign", object("速度= 2.5"), nullptr},
      {"a key and value against the equals sign", object("速度=2.5"), nullptr},
      {"direction z is mirrored", object("方向 = 0, 0, 1"),
       [](const S3deObject& o) {
         // Effects store z with the opposite sign to the text, so 1 is read as -1.
         EXPECT_EQ(o.direction, (std::array<float, 3>{0, 0, -1}));
       }},
      {"offset z mirrors its base only", object("オフセットＺ = 3, 1"),
       [](const S3deObject& o) {
         // The 3 becomes -3, but the spread 1 keeps its sign.
         EXPECT_EQ(o.offset_z, (s3de::S3deRange{-3, 1}));
       }},
      {"first non-empty texture name", object("テクスチャ = \"\", \"fire\""),
       [](const S3deObject& o) { EXPECT_EQ(o.texture_name, "fire"); }},
      {"a single empty texture name", object("テクスチャ = \"\""),
       [](const S3deObject& o) { EXPECT_FALSE(o.texture_name); }},
      {"axis spin pairs replace begin and end rotations", object("開始Ｘ回転角度 = 5, 3\nＸ軸自転角度 = 10, 20"),
       [](const S3deObject& o) {
         // The pair 10, 20 means begin and end, not base and spread. It overwrites the earlier 5,
         // 3 completely, so the old spread of 3 must not survive in begin_rot_x.
         EXPECT_EQ(o.begin_rot_x, (s3de::S3deRange{10, 0}));
         EXPECT_EQ(o.end_rot_x, (s3de::S3deRange{20, 0}));
       }},
      {"emitter link type outside 1 to 3", object("エミッタ連動タイプ = 4"),
       [](const S3deObject& o) { EXPECT_EQ(o.emitter_link_type, 0); }},
      {"scalar key list", object("サイズリスト = {0, 1.0, 線形}, {30, 2.0, なし}"),
       [](const S3deObject& o) {
         // The text gives frame, value, interpolation name, while the key stores interpolation,
         // frame, value. So {30, 2.0, なし} becomes {0, 30, 2.0}, with なし read as 0 and 線形 as 1.
         EXPECT_EQ(o.size_keys, (std::vector<s3de::S3deScalarKey>{{1, 0, 1.0f}, {0, 30, 2.0f}}));
       }},
      {"a comma after the last key", object("サイズリスト = {0, 1.0, 線形},"), nullptr},
      {"an empty key list", object("サイズリスト = "), nullptr},
      {"position key without p and q", object("位置リスト = {5, 1, 2, 3, 線形}"),
       [](const S3deObject& o) {
         // The interpolation name follows the coordinates here: frame 5, then 1, 2, 3 with z
         // negated, then 線形 as 1. Both trailing numbers default to 0.
         EXPECT_EQ(o.position_keys, (std::vector<s3de::S3dePositionKey>{{1, 5, 1, 2, -3, 0, 0}}));
       }},
      {"position key with p and q", object("位置リスト = {5, 1, 2, 3, 球面線形, 0.5, 0.25}"),
       [](const S3deObject& o) {
         // The two trailing numbers are optional only as a pair; the next row gives one of them
         // and is rejected.
         EXPECT_EQ(o.position_keys, (std::vector<s3de::S3dePositionKey>{{2, 5, 1, 2, -3, 0.5f, 0.25f}}));
       }},
      {"position key with one extra number", object("位置リスト = {5, 1, 2, 3, 線形, 0.5}"), nullptr},
      {"a comment inside a list", object("サイズリスト = {0, 1.0, 線形}, // no\n{30, 2.0, なし}"), nullptr},
      {"a comment between entries", object("// first\n個数 = 3 // count\n// last"),
       [](const S3deObject& o) { EXPECT_EQ(o.count, 3); }},
      {"full-width keys", object("Ｘサイズリスト = {1, 2, なし}"),
       [](const S3deObject& o) { EXPECT_EQ(o.size_x_keys.size(), 1u); }},
      {"a half-width X is an unknown key", object("Xサイズリスト = {1, 2, なし}"), nullptr},
      {"enumeration names",
       object("種類 = カメラ\n姿勢タイプ = 飛行＆エミッタ移動方向\n方向タイプ = 生成方向\nブレンドタイプ = 加算"),
       [](const S3deObject& o) {
         // Names are matched against the list of their own key, which is why 剣ブラー is refused for
         // 種類 in the next row.
         EXPECT_EQ(std::tuple(o.kind, o.posture_type, o.dir_type, o.blend_type), std::tuple(2, 4, 6, 1));
       }},
      {"a name outside its enumeration", object("種類 = 剣ブラー"), nullptr},
      {"interpolation outside its names", object("アルファリスト = {0, 1, 直線}"), nullptr},
      {"dropped keys still read their values",
       object("子傾き = 1.5\n停止フレーム = 3\nフレーム参照 = x\nターゲット名 = \"t\""),
       [](const S3deObject& o) { EXPECT_EQ(o, S3deObject{.name = "o"}); }},
      {"a dropped key whose value does not read", object("停止フレーム = 1.5"), nullptr},
      {"an integer outside 32 bits", object("個数 = 2147483648"), nullptr},
      {"a repeated list key replaces the list", object("ダメージ = 1, 2, 3\nダメージ = 4"),
       [](const S3deObject& o) { EXPECT_EQ(o.damage_list, (std::vector<int32_t>{4})); }},
      {"an e without digits is left unread", object("質量 = 2e"), nullptr},
      {"an exponent", object("質量 = -2.5E+1"), [](const S3deObject& o) { EXPECT_EQ(o.mass, -25.0f); }},
      {"inf is no number", object("質量 = inf"), nullptr},
      {"an unclosed object", "オブジェクト \"o\" = {\n個数 = 3\n", nullptr},
      {"an unclosed name", "オブジェクト \"o = {\n}", nullptr},
  };
  // Rows are independent, as each one is parsed from its own text.
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    auto got = s3de::parse_3de(row.text);
    // A row without a check expects rejection, and there is no object to look at, so the loop
    // moves on before the result is dereferenced.
    if (!row.check) {
      EXPECT_FALSE(got);
      continue;
    }
    // These checks are fatal because the lines after them read the result. The price is that one
    // failing row ends the test and later rows do not run.
    ASSERT_TRUE(got);
    ASSERT_EQ(got->objects.size(), 1u);
    row.check(got->objects[0]);
  }
}

TEST(Effect3de, TopLevel) {
  // The last comment has no line break after it, so a comment must also be able to end with the
  // input. Text without any statement is a valid effect with default values.
  auto empty = s3de::parse_3de(" \n// only a comment\n\t// and another");
  ASSERT_TRUE(empty);
  EXPECT_EQ(*empty, s3de::S3deEffect{});
  EXPECT_EQ(empty->loop_begin_frame, -1);
  // At the top level a key may touch its equals sign, which inside an object is an error.
  // Statements need no line break between them, and a repeated key takes the later value: 5 is
  // replaced by 6.
  auto loops = s3de::parse_3de("ループ開始フレーム= 5\nループ終了フレーム =7 ループ開始フレーム = 6");
  ASSERT_TRUE(loops);
  EXPECT_EQ(std::pair(loops->loop_begin_frame, loops->loop_end_frame), std::pair(6, 7));
  // A bad value and an unknown word each fail the whole text, not just their statement.
  EXPECT_FALSE(s3de::parse_3de("ループ開始フレーム = x"));
  EXPECT_FALSE(s3de::parse_3de("何か"));
  auto two = s3de::parse_3de(object("個数 = 1") + object("個数 = 2"));
  ASSERT_TRUE(two);
  EXPECT_EQ(two->objects.size(), 2u) << "objects of one name stay separate";
}

// Comparing whole records catches a field that the writer or the reader leaves out. Because
// reading negates z, the writer has to negate it as well for a non-zero z to come back. The object
// with only a name covers fields left at their defaults.
TEST(Effect3de, WrittenRecordsReadBack) {
  s3de::S3deEffect e;
  e.loop_begin_frame = 3;
  e.loop_end_frame = 40;
  e.objects = {model3d_fixtures::full_3de_object(), s3de::S3deObject{.name = "plain"}};
  const std::string text = testing_support::write_3de(e);
  auto got = s3de::parse_3de(text);
  ASSERT_TRUE(got) << text;
  EXPECT_EQ(*got, e);
}

// The scanner returns how many leading characters form a number, and 0 if there are none. The
// caller therefore has to deal with whatever follows, such as the "ab" in "12ab".
TEST(NumberScanner, Lengths) {
  struct Row {
    std::string_view text;
    // Allows a decimal point and an exponent. Without it "1.5" ends after the 1.
    bool fraction;
    std::size_t length;
  } rows[] = {
      {"12ab", false, 2}, {"-7", false, 2},   {"+", false, 0},     {"1.5", false, 1}, {"1.5", true, 3},
      {".5", true, 2},    {"1.", true, 2},    {".", true, 0},      {"2e5", true, 3},  {"2e", true, 1},
      {"2e+", true, 1},   {"2E-3x", true, 4}, {"-0.5e1", true, 6}, {"inf", true, 0},  {"", true, 0},
  };
  // An exponent counts only when digits follow: "2e+" has length 1, and "2E-3x" has length 4. A
  // point needs a digit on at least one side, so "1." and ".5" are accepted and "." is not.
  for (const Row& r : rows) EXPECT_EQ(model3d::scan_number(r.text, r.fraction), r.length) << r.text;
}

// Particle effects share the key and value form of the rows above but differ in their units,
// defaults and allowed lists, so they have a table of their own.
TEST(EffectPae, Rows) {
  using particle::ParticleObject;
  using particle::PosUnitKind;
  struct Row {
    const char* what;
    std::string text;
    std::function<void(const ParticleObject&)> check;  // none: the parse fails
  };
  const Row rows[] = {
      {"a key against its equals sign", object("個数=3"), nullptr},
      {"a texture list drops empty names", object("テクスチャ = \"\", \"a\", \"b\""),
       [](const ParticleObject& o) {
         EXPECT_EQ(o.textures, (std::vector<std::string>{"a", "b"}));
       }},
      {"three position units", object("位置 = なし + なし + なし"),
       [](const ParticleObject& o) {
         // The position is present even though all three of its units are なし. The second position
         // exists only after a comma, so it stays unset.
         ASSERT_TRUE(o.pos[0]);
         EXPECT_FALSE(o.pos[1]);
       }},
      {"a fourth position unit", object("位置 = なし + なし + なし + なし"), nullptr},
      {"every unit kind and a second position",
       object("位置 = 絶対位置(1, 2, 3) + ボーン[1, \"head\", 4, 5, 6] + ターゲット[0, 7, 8, 9], "
              "ランダム方向Ｙ＋(2.5) + ランダム方向(1.5)"),
       [](const ParticleObject& o) {
         ASSERT_TRUE(o.pos[0] && o.pos[1]);
         const auto& a = *o.pos[0];
         // A unit holds kind, index, bone name, offset and distance. Fields that a kind does not
         // use stay zero or empty, and z is negated in each kind that has an offset.
         EXPECT_EQ(a[0], (particle::ParticlePosUnit{PosUnitKind::Absolute, 0, "", {1, 2, -3}, 0}));
         EXPECT_EQ(a[1], (particle::ParticlePosUnit{PosUnitKind::Bone, 1, "head", {4, 5, -6}, 0}));
         EXPECT_EQ(a[2], (particle::ParticlePosUnit{PosUnitKind::Target, 0, "", {7, 8, -9}, 0}));
         const auto& b = *o.pos[1];
         // Random directions have no offset; their single number goes into the last field.
         EXPECT_EQ(b[0], (particle::ParticlePosUnit{PosUnitKind::RandomDirectionYPlus, 0, "", {}, 2.5f}));
         EXPECT_EQ(b[1], (particle::ParticlePosUnit{PosUnitKind::RandomDirection, 0, "", {}, 1.5f}));
         // Three unit slots always exist, and those beyond the written units stay None.
         EXPECT_EQ(b[2].kind, PosUnitKind::None);
       }},
      {"a single position keeps an earlier second one",
       object("位置 = なし, 絶対位置(0, 0, 1)\n位置 = ランダム方向(3)"),
       [](const ParticleObject& o) {
         // The second statement has no comma, so it replaces the first position only. The second
         // position from the earlier statement stays, with z read as -1.
         EXPECT_EQ((*o.pos[0])[0].kind, PosUnitKind::RandomDirection);
         ASSERT_TRUE(o.pos[1]);
         EXPECT_EQ((*o.pos[1])[0].offset, (particle::Vec3{0, 0, -1}));
       }},
      {"frame reference to the effect", object("フレーム参照 = ターゲット[2]\nフレーム参照 = エフェクト"),
       [](const ParticleObject& o) {
         // Choosing the effect resets the type to 0 but does not touch the parameter, which keeps
         // the 2 of the statement before.
         EXPECT_EQ(std::pair(o.frame_reference_type, o.frame_reference_param), std::pair(0, 2));
       }},
      {"frame reference to a target", object("フレーム参照 = ターゲット[-3]"),
       [](const ParticleObject& o) {
         // Negative numbers are accepted, but the brackets must hold an integer with nothing
         // around it; the rows below reject an empty pair, a fraction and a space.
         EXPECT_EQ(std::pair(o.frame_reference_type, o.frame_reference_param), std::pair(1, -3));
       }},
      {"frame reference without a number", object("フレーム参照 = ターゲット[]"), nullptr},
      {"frame reference with a fraction", object("フレーム参照 = ターゲット[1.5]"), nullptr},
      {"frame reference with a space", object("フレーム参照 = ターゲット[ 1]"), nullptr},
      {"size with one value", object("サイズ = 2"),
       [](const ParticleObject& o) {
         // A single number fills both sizes; it does not leave the second at zero.
         EXPECT_EQ(o.size, (std::array<float, 2>{2, 2}));
       }},
      {"size with two values", object("サイズ = 2, 3"),
       [](const ParticleObject& o) {
         EXPECT_EQ(o.size, (std::array<float, 2>{2, 3}));
       }},
      {"axis spin with one value", object("Ｘ軸自転角度 = 10"), nullptr},
      {"axis pairs fill their component", object("Ｙ軸自転角度 = 10, 20\nＺ軸公転距離 = 1, 2"),
       [](const ParticleObject& o) {
         // Each axis key writes one component of the shared vectors and leaves the others at 0.
         // The z distance keeps its sign here, unlike curve and offset values.
         EXPECT_EQ(o.rotation_begin, (particle::Vec3{0, 10, 0}));
         EXPECT_EQ(o.rotation_end, (particle::Vec3{0, 20, 0}));
         EXPECT_EQ(o.revolution_distance_end, (particle::Vec3{0, 0, 2}));
       }},
      {"curve z is mirrored", object("カーブＺ距離 = 4\nカーブＸ距離 = 1"),
       [](const ParticleObject& o) {
         // Only z changes sign, and the order of the axis keys in the text does not matter.
         EXPECT_EQ(o.curve_length, (particle::Vec3{1, 0, -4}));
       }},
      {"up vector type folds to 0, 1, 2", object("アップベクトルタイプ = 7"),
       [](const ParticleObject& o) { EXPECT_EQ(o.up_vec_type, 2); }},
      {"flags are greater than 0", object("方向タイプ = -1\n子移動方向タイプ = 2"),
       [](const ParticleObject& o) {
         // The numbers become booleans by the test "greater than 0", so -1 is false, not true as a
         // plain conversion would make it.
         EXPECT_EQ(std::pair(o.dir_type, o.child_move_dir_type), std::pair(false, true));
       }},
      {"size2 ends in an ASCII digit", object("サイズ２ = 1"), nullptr},
      {"child slope 2 ends in a full-width digit", object("子傾き２ = 0.5\nサイズ2 = 1, 2.5"),
       [](const ParticleObject& o) {
         // The two keys end in different digit characters, full-width in 子傾き２ and ASCII in サイズ2.
         // Keys are matched exactly, so the forms cannot be swapped.
         EXPECT_EQ(o.child_end_slope, 0.5f);
         EXPECT_EQ(o.size2, (std::vector<float>{1, 2.5f}));
       }},
      {"defaults", object(""),
       [](const ParticleObject& o) {
         // These fields start at 1, not 0, even when the object is empty.
         EXPECT_EQ(std::tuple(o.move_type, o.texture_anime_frame, o.child_end_slope), std::tuple(1, 1.0f, 1.0f));
       }},
      {"a top-level statement other than an object", "ループ開始フレーム = 1", nullptr},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    auto got = particle::parse_pae(row.text);
    if (!row.check) {
      EXPECT_FALSE(got);
      continue;
    }
    ASSERT_TRUE(got);
    ASSERT_EQ(got->objects.size(), 1u);
    row.check(got->objects[0]);
  }
  // Text with comments alone is valid and gives an effect without objects.
  auto empty = particle::parse_pae("// nothing\n\n");
  ASSERT_TRUE(empty);
  EXPECT_TRUE(empty->objects.empty());
}

TEST(EffectPae, WrittenRecordsReadBack) {
  const particle::ParticleObject o = model3d_fixtures::full_pae_object();
  particle::ParticleEffect e;
  // The second object sets only its name, so the text must also carry default values through
  // unchanged.
  e.objects = {o, particle::ParticleObject{.name = "quiet"}};
  const std::string text = testing_support::write_pae(e);
  auto got = particle::parse_pae(text);
  ASSERT_TRUE(got) << text;
  EXPECT_EQ(*got, e);
}

}  // namespace

}  // namespace effect_text_test
