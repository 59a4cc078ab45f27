// The display texts of every kind of dungeon error.
#include <gtest/gtest.h>

#include "dungeon/error.h"

namespace error_test {

namespace {

using dungeon::DungeonError;

TEST(DungeonError, DisplayTexts) {
  // The first two rows wrap errors of other layers and expect a prefix before the inner message.
  // The gfx row takes that message from GfxError itself, so a change of its wording does not break
  // this test.
  const std::pair<DungeonError, std::string> rows[] = {
      {DungeonError(core::CoreError::unexpected_eof(8, 4, 1)),
       "core error: Unexpected EOF at offset 8 (needed 4 bytes, remaining 1)"},
      {DungeonError(gfx::GfxError::invalid_dimensions(-1, 5)),
       "gfx error: " + gfx::GfxError::invalid_dimensions(-1, 5).message()},
      {DungeonError::io("No such file or directory"), "I/O error: No such file or directory"},
      {DungeonError::invalid_magic("TES", "TES\\0\\0\\0\\0\\0"), "invalid TES magic: expected TES\\0\\0\\0\\0\\0"},
      {DungeonError::format_error("DGN", "negative PVS run length"), "DGN format error: negative PVS run length"},
      {DungeonError::cell_out_of_range(-1, 2, 30, 4, 3, 20),
       "cell coordinates out of range: (-1, 2, 30) for size (4, 3, 20)"},
      {DungeonError::gl("context lost"), "OpenGL error: context lost"},
  };
  for (const auto& [error, text] : rows) EXPECT_EQ(error.message(), text);
  // The doubled backslashes make literal backslash and 0 pairs, not null bytes: 3 letters + 5 x 2
  // characters = 13. Real nulls would cut the string short at TES.
  EXPECT_EQ(std::string("TES\\0\\0\\0\\0\\0").size(), 13u);
}

}  // namespace

}  // namespace error_test
