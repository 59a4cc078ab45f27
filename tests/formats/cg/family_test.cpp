// ROU, PCF, DCF and AJP: decoding from fixtures, base lookups, placement, masks and errors.
#include <gtest/gtest.h>

#include <string>

#include "formats/cg/ajp.h"
#include "formats/cg/cg.h"
#include "formats/cg/dcf.h"
#include "formats/cg/jpeg.h"
#include "formats/cg/pcf.h"
#include "formats/cg/rou.h"
#include "formats/cg/webp.h"
#include "core/zlib.h"
#include "testing/cg_writers.h"
#include "tests/formats/cg/cg_test_util.h"

namespace family_test {

namespace {

using testing_support::ByteVec;
using testing_support::put_u32;
using cg_test::FakeArchive;

// Drives the ROU, PCF, DCF and AJP decoders with files built in memory by the testing_support
// writers and compares pixels, metadata and exact error text. Success tests go mostly through
// cg::decode or cg::decode_with_base, which pick the format, while error tests mostly call one
// format's decoder directly. DCF tests hand in a FakeArchive as the base source; it serves files
// from by_name and logs requested names in asked, so by_name must be filled before decoding.
// compose and Ajp::expected are separate models of the right pixels, and a change in decoding
// rules has to be made in them too.
std::string msg(const core::CoreResult<cg::CgImage>& r) { return r ? "ok" : r.error().message(); }

// ---------------------------------------------------------------- ROU

TEST(Rou, SectionKinds) {
  ByteVec bgr = {1, 2, 3, 4, 5, 6};
  ByteVec alpha = {70, 80};
  // Colour is stored as BGR and comes out as RGBA: the stored 1, 2, 3 with alpha 70 becomes 3, 2,
  // 1, 70. row_bytes describes the stored form, not the decoded buffer, so it is 2 * 4 = 8 with
  // alpha and 2 * 3 = 6 for colour alone, although both decode to 8 bytes a row.
  auto both = cg::decode(testing_support::rou_file(2, 1, bgr, alpha)).value();
  EXPECT_EQ(both.cg_type, cg::CgType::Rou);
  EXPECT_EQ(*both.pixels, (ByteVec{3, 2, 1, 70, 6, 5, 4, 80}));
  EXPECT_EQ(std::tuple(both.row_bytes, both.has_pixel, both.has_alpha), std::tuple(8, true, true));
  auto colour = cg::decode(testing_support::rou_file(2, 1, bgr, std::nullopt)).value();
  EXPECT_EQ(*colour.pixels, (ByteVec{3, 2, 1, 255, 6, 5, 4, 255}));
  EXPECT_EQ(std::tuple(colour.row_bytes, colour.has_alpha), std::tuple(6, false));
  auto mask = cg::decode(testing_support::rou_file(2, 1, std::nullopt, alpha)).value();
  EXPECT_EQ(*mask.pixels, (ByteVec{0, 0, 0, 70, 0, 0, 0, 80}));
  // has_pixel stays true for a file holding alpha alone; its colour is filled with black.
  EXPECT_TRUE(mask.has_pixel);
  auto m = cg::read_metadata(testing_support::rou_file(2, 1, std::nullopt, alpha)).value();
  EXPECT_EQ(std::tuple(m.width, m.height, m.bpp, m.row_bytes, m.has_alpha), std::tuple(2, 1, 24, 8, true));
}

// The valid file is 68 header bytes plus 6 colour and 2 alpha bytes, 76 in all. Below 68 bytes the
// error is an EOF on the header; from 68 to 75 the header is complete, so the error becomes a
// mismatch between the real size and the size the header implies.
TEST(Rou, Errors) {
  ByteVec good = testing_support::rou_file(2, 1, ByteVec(6, 9), ByteVec(2, 9));
  ByteVec longer = good;
  longer.push_back(0);
  ByteVec wide = testing_support::rou_file(2, 1, ByteVec(8, 9), std::nullopt);
  ByteVec bad_alpha = testing_support::rou_file(2, 1, ByteVec(6, 9), ByteVec(3, 9));
  ByteVec none = testing_support::rou_file(2, 1, std::nullopt, std::nullopt);
  // Only the height is patched, so the 6 and 2 byte sections no longer fit a 2x0 image either. The
  // expected message shows that the dimensions are judged before the section sizes.
  ByteVec zero = good;
  put_u32(zero, 24, 0);
  struct Case {
    const char* name;
    ByteVec file;
    std::string message;
  };
  std::vector<Case> cases = {
      {"one byte longer", longer, "Invalid format (ROU): ROU size 77 != expected 76"},
      {"four bytes a pixel", wide, "Invalid format (ROU): unexpected ROU pixel section size"},
      {"alpha of three", bad_alpha, "Invalid format (ROU): unexpected ROU alpha section size"},
      {"no sections", none, "Invalid format (ROU): no pixel or alpha data in ROU"},
      {"height 0", zero, "Invalid format (ROU): invalid ROU dimensions 2x0"},
      {"magic", ByteVec{'R', 'O', 'U'}, "Invalid magic: expected \"ROU\\\\0\", got [82, 79, 85]"},
      {"67 bytes", ByteVec(good.begin(), good.begin() + 67),
       "Unexpected EOF at offset 0 (needed 68 bytes, remaining 67)"},
  };
  // Calls the ROU decoder directly, so that a file with a short magic still reaches it and
  // produces the ROU message.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(msg(cg::rou::decode(c.file)), c.message);
  }
  // Every shorter file fails.
  for (std::size_t n = 68; n < good.size(); ++n)
    EXPECT_EQ(msg(cg::rou::decode(ByteVec(good.begin(), good.begin() + n))),
              "Invalid format (ROU): ROU size " + std::to_string(n) + " != expected 76");
}

// ---------------------------------------------------------------- PCF

TEST(Pcf, PlacementOnTheCanvas) {
  const int32_t iw = 6, ih = 4;
  ByteVec inner_px = testing_support::rgba_pattern(iw, ih, 5);
  ByteVec inner = testing_support::qnt_file(iw, ih, inner_px);
  // The offsets cover an exact origin, clipping on each side and no overlap at all. At (-5, 0)
  // just column 5 of the inner image shows, in canvas column 0; at (3, 2) columns 0 to 4 and rows
  // 0 to 2 of it fit; (10, 0) and (0, -4) leave the canvas empty.
  for (auto [x, y] : {std::pair{0, 0}, {-5, 0}, {3, 2}, {-2, -3}, {10, 0}, {0, -4}}) {
    SCOPED_TRACE(testing::Message() << x << "," << y);
    const int32_t cw = 8, ch = 5;
    auto img = cg::decode(testing_support::pcf_file(cw, ch, x, y, inner, 32));
    ASSERT_TRUE(img) << img.error().message();
    EXPECT_EQ(img->cg_type, cg::CgType::Pcf);
    EXPECT_EQ(std::tuple(img->width, img->height, img->bpp, img->row_bytes), std::tuple(cw, ch, 32, cw * 4));
    // Canvas pixels outside the inner image are expected to be fully zero, alpha included, so they
    // are transparent rather than opaque black.
    ByteVec want(cw * ch * 4, 0);
    for (int32_t cy = 0; cy < ch; ++cy)
      for (int32_t cx = 0; cx < cw; ++cx) {
        // Turns a canvas position into an inner one by subtracting the offset: with x = -2 and y =
        // -3, canvas (0, 0) takes inner (2, 3). Positions outside the 6 x 4 inner image are
        // skipped.
        int32_t px = cx - x, py = cy - y;
        if (px < 0 || py < 0 || px >= iw || py >= ih) continue;
        for (int k = 0; k < 4; ++k) want[(cy * cw + cx) * 4 + k] = inner_px[(py * iw + px) * 4 + k];
      }
    EXPECT_EQ(*img->pixels, want);
  }
}

TEST(Pcf, Errors) {
  ByteVec inner = testing_support::qnt_file(2, 2, testing_support::rgba_pattern(2, 2, 1));
  ByteVec good = testing_support::pcf_file(4, 4, 0, 0, inner);
  // Offsets in this test hang on h = 38, where the ptdl tag starts. Its size P is at h + 4 and its
  // 20 bytes of data at h + 8, so the pcgd tag is at h + 28, its size G at h + 32 and the inner
  // image at h + 36.
  const std::size_t h = 8 + 30;  // 8 + H: the ptdl tag
  // The inner file is itself a well-formed 1 x 1 PMS, so the error comes from its format and not
  // from damaged data.
  ByteVec pms_inner = testing_support::pcf_file(4, 4, 0, 0, testing_support::pms_file(8, 1, 1, {1}));
  ByteVec g4 = good;
  put_u32(g4, h + 8 + 20 + 4, 4);  // G = 4 still decodes: the image runs to the file end
  EXPECT_TRUE(cg::pcf::decode(g4, 0));
  // Returns a copy of the good file with one 32-bit field replaced, which leaves each case with a
  // single difference from a file that decodes.
  auto with = [&](std::size_t at, uint32_t v) {
    ByteVec f = good;
    put_u32(f, at, v);
    return f;
  };
  struct Case {
    const char* name;
    ByteVec file;
    std::string message;
  };
  std::vector<Case> cases = {
      {"height 0", with(16, 0), "Invalid format (PCF): invalid PCF dimensions 4x0"},
      {"version 2", with(8, 2), "Invalid format (PCF): unsupported PCF version 2"},
      {"negative H", with(4, 0x80000001u), "Invalid format (PCF): negative pcf section size -2147483647"},
      {"no ptdl", with(h, 0), "Invalid magic: expected \"ptdl\", got []"},
      {"negative P", with(h + 4, 0xFFFFFFFFu), "Invalid format (PCF): negative ptdl size -1"},
      {"no pcgd", with(h + 28, 0), "Invalid magic: expected \"pcgd\", got []"},
      {"G = 3", with(h + 32, 3), "Invalid format (PCF): invalid pcgd size 3"},
      {"inner PMS", pms_inner, "Invalid format (PCF): PCF inner CG is not QNT format"},
      {"magic", ByteVec{'p', 'c', 'f'}, "Invalid magic: expected \"pcf \", got []"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(msg(cg::pcf::decode(c.file, 0)), c.message);
  }
  // Truncation at every byte gives an error, never a partial image.
  for (std::size_t n = 0; n < good.size(); ++n)
    EXPECT_FALSE(cg::pcf::decode(ByteVec(good.begin(), good.begin() + n), 0)) << n;
  // The first 8 bytes are the tag and H. With 20 bytes kept, 12 of the 30 header bytes that H
  // announces remain, and the error gives the offset where that block starts.
  EXPECT_EQ(msg(cg::pcf::decode(ByteVec(good.begin(), good.begin() + 20), 0)),
            "Unexpected EOF at offset 8 (needed 30 bytes, remaining 12)");
  auto m = cg::read_metadata(good).value();
  EXPECT_EQ(std::tuple(m.width, m.height, m.bpp, m.row_bytes, m.has_alpha), std::tuple(4, 4, 32, 16, true));
}

// ---------------------------------------------------------------- DCF

ByteVec compose(const ByteVec& base, const ByteVec& diff, int32_t w, int32_t h, const ByteVec& map) {
  // Model of the DCF rule. Whole 16 x 16 chunks are numbered row by row, and a map byte of 0 takes
  // the chunk from the difference while another value keeps the base. A 40 x 20 image has 2 x 1
  // whole chunks.
  const int32_t cw = w / 16, ch = h / 16;
  ByteVec out = base;
  for (int32_t y = 0; y < h; ++y)
    for (int32_t x = 0; x < w; ++x) {
      int32_t cx = x / 16, cy = y / 16;
      // Pixels right of or below the last whole chunk come from the difference. This has to be
      // settled before the map is read, because their computed index may belong to another chunk:
      // with cw = 2, a pixel at x = 33 in the first chunk row gives i = 2, which is the first
      // chunk of the second row.
      bool from_diff = x >= cw * 16 || y >= ch * 16;
      std::size_t i = static_cast<std::size_t>(cy * cw + cx);
      // A chunk with no map byte keeps the base, so an empty map changes whole chunks not at all.
      if (!from_diff && i < map.size() && map[i] == 0) from_diff = true;
      if (from_diff)
        for (int k = 0; k < 4; ++k) out[(y * w + x) * 4 + k] = diff[(y * w + x) * 4 + k];
    }
  return out;
}

TEST(Dcf, ComposesChunksOverTheBase) {
  struct Case {
    const char* name;
    int32_t w, h;
    ByteVec map;
  };
  // In the 40 x 20 case chunk 0 and the strips x >= 32 and y >= 16 come from the difference, and
  // chunk 1 from the base. The 32 x 32 case has four chunks and two map bytes, so chunks 2 and 3
  // keep the base. At width 12 there is no whole chunk, and the map's ones have no effect.
  std::vector<Case> cases = {
      {"40 x 20: right and bottom strips from the difference", 40, 20, {0, 1}},
      {"map shorter than the chunk count", 32, 32, {1, 0}},
      {"map bytes beyond the chunks ignored", 16, 16, {1, 0, 0, 0}},
      {"width below 16: all from the difference", 12, 20, {1, 1}},
      {"empty map", 32, 16, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ByteVec base_px = testing_support::rgba_pattern(c.w, c.h, 1);
    ByteVec diff_px = testing_support::rgba_pattern(c.w, c.h, 2);
    FakeArchive ar;
    ar.by_name["BG01"] = testing_support::qnt_file(c.w, c.h, base_px);
    cg::CgBaseSource src = ar.source();
    // The explicit length of 9 keeps the trailing NUL in the string, so the stored name holds a
    // terminator that must not reach the lookup.
    ByteVec file = testing_support::dcf_file(std::string("bg01.qnt\0", 9), c.w, c.h, c.map,
                                             testing_support::qnt_file(c.w, c.h, diff_px));
    auto img = cg::decode_with_base(file, &src, 0);
    ASSERT_TRUE(img) << img.error().message();
    EXPECT_EQ(img->cg_type, cg::CgType::Dcf);
    EXPECT_EQ(*img->pixels, compose(base_px, diff_px, c.w, c.h, c.map));
    // The lookup runs once, with the extension removed and the case as stored, although the
    // archive key is upper case.
    EXPECT_EQ(ar.asked, std::vector<std::string>{"bg01"});
  }
}

TEST(Dcf, BaseNameLookupAndFallbacks) {
  ByteVec diff_px = testing_support::rgba_pattern(16, 16, 3);
  ByteVec diff = testing_support::qnt_file(16, 16, diff_px);
  // Only the last extension is removed, and a name ends at its first NUL: the ten bytes of the
  // third name are cut to x.pms before the extension goes, which leaves x.
  for (auto [stored, asked] : {std::pair<std::string, std::string>{"a.b.c", "a.b"},
                               {"noext", "noext"},
                               {std::string("x.pms\0junk", 10), "x"}}) {
    FakeArchive ar;
    cg::CgBaseSource src = ar.source();
    auto img = cg::decode_with_base(testing_support::dcf_file(stored, 16, 16, {0}, diff), &src, 0);
    ASSERT_TRUE(img);
    EXPECT_EQ(ar.asked, std::vector<std::string>{asked});
    // Missing base: the difference image alone, typed Dcf.
    EXPECT_EQ(*img->pixels, diff_px);
    EXPECT_EQ(img->cg_type, cg::CgType::Dcf);
  }
  // Without a base source the difference image is the result.
  auto alone = cg::decode(testing_support::dcf_file("bg.qnt", 16, 16, {1}, diff)).value();
  // Map byte 1 would keep the base's chunk, but with no base to keep, the whole difference image
  // is returned and the map plays no part.
  EXPECT_EQ(*alone.pixels, diff_px);
  // A base that does not decode is dropped; one of another size is returned unchanged.
  FakeArchive ar;
  // Four bytes hold the QNT magic and no header, so this entry is found in the archive and then
  // fails to decode.
  ar.by_name["BROKEN"] = ByteVec{'Q', 'N', 'T', 0};
  ByteVec other_px = testing_support::rgba_pattern(17, 16, 4);
  ar.by_name["OTHER"] = testing_support::qnt_file(17, 16, other_px);
  cg::CgBaseSource src = ar.source();
  EXPECT_EQ(*cg::decode_with_base(testing_support::dcf_file("broken.q", 16, 16, {1}, diff), &src, 0)->pixels,
            diff_px);
  // Map byte 0 asks for the difference's chunk, yet the result is the 17 x 16 base: when sizes
  // differ nothing is composed. The width and pixels are the base's, while the type is still Dcf.
  auto other = cg::decode_with_base(testing_support::dcf_file("other.q", 16, 16, {0}, diff), &src, 0).value();
  EXPECT_EQ(*other.pixels, other_px);
  EXPECT_EQ(other.width, 17);
  EXPECT_EQ(other.cg_type, cg::CgType::Dcf);
}

TEST(Dcf, ComposingCopiesSharedBasePixels) {
  cg::CgImage base = testing_support::cg_image(16, 16, ByteVec(16 * 16 * 4, 1));
  // Copying a CgImage shares the pixel buffer behind it. apply_chunks writes into base, so it must
  // detach its own copy first; otherwise holder would change along with it.
  cg::CgImage holder = base;  // another holder of the same pixels
  cg::CgImage diff = testing_support::cg_image(16, 16, ByteVec(16 * 16 * 4, 2));
  cg::dcf::apply_chunks(base, diff, ByteVec{0});
  EXPECT_EQ(*base.pixels, ByteVec(16 * 16 * 4, 2));
  EXPECT_EQ(*holder.pixels, ByteVec(16 * 16 * 4, 1));
}

TEST(Dcf, TwoLevelsOfBases) {
  const int32_t w = 32, h = 16;
  ByteVec p0 = testing_support::rgba_pattern(w, h, 10), p1 = testing_support::rgba_pattern(w, h, 11),
          p2 = testing_support::rgba_pattern(w, h, 12);
  FakeArchive ar;
  ar.by_name["ROOT"] = testing_support::qnt_file(w, h, p0);
  // MID takes chunk 0 from p1 and chunk 1 from p0. The top file then keeps chunk 0 of MID and
  // replaces chunk 1 with p2, so a base that is itself a DCF has to be composed before it is used.
  ar.by_name["MID"] = testing_support::dcf_file("root.qnt", w, h, {0, 1}, testing_support::qnt_file(w, h, p1));
  cg::CgBaseSource src = ar.source();
  ByteVec top = testing_support::dcf_file("mid.dcf", w, h, {1, 0}, testing_support::qnt_file(w, h, p2));
  auto img = cg::decode_with_base(top, &src, 0).value();
  EXPECT_EQ(*img.pixels, compose(compose(p0, p1, w, h, {0, 1}), p2, w, h, {1, 0}));
}

TEST(Dcf, BaseChainTooDeepComposesOverTheLastBaseThatDecodes) {
  // D0 -> D1 -> ... -> D9 -> a QNT, each fetched one level deeper. D7 sits at
  // depth 7: its difference image would need depth 8, so D7 fails, D6 stands on
  // its own difference image, and D5 to D0 compose over it.
  const int32_t w = 32, h = 16;
  FakeArchive ar;
  std::vector<ByteVec> px, maps;
  for (int k = 0; k < 10; ++k) {
    px.push_back(testing_support::rgba_pattern(w, h, 20 + k));
    // Even levels replace the left chunk and odd levels the right one, so neighbouring levels
    // touch different halves.
    maps.push_back(k % 2 == 0 ? ByteVec{0, 1} : ByteVec{1, 0});
    ar.by_name["D" + std::to_string(k)] = testing_support::dcf_file("d" + std::to_string(k + 1) + ".dcf", w, h, maps[k],
                                                                    testing_support::qnt_file(w, h, px[k]));
  }
  // Ends the chain with a decodable file. Its pixels do not enter the expected image, because the
  // depth limit stops the chain before its base is used.
  ar.by_name["D10"] = testing_support::qnt_file(w, h, testing_support::rgba_pattern(w, h, 99));
  cg::CgBaseSource src = ar.source();
  auto img = cg::decode_with_base(ar.by_name["D0"], &src, 0);
  ASSERT_TRUE(img) << img.error().message();
  // D6 is the deepest level that decodes. Its base D7 fails, and a failed base is dropped rather
  // than reported, so D6 yields px[6] whole, without applying its map.
  ByteVec want = px[6];
  // Goes from the innermost level outwards, since each result is the base of the level above it.
  for (int k = 5; k >= 0; --k) want = compose(want, px[k], w, h, maps[k]);
  EXPECT_EQ(*img->pixels, want);
  EXPECT_EQ(img->cg_type, cg::CgType::Dcf);
}

TEST(Dcf, NestingDepthLimit) {
  ByteVec px = testing_support::rgba_pattern(4, 4, 1);
  ByteVec inner = testing_support::qnt_file(4, 4, px);
  // Seven DCF wrappers put the QNT at depth 7: still decodes. Eight reach depth 8.
  for (int levels = 1; levels <= 8; ++levels) {
    // Wraps the previous round's file once more, so round n holds n DCF layers around the QNT.
    // With no base source and no whole chunk in 4 x 4, each layer passes its difference image
    // through unchanged.
    inner = testing_support::dcf_file("b.q", 4, 4, {}, inner);
    auto r = cg::decode(inner);
    auto m = cg::read_metadata(inner);
    if (levels < 8) {
      ASSERT_TRUE(r) << levels << ": " << r.error().message();
      EXPECT_EQ(*r->pixels, px);
      EXPECT_TRUE(m);
    } else {
      // A difference image that fails is an error for the whole decode, unlike a failed base,
      // which is dropped. Reading metadata descends through the same layers and hits the same
      // limit.
      EXPECT_EQ(msg(r), "Invalid format (CG): exceeded maximum base CG diff recursion depth");
      EXPECT_FALSE(m);
    }
  }
}

TEST(Dcf, Errors) {
  ByteVec diff = testing_support::qnt_file(2, 2, testing_support::rgba_pattern(2, 2, 1));
  ByteVec good = testing_support::dcf_file("ab.q", 2, 2, {1}, diff);
  // The 24 header bytes are five 32-bit fields and the four bytes of the name ab.q, so a different
  // name length would move h. From h on come the dfdl tag, S at h + 4, U at h + 8 and the
  // compressed map at h + 12.
  const std::size_t h = 8 + 24;  // 8 + H: the dfdl tag
  auto with = [&](std::size_t at, uint32_t v) {
    ByteVec f = good;
    put_u32(f, at, v);
    return f;
  };
  // S is read back from the file because the compressed map's length is up to zlib. It counts the
  // four bytes of U as well, which puts the dcgd tag at h + 8 + S and D four bytes later.
  const std::size_t s = core::u32_at(core::Bytes(good), h + 4);
  ByteVec mismatch_plain;
  // The inflated map starts with its own count. Here the count says 7 but one byte follows.
  testing_support::append_u32(mismatch_plain, 7);
  mismatch_plain.push_back(1);
  ByteVec mismatch = good;
  {
    ByteVec z = core::zlib::compress(mismatch_plain, 9).value();
    ByteVec f(good.begin(), good.begin() + h + 4);
    // S and U are rewritten to match the new stream, so it inflates correctly to its declared 5
    // bytes and only the inner count is wrong. The dcgd section is then copied over unchanged from
    // the good file.
    testing_support::append_u32(f, static_cast<uint32_t>(z.size() + 4));
    testing_support::append_u32(f, static_cast<uint32_t>(mismatch_plain.size()));
    f.insert(f.end(), z.begin(), z.end());
    f.insert(f.end(), good.begin() + h + 8 + s, good.end());
    mismatch = f;
  }
  struct Case {
    const char* name;
    ByteVec file;
    std::string message;
  };
  // Cases follow the file from front to back. In the one named U wrong, the map really inflates to
  // 4 + 1 = 5 bytes and U claims 6, so the failure comes from inflating. In the last case the
  // offset is the first byte of the difference image, and the remaining count is that image's full
  // size.
  std::vector<Case> cases = {
      {"magic", ByteVec{'d', 'c', 'f'}, "Invalid magic: expected \"dcf \", got []"},
      {"H 4097", with(4, 4097), "Invalid format (DCF): invalid DCF header size 4097"},
      {"version 2", with(8, 2), "Invalid format (DCF): unsupported DCF version 2"},
      {"bpp 24", with(20, 24), "Invalid format (DCF): unsupported DCF bpp 24"},
      {"name length 2001", with(24, 2001), "Invalid format (DCF): invalid DCF base CG name length 2001"},
      {"no dfdl", with(h, 0), "Invalid magic: expected \"dfdl\", got []"},
      {"S 3", with(h + 4, 3), "Invalid format (DCF): invalid dfdl size 3"},
      {"S over a million", with(h + 4, 1000001), "Invalid format (DCF): invalid dfdl size 1000001"},
      {"U 3", with(h + 8, 3), "Invalid format (DCF): invalid uncompressed chunk map size 3"},
      {"U wrong", with(h + 8, 6), "Zlib decompression failed"},
      {"map count mismatch", mismatch, "Invalid format (DCF): chunk map internal length mismatch"},
      {"no dcgd", with(h + 8 + s, 0), "Invalid magic: expected \"dcgd\", got []"},
      {"negative D", with(h + 12 + s, 0xFFFFFFFEu), "Invalid format (DCF): negative dcgd size -2"},
      {"D past the end", with(h + 12 + s, 100000),
       "Unexpected EOF at offset " + std::to_string(h + 16 + s) + " (needed 100000 bytes, remaining " +
           std::to_string(diff.size()) + ")"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A null base source is passed, so the errors come from the file alone.
    EXPECT_EQ(msg(cg::dcf::decode(c.file, nullptr, 0)), c.message);
  }
  for (std::size_t n = 0; n < good.size(); ++n)
    EXPECT_FALSE(cg::dcf::decode(ByteVec(good.begin(), good.begin() + n), nullptr, 0)) << n;
  EXPECT_EQ(msg(cg::dcf::decode(ByteVec(good.begin(), good.begin() + 20), nullptr, 0)),
            "Unexpected EOF at offset 8 (needed 24 bytes, remaining 12)");
  // Metadata: the difference image's facts, or which section is missing.
  auto m = cg::read_metadata(good).value();
  EXPECT_EQ(std::tuple(m.width, m.height, m.has_alpha), std::tuple(2, 2, true));
  // The same patched file gives a bad-magic error from decode and a missing-section error from
  // read_metadata, so the two texts must be kept apart.
  EXPECT_EQ(cg::dcf::read_metadata(with(h, 0)).error().message(),
            "Invalid format (DCF): missing dfdl section in DCF");
  EXPECT_EQ(cg::dcf::read_metadata(with(h + 8 + s, 0)).error().message(),
            "Invalid format (DCF): missing dcgd section in DCF");
  EXPECT_EQ(cg::dcf::read_metadata(ByteVec{'d', 'c', 'f', ' '}).error().message(),
            "Invalid format (DCF): not a DCF file");
}

// ---------------------------------------------------------------- AJP

class Ajp : public testing::Test {
 protected:
  // A skip or a fatal failure in SetUp keeps the test body from running, so the tests can rely on
  // jpeg_ and rgb_ being filled.
  void SetUp() override {
    if (!testing_support::convert_available()) GTEST_SKIP() << "ImageMagick convert is not installed";
    jpeg_ =
        testing_support::convert_from_rgba(8, 4, testing_support::rgba_pattern(8, 4, 3, true), "jpg", "-quality 95");
    ASSERT_FALSE(jpeg_.empty());
    // JPEG is lossy, so the source pattern cannot serve as the expected colour. The decoded JPEG
    // does instead, which means these tests check placement and alpha rather than JPEG accuracy.
    rgb_ = cg::decode_jpeg_rgb(jpeg_).value().rgb;
  }
  // Builds the expected w x h RGBA image: colour from the 8 x 4 JPEG where it reaches, black
  // elsewhere, and one alpha byte per pixel, so alpha must hold w * h bytes.
  ByteVec expected(uint32_t w, uint32_t h, const ByteVec& alpha) const {
    ByteVec out(w * h * 4, 0);
    for (uint32_t y = 0; y < h; ++y)
      for (uint32_t x = 0; x < w; ++x) {
        if (x < 8 && y < 4)
          for (int k = 0; k < 3; ++k) out[(y * w + x) * 4 + k] = rgb_[(y * 8 + x) * 3 + k];
        out[(y * w + x) * 4 + 3] = alpha[y * w + x];
      }
    return out;
  }
  ByteVec jpeg_, rgb_;
};

TEST_F(Ajp, MaskKinds) {
  ByteVec ramp(32);
  for (std::size_t i = 0; i < ramp.size(); ++i) ramp[i] = static_cast<uint8_t>(i * 7);
  ByteVec opaque(32, 255);
  // The 40 values follow the ramp's formula, so the first 32 equal it. The mask is read as a flat
  // run: bytes 8 and 9, still in the first row of the 10-wide PMS, become the alpha of the first
  // two pixels in the AJP's second row.
  ByteVec pms_big = testing_support::pms_file(8, 10, 4, testing_support::pms8_literal_stream([] {
                                                ByteVec v(40);
                                                for (std::size_t i = 0; i < 40; ++i) v[i] = static_cast<uint8_t>(i * 7);
                                                return v;
                                              }()));
  ByteVec webp_rgba(32 * 4, 0);
  for (std::size_t i = 0; i < 32; ++i) webp_rgba[i * 4 + 3] = ramp[i];
  ByteVec webp_mask = cg::encode_webp(testing_support::cg_image(8, 4, webp_rgba)).value();
  ByteVec webp_narrow =
      cg::encode_webp(testing_support::cg_image(7, 4, ByteVec(webp_rgba.begin(), webp_rgba.begin() + 112)))
          .value();
  ByteVec riff_only = webp_mask;
  // Byte 8 starts the WEBP tag of a RIFF file. Breaking it leaves the RIFF start intact, so the
  // mask looks like WebP only at first sight.
  riff_only[8] = 'X';
  struct Case {
    const char* name;
    ByteVec mask;
    ByteVec alpha;
    bool has_alpha;
  };
  // has_alpha tells whether mask bytes are present, not whether they were usable. A mask that
  // fails to decode or has the wrong size gives opaque pixels with has_alpha still true; only an
  // empty mask clears it.
  std::vector<Case> cases = {
      {"no mask", {}, opaque, false},
      {"zlib", core::zlib::compress(ramp, 9).value(), ramp, true},
      {"zlib of the wrong size", core::zlib::compress(ByteVec(31, 1), 9).value(), opaque, true},
      // 10 x 4: only the first 32 bytes count, in order, whatever the PMS width.
      {"PMS8 larger than the AJP", pms_big, ByteVec(ramp), true},
      {"WebP", webp_mask, ramp, true},
      {"WebP one pixel narrower", webp_narrow, opaque, true},
      {"RIFF without WEBP", riff_only, opaque, true},
      {"five bytes of x", ByteVec{0x78, 1, 2, 3, 4}, opaque, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto img = cg::decode(testing_support::ajp_file(8, 4, jpeg_, c.mask));
    ASSERT_TRUE(img) << img.error().message();
    EXPECT_EQ(img->cg_type, cg::CgType::Ajp);
    EXPECT_EQ(img->has_alpha, c.has_alpha);
    EXPECT_EQ(*img->pixels, expected(8, 4, c.alpha));
  }
}

TEST_F(Ajp, JpegSmallerThanTheImageAndErrors) {
  // 10 x 6 declared over an 8 x 4 JPEG: uncovered pixels stay black.
  auto img = cg::decode(testing_support::ajp_file(10, 6, jpeg_, {})).value();
  EXPECT_EQ(*img.pixels, expected(10, 6, ByteVec(60, 255)));
  // 4 x 2 declared: the JPEG is cut.
  auto small = cg::decode(testing_support::ajp_file(4, 2, jpeg_, {})).value();
  ByteVec want(4 * 2 * 4);
  for (int y = 0; y < 2; ++y)
    for (int x = 0; x < 4; ++x) {
      // The source row is 8 pixels wide and the output row 4, so the two indices use different
      // strides. Cropping keeps the top left corner.
      for (int k = 0; k < 3; ++k) want[(y * 4 + x) * 4 + k] = rgb_[(y * 8 + x) * 3 + k];
      want[(y * 4 + x) * 4 + 3] = 255;
    }
  EXPECT_EQ(*small.pixels, want);
  ByteVec good = testing_support::ajp_file(8, 4, jpeg_, {});
  ByteVec zero = good;
  put_u32(zero, 12, 0);
  ByteVec out = good;
  // Declares the JPEG one byte longer than it is. With no mask behind it, the section then ends
  // past the end of the file.
  put_u32(out, 24, static_cast<uint32_t>(jpeg_.size() + 1));
  EXPECT_EQ(msg(cg::ajp::decode(zero)), "Invalid format (AJP): zero dimensions in AJP header");
  EXPECT_EQ(msg(cg::ajp::decode(out)), "Invalid format (AJP): AJP section out of bounds");
  EXPECT_EQ(msg(cg::ajp::decode(ByteVec(good.begin(), good.begin() + 35))),
            "Unexpected EOF at offset 0 (needed 36 bytes, remaining 35)");
  // Four bytes are far short of the 36-byte header, yet the error names the magic, so the magic is
  // checked before the length.
  EXPECT_EQ(msg(cg::ajp::decode(ByteVec{'A', 'J', 'P', 1})),
            "Invalid magic: expected \"AJP\\\\0\", got [65, 74, 80, 1]");
  // No JPEG section: the JPEG decoder's error.
  auto none = cg::ajp::decode(testing_support::ajp_file(8, 4, {}, {}));
  ASSERT_FALSE(none);
  EXPECT_STREQ(none.error().context, "JPEG");
  // The one-byte mask could not be decoded, but metadata reports alpha from its presence alone.
  // row_bytes stays 8 * 3 = 24 even with alpha, unlike ROU.
  auto m = cg::read_metadata(testing_support::ajp_file(8, 4, jpeg_, {1})).value();
  EXPECT_EQ(std::tuple(m.width, m.height, m.bpp, m.row_bytes, m.has_pixel, m.has_alpha),
            std::tuple(8, 4, 24, 24, true, true));
}

}  // namespace

}  // namespace family_test
