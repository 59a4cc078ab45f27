// The data-file forms of the 3-D readers: mesh extra data trees, the effect
// emitter list, and the value-list converters they share. Files are written
// with the .ex writers and read back by the .ex reader.
#include <gtest/gtest.h>

#include <functional>

#include "formats/data/ex.h"
#include "formats/model3d/effect_3de.h"
#include "formats/model3d/mesh_settings.h"
#include "formats/model3d/value_lists.h"
#include "testing/data_writers.h"

namespace data_file_forms_test {

namespace {

using namespace testing_support;
using data::ex::ExValue;
using data::ex::ExValueType;
using model3d::parser::PolFile;
using model3d::parser::PolMesh;
constexpr auto kUtf8 = core::TextEncoding::Utf8;

// Written and read back through the file form.
data::ex::ExFile round_trip(std::vector<data::ex::ExBlock> blocks) {
  data::ex::ExFile file{std::move(blocks)};
  auto back = data::ex::load(ex_file(file));
  // A non-fatal check is used because ASSERT macros need a function that returns void, and this
  // one returns the file.
  EXPECT_TRUE(back);
  // After a failed load the caller gets an empty file instead of a dereferenced empty result, so
  // its own checks still run.
  return back ? *back : data::ex::ExFile{};
}

// Gives ex_leaf the same string for both of its text arguments, so a row states a setting's name
// once.
ExValue leaf(std::string_view name, ExValue v) { return ex_leaf(name, name, std::move(v)); }

// Builds meshes the way the rows need them: flags are derived from the name first, so
// "arm(nolighting)" already carries 0x1 before extra data is applied, while "leg" starts at 0.
PolFile meshes(std::initializer_list<const char*> names) {
  PolFile f;
  for (const char* n : names) {
    PolMesh m;
    m.name = n;
    m.flags = model3d::parser::mesh_flags_from_name(n);
    f.meshes.push_back(m);
  }
  return f;
}

// Each row's settings go through the file form and are then applied to three meshes. Flags are
// compared as a whole, so a setting that touches an unrelated bit fails the row too.
TEST(MeshExtraData, Rows) {
  struct Row {
    const char* what;
    std::vector<ExValue> settings;  // leaves of the branch "arm(nolighting)"
    uint32_t flags;                 // of both meshes of that name
    // Left null when the flags alone tell the outcome.
    std::function<void(const PolMesh&)> check = nullptr;
  };
  // Expected flags include the 0x1 that comes from the mesh name, except in the first row, where
  // lighting 1 clears it. Numbers are truncated before they are tested for zero: 0.7 becomes 0 and
  // turns depth writing off (0x400), while 3 and -1.5 stay non-zero and count as on.
  const Row rows[] = {
      {"lighting on clears the marker's flag", {leaf("ライティング", ex_int(1))}, 0},
      {"depth writing 0.7 truncates to off", {leaf("Ｚバッファ書き込み", ex_float(0.7f))}, 0x1 | 0x400},
      {"shadow as a string changes nothing", {leaf("影", ex_string("off"))}, 0x1},
      {"shadow off", {leaf("影描画", ex_int(0))}, 0x1 | 0x4000},
      {"edge off, then two-sided and sprite on, alpha off",
       {leaf("エッジ", ex_int(0)), leaf("両面レンダリング", ex_int(3)), leaf("スプライト抜き", ex_float(-1.5f)),
        leaf("アルファブレンディング", ex_int(0))},
       0x1 | 0x40 | 0x8 | 0x10},
      {"a later setting of the same flag wins",
       {leaf("高さ当たり判定", ex_int(1)), leaf("高さ当たり判定", ex_int(0))},
       0x1},
      {"blend mode words", {leaf("ブレンドモード", ex_string("加算合成"))}, 0x1 | 0x20},
      {"blend mode in lower case", {leaf("ブレンドモード", ex_string("add"))}, 0x1},
      {"specular power from an integer",
       {leaf("スペキュラ強度", ex_int(30))},
       0x1 | 0x2000,
       [](const PolMesh& m) { EXPECT_EQ(m.specular_power, 30.0f); }},
      {"specular colour of two numbers", {leaf("スペキュラ色", ex_list({ex_float(1), ex_int(2)}))}, 0x1},
      {"specular colour of four numbers",
       {leaf("スペキュラ色", ex_list({ex_float(0.5f), ex_int(1), ex_float(0.25f), ex_int(9)}))},
       0x1 | 0x1000,
       [](const PolMesh& m) {
         // The first three numbers form the colour and the fourth, 9, is dropped. The row before
         // shows the lower limit: two numbers set neither a colour nor the 0x1000 flag.
         EXPECT_EQ(m.specular_color, (model3d::parser::Vec3{0.5f, 1, 0.25f}));
       }},
      {"uv scroll",
       {leaf("ＵＶ座標スクロール", ex_list({ex_float(0.5f), ex_string("x"), ex_float(-1)}))},
       0x1,
       [](const PolMesh& m) {
         // The text cell is left out before the numbers are assigned, so 0.5, "x", -1 gives x =
         // 0.5 and y = -1. Scrolling sets no flag, which is why the row expects a bare 0x1.
         EXPECT_EQ(m.uv_scroll, (model3d::parser::Vec2{0.5f, -1}));
       }},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    // Besides the branch under test, the tree holds an edge setting directly under the root and a
    // branch that names no mesh. Neither may affect the meshes or stop the valid branch from being
    // applied.
    auto file = round_trip({ex_block(
        "メッシュ追加データ", ex_branch("root", {leaf("エッジ", ex_int(0)), ex_branch("arm(nolighting)", row.settings),
                                                 ex_branch("missing", {leaf("影", ex_int(0))})}))});
    // The two meshes of one name stand apart, with "leg" between them, so a lookup that ended at
    // the first match would leave index 2 unchanged.
    PolFile f = meshes({"arm(nolighting)", "leg", "arm(nolighting)"});
    model3d::model::apply_mesh_extra_data(file, f, kUtf8);
    EXPECT_EQ(f.meshes[0]->flags, row.flags);
    EXPECT_EQ(f.meshes[2]->flags, row.flags) << "a branch changes every mesh of its name";
    EXPECT_EQ(f.meshes[1]->flags, 0u) << "a leaf under the root is ignored";
    // Calling an empty std::function throws, hence the test before the call.
    if (row.check) row.check(*f.meshes[0]);
  }
}

// Two near misses: the right block name holding an integer instead of a tree, then a well-formed
// tree under another block name. The second would set the no-edge flag on "arm" if blocks were
// picked by shape and not by name.
TEST(MeshExtraData, WithoutTheTreeNothingChanges) {
  PolFile f = meshes({"arm"});
  model3d::model::apply_mesh_extra_data(round_trip({ex_block("メッシュ追加データ", ex_int(3))}), f, kUtf8);
  model3d::model::apply_mesh_extra_data(
      round_trip({ex_block("other", ex_branch("r", {ex_branch("arm", {leaf("エッジ", ex_int(0))})}))}), f, kUtf8);
  EXPECT_EQ(f.meshes[0]->flags, 0u);
}

TEST(MeshExtraData, NamesDecodeFromTheGameEncoding) {
  auto sjis = [](std::string_view utf8) {
    auto b = core::encoding::encode(utf8, core::TextEncoding::ShiftJis);
    return std::string(b.begin(), b.end());
  };
  // Block, branch and leaf names are all stored as Shift_JIS bytes, whereas the mesh name below
  // stays UTF-8. The edge flag can appear only if each of the three is decoded before it is
  // compared.
  auto file = round_trip({ex_block(sjis("メッシュ追加データ"),
                                   ex_branch("r", {ex_branch(sjis("腕"), {leaf(sjis("エッジ"), ex_int(0))})}))});
  PolFile f = meshes({"腕"});
  model3d::model::apply_mesh_extra_data(file, f, core::TextEncoding::ShiftJis);
  EXPECT_EQ(f.meshes[0]->flags, model3d::parser::kMeshNoEdge);
}

namespace s3de = model3d::s3de;

TEST(ValueLists, Converters) {
  // Text cells are skipped without ending the list, and a plain number is not treated as a list of
  // one.
  EXPECT_EQ(s3de::float_list(ex_list({ex_int(1), ex_string("t"), ex_float(2.5f)})), (std::vector<float>{1, 2.5f}));
  EXPECT_TRUE(s3de::float_list(ex_int(3)).empty());
  // Four numbers are the minimum. Three give no value, and with six the last two are ignored.
  EXPECT_FALSE(s3de::vec4(ex_list({ex_int(1), ex_int(2), ex_int(3)})));
  EXPECT_EQ(s3de::vec4(ex_list({ex_int(1), ex_int(2), ex_int(3), ex_int(4), ex_int(5), ex_int(6)})),
            (std::array<float, 4>{1, 2, 3, 4}));

  const auto number = ex_field(ExValueType::Float, "n");
  const auto text = ex_field(ExValueType::String, "s");
  const auto integer = ex_field(ExValueType::Int, "i");
  auto scalar = [](const ExValue& t) { return s3de::scalar_keys(t.as_table()); };
  using SK = s3de::S3deScalarKey;
  // Cells come as frame, interpolation, value, but the key stores interpolation first, so the row
  // 10, 2, 0.5 becomes {2, 10, 0.5}. Interpolation 2 is kept, while the unknown 7 falls back to 0.
  EXPECT_EQ(scalar(ex_table({integer, integer, number},
                            {{ex_int(10), ex_int(2), ex_float(0.5f)}, {ex_int(10), ex_int(7), ex_float(0.5f)}})),
            (std::vector<SK>{{2, 10, 0.5f}, {0, 10, 0.5f}}));
  // Text in the interpolation cell gives 1, unlike an unknown number, which gives 0.
  EXPECT_EQ(scalar(ex_table({integer, text, number}, {{ex_int(10), ex_string("x"), ex_float(0.5f)}})),
            (std::vector<SK>{{1, 10, 0.5f}}));
  // Cell types are converted freely: frame 10.9 truncates to 10, interpolation 1.0 becomes 1, and
  // the integer value 3 becomes 3.0.
  EXPECT_EQ(scalar(ex_table({number, number, integer}, {{ex_float(10.9f), ex_float(1.0f), ex_int(3)}})),
            (std::vector<SK>{{1, 10, 3.0f}}));
  // Converting 3e9 directly to a 32-bit integer is undefined behaviour in C++, so the reader has
  // to clamp before it casts.
  EXPECT_EQ(scalar(ex_table({number, number, number}, {{ex_float(3e9f), ex_int(1), ex_float(0)}})),
            (std::vector<SK>{{1, 2147483647, 0}}))
      << "a frame past 32 bits saturates";
  EXPECT_TRUE(scalar(ex_table({integer, integer}, {{ex_int(1), ex_int(1)}})).empty()) << "two cells are skipped";
  // The same row is long enough for a scalar key, which ignores the fourth cell, but too short for
  // a vector key.
  const auto four = ex_table({integer, integer, number, number}, {{ex_int(1), ex_int(1), ex_float(2), ex_float(3)}});
  EXPECT_EQ(scalar(four).size(), 1u);
  EXPECT_TRUE(s3de::vector_keys(four.as_table()).empty());
  // The sixth cell, 9, is ignored. The z value stays 3 here, whereas position keys of an emitter
  // have theirs negated.
  EXPECT_EQ(s3de::vector_keys(ex_table({integer, integer, number, number, number, number},
                                       {{ex_int(4), ex_int(2), ex_float(1), ex_float(2), ex_float(3), ex_float(9)}})
                                  .as_table()),
            (std::vector<s3de::S3deVectorKey>{{2, 4, 1, 2, 3}}));
  EXPECT_TRUE(s3de::scalar_keys(nullptr).empty());
}

TEST(EffectDataForm, Emitters) {
  const auto integer = ex_field(ExValueType::Int, "i");
  const auto number = ex_field(ExValueType::Float, "n");
  const auto text = ex_field(ExValueType::String, "s");
  // The "list" branch mixes two visible emitters with a hidden one and a plain leaf, so indexes in
  // the result differ from positions in the file.
  auto file = round_trip({
      ex_block("ループ開始フレーム", ex_float(12.7f)),
      ex_block("ループ終了フレーム", ex_string("never")),
      ex_block(
          "エミッタリスト",
          ex_branch(
              "list",
              {ex_branch("first", {leaf("種類", ex_int(2)), leaf("移動タイプ", ex_int(5)), leaf("個数", ex_float(7.9f)),
                                   leaf("方向", ex_list({ex_int(0), ex_int(0), ex_int(1)})),
                                   leaf("速度", ex_list({ex_float(2.5f)})),
                                   leaf("オフセットＺ", ex_list({ex_int(3), ex_int(1)})),
                                   leaf("サイズ", ex_list({ex_int(1), ex_int(2), ex_int(3), ex_int(4)})),
                                   leaf("Ｙ回転角度", ex_list({ex_int(1), ex_int(2), ex_int(3)})),
                                   leaf("寿命", ex_list({ex_float(2.5f), ex_float(0.5f)})),
                                   leaf("テクスチャ", ex_string("fire")), leaf("自由落下", ex_int(1)),
                                   leaf("位置リスト", ex_table({integer, integer, number, number},
                                                               {{ex_int(0), ex_int(1), ex_float(1), ex_float(2)}})),
                                   leaf("サイズリスト", ex_table({integer, text, number},
                                                                 {{ex_int(3), ex_string("?"), ex_float(2)}}))}),
               ex_branch("hidden", {leaf("表示フラグ", ex_int(0))}), leaf("not a branch", ex_int(1)),
               ex_branch("second",
                         {leaf("エミッタ名", ex_string("renamed")), leaf("寿命", ex_float(-3.5f)),
                          leaf("位置リスト", ex_table({integer, integer, number, number, number},
                                                      {{ex_int(4), ex_int(2), ex_float(1), ex_float(2), ex_float(3)}})),
                          leaf("unknown", ex_int(1))})})),
  });
  const s3de::S3deEffect e = s3de::effect_from_ex(file, kUtf8);
  // 12.7 truncates to 12. The end frame holds text, which is not a number, so it keeps its default
  // of -1.
  EXPECT_EQ(e.loop_begin_frame, 12);
  EXPECT_EQ(e.loop_end_frame, -1);
  ASSERT_EQ(e.objects.size(), 2u) << "the hidden emitter is dropped";
  const s3de::S3deObject& a = e.objects[0];
  EXPECT_EQ(a.name, "first");
  // Move type 5 is out of range and becomes 0, and the count 7.9 truncates to 7.
  EXPECT_EQ(std::tuple(a.kind, a.move_type, a.count), std::tuple(2, 0, 7));
  EXPECT_EQ(a.direction, (std::array<float, 3>{0, 0, -1}));
  EXPECT_EQ(a.speed, (s3de::S3deRange{2.5f, 0}));
  // Only the base is mirrored along z. The spread is a width, so its sign stays.
  EXPECT_EQ(a.offset_z, (s3de::S3deRange{-3, 1}));
  // Four numbers split into two ranges: 1, 2 for the beginning and 3, 4 for the end.
  EXPECT_EQ(std::pair(a.begin_size, a.end_size), std::pair(s3de::S3deRange{1, 2}, s3de::S3deRange{3, 4}));
  EXPECT_EQ(a.begin_rot_y, s3de::S3deRange{}) << "three numbers leave the rotation";
  EXPECT_EQ(std::pair(a.child_frame, a.child_frame_spread), std::pair(3, 0.5f)) << "2.5 rounds away from zero";
  EXPECT_EQ(a.texture_name, "fire");
  EXPECT_TRUE(a.free_fall);
  EXPECT_TRUE(a.position_keys.empty()) << "a four-cell position row is skipped";
  EXPECT_EQ(a.size_keys, (std::vector<s3de::S3deScalarKey>{{1, 3, 2}})) << "a text interpolation cell is linear";
  const s3de::S3deObject& b = e.objects[1];
  // The name leaf takes precedence over the branch name "second".
  EXPECT_EQ(b.name, "renamed");
  // A lifetime may be a plain number as well as a list. It is rounded, not truncated like the
  // count: -3.5 gives -4.
  EXPECT_EQ(b.child_frame, -4);
  // Five cells are enough for a position key. The result holds interpolation, frame, x, y, negated
  // z, and zeros for the two optional numbers.
  EXPECT_EQ(b.position_keys, (std::vector<s3de::S3dePositionKey>{{2, 4, 1, 2, -3, 0, 0}}));
  EXPECT_EQ(b.texture_anime_frame, 1.0f);
}

TEST(EffectDataForm, WithoutEmitters) {
  // Loop frames are read independently of the emitter list, and of each other: the missing begin
  // frame stays -1.
  const s3de::S3deEffect e = s3de::effect_from_ex(round_trip({ex_block("ループ終了フレーム", ex_int(9))}), kUtf8);
  EXPECT_TRUE(e.objects.empty());
  EXPECT_EQ(std::pair(e.loop_begin_frame, e.loop_end_frame), std::pair(-1, 9));
}

}  // namespace

}  // namespace data_file_forms_test
