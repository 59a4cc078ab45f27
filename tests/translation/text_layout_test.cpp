// The text-layout snapshot, its JSON document and digest, and the export slot.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "testing/command.h"
#include "testing/temp_dir.h"
#include "translation/text_layout.h"

namespace text_layout_test {

namespace {

namespace tr = translation;
using tr::TextRole;
using tr::WritingMode;

// Two clusters share the id "sprite-3" and so end up in one block, while "mw-7" opens a second.
// The samples include a two-byte character, coordinates that need rounding, sizes below 1, and
// text that needs escaping.
tr::TextLayoutSnapshot sample() {
  tr::TextLayoutSnapshot s;
  s.canvas_width = 800;
  s.canvas_height = 600;
  s.add_cluster("sprite-3", TextRole::Dialogue, WritingMode::Ltr, "H", 12, 3.25f, -1.25f, -0.04f);
  s.add_cluster("sprite-3", TextRole::Dialogue, WritingMode::Ltr, "é", 20.25f, 3, 7.5f, 20);
  s.add_cluster("mw-7", TextRole::Speaker, WritingMode::Ltr, "\"\\\t\x01/", 1, 2, 3, 4);
  return s;
}

// An empty string stands for both a length of zero and a negative result, so a test that must tell
// them apart calls copy_json itself.
std::string copy(tr::TextLayoutSlot& slot, uint64_t* seq) {
  std::vector<char> buf(300000);
  const int32_t n = slot.copy_json(seq, buf.data(), buf.size());
  return n > 0 ? std::string(buf.data(), static_cast<size_t>(n)) : std::string();
}

TEST(TextLayout, JsonFormAndPythonDigest) {
  auto snap = sample();
  const std::string doc = tr::write_layout_json(5, snap.canvas_width, snap.canvas_height, snap.blocks);
  // The s and e fields are byte offsets into utf8_text: "H" covers 0 to 1 and the two-byte "é"
  // covers 1 to 3. Halves round away from zero, so 3.25 prints as 3.3, and the negative width and
  // height both come out as 1.0.
  EXPECT_EQ(doc, R"({"schema":1,"sequence":5,"canvas_width":800,"canvas_height":600,"blocks":[)"
                 R"({"block_id":"sprite-3","role":"dialogue","writing_mode":"ltr","utf8_text":"Hé","clusters":[)"
                 R"({"s":0,"e":1,"x":12.0,"y":3.3,"w":1.0,"h":1.0},{"s":1,"e":3,"x":20.3,"y":3.0,"w":7.5,"h":20.0}]},)"
                 R"({"block_id":"mw-7","role":"speaker","writing_mode":"ltr","utf8_text":"\"\\\t\u0001/","clusters":[)"
                 R"({"s":0,"e":5,"x":1.0,"y":2.0,"w":3.0,"h":4.0}]}]})");
  // Coordinates the snapshot stores unrounded (a width below 1 is 1).
  tr::TextLayoutSnapshot raw;
  raw.canvas_width = 10;
  raw.canvas_height = 10;
  raw.add_cluster("a", TextRole::Dialogue, WritingMode::Ltr, "x", 12, 3.25f, 1, 1);
  raw.add_cluster("a", TextRole::Dialogue, WritingMode::Ltr, "y", -1.25f, -0.04f, 1, 1);
  // The script sees only the coordinates printed in the JSON while layout_digest works on the
  // stored floats, so the digests agree only if both sides round alike.
  for (auto* s : {&snap, &raw}) {
    testing_support::TempDir dir;
    const auto file = dir.write("layout.json", tr::write_layout_json(1, s->canvas_width, s->canvas_height, s->blocks));
    const std::string out =
        testing_support::run_command("python3 " + std::string(VEXLON_TOOLS_DIR) + "/layout_digest.py " + file.string())
            .out;
    EXPECT_EQ(out, fmt::format("{}\n", tr::layout_digest(s->canvas_width, s->canvas_height, s->blocks)));
  }
  // -1.25 as a float is exact: it prints -1.3 and digests as -13.
  EXPECT_NE(tr::write_layout_json(1, 10, 10, raw.blocks).find(R"("x":-1.3,"y":0.0)"), std::string::npos);
}

TEST(TextLayout, JsonStringsStayValidUtf8) {
  // Each invalid byte becomes one U+FFFD, so the cut-off sequence E3 81 gives two. The literals
  // are split before "b" because a hex escape would otherwise take that letter as another digit.
  const struct {
    std::string_view text;
    std::string_view json;
  } cases[] = {
      {"plain", "\"plain\""},
      {"q\"b\\\n\t\x01", "\"q\\\"b\\\\\\n\\t\\u0001\""},
      {"a\xFF" "b", "\"a\xEF\xBF\xBD" "b\""},
      {"\xE3\x81\x82\xE3\x81", "\"\xE3\x81\x82\xEF\xBF\xBD\xEF\xBF\xBD\""},
  };
  for (const auto& c : cases) {
    std::string out;
    tr::escape_json_string(out, c.text);
    EXPECT_EQ(out, c.json);
  }
}

TEST(TextLayout, SnapshotLimits) {
  tr::TextLayoutSnapshot s;
  for (int i = 0; i < 65; ++i)
    s.add_cluster(fmt::format("b{}", i), TextRole::Dialogue, WritingMode::Ltr, "x", 0, 0, 1, 1);
  EXPECT_EQ(s.blocks.size(), 64u) << "the 65th id is dropped";
  // Empty text and a NaN coordinate are both refused even for a known id, which leaves b0 with its
  // single cluster.
  s.add_cluster("b0", TextRole::Dialogue, WritingMode::Ltr, "", 0, 0, 1, 1);
  s.add_cluster("b0", TextRole::Dialogue, WritingMode::Ltr, "n", NAN, 0, 1, 1);
  EXPECT_EQ(s.blocks[0].clusters.size(), 1u);
  tr::TextLayoutSnapshot big;
  for (size_t i = 0; i < tr::kMaxBlockClusters + 50; ++i)
    big.add_cluster("one", TextRole::Dialogue, WritingMode::Ltr, "ab", 0, 0, 1, 1);
  EXPECT_EQ(big.blocks[0].clusters.size(), tr::kMaxBlockClusters);
  tr::TextLayoutSnapshot bytes;
  const std::string chunk(1000, 'z');
  // The loop offers one chunk more than fits. That chunk must be dropped whole, leaving exactly
  // the remainder for the cluster added afterwards.
  for (size_t i = 0; i <= tr::kMaxBlockTextBytes / 1000; ++i)
    bytes.add_cluster("t", TextRole::Dialogue, WritingMode::Ltr, chunk, 0, 0, 1, 1);
  bytes.add_cluster("t", TextRole::Dialogue, WritingMode::Ltr, std::string(tr::kMaxBlockTextBytes % 1000, 'y'), 0, 0,
                    1, 1);
  EXPECT_EQ(bytes.blocks[0].utf8_text.size(), tr::kMaxBlockTextBytes) << "a later, shorter cluster still fits";
  // An id cut at a character boundary.
  tr::TextLayoutSnapshot ids;
  // The id is 65 bytes long, and its last character is dropped entirely rather than split between
  // its two bytes.
  std::string long_id(63, 'a');
  ids.add_cluster(long_id + "é", TextRole::Dialogue, WritingMode::Ltr, "x", 0, 0, 1, 1);
  EXPECT_EQ(ids.blocks[0].block_id, long_id);
  // A document over its byte bound ends after the last block that fits and stays valid.
  tr::TextLayoutSnapshot many;
  many.canvas_width = many.canvas_height = 100;
  for (int b = 0; b < 64; ++b) {
    const std::string id = fmt::format("blk{}", b);
    for (int i = 0; i < 100; ++i) many.add_cluster(id, TextRole::Dialogue, WritingMode::Ltr, chunk, 0, 0, 1, 1);
  }
  const std::string doc = tr::write_layout_json(1, 100, 100, many.blocks);
  EXPECT_LE(doc.size(), tr::kMaxLayoutJsonBytes);
  // A document cut in the middle of a block would make this parse throw.
  const auto parsed = nlohmann::json::parse(doc);
  EXPECT_LT(parsed["blocks"].size(), 64u);
  EXPECT_GT(parsed["blocks"].size(), 0u);
}

TEST(TextLayout, SlotSequenceAndBuffers) {
  tr::TextLayoutSlot slot;
  char out[8];
  // The buffer is filled with 'x' so that the terminator found later must have been written by
  // copy_json.
  std::memset(out, 'x', sizeof out);
  uint64_t seq = 9;
  EXPECT_EQ(slot.copy_json(&seq, out, sizeof out), 0);
  EXPECT_EQ(seq, 0u);
  EXPECT_EQ(out[0], '\0');
  slot.store(sample());
  const std::string first = copy(slot, &seq);
  EXPECT_EQ(seq, 1u);
  slot.store(sample());
  EXPECT_EQ(copy(slot, &seq), first);
  EXPECT_EQ(seq, 1u) << "the same text keeps its sequence";
  // A null buffer of size 0 asks for the length alone, which does not count a terminator.
  const int32_t len = slot.copy_json(&seq, nullptr, 0);
  EXPECT_EQ(len, static_cast<int32_t>(first.size()));
  std::vector<char> exact(first.size());
  // A buffer of exactly the text's length has no room for the terminator, so the call returns -2
  // and leaves an empty string.
  EXPECT_EQ(slot.copy_json(&seq, exact.data(), exact.size()), -2);
  EXPECT_EQ(exact[0], '\0');
  // Text disappears: the sequence advances once.
  slot.clear();
  EXPECT_EQ(slot.copy_json(&seq, out, sizeof out), 0);
  EXPECT_EQ(seq, 2u);
  slot.clear();
  tr::TextLayoutSnapshot empty;
  empty.canvas_width = 800;
  // A snapshot without blocks counts as no text despite its canvas width, so the slot, already
  // cleared, stays at sequence 2.
  slot.store(empty);
  EXPECT_EQ(slot.copy_json(&seq, nullptr, 0), 0);
  EXPECT_EQ(seq, 2u);
  // The text equals the one stored before the clear, but it is compared with the cleared state and
  // therefore advances the sequence to 3.
  slot.store(sample());
  copy(slot, &seq);
  EXPECT_EQ(seq, 3u);
}

}  // namespace

}  // namespace text_layout_test
