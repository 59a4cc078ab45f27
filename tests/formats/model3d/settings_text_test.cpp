// The line-oriented settings texts: ".opr" mesh settings and MPR material
// programs with their samplers.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>

#include "core/encoding.h"
#include "formats/model3d/line_text.h"
#include "formats/model3d/mesh_settings.h"
#include "formats/model3d/mpr.h"
#include "testing/model3d_writers.h"

namespace settings_text_test {

namespace {

using namespace model3d::parser;
constexpr auto kUtf8 = core::TextEncoding::Utf8;

// Only a view: the string has to outlive the call that reads it. Its length comes from the string,
// so zero bytes inside the text are passed on.
std::span<const uint8_t> bytes_of(const std::string& s) {
  return {reinterpret_cast<const uint8_t*>(s.data()), s.size()};
}

PolFile three_meshes() {
  PolFile f;
  // "farm" contains "arm" and no mesh is called just "arm", which tells selection by substring
  // from selection by whole name.
  for (const char* name : {"arm_l", "farm", "body(alpha)"}) {
    PolMesh m;
    m.name = name;
    m.flags = mesh_flags_from_name(name);
    f.meshes.push_back(m);
  }
  // The empty slot shifts the later meshes: arm_l is at 0, farm at 2 and body(alpha) at 3.
  // Applying settings has to step over it.
  f.meshes.insert(f.meshes.begin() + 1, std::nullopt);
  return f;
}

// Flags of meshes arm_l, farm and body(alpha), in that order.
std::vector<uint32_t> flags_of(const PolFile& f) {
  // Empty slots are left out, so the result has three entries and its positions differ from the
  // mesh indices used elsewhere.
  std::vector<uint32_t> out;
  for (const auto& m : f.meshes)
    if (m) out.push_back(m->flags);
  return out;
}

TEST(MeshSettings, Rows) {
  using Flags = std::vector<uint32_t>;
  // body(alpha) has this flag from its name before any setting is applied, so each expected value
  // for it must include it.
  const uint32_t a = kMeshAlpha;
  struct Row {
    const char* what;
    std::string text;
    std::function<void(const PolFile&)> check;
  };
  const Row rows[] = {
      {"no selection line: every mesh", "BlendMode = Add\n",
       [&](const PolFile& f) {
         EXPECT_EQ(flags_of(f), (Flags{0x20, 0x20, a | 0x20}));
       }},
      {"MeshPart selects by substring", "MeshPart = \"arm\"\nZWrite = false",
       [&](const PolFile& f) {
         // Both arm_l and farm contain "arm"; the body keeps only its own flag.
         EXPECT_EQ(flags_of(f), (Flags{0x400, 0x400, a}));
       }},
      {"Mesh selects by whole name", "MeshPart = \"arm\"\nMesh = \"arm\"\nZWrite = false",
       [&](const PolFile& f) {
         // The later Mesh line replaces the earlier selection. Nothing matches the whole name, and
         // an empty selection changes no mesh, unlike a text with no selection line at all.
         EXPECT_EQ(flags_of(f), (Flags{0, 0, a}));
       }},
      {"Mesh names include markers", "Mesh = \"body(alpha)\" trailing\nDrawShadow = false",
       [&](const PolFile& f) {
         EXPECT_EQ(flags_of(f), (Flags{0, 0, a | 0x4000}));
       }},
      {"unquoted Mesh keeps the selection", "Mesh = \"farm\"\nMesh = arm_l\nEdge = 0",
       [&](const PolFile& f) {
         // A name without quotes is ignored and farm stays selected, so the edge flag lands on
         // farm and not on arm_l.
         EXPECT_EQ(flags_of(f), (Flags{0, 0x40, a}));
       }},
      {"Edge 1 changes nothing", "Edge = 1\nEdge = zero",
       [&](const PolFile& f) {
         EXPECT_EQ(flags_of(f), (Flags{0, 0, a}));
       }},
      {"ZWrite False with a capital changes nothing", "ZWrite = False",
       [&](const PolFile& f) {
         EXPECT_EQ(flags_of(f), (Flags{0, 0, a}));
       }},
      {"HeightDetection is never cleared", "HeightDetection = true\nHeightDetection = false",
       [&](const PolFile& f) {
         EXPECT_EQ(flags_of(f), (Flags{0x800, 0x800, a | 0x800}));
       }},
      {"EdgeColor clamps each integer", "Mesh = \"farm\"\nEdgeColor = (300, -5, 128)",
       [&](const PolFile& f) {
         // 300 is cut to 255 and -5 raised to 0. The text gives three numbers and the fourth byte
         // is set to 255; a mesh that was not selected keeps four zeros.
         EXPECT_EQ(f.meshes[2]->edge_color, (std::array<uint8_t, 4>{255, 0, 128, 255}));
         EXPECT_EQ(f.meshes[0]->edge_color, (std::array<uint8_t, 4>{0, 0, 0, 0}));
       }},
      {"EdgeColor of two items or a word changes nothing", "EdgeColor = (1, 2)\nEdgeColor = (1, 2, x)",
       [&](const PolFile& f) {
         EXPECT_EQ(f.meshes[0]->edge_color, (std::array<uint8_t, 4>{0, 0, 0, 0}));
       }},
      {"UVScroll list items are trimmed", "UVScroll = ( 0.5 , -1 )",
       [&](const PolFile& f) {
         EXPECT_EQ(f.meshes[0]->uv_scroll, (Vec2{0.5f, -1}));
       }},
      {"UVScroll without parentheses changes nothing", "UVScroll = 0.5, -1",
       [&](const PolFile& f) {
         EXPECT_EQ(f.meshes[0]->uv_scroll, (Vec2{0, 0}));
       }},
      {"SpecularPower with spaces around the equals sign", "SpecularPower   =   20",
       [&](const PolFile& f) {
         EXPECT_EQ(f.meshes[0]->specular_power, 20.0f);
         // Setting the power also sets a flag that marks the value as the mesh's own.
         EXPECT_EQ(f.meshes[0]->flags, kMeshOwnSpecularPower);
       }},
      {"SpecularColor sets the colour and its flag", "SpecularColor = (0.25, 0.5, 1e0)",
       [&](const PolFile& f) {
         EXPECT_EQ(f.meshes[0]->specular_color, (Vec3{0.25f, 0.5f, 1}));
         EXPECT_EQ(f.meshes[0]->flags, kMeshOwnSpecularColor);
       }},
      {"EdgeSize takes the first word", "EdgeSize = 2.5 pixels",
       [&](const PolFile& f) { EXPECT_EQ(f.meshes[0]->edge_size, 2.5f); }},
      {"keys are case-sensitive; lines without = are skipped", "blendmode = Add\nBlendMode Add\n",
       [&](const PolFile& f) {
         EXPECT_EQ(flags_of(f), (Flags{0, 0, a}));
       }},
      // Carriage returns, tabs, ideographic and no-break spaces are all trimmed.
      {"Unicode white space is trimmed", "\t\u3000MeshPart\u00A0=\u3000\"far\"\r\nBlendMode =\u3000Add\u3000\r\n",
       [&](const PolFile& f) {
         // Only farm contains "far", so a stray space left in the key, the name or the value would
         // lose the one expected flag.
         EXPECT_EQ(flags_of(f), (Flags{0, 0x20, a}));
       }},
      {"bytes after a zero in a line are dropped", std::string("BlendMode = Add\0junk\nZWrite = false", 35),
       [&](const PolFile& f) {
         // The zero ends its own line only: Add still counts and the ZWrite line after it is read,
         // 0x20 | 0x400 = 0x420. The text is built with its length, 35, because a plain literal
         // would stop at the zero.
         EXPECT_EQ(flags_of(f), (Flags{0x420, 0x420, a | 0x420}));
       }},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    // Settings change the meshes in place, so each row needs a fresh set.
    PolFile f = three_meshes();
    apply_mesh_settings(bytes_of(row.text), f, kUtf8);
    row.check(f);
  }
}

TEST(MeshSettings, WrittenSettingsApplyToTheirMeshes) {
  PolFile want = three_meshes();
  // A reference into the vector, as is the one to farm below: nothing may be added to want.meshes
  // while they are in use.
  PolMesh& arm = *want.meshes[0];
  arm.flags |= kMeshAdditive | kMeshNoEdge | kMeshOwnSpecularPower;
  arm.specular_power = 12.5f;
  // The fourth byte has to be 255, the value the reader fills in; any other would not read back.
  arm.edge_color = {10, 20, 30, 255};
  PolMesh& farm = *want.meshes[2];
  farm.flags |= kMeshNoDepthWrite | kMeshHeightDetection | kMeshNoShadowReceive | kMeshOwnSpecularColor;
  // Needs the kMeshOwnSpecularColor flag set above, since reading a SpecularColor line sets both.
  farm.specular_color = {0.25f, 1, 0};
  farm.uv_scroll = {-0.5f, 0.125f};
  farm.edge_size = 3;
  const std::string text = testing_support::write_opr(want);
  // Starts again from the unchanged meshes, so every difference must come from the text. The body
  // has no changes and would show a setting that reached the wrong mesh.
  PolFile got = three_meshes();
  apply_mesh_settings(bytes_of(text), got, kUtf8);
  EXPECT_EQ(got, want) << text;
}

TEST(MeshSettings, LinesDecodeFromTheGameEncoding) {
  PolFile f;
  PolMesh m;
  m.name = "腕";
  f.meshes = {m};
  // The mesh name is held as UTF-8 and the text is Shift-JIS, so the line has to be decoded before
  // names are compared.
  const auto text = core::encoding::encode("Mesh = \"腕\"\nZWrite = false\n", core::TextEncoding::ShiftJis);
  apply_mesh_settings(text, f, core::TextEncoding::ShiftJis);
  EXPECT_EQ(f.meshes[0]->flags, kMeshNoDepthWrite);
}

TEST(ParenList, Forms) {
  // Items are trimmed and whatever follows the closing parenthesis is ignored.
  EXPECT_EQ(parse_paren_list("(a, b ,c) rest"), (std::vector<std::string_view>{"a", "b", "c"}));
  // Empty parentheses give one empty item, not an empty list, so a check on the item count sees 1.
  EXPECT_EQ(parse_paren_list("()"), (std::vector<std::string_view>{""}));
  // The parenthesis must be the very first character; blanks before it have to be trimmed by the
  // caller.
  EXPECT_FALSE(parse_paren_list(" (a)"));
  EXPECT_FALSE(parse_paren_list("(a, b"));
  EXPECT_EQ(parse_int_item("+12"), 12);
  EXPECT_EQ(parse_int_item("-2147483648"), INT32_MIN);
  // One past the largest int is refused, not wrapped as the frame numbers of a ".txa" text are.
  EXPECT_FALSE(parse_int_item("2147483648"));
  EXPECT_FALSE(parse_int_item("1.0"));
  EXPECT_FALSE(parse_int_item("-"));
  EXPECT_EQ(parse_float_item("-1.5e2"), -150.0f);
  // Infinity counts as a readable number, so callers can receive values that are not finite.
  EXPECT_TRUE(std::isinf(*parse_float_item("inf")));
  // The whole item has to be a number; a valid beginning is not enough.
  EXPECT_FALSE(parse_float_item("1.5x"));
}

namespace mpr = model3d::mpr;

mpr::MprData parse_mpr(const std::string& text, const std::vector<std::string>& meshes) {
  return mpr::parse(bytes_of(text), meshes, kUtf8);
}

TEST(Mpr, ParsingRows) {
  // The order matters: mesh_tracks has one slot per name, so body is 0 and arm is 1.
  const std::vector<std::string> meshes = {"body", "arm"};
  struct Row {
    const char* what;
    std::string text;
    std::function<void(const mpr::MprData&)> check;
  };
  const Row rows[] = {
      {"mesh lines before any Mesh line are ignored", "MeshMulAlpha = (0, 0.5)\nObjectMulAlpha = (3, 0.25)",
       [](const mpr::MprData& d) {
         // A slot stays empty until its mesh gets a key. The object line needs no current mesh and
         // is read all the same.
         EXPECT_FALSE(d.mesh_tracks[0]);
         EXPECT_FALSE(d.mesh_tracks[1]);
         EXPECT_EQ(d.object_tracks.mul_alpha, (std::vector<mpr::MprScalarKey>{{3, 0.25f}}));
         EXPECT_FALSE(d.has_mesh_alpha);
       }},
      {"an unknown mesh turns the current mesh off",
       "Mesh = \"arm\"\nMeshMulAlpha = (0, 1)\nMesh = \"leg\"\nMeshMulAlpha = (5, 2)\nMesh = \"arm\"\nMeshMulAlpha = "
       "(9, 3)",
       [](const mpr::MprData& d) {
         ASSERT_TRUE(d.mesh_tracks[1]);
         // The key at frame 5 belongs to "leg", which is not in the list, and is dropped.
         // Returning to "arm" adds to the track it already had.
         EXPECT_EQ(d.mesh_tracks[1]->mul_alpha, (std::vector<mpr::MprScalarKey>{{0, 1}, {9, 3}}));
         EXPECT_TRUE(d.has_mesh_alpha);
       }},
      {"a Mesh line without its closing quote keeps the current mesh",
       "Mesh = \"body\"\nMesh = \"arm\nMeshTextureAnime = (4, 2)",
       [](const mpr::MprData& d) {
         ASSERT_TRUE(d.mesh_tracks[0]);
         EXPECT_EQ(d.mesh_tracks[0]->texture_anime, (std::vector<mpr::MprIndexKey>{{4, 2}}));
       }},
      {"keys are sorted stably by frame",
       "ObjectMulDiffuse = (10, 1, 1, 1)\nObjectMulDiffuse = (-5, 0, 0, 0)\nObjectMulDiffuse = (10, 2, 2, 2)\n"
       "ObjectMulDiffuse = (0, 3, 3, 3)",
       [](const mpr::MprData& d) {
         // The two keys at frame 10 keep their order in the text. Sampling relies on this: the
         // first ends the stretch before the jump and the second starts the one after it.
         EXPECT_EQ(d.object_tracks.mul_diffuse,
                   (std::vector<mpr::MprColorKey>{{-5, {0, 0, 0}}, {0, {3, 3, 3}}, {10, {1, 1, 1}}, {10, {2, 2, 2}}}));
       }},
      {"wrong item counts and unreadable items are skipped",
       "ObjectMulDiffuse = (0, 1, 1)\nObjectAddAmbient = (0, 1, 1, x)\nObjectMulAlpha = 0, 1\n"
       "ObjectMulAlpha = (1.5, 1)\nObjectAddAmbient = (2, 0.5, 0.5, 0.5) tail",
       [](const mpr::MprData& d) {
         EXPECT_TRUE(d.object_tracks.mul_diffuse.empty());
         // One line has no parentheses and the other gives 1.5 as its frame, which must be an
         // integer.
         EXPECT_TRUE(d.object_tracks.mul_alpha.empty());
         EXPECT_EQ(d.object_tracks.add_ambient, (std::vector<mpr::MprColorKey>{{2, {0.5f, 0.5f, 0.5f}}}));
       }},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    const auto d = parse_mpr(row.text, meshes);
    // Checked first because the rows index both slots directly.
    ASSERT_EQ(d.mesh_tracks.size(), 2u);
    row.check(d);
  }
}

TEST(Mpr, WrittenDataReadsBack) {
  mpr::MprData d;
  // The first mesh has no tracks and must come back as an empty slot, not as an empty track set.
  // Keys are listed in frame order, as the parser sorts them.
  d.mesh_tracks = {std::nullopt, mpr::MprTrackSet{{{0, 0.5f}, {20, 1}}, {{0, {1, 0.5f, 0.25f}}}, {}, {{0, 1}, {8, 3}}}};
  d.object_tracks.add_ambient = {{0, {0.1f, 0.2f, 0.3f}}, {30, {0, 0, 0}}};
  // The parser sets this once a mesh alpha key is read, so the record must set it by hand to
  // compare equal.
  d.has_mesh_alpha = true;
  const std::vector<std::string> meshes = {"body", "arm"};
  EXPECT_EQ(parse_mpr(testing_support::write_mpr(d, meshes), meshes), d);
}

TEST(Mpr, SamplingAroundEqualFrames) {
  // 0 -> 10 at frames 0..10, a jump to 100 at frame 10, then 100 -> 200 by 20.
  const std::vector<mpr::MprScalarKey> keys = {{0, 0}, {10, 10}, {10, 100}, {20, 200}};
  struct Row {
    float frame;
    float value;
  } rows[] = {{-5, 0}, {0, 0}, {5, 5}, {9.5f, 9.5f}, {10, 100}, {15, 150}, {20, 200}, {99, 200}};
  // Outside the keys the nearest end value holds: -5 gives 0 and 99 gives 200. At 9.5 the blend
  // still aims at the first key of frame 10, giving 9.5; at 10 itself the second key's 100
  // applies.
  for (const Row& r : rows) EXPECT_FLOAT_EQ(mpr::sample(keys, r.frame, -1), r.value) << r.frame;
  // Without keys there is nothing to sample and the caller's fallback is returned.
  EXPECT_EQ(mpr::sample(std::vector<mpr::MprScalarKey>{}, 3, -1), -1);
  // A pair that opens the list: the first of them before, the second from the frame on.
  const std::vector<mpr::MprScalarKey> opening = {{5, 1}, {5, 2}};
  EXPECT_EQ(mpr::sample(opening, 4, 0), 1);
  EXPECT_EQ(mpr::sample(opening, 5, 0), 2);
  EXPECT_EQ(mpr::sample(opening, 6, 0), 2);
  // Colours blend the next key by s and this one by 1 - s; indices step.
  const std::vector<mpr::MprColorKey> colours = {{0, {0, 1, 0}}, {4, {1, 0, 0.5f}}};
  // Frame 1 of 4 gives s = 0.25: red 1 x 0.25, green 1 x 0.75, blue 0.5 x 0.25 = 0.125.
  EXPECT_EQ(mpr::sample(colours, 1, mpr::Rgb{}), (mpr::Rgb{0.25f, 0.75f, 0.125f}));
  // Bit for bit: a scalar is v_k + (v_k+1 - v_k) s, a colour v_k+1 s + v_k (1 - s).
  const std::vector<mpr::MprScalarKey> scalars = {{0, 0.1f}, {3, 0.7f}};
  const std::vector<mpr::MprColorKey> greys = {{0, {0.1f, 0.1f, 0.1f}}, {3, {0.7f, 0.7f, 0.7f}}};
  // The two forms are equal on paper but can round differently in floats, so neither may be
  // rewritten as the other. The last frame is 2.99, which keeps every sample between the two keys.
  for (int i = 0; i < 300; ++i) {
    const float f = static_cast<float>(i) * 0.01f, s = f / 3.0f;
    EXPECT_EQ(mpr::sample(scalars, f, -1), 0.1f + (0.7f - 0.1f) * s) << f;
    EXPECT_EQ(mpr::sample(greys, f, mpr::Rgb{})[1], 0.7f * s + 0.1f * (1 - s)) << f;
  }
  const std::vector<mpr::MprIndexKey> indices = {{0, 1}, {10, 2}};
  // No blending takes place: 9.9 still gives the earlier index, and the change comes at frame 10
  // exactly.
  EXPECT_EQ(mpr::sample(indices, 9.9f, 0), 1u);
  EXPECT_EQ(mpr::sample(indices, 10, 0), 2u);
}

TEST(Mpr, ObjectMeshAndTextureSamplers) {
  const std::vector<std::string> meshes = {"a", "b", "c"};
  const auto d = parse_mpr(
      "ObjectMulAlpha = (0, 0.5)\nObjectAddAmbient = (0, 0.1, 0.1, 0.1)\n"
      "Mesh = \"a\"\nMeshMulDiffuse = (0, 0.5, 0.5, 0.5)\nMeshTextureAnime = (0, 4)\n"
      "Mesh = \"c\"\nMeshTextureAnime = (0, 7)\n",
      meshes);
  // Alpha is multiplied, 0.8 x 0.5 = 0.4, and ambient is added, 0.2 + 0.1 = 0.3.
  const mpr::MprColor object = mpr::apply_object_tracks(&d, 0.8f, {0.2f, 0.2f, 0.2f}, {0.3f, 0.3f, 0.3f}, 0);
  EXPECT_FLOAT_EQ(object.alpha, 0.4f);
  EXPECT_FLOAT_EQ(object.ambient[0], 0.3f);
  // Without object diffuse keys the instance's diffuse is replaced by white.
  EXPECT_EQ(object.diffuse, (mpr::Rgb{1, 1, 1}));
  // Mesh tracks work on the object's result, so the order is object first, then mesh. The diffuse
  // is white x 0.5 = 0.5; from the instance's own 0.3 it would have been 0.15.
  const mpr::MprColor mesh = mpr::apply_mesh_tracks(d.mesh_tracks[0] ? &*d.mesh_tracks[0] : nullptr, object, 0);
  EXPECT_EQ(mesh.diffuse, (mpr::Rgb{0.5f, 0.5f, 0.5f}));
  EXPECT_EQ(mpr::apply_mesh_tracks(nullptr, object, 0), object);
  const mpr::MprColor none = mpr::apply_object_tracks(nullptr, 0.8f, {0.2f, 0.2f, 0.2f}, {0.3f, 0.3f, 0.3f}, 0);
  // With no data at all the instance's diffuse is kept, whereas data without object diffuse keys
  // turns it white.
  EXPECT_EQ(none.diffuse, (mpr::Rgb{0.3f, 0.3f, 0.3f}));
  // Meshes a and c both use material 1: the later one wins; material 5 is past the count.
  const uint32_t materials[] = {1, 0, 1};
  // The result is indexed by material and starts as 9 throughout. Mesh a puts 4 in slot 1 and mesh
  // c replaces it with 7; mesh b points to slot 0 but has no texture keys, so the 9 stays.
  EXPECT_EQ(mpr::mesh_texture_frames(3, materials, 9, &d, 0), (std::vector<uint32_t>{9, 7, 9}));
  EXPECT_EQ(mpr::mesh_texture_frames(2, materials, 9, nullptr, 0), (std::vector<uint32_t>{9, 9}));
}

}  // namespace

}  // namespace settings_text_test
