// The resume side file with parts: a resume save writes the screen's engine
// image beside the save, a resume load brings the parts back, a save without
// parts removes the file, and a damaged file leaves the screen as it was.
#include <gtest/gtest.h>

#include <filesystem>

#include "hll/engine_reset.h"
#include "hll/state.h"
#include "parts/compose.h"
#include "parts/engine.h"
#include "testing/headless_state.h"
#include "testing/temp_dir.h"

namespace resume_parts_test {

namespace {

TEST(ResumeParts, SaveAndLoadWithAndWithoutParts) {
  testing_support::TempDir dir;
  const std::string save = (dir.path() / "sv01").string();
  const std::string side = hll::resume_side_file_path(save);
  hll::HllState s = testing_support::headless_state(64, 48);
  s.parts = parts::new_engine(64, 48);
  parts::set_pos(s.parts, 5, 10, 20);
  parts::set_pos(s.parts, 6, 1, 2);
  s.save_resume_side_file(save);
  ASSERT_TRUE(std::filesystem::exists(side));

  hll::HllState t = testing_support::headless_state(64, 48);
  t.parts = parts::new_engine(64, 48);
  t.load_resume_side_file(save);
  ASSERT_EQ(t.parts.parts.size(), 2u);
  EXPECT_EQ(t.parts.find(5)->own.y, 20);
  EXPECT_EQ(t.parts.draw_order.size(), 2u);

  // A save made without parts takes the file away; loading then keeps the
  // screen as it is.
  hll::HllState empty = testing_support::headless_state(64, 48);
  empty.save_resume_side_file(save);
  EXPECT_FALSE(std::filesystem::exists(side));
  t.load_resume_side_file(save);
  EXPECT_EQ(t.parts.parts.size(), 2u);
}

TEST(ResumeParts, ADamagedSideFileLeavesTheScreen) {
  testing_support::TempDir dir;
  const std::string save = (dir.path() / "sv02").string();
  hll::HllState s = testing_support::headless_state(64, 48);
  s.parts = parts::new_engine(64, 48);
  parts::set_pos(s.parts, 5, 10, 20);
  s.save_resume_side_file(save);
  auto words = *hll::side_file::read_image(hll::resume_side_file_path(save));
  words.resize(words.size() - 3);  // cut inside the extension
  ASSERT_TRUE(hll::side_file::write_image(hll::resume_side_file_path(save), words));

  hll::HllState t = testing_support::headless_state(64, 48);
  t.parts = parts::new_engine(64, 48);
  parts::set_pos(t.parts, 9, 3, 4);
  t.load_resume_side_file(save);
  ASSERT_EQ(t.parts.parts.size(), 1u);
  EXPECT_NE(t.parts.find(9), nullptr);
}

}  // namespace

}  // namespace resume_parts_test
