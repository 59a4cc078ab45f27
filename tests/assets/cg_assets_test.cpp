// CG assets through the asset manager's default codec: real decoding, and
// difference images finding their base in the archive that holds them.
#include <gtest/gtest.h>

#include "assets/asset_manager.h"
#include "testing/archive_writers.h"
#include "testing/cg_writers.h"
#include "testing/game_folder_writer.h"
#include "testing/temp_dir.h"

namespace cg_assets_test {

namespace {

using testing_support::bytes_of;
using testing_support::ByteVec;

TEST(CgAssets, DifferenceImageTakesItsBaseFromTheSameArchive) {
  const int32_t w = 16, h = 32;
  ByteVec base_px = testing_support::rgba_pattern(w, h, 11);
  ByteVec diff_px = testing_support::rgba_pattern(w, h, 12);
  ByteVec afa = testing_support::write_afa({
      {bytes_of("bg01.qnt"), testing_support::qnt_file(w, h, base_px)},
      {bytes_of("ev01.dcf"),
       testing_support::dcf_file("BG01.qnt", w, h, {1, 0}, testing_support::qnt_file(w, h, diff_px))},
  });
  testing_support::TempDir dir;
  testing_support::GameFolderSpec spec;
  spec.files = {{"GameCG.afa", afa}};
  testing_support::write_game_folder(dir.path(), spec);
  auto assets = assets::AssetManager::create(dir.path().string(), bytes_of("Game.ain"), core::TextEncoding::ShiftJis);
  ASSERT_TRUE(assets) << assets.error().message();

  auto plain = assets->load_cg(1);
  ASSERT_TRUE(plain);
  EXPECT_EQ(*plain->pixels, base_px);

  // The top chunk row keeps the base, the bottom one comes from the difference image.
  auto composed = assets->load_cg(2);
  ASSERT_TRUE(composed);
  EXPECT_EQ(composed->cg_type, cg::CgType::Dcf);
  ByteVec expected = base_px;
  std::copy(diff_px.begin() + w * 16 * 4, diff_px.end(), expected.begin() + w * 16 * 4);
  EXPECT_EQ(*composed->pixels, expected);

  auto meta = assets->cg_metadata(1);
  ASSERT_TRUE(meta);
  EXPECT_EQ(meta->type, cg::CgType::Qnt);
  EXPECT_EQ(meta->width, w);
  EXPECT_EQ(meta->height, h);
  EXPECT_FALSE(assets->load_cg(3));
}

}  // namespace

}  // namespace cg_assets_test
