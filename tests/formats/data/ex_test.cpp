// EX data files: round trips of every value form, table order detection,
// container and stream errors, truncation, nesting and row-count limits.
#include <gtest/gtest.h>

#include <bit>
#include <cstring>

#include "core/zlib.h"
#include "formats/data/ex.h"
#include "testing/data_writers.h"
#include "tests/formats/data/data_test_util.h"

namespace ex_test {

namespace {

using namespace testing_support;
using data::ex::ExFile;
using data::ex::ExValueType;
using data_test::msg;
using data_test::Stream;
using data_test::vs;

// Every value form: scalars, a table with defaults of each allowed kind, a
// table column whose cells inherit its subfields, a table column without
// subfields whose cells bring their own, lists and trees.
ExFile sample_file() {
  using data::ex::ExField;
  // One list serves twice, as the subfields of the "stats" column and as the fields of the
  // inherited tables in its cells. Both uses must stay the same list, because a cell that inherits
  // is read back with the fields of its column and the result is compared with this model.
  std::vector<ExField> sub = {ex_field(ExValueType::Int, "hp", ex_int(10)), ex_field(ExValueType::String, "tag")};
  std::vector<ExField> fields = {
      ex_field(ExValueType::Int, "id", ex_int(-1), {}, true),
      ex_field(ExValueType::Float, "rate", ex_float(0.5f)),
      ex_field(ExValueType::String, "name", ex_string("none")),
      ex_field(ExValueType::Table, "stats", std::nullopt, sub),
      ex_field(ExValueType::Table, "free", ex_table({ex_field(ExValueType::Int, "d")}, {{ex_int(4)}})),
  };
  // A cell of the "free" column has two fields, x and y, while the column's default table has the
  // single field d. The column lists no subfields, so a cell's fields can only come from the cell
  // itself and the reader must not mark it as inherited.
  auto own = [](int v) {
    return ex_table({ex_field(ExValueType::Int, "x"), ex_field(ExValueType::Int, "y")}, {{ex_int(v), ex_int(-v)}});
  };
  std::vector<std::vector<data::ex::ExValue>> rows;
  // The nested "stats" table of row r starts its second row with r + 1, so row 2 holds the 3 that
  // the round-trip test looks up. Row 1 carries an empty string to cover a text cell without
  // bytes.
  for (int r = 0; r < 3; ++r) {
    rows.push_back({ex_int(r), ex_float(r * 0.25f), ex_string(r == 1 ? "" : "row"),
                    ex_inherited_table(sub, {{ex_int(r), ex_string("a")}, {ex_int(r + 1), ex_string("b")}}), own(r)});
  }
  ExFile f;
  // The block order matters: the round-trip test takes "items" as blocks[3]. That table has 3 rows
  // and 5 columns, and since the two counts differ, they show the reader which one is stored
  // first.
  f.blocks.push_back(ex_block("count", ex_int(-7)));
  f.blocks.push_back(ex_block("scale", ex_float(1.25f)));
  f.blocks.push_back(ex_block("title", ex_string("Title")));
  f.blocks.push_back(ex_block("items", ex_table(fields, std::move(rows))));
  f.blocks.push_back(ex_block("list", ex_list({ex_int(1), ex_string("two"), ex_list({ex_float(3.0f)}),
                                               ex_table({ex_field(ExValueType::Int, "k")}, {{ex_int(9)}})})));
  f.blocks.push_back(
      ex_block("tree", ex_branch("root", {ex_leaf("a", "leaf-a", ex_int(5)),
                                          ex_branch("inner", {ex_leaf("b", "leaf-b", ex_list({ex_string("x")})),
                                                              ex_branch("empty", {})})})));
  // With no fields and no rows both stored counts are zero, so this table fits either order and
  // must read correctly in both.
  f.blocks.push_back(ex_block("empty_table", ex_table({}, {})));
  return f;
}

TEST(ExFile, RoundTripsEveryValueForm) {
  // The loader gets only the bytes, with no hint about the order. Both files must therefore come
  // out as the same model, not merely as something readable.
  for (bool rows_first : {false, true}) {
    SCOPED_TRACE(rows_first ? "rows first" : "columns first");
    ExFile model = sample_file();
    ByteVec file = ex_file(model, rows_first);
    auto read = data::ex::load(file);
    ASSERT_TRUE(read) << read.error().message();
    EXPECT_EQ(*read, model);
    // After the comparison of the whole model, these lines pin the accessors. A cell is addressed
    // by row, then column, so cell(2, 3) is the "stats" table of the last row, and cell(1, 0)
    // inside it is 2 + 1 = 3.
    const auto* items = read->blocks[3].value.as_table();
    ASSERT_NE(items, nullptr);
    EXPECT_EQ(std::tuple(items->rows, items->columns, items->inherited), std::tuple(3u, 5u, false));
    const auto* nested = items->cell(2, 3).as_table();
    ASSERT_NE(nested, nullptr);
    EXPECT_TRUE(nested->inherited);
    EXPECT_EQ(nested->fields->at(0).name.view(), "hp");
    EXPECT_EQ(*nested->cell(1, 0).as_int(), 3);
    EXPECT_FALSE(items->cell(0, 4).as_table()->inherited);
  }
}

TEST(ExFile, StringsEndAtTheirFirstNulButConsumeEveryStoredByte) {
  Stream s;
  // The declared size of 14 is the name (4 + 1) plus the string (4 + 5), including the bytes after
  // the NUL. If the reader moved on from the NUL instead, the second block would start at the
  // wrong byte and its 42 would be lost.
  s.u32(3).u32(4 + 1 + 4 + 5).str("s").str(std::string_view("ab\0cd", 5));
  s.u32(1).u32(4 + 1 + 4).str("n").u32(42);
  auto f = data::ex::read_blocks(s.b, 2);
  ASSERT_TRUE(f) << f.error().message();
  EXPECT_EQ(f->blocks[0].value.as_string()->view(), "ab");
  EXPECT_EQ(*f->blocks[1].value.as_int(), 42);
}

TEST(ExFile, TableOrderIsDecidedByTheFirstTableThatTellsThemApart) {
  // Each cell holds r * 10 + c, which is distinct for the small tables used here, so a value that
  // lands in the wrong row or column breaks the comparison.
  auto table = [](int rows, int columns) {
    std::vector<data::ex::ExField> fields;
    for (int c = 0; c < columns; ++c) fields.push_back(ex_field(ExValueType::Int, "c" + std::to_string(c)));
    std::vector<std::vector<data::ex::ExValue>> cells(rows);
    for (int r = 0; r < rows; ++r)
      for (int c = 0; c < columns; ++c) cells[r].push_back(ex_int(r * 10 + c));
    return ex_table(std::move(fields), std::move(cells));
  };
  auto file_of = [](std::vector<data::ex::ExValue> values) {
    ExFile f;
    for (auto& v : values) f.blocks.push_back(ex_block("t", std::move(v)));
    return f;
  };
  struct Case {
    const char* name;
    std::vector<std::pair<int, int>> first_part;  // tables (rows, columns) in the first order
    bool first_rows_first;
    std::vector<std::pair<int, int>> second_part;  // then tables stored in the other order
    std::string result;
  };
  // The mixed cases show why both errors read alike. After a 2 by 3 table stored rows first, a 4
  // by 5 table stored columns first gives the counts 5 and 4, read as 5 rows and 4 columns against
  // 5 fields. In the opposite case the counts are 4 and 5, read as 4 columns and 5 rows. A square
  // table such as 3 by 3 decides nothing and passes the choice on to the next one.
  std::vector<Case> cases = {
      {"rows first, decided by the first table", {{2, 3}, {4, 1}}, true, {}, "ok"},
      {"columns first, decided by the first table", {{2, 3}, {4, 1}}, false, {}, "ok"},
      {"square first table leaves it open, the next one decides", {{2, 2}, {3, 2}}, true, {}, "ok"},
      {"square first table, then columns first", {{3, 3}}, false, {{1, 2}}, "ok"},
      {"rows-first file that later stores columns first",
       {{2, 3}},
       true,
       {{4, 5}},
       "Invalid format (ex): number of fields (5) doesn't match number of columns (4)"},
      {"columns-first file that later stores rows first",
       {{2, 3}},
       false,
       {{4, 5}},
       "Invalid format (ex): number of fields (5) doesn't match number of columns (4)"},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<data::ex::ExValue> a, b;
    for (auto [r, k] : c.first_part) a.push_back(table(r, k));
    for (auto [r, k] : c.second_part) b.push_back(table(r, k));
    ExFile fa = file_of(std::move(a)), fb = file_of(std::move(b));
    // A block stream has no header of its own, so two streams stored in opposite orders can simply
    // be joined. The reader is told the sum of their block counts and carries the order it found
    // in the first part into the second.
    ByteVec stream = ex_stream(fa, c.first_rows_first);
    ByteVec more = ex_stream(fb, !c.first_rows_first);
    stream.insert(stream.end(), more.begin(), more.end());
    auto read = data::ex::read_blocks(stream, static_cast<uint32_t>(fa.blocks.size() + fb.blocks.size()));
    EXPECT_EQ(msg(read), c.result);
    if (read) {
      for (std::size_t i = 0; i < fa.blocks.size(); ++i) EXPECT_EQ(read->blocks[i], fa.blocks[i]);
      for (std::size_t i = 0; i < fb.blocks.size(); ++i) EXPECT_EQ(read->blocks[fa.blocks.size() + i], fb.blocks[i]);
    }
  }
  // A table matching neither count names both.
  Stream s;
  // Two fields meet the counts 3 and 4, so neither order fits. The block size of 0 does not matter
  // here, since the table error is reported before the size is compared with what was consumed.
  s.u32(4).u32(0).str("t").u32(2);
  for (auto name : {"a", "b"}) s.u32(1).str(name).u32(0).u32(0);
  s.u32(3).u32(4);
  EXPECT_EQ(msg(data::ex::read_blocks(s.b, 1)),
            "Invalid format (ex): number of fields (2) doesn't match columns (3) or rows (4)");
}

TEST(ExFile, StreamErrors) {
  // The size is taken from the body, so blocks built this way have a correct outer size and the
  // fault under test lies deeper. Cases that need a wrong outer size write the header by hand.
  auto block = [](uint32_t kind, const ByteVec& body) {
    Stream s;
    s.u32(kind).u32(static_cast<uint32_t>(body.size())).bytes(body);
    return s.b;
  };
  // The name "v" adds 5 bytes after the 8-byte block header, so a value built this way starts at
  // offset 13. The offsets in the expected messages follow from that.
  auto named = [](Stream s) {
    Stream n;
    n.str("v").bytes(s.b);
    return n.b;
  };
  struct Case {
    const char* name;
    ByteVec stream;
    std::string message;
  };
  // A leaf is stored as its name, a leaf mark of 1, the kind, the size, the leaf's own name, the
  // value and a closing 0. The size covers only the inner name and the value, here 5 + 4 = 9. This
  // leaf is correct up to its last number, which is 1.
  Stream leaf_one;
  leaf_one.str("n").u32(1).u32(1).u32(4 + 1 + 4).str("l").u32(7).u32(1);
  // The same leaf with a correct ending but a declared size of 3, where the inner name and the
  // value take 9 bytes.
  Stream leaf_size;
  leaf_size.str("n").u32(1).u32(1).u32(3).str("l").u32(7).u32(0);
  Stream not_bool;
  not_bool.str("n").u32(2);
  // One int item that declares 5 bytes and uses 4. An item's size covers its value alone, because
  // list items have no name.
  Stream list_size;
  list_size.u32(1).u32(1).u32(5).u32(7);
  Stream list_field;
  list_field.u32(1).u32(5).str("bad");
  // The reported offset 0x26 is the position just after the count. The count stands at 8 + 5 + 4 +
  // 4 + 5 + 8 = 34, and reading it moves on to 38. For an unknown kind or a bad field type, the
  // offset is instead where that number starts.
  Stream many_sub;
  many_sub.u32(1).u32(4).str("t").u32(0).u32(0).u32(256);
  Stream negative;
  negative.u32(0xFFFFFFFF);
  // The stream has 13 bytes, so 5 remain after the header while the block claims 100. The claim is
  // checked before the name is read; otherwise this block would fail later and with other numbers.
  ByteVec short_block = Stream().u32(1).u32(100).str("x").b;
  // In the case with size 10, the name and the int use 9 bytes, and four more bytes follow.
  // Without them the block would run past the stream and end in the EOF error instead of the size
  // mismatch.
  std::vector<Case> cases = {
      {"unknown kind", Stream().u32(0).u32(0).b, "Invalid format (ex): unknown ExValueType 0 at offset 0x0"},
      {"kind 7 in the second block",
       [&] {
         ByteVec b = block(1, named(Stream().u32(5)));
         ByteVec c = block(7, {});
         b.insert(b.end(), c.begin(), c.end());
         return b;
       }(),
       "Invalid format (ex): unknown ExValueType 7 at offset 0x11"},
      {"block size larger than consumed", Stream().u32(1).u32(10).str("v").u32(5).u32(0).b,
       "Invalid format (ex): incorrect block size: expected 10, consumed 9"},
      {"block larger than the stream, before its name", short_block,
       "Unexpected EOF at offset 8 (needed 100 bytes, remaining 5)"},
      {"negative name length", Stream().u32(1).u32(4).u32(0xFFFFFFFF).b,
       "Invalid format (buffer): negative pascal string length -1"},
      {"negative string length", block(3, named(negative)),
       "Invalid format (buffer): negative pascal string length -1"},
      {"list item size", block(5, named(list_size)),
       "Invalid format (ex): incorrect size for list item: expected 5, consumed 4"},
      {"tree leaf trailing value", block(6, named(leaf_one)),
       "Invalid format (ex): expected trailing 0 after leaf node, got 0x1"},
      {"tree leaf size", block(6, named(leaf_size)),
       "Invalid format (ex): incorrect size for leaf node: expected 3, consumed 9"},
      {"tree is_leaf not boolean", block(6, named(not_bool)), "Invalid format (ex): tree.is_leaf is not boolean: 2"},
      {"list field", block(4, named(list_field)), "Invalid format (ex): invalid field type List at offset 0x11"},
      {"256 subfields", block(4, named(many_sub)), "Invalid format (ex): too many subfields (256) at offset 0x26"},
      {"table row count without fields", block(4, named(Stream().u32(0).u32(0).u32(0xFFFFFFFF))),
       "Invalid format (ex): table without fields declares 4294967295 rows"},
  };
  // A declared size that runs past the end stops the walk after counting its block, so even the
  // block of 100 bytes counts as one. The reader is then asked for as many blocks as the case
  // contains.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    uint32_t blocks = 0;
    // Count the top-level blocks by walking their sizes.
    for (std::size_t at = 0; at + 8 <= c.stream.size(); ++blocks) at += 8 + core::u32_at(c.stream, at + 4);
    EXPECT_EQ(msg(data::ex::read_blocks(c.stream, std::max(blocks, 1u))), c.message);
  }
}

TEST(ExFile, TablesWithoutFieldsKeepTheirRowCountWithinBounds) {
  // A few rows of nothing read; a row count beyond both the fixed cap and the
  // bytes left is refused instead of building billions of empty rows.
  for (uint32_t rows : {0u, 5u, 65536u}) {
    // The first count, 0, equals the number of fields and is taken as the columns, which leaves
    // the last number as the rows. Nothing follows it, so the bytes left cannot raise the limit:
    // 65536 is accepted and 65537 is refused.
    Stream s;
    s.u32(4).u32(4 + 1 + 12).str("t").u32(0).u32(0).u32(rows);
    auto f = data::ex::read_blocks(s.b, 1);
    ASSERT_TRUE(f) << f.error().message();
    // The row count has to be kept as its own number, because without columns there are no cells
    // to derive it from.
    EXPECT_EQ(f->blocks[0].value.as_table()->rows, rows);
    EXPECT_TRUE(f->blocks[0].value.as_table()->cells.empty());
  }
  Stream s;
  s.u32(4).u32(4 + 1 + 12).str("t").u32(0).u32(0).u32(65537);
  EXPECT_EQ(msg(data::ex::read_blocks(s.b, 1)), "Invalid format (ex): table without fields declares 65537 rows");
}

TEST(ExFile, HugeCountsEndAtTheDataInsteadOfReserving) {
  struct Case {
    const char* name;
    Stream body;
    std::string message;
  };
  // The offsets show that the reader consumed everything that exists before it failed. For the
  // table cells that is 8 for the header, 5 for the name, 4 for the field count, 17 for the field
  // and 8 for the two counts, 42 in all. The column count of 1 matches the single field, so
  // 0xFFFFFFFF is the row count.
  std::vector<Case> cases = {
      {"list", Stream().str("v").u32(0xFFFFFFFF), "Unexpected EOF at offset 17 (needed 4 bytes, remaining 0)"},
      {"table cells", Stream().str("v").u32(1).u32(1).str("c").u32(0).u32(0).u32(1).u32(0xFFFFFFFF),
       "Unexpected EOF at offset 42 (needed 4 bytes, remaining 0)"},
      {"fields", Stream().str("v").u32(0xFFFFFFFF), "Unexpected EOF at offset 17 (needed 4 bytes, remaining 0)"},
      {"tree children", Stream().str("v").str("n").u32(0).u32(0xFFFFFFFF),
       "Unexpected EOF at offset 26 (needed 4 bytes, remaining 0)"},
  };
  // The block kinds run parallel to the cases by index, so a new case needs its kind at the same
  // place. The second and third cases are both tables and fail at different counts.
  const uint32_t kinds[] = {5, 4, 4, 6};
  for (std::size_t i = 0; i < cases.size(); ++i) {
    SCOPED_TRACE(cases[i].name);
    Stream s;
    s.u32(kinds[i]).u32(static_cast<uint32_t>(cases[i].body.b.size())).bytes(cases[i].body.b);
    EXPECT_EQ(msg(data::ex::read_blocks(s.b, 1)), cases[i].message);
  }
  // A block count far beyond the stream.
  EXPECT_EQ(msg(data::ex::read_blocks({}, 0xFFFFFFFF)), "Unexpected EOF at offset 0 (needed 4 bytes, remaining 0)");
}

TEST(ExFile, NestingIsLimited) {
  // The int is wrapped from the inside out, so the last list built is the outermost one and
  // becomes the value of the block.
  auto nested_lists = [](uint32_t depth) {
    data::ex::ExValue v = ex_int(1);
    for (uint32_t i = 0; i < depth; ++i) v = ex_list({std::move(v)});
    ExFile f;
    f.blocks.push_back(ex_block("deep", std::move(v)));
    return f;
  };
  // 65 lists: the innermost one sits 64 levels below the block's value.
  ExFile ok = nested_lists(65);
  auto read = data::ex::load(ex_file(ok));
  ASSERT_TRUE(read) << read.error().message();
  EXPECT_EQ(*read, ok);
  ExFile deep = nested_lists(66);
  // The block's value starts at 8 + 4 + 4 = 16, after the header and the name "deep". Each list
  // adds 12 bytes for its count, kind and size before the next one starts, so the 66th list stands
  // at 16 + 65 * 12 = 796, which is 0x31c.
  EXPECT_EQ(msg(data::ex::load(ex_file(deep))),
            "Invalid format (ex): values nested deeper than 64 levels at offset 0x31c");

  // Trees and tables inside tables meet the same limit.
  data::ex::ExValue tree = ex_leaf("l", "v", ex_int(0));
  // Seventy levels are well past the limit. These checks look for part of the message only, so
  // they do not depend on how many bytes a level of a tree or table takes.
  for (int i = 0; i < 70; ++i) tree = ex_branch("b", {std::move(tree)});
  ExFile trees;
  trees.blocks.push_back(ex_block("t", std::move(tree)));
  EXPECT_NE(msg(data::ex::load(ex_file(trees))).find("nested deeper than 64 levels"), std::string::npos);
  data::ex::ExValue table = ex_int(0);
  for (int i = 0; i < 70; ++i) table = ex_table({ex_field(ExValueType::Table, "t")}, {{std::move(table)}});
  ExFile tables;
  tables.blocks.push_back(ex_block("t", std::move(table)));
  EXPECT_NE(msg(data::ex::load(ex_file(tables))).find("nested deeper than 64 levels"), std::string::npos);

  // A hostile stream nesting a hundred thousand lists fails at the limit.
  Stream s;
  // The block size is written as 0 and filled in at byte 4 once the length is known, without the 8
  // bytes of the header. The inner lists keep a size of 0, which does not matter because the depth
  // error comes before those sizes are compared.
  s.u32(5).u32(0).str("x");
  for (int i = 0; i < 100000; ++i) s.u32(1).u32(5).u32(0);
  const uint32_t size = static_cast<uint32_t>(s.b.size() - 8);
  std::memcpy(s.b.data() + 4, &size, 4);
  EXPECT_NE(msg(data::ex::read_blocks(s.b, 1)).find("nested deeper than 64 levels"), std::string::npos);
}

TEST(ExFile, ContainerErrors) {
  ExFile model = sample_file();
  const ByteVec good = ex_file(model);
  // Bytes are replaced in place and the length stays the same, so only the tag at that position
  // differs from a good file.
  auto with = [&](std::size_t at, std::string_view bytes) {
    ByteVec b = good;
    std::copy(bytes.begin(), bytes.end(), b.begin() + at);
    return b;
  };
  ByteVec bad_stream = good;
  // The compressed payload starts at byte 32, so byte 40 lies inside it and the tags and numbers
  // in front stay intact.
  bad_stream[40] ^= 0xFF;
  ByteVec wrong_size = good;
  // Bytes 28 to 31 hold the inflated size. One more than the true size must already fail, so the
  // size is an exact demand and not an upper bound.
  const uint32_t u = core::u32_at(good, 28) + 1;
  std::memcpy(wrong_size.data() + 28, &u, 4);
  struct Case {
    const char* name;
    ByteVec file;
    std::string message;
  };
  std::vector<Case> cases = {
      {"empty", {}, "Unexpected EOF at offset 0 (needed 4 bytes, remaining 0)"},
      {"wrong head", with(0, "HEAP"), "Invalid magic: expected \"HEAD\", got [72, 69, 65, 80]"},
      {"six bytes", ByteVec(good.begin(), good.begin() + 6),
       "Unexpected EOF at offset 4 (needed 4 bytes, remaining 2)"},
      {"ten bytes", ByteVec(good.begin(), good.begin() + 10),
       "Unexpected EOF at offset 8 (needed 4 bytes, remaining 2)"},
      {"wrong second tag", with(8, "EXTX"), "Invalid magic: expected \"EXTF\", got [69, 88, 84, 88]"},
      {"wrong data tag", with(20, "DATX"), "Invalid magic: expected \"DATA\", got [68, 65, 84, 88]"},
      {"damaged payload", bad_stream, "Zlib decompression failed"},
      {"wrong inflated size", wrong_size, "Zlib decompression failed"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(msg(data::ex::load(c.file)), c.message);
  }
  // Without the substitution the payload is not a zlib stream.
  ByteVec stream = ex_stream(model);
  // The first 32 bytes of a valid container are kept and only the payload is exchanged for the
  // direct output of the compressor. The head therefore passes, and the error comes from the
  // payload.
  ByteVec plain = ex_container(stream, static_cast<uint32_t>(model.blocks.size()));
  auto z = core::zlib::compress(stream, 6).value();
  plain.resize(32);
  plain.insert(plain.end(), z.begin(), z.end());
  EXPECT_EQ(msg(data::ex::load(plain)), "Zlib decompression failed");
}

TEST(ExFile, EveryTruncationFailsCleanly) {
  ExFile model = sample_file();
  const ByteVec stream = ex_stream(model);
  const auto blocks = static_cast<uint32_t>(model.blocks.size());
  // The whole stream must read first; otherwise the failures in the loop would say nothing about
  // the cuts.
  ASSERT_TRUE(data::ex::read_blocks(stream, blocks));
  for (std::size_t n = 0; n < stream.size(); ++n) {
    auto r = data::ex::read_blocks(core::Bytes(stream.data(), n), blocks);
    ASSERT_FALSE(r) << "stream cut at " << n;
    // The block count stays the full one, so a cut exactly between two blocks is also too short.
    // The kind is checked so that a cut does not show up as a size mismatch or a bad value.
    EXPECT_EQ(r.error().kind, core::CoreError::Kind::UnexpectedEof) << n << ": " << r.error().message();
  }
  const ByteVec file = ex_container(stream, blocks);
  // For the container any failure will do, because a cut may hit a tag, a number or the compressed
  // payload, and these give different errors.
  for (std::size_t n = 0; n < file.size(); ++n) ASSERT_FALSE(data::ex::load(core::Bytes(file.data(), n))) << n;
}

TEST(ExFile, FindValueMatchesNameAndKind) {
  // The names are chosen to separate the rules: "a" occurs twice as an int, so the first one in
  // file order must win; "ab" must not answer to its prefix; and the string "a" comes last, so
  // finding it means passing over the ints with the same name.
  ExFile f;
  f.blocks.push_back(ex_block("a", ex_int(1)));
  f.blocks.push_back(ex_block("ab", ex_int(2)));
  f.blocks.push_back(ex_block("a", ex_int(3)));
  f.blocks.push_back(ex_block("a", ex_string("s")));
  auto name = [](std::string_view s) { return core::Bytes(reinterpret_cast<const uint8_t*>(s.data()), s.size()); };
  EXPECT_EQ(*data::ex::find_value(f, name("a"), 1)->value.as_int(), 1);
  EXPECT_EQ(*data::ex::find_value(f, name("ab"), 1)->value.as_int(), 2);
  EXPECT_EQ(data::ex::find_value(f, name("a"), 3)->value.as_string()->view(), "s");
  EXPECT_EQ(data::ex::find_value(f, name("a"), 2), nullptr);
  EXPECT_EQ(data::ex::find_value(f, name("b"), 1), nullptr);
  EXPECT_EQ(data::ex::find_value(f, name(""), 1), nullptr);
}

// What a read file keeps grows with what it holds: a text by its bytes, and
// a row of tables that inherit a column's subfields by those tables alone,
// the subfields, shared with the column, counted once.
TEST(ExFile, HeldBytesCountAnInheritedFieldListOnce) {
  using data::ex::ExField;
  // The names make the shared part large, more than 50 * 100 bytes, so counting the list again for
  // each row could not pass below the limit of 1000 bytes per row.
  std::vector<ExField> sub;
  for (int i = 0; i < 50; ++i) sub.push_back(ex_field(ExValueType::Int, std::string(100, 'f') + std::to_string(i)));
  // The file is written and loaded again before it is measured, so the result reflects the sharing
  // that the reader sets up and not that of the model built here.
  const auto held = [&](int rows, std::size_t text) {
    std::vector<std::vector<data::ex::ExValue>> cells;
    for (int r = 0; r < rows; ++r) cells.push_back({ex_inherited_table(sub, {})});
    ExFile f;
    f.blocks.push_back(ex_block("t", ex_table({ex_field(ExValueType::Table, "stats", std::nullopt, sub)}, cells)));
    f.blocks.push_back(ex_block("s", ex_string(std::string(text, 'x'))));
    return data::ex::held_bytes(data::ex::load(ex_file(f)).value());
  };
  const uint64_t one = held(1, 10);
  EXPECT_GT(one, 50u * 100u) << "the column's subfields";
  // Subtracting the one-row file removes the column, its subfields and the text, which both files
  // contain. What remains is the cost of 100 more rows.
  const uint64_t per_row = (held(101, 10) - one) / 100;
  EXPECT_GE(per_row, sizeof(data::ex::ExTable) + sizeof(data::ex::ExValue));
  EXPECT_LT(per_row, 1000u) << "not the 5 KB of subfields again";
  // Ten thousand more characters must add exactly 10000 bytes, so a text counts by its length with
  // no rounding.
  EXPECT_EQ(held(1, 10010) - one, 10000u);
}

}  // namespace

}  // namespace ex_test
