// Effects loaded from a data archive built by write_aar: file choice, shared
// and missing textures, the TGA fallback and the model loader's requests.
#include <gtest/gtest.h>

#include "formats/archive/aar.h"
#include "formats/cg/cg.h"
#include "scene3d/effect_loader.h"
#include "testing/archive_writers.h"
#include "testing/cg_writers.h"
#include "testing/data_writers.h"
#include "testing/model3d_writers.h"

namespace effect_loader_test {

namespace {

using namespace scene3d;

using testing_support::ByteVec;
constexpr auto kUtf8 = core::TextEncoding::Utf8;

// Copies the length of the view, without a terminator. A std::string with a zero byte inside
// therefore arrives whole, which the .pae test relies on.
ByteVec bytes(std::string_view s) { return ByteVec(s.begin(), s.end()); }

// Writes the files into an archive in memory and opens it again, so the loaders go through the
// real archive reader. A failure is recorded with EXPECT, because ASSERT cannot be used in a
// function that returns a value, and gives a null pointer.
std::shared_ptr<archive::Archive> archive_of(std::vector<std::pair<std::string, ByteVec>> files) {
  std::vector<testing_support::AarEntrySpec> specs;
  for (auto& [name, data] : files) {
    testing_support::AarEntrySpec s;
    s.name = bytes(name);
    s.data = std::move(data);
    specs.push_back(std::move(s));
  }
  auto a = archive::AarArchive::create(archive::SharedBytes::from_vector(testing_support::write_aar(specs)), kUtf8);
  EXPECT_TRUE(a);
  return a ? *a : nullptr;
}

// PNG loses nothing, so tests can compare the loaded pixels byte for byte with the RGBA given
// here.
ByteVec png_of(int32_t w, int32_t h, const ByteVec& rgba) {
  auto img = cg::image_from_rgba(w, h, rgba);
  auto file = cg::encode(*img, cg::CgType::Png);
  EXPECT_TRUE(file);
  return *file;
}

// Records the names it is asked for and answers with one distinct handle for
// each. The loaders only pass models on, so the handles point at markers.
struct FakeLoader {
  std::vector<std::shared_ptr<int>> markers;
  std::vector<std::pair<std::string, int32_t>> calls;
  std::vector<std::shared_ptr<const CrModel>> made;
  // The returned function keeps a pointer to this object, so the FakeLoader must outlive every
  // load that uses it.
  ModelLoader loader() {
    return [this](const archive::Archive&, std::string_view name, int32_t variant) {
      calls.emplace_back(std::string(name), variant);
      markers.push_back(std::make_shared<int>(0));
      // The aliasing constructor shares ownership with the marker while the stored pointer has the
      // model type. No CrModel exists at that address, so the handle may be compared and passed on
      // but not dereferenced.
      made.emplace_back(markers.back(), reinterpret_cast<const CrModel*>(markers.back().get()));
      return made.back();
    };
  }
};

// Three objects cover the cases of the texture test: a name used twice, a name without a file, and
// a polygon on the first object alone.
const char* kEffect =
    "オブジェクト \"a\" = {\n テクスチャ = \"fire\"\n ポリゴン = \"shard\"\n}\n"
    "オブジェクト \"b\" = {\n テクスチャ = \"fire\"\n}\n"
    "オブジェクト \"c\" = {\n テクスチャ = \"nothing\"\n}\n";

TEST(LoadEffect, TexturesAndModelsFromTheEffectsFolder) {
  const ByteVec rgba = testing_support::rgba_pattern(3, 2, 7);
  // The effect's file repeats the last folder name, so fx\hit\spark holds spark.3de. The .txtex
  // beside it is not valid data, and the load can succeed only if the .3de is the one chosen.
  auto arc = archive_of({{"fx\\hit\\spark\\spark.3de", bytes(kEffect)},
                         {"fx\\hit\\spark\\fire.png", png_of(3, 2, rgba)},
                         {"fx\\hit\\spark\\spark.txtex", bytes("not read")}});
  FakeLoader models;
  auto e = s3de::load_effect(*arc, "fx\\hit\\spark", kUtf8, models.loader());
  ASSERT_TRUE(e);
  EXPECT_EQ(e->definition.name, "fx\\hit\\spark");
  ASSERT_EQ(e->definition.objects.size(), 3u);
  // Two objects name fire: one texture; nothing.png is missing and skipped.
  ASSERT_EQ(e->textures.size(), 1u);
  const auto& fire = *e->textures.at("fire");
  EXPECT_EQ(std::tuple(fire.width, fire.height, fire.repeat, fire.mipmap), std::tuple(3, 2, true, true));
  EXPECT_EQ(fire.pixels, rgba);
  // A model is asked for by the effect's folder plus the polygon name, with variant 2. The two
  // objects without a polygon cause no request.
  EXPECT_EQ(models.calls, (std::vector<std::pair<std::string, int32_t>>{{"fx\\hit\\spark\\shard", 2}}));
  // This list runs parallel to the objects, with a null entry where an object names no polygon, so
  // an object's index also finds its model.
  ASSERT_EQ(e->polygon_models.size(), 3u);
  EXPECT_EQ(e->polygon_models[0], models.made[0]);
  EXPECT_FALSE(e->polygon_models[1]);
}

TEST(LoadEffect, TheTextFileDecidesEvenWhenItDoesNotParse) {
  data::ex::ExFile form{{testing_support::ex_block("ループ開始フレーム", testing_support::ex_int(4))}};
  const ByteVec txtex = testing_support::ex_file(form);
  // The folder's last part is found after a forward slash as well, while the file is joined with a
  // backslash. The block in the .3de is left open, so its parse fails, and the valid .txtex must
  // not step in.
  auto both = archive_of({{"fx/spark\\spark.3de", bytes("オブジェクト \"a\" = {")}, {"fx/spark\\spark.txtex", txtex}});
  EXPECT_FALSE(s3de::load_effect(*both, "fx/spark", kUtf8, nullptr));
  // The same .txtex loads once no .3de is present, so the failure above came from the text file.
  auto data_only = archive_of({{"fx/spark\\spark.txtex", txtex}});
  auto e = s3de::load_effect(*data_only, "fx/spark", kUtf8, nullptr);
  ASSERT_TRUE(e);
  EXPECT_EQ(e->definition.loop_begin_frame, 4);
  auto broken_data = archive_of({{"spark\\spark.txtex", bytes("no data file")}});
  EXPECT_FALSE(s3de::load_effect(*broken_data, "spark", kUtf8, nullptr));
  EXPECT_FALSE(s3de::load_effect(*data_only, "missing", kUtf8, nullptr));
}

TEST(LoadEffect, TextDecodesFromTheGameEncoding) {
  // The keywords are Japanese too, so reading these bytes in the wrong encoding would lose the
  // object blocks and not just garble a name.
  auto sjis = core::encoding::encode(kEffect, core::TextEncoding::ShiftJis);
  auto arc = archive_of({{"e\\e.3de", ByteVec(sjis.begin(), sjis.end())}});
  // The first object names a polygon, yet a null model loader is accepted. The archive holds no
  // textures either, and the effect still loads.
  auto e = s3de::load_effect(*arc, "e", core::TextEncoding::ShiftJis, nullptr);
  ASSERT_TRUE(e);
  EXPECT_EQ(e->definition.objects[0].texture_name, "fire");
}

TEST(LoadPae, TexturesWithTheTgaFallbackAndModels) {
  testing_support::TgaSpec tga;
  tga.width = 2;
  tga.height = 1;
  // Two equal pixels, so run-length coding has something to pack.
  tga.rgba = {1, 2, 3, 4, 1, 2, 3, 4};
  tga.rle = true;  // the general decoder takes no run-length TGA without a footer
  tga.descriptor = 0x20;
  const ByteVec tga_file = testing_support::write_tga(tga);
  ASSERT_FALSE(cg::decode(tga_file)) << "the fallback is what reads it";
  std::string text =
      "オブジェクト \"a\" = {\n テクスチャ = \"a\", \"b\"\n ポリゴン = \"shard\"\n}\n"
      "オブジェクト \"b\" = {\n テクスチャ = \"b\", \"c\"\n}\n";
  // Replaces the space before the keyword in place. find gives a byte offset, and the byte before
  // it is a plain one-byte space, so no character is cut in two.
  text[text.find("ポリゴン") - 1] = '\0';  // zero bytes read as spaces
  // The extensions mislead on purpose: a.bmp holds a TGA and b.tga holds a PNG. The loader has to
  // try several extensions for a name and then go by the contents.
  auto arc = archive_of({{"fx\\fire\\fire.pae", bytes(text)},
                         {"fx\\fire\\a.bmp", tga_file},
                         {"fx\\fire\\b.tga", png_of(1, 1, {9, 9, 9, 9})}});
  FakeLoader models;
  auto e = particle::load_pae(*arc, "fx\\fire", 1, kUtf8, models.loader());
  ASSERT_TRUE(e);
  EXPECT_EQ(e->definition.name, "fx\\fire");
  // Two objects name four textures between them: b is shared and counts once, and c has no file,
  // which leaves a and b.
  ASSERT_EQ(e->textures.size(), 2u);
  EXPECT_EQ(e->textures.at("a")->pixels, tga.rgba);
  EXPECT_TRUE(e->textures.at("a")->has_alpha);
  EXPECT_EQ(e->textures.at("b")->pixels, (ByteVec{9, 9, 9, 9}));
  EXPECT_FALSE(e->textures.contains("c"));
  // The variant handed to load_pae is passed on to the model loader, so the request carries 1
  // here.
  EXPECT_EQ(models.calls, (std::vector<std::pair<std::string, int32_t>>{{"fx\\fire\\shard", 1}}));
  EXPECT_FALSE(particle::load_pae(*arc, "fx\\smoke", 1, kUtf8, nullptr));
  // A setting with no object block around it makes the load fail, unlike a missing texture, which
  // is skipped.
  auto broken = archive_of({{"p\\p.pae", bytes("個数 = 3")}});
  EXPECT_FALSE(particle::load_pae(*broken, "p", 1, kUtf8, nullptr));
}

TEST(ArchiveLookup, NamesAndImages) {
  auto arc = archive_of({{"top.png", png_of(1, 1, {1, 2, 3, 255})}, {"dir\\x.bin", bytes("x")}});
  // An empty folder must add no separator: the name looked up is top.png and not \top.png.
  EXPECT_TRUE(model::archive_lookup(*arc, "", "top", ".png"));
  EXPECT_TRUE(model::archive_lookup(*arc, "dir", "x", ".bin"));
  // The lookup stays in the folder it is given and does not fall back to the top level, where
  // top.png does exist.
  EXPECT_FALSE(model::archive_lookup(*arc, "dir", "top", ".png"));
  EXPECT_FALSE(model::decode_archive_image(bytes("neither format")));
}

TEST(TextureFromImage, PadsOrCutsToItsSize) {
  // A 2 x 1 image needs 2 * 1 * 4 = 8 bytes. It gets 5, so three zero bytes are added.
  cg::CgImage short_pixels;
  short_pixels.width = 2;
  short_pixels.height = 1;
  short_pixels.has_alpha = true;
  short_pixels.pixels = std::make_shared<const std::vector<uint8_t>>(ByteVec{1, 2, 3, 4, 5});
  auto t = model::texture_from_image(short_pixels, false);
  EXPECT_EQ(t.pixels, (ByteVec{1, 2, 3, 4, 5, 0, 0, 0}));
  EXPECT_TRUE(t.has_alpha);
  EXPECT_FALSE(t.repeat);
  cg::CgImage empty;
  // An image with nothing set becomes a texture of 1 x 1 with its four bytes instead of one
  // without pixels.
  auto one = model::texture_from_image(empty, true);
  EXPECT_EQ(std::tuple(one.width, one.height, one.pixels.size()), std::tuple(1, 1, std::size_t{4}));
  // The copy shares the same five bytes, but at width 1 the texture takes four and the fifth is
  // dropped.
  cg::CgImage long_pixels = short_pixels;
  long_pixels.width = 1;
  EXPECT_EQ(model::texture_from_image(long_pixels, true).pixels, (ByteVec{1, 2, 3, 4}));
}

}  // namespace

}  // namespace effect_loader_test
