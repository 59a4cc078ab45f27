// The status and diagnostics records, read as the host reads them: bytes at
// their offsets.
#include <gtest/gtest.h>

#include <cstring>

#include "tests/plugin/plugin_fixture.h"

namespace records_test {

namespace {

using plugin_test::Folders;

// Copies the bytes out with memcpy because a field found by offset need not be aligned for T, and
// a cast pointer would break the aliasing rules. T must be trivially copyable, and offset plus
// sizeof(T) must stay inside the record, since nothing checks it.
template <typename T>
T at(const void* record, std::size_t offset) {
  T v;
  std::memcpy(&v, static_cast<const uint8_t*>(record) + offset, sizeof v);
  return v;
}

// Takes exactly `size` bytes, zeros included, so comparing the result with padded() checks the
// filler behind the text as well as the text.
std::string text_at(const void* record, std::size_t offset, std::size_t size) {
  return std::string(static_cast<const char*>(record) + offset, size);
}

// `text` followed by zero bytes up to `size`.
std::string padded(const std::string& text, std::size_t size) { return text + std::string(size - text.size(), '\0'); }

// Each round appends one UTF-8 character of three bytes, so 100 characters make 300 bytes. No
// multiple of three equals 256, which makes a cut in mid-character visible.
std::string three_byte_chars(int n) {
  std::string s;
  for (int i = 0; i < n; ++i) s += "\xe3\x81\x82";
  return s;
}

// Writes the engine state by hand and expects each value at a fixed offset. The counters all
// differ, so one read from a neighbour's place fails.
TEST(StatusRecord, FieldsAtTheirOffsets) {
  Folders f;
  auto h = f.create();
  engine::Runtime& rt = *h->runtime;
  {
    // The guard lives only in this block, so rt.lock is free again when the record is requested
    // below.
    std::lock_guard guard(rt.lock);
    engine::RuntimeState& s = rt.state;
    s.frame_width = 640;
    s.frame_height = 480;
    s.paused = true;
    s.frames_published = 0x1111;
    s.frames_published_2 = 0x2222;
    s.pump_count = 0x3333;
    s.save_changes = 0x4444;
    s.pointer_warp_x = -5;
    s.pointer_warp_y = 6;
    s.pointer_warp_seq = 0x5555;
    // The only one of the four adjacent flags at offsets 64 to 76 that is false; a shift by one
    // slot would show.
    s.cursor_visible = false;
    s.skip_held = true;
    s.allow_unread_skip = true;
    s.text_input_active = true;
    s.text_input_seq = 0x6666;
    s.text_input_rect = {1, 2, 3, 4};
    // The request has to exist before its token can be written through the arrow.
    s.pending_dialog = engine::DialogRequest{};
    s.pending_dialog->token = 0x7777;
    // Too long for the 256-byte title field on purpose: the cut has to fall at 255, the last
    // character boundary that fits.
    s.title = three_byte_chars(100);  // 300 bytes
  }
  // Two entries of level 1 against one of level 2 keep the counts at offsets 112 and 120 apart.
  rt.log.log(1, "warned");
  rt.log.log(1, "warned again");
  rt.log.log(2, "failed");
  CStatusRecord r;
  pdvexlon_get_status(h.get(), &r);
  const void* p = &r;
  // The title is the last field: 128 + 256 = 384.
  EXPECT_EQ(sizeof r, 384u);
  EXPECT_EQ(at<int32_t>(p, 0), 640);
  EXPECT_EQ(at<int32_t>(p, 4), 480);
  EXPECT_EQ(at<uint32_t>(p, 8), 1u) << "booting counts as running";
  EXPECT_EQ(at<uint32_t>(p, 12), 1u);
  EXPECT_EQ(at<uint64_t>(p, 16), 0x1111u);
  EXPECT_EQ(at<uint64_t>(p, 24), 0x2222u);
  EXPECT_EQ(at<uint64_t>(p, 32), 0x3333u);
  EXPECT_EQ(at<uint64_t>(p, 40), 0x4444u);
  EXPECT_EQ(at<int32_t>(p, 48), -5);
  EXPECT_EQ(at<int32_t>(p, 52), 6);
  EXPECT_EQ(at<uint64_t>(p, 56), 0x5555u);
  EXPECT_EQ(at<uint32_t>(p, 64), 0u);
  EXPECT_EQ(at<uint32_t>(p, 68), 1u);
  EXPECT_EQ(at<uint32_t>(p, 72), 1u);
  EXPECT_EQ(at<uint32_t>(p, 76), 1u);
  EXPECT_EQ(at<uint64_t>(p, 80), 0x6666u);
  // The rectangle's four numbers lie in a row, from 1 at offset 88 to 4 at offset 100.
  for (int i = 0; i < 4; ++i) EXPECT_EQ(at<int32_t>(p, 88 + 4 * i), i + 1);
  EXPECT_EQ(at<uint64_t>(p, 104), 0x7777u);
  EXPECT_EQ(at<uint64_t>(p, 112), 2u);
  EXPECT_EQ(at<uint64_t>(p, 120), 1u);
  // 85 whole characters: 255 bytes, then zeros.
  EXPECT_EQ(text_at(p, 128, 256), padded(three_byte_chars(85), 256));

  // The handle's own frame size wins once it holds a frame.
  h->frame_width = 32;
  h->frame_height = 16;
  // The runtime state still says 640 by 480, so 32 and 16 can come only from the handle.
  pdvexlon_get_status(h.get(), &r);
  EXPECT_EQ(at<int32_t>(p, 0), 32);
  EXPECT_EQ(at<int32_t>(p, 4), 16);
  {
    std::lock_guard guard(rt.lock);
    // An exited engine turns the running flag at offset 8 from 1 to 0.
    rt.state.status.code = engine::StatusCode::Exited;
  }
  pdvexlon_get_status(h.get(), &r);
  EXPECT_EQ(at<uint32_t>(p, 8), 0u);
}

TEST(DiagnosticsRecord, BeforeStartEverythingIsZero) {
  Folders f;
  auto h = f.create();
  CDiagnosticsRecord r;
  // The non-zero fill makes any byte the call leaves unwritten fail the loop below, padding
  // included.
  std::memset(&r, 0x5A, sizeof r);
  pdvexlon_get_diagnostics(h.get(), &r);
  for (std::size_t i = 0; i < sizeof r; ++i) ASSERT_EQ(reinterpret_cast<uint8_t*>(&r)[i], 0) << i;
  pdvexlon_get_diagnostics(h.get(), nullptr);  // ignored
}

// The engine is never started here; the values are put straight into the runtime, then read back
// through the record.
TEST(DiagnosticsRecord, FieldsAtTheirOffsets) {
  Folders f;
  auto h = f.create();
  engine::Runtime& rt = *h->runtime;
  rt.log.log(1, "w");
  rt.log.log(2, "the last error");
  rt.audio_frames_pulled = 4800;
  const std::string long_name = three_byte_chars(100);
  {
    std::lock_guard guard(rt.lock);
    engine::RuntimeState& s = rt.state;
    s.save_changes = 3;
    s.pump_count = 44;
    s.ain_version = 11;
    s.scene_entities = 12;
    s.screen_width = 1280;
    s.screen_height = 720;
    s.uses_3d = true;
    s.encoding_name = "Shift_JIS";
    s.game_name = long_name;
    s.active_label = "main";
    // The explicit length keeps the zero byte inside the text: 4 + 1 + 3 = 8. Without it the
    // string would end after "line".
    s.last_message = std::string("line\0two", 8);
    s.max_pump_gap_ms = 120;
    s.max_render_ms = 17;
    s.gaps_over_50ms = 5;
    s.gaps_over_100ms = 2;
    s.gaps_over_500ms = 1;
    s.frames_rendered = 900;
    s.slow_frames = 4;
    s.render_us_total = 123456;
    s.worst_gaps = {engine::PumpGap{1.25f, 120, 7}};
    s.render_cpu_us_total = 99;
    s.last_cpu_clock_us = 5000;
    s.script_time_us = 7000;
  }
  CDiagnosticsRecord r;
  pdvexlon_get_diagnostics(h.get(), &r);
  const void* p = &r;
  // The last counter starts at 3992 and takes 8 bytes, which ends the record at 4000.
  EXPECT_EQ(sizeof r, 4000u);
  EXPECT_EQ(at<uint64_t>(p, 0), 1u);
  EXPECT_EQ(at<uint64_t>(p, 8), 1u);
  EXPECT_EQ(at<uint64_t>(p, 16), 4800u);
  EXPECT_EQ(at<uint64_t>(p, 24), 3u);
  EXPECT_EQ(at<uint64_t>(p, 32), 44u);
  EXPECT_EQ(at<int32_t>(p, 40), 11);
  EXPECT_EQ(at<int32_t>(p, 44), 12);
  EXPECT_EQ(at<int32_t>(p, 48), 1280);
  EXPECT_EQ(at<int32_t>(p, 52), 720);
  EXPECT_EQ(at<uint32_t>(p, 56), 1u);
  // The text fields follow each other without gaps: 60 + 16 = 76, 76 + 256 = 332, 332 + 256 = 588,
  // 588 + 2048 = 2636, and 2636 + 1024 = 3660.
  EXPECT_EQ(text_at(p, 60, 16), padded("Shift_JIS", 16));
  EXPECT_EQ(text_at(p, 76, 256), padded(three_byte_chars(85), 256));
  EXPECT_EQ(text_at(p, 332, 256), padded("main", 256));
  // The embedded zero arrives as a space, so a host that stops at the first zero still gets the
  // whole message.
  EXPECT_EQ(text_at(p, 588, 2048), padded("line two", 2048));
  EXPECT_EQ(text_at(p, 2636, 1024), padded("the last error", 1024));
  EXPECT_EQ(at<uint32_t>(p, 3660), 120u);
  EXPECT_EQ(at<uint32_t>(p, 3664), 17u);
  // These four bytes bring the next 64-bit counter to 3672, a multiple of 8, and read as zero.
  EXPECT_EQ(at<uint32_t>(p, 3668), 0u);
  EXPECT_EQ(at<uint64_t>(p, 3672), 5u);
  EXPECT_EQ(at<uint64_t>(p, 3680), 2u);
  EXPECT_EQ(at<uint64_t>(p, 3688), 1u);
  EXPECT_EQ(at<uint64_t>(p, 3696), 900u);
  EXPECT_EQ(at<uint64_t>(p, 3704), 4u);
  EXPECT_EQ(at<uint64_t>(p, 3712), 123456u);
  EXPECT_EQ(text_at(p, 3720, 256), padded(engine::format_pump_gaps(rt.state.worst_gaps), 256));
  // Guards the comparison above, which two empty texts would also pass.
  EXPECT_NE(at<char>(p, 3720), '\0');
  EXPECT_EQ(at<uint64_t>(p, 3976), 99u);
  EXPECT_EQ(at<uint64_t>(p, 3984), 5000u);
  EXPECT_EQ(at<uint64_t>(p, 3992), 7000u);
}

}  // namespace

namespace {

// Follows the answers of copy_frame: 0 without a frame, -2 for a null or too small buffer, 1 after
// a copy.
TEST(FrameCopy, WholeFramesIntoHostBuffers) {
  plugin_test::Folders f;
  auto h = f.create();
  // A frame of 2 by 3 pixels at 4 bytes each needs 24 bytes; the extra one makes sizeof out larger
  // than needed.
  uint8_t out[2 * 3 * 4 + 1];
  int32_t w = -1, hgt = -1;
  EXPECT_EQ(pdvexlon::copy_frame(*h, out, sizeof out, &w, &hgt), 0);
  EXPECT_EQ(w, -1) << "no frame: nothing written";
  EXPECT_EQ(pdvexlon_frame_pixels(h.get(), &w, &hgt, nullptr), nullptr);
  // Unlike copy_frame, which left -1 in place, this call writes a zero width when there is no
  // frame.
  EXPECT_EQ(w, 0);
  // The engine knows its screen: the handle shows black until the first frame.
  {
    std::lock_guard guard(h->runtime->lock);
    h->runtime->state.frame_width = 2;
    h->runtime->state.frame_height = 3;
  }
  {
    std::lock_guard guard(h->lock);
    h->refresh_frame();
  }
  // One byte short of 24. The size is still reported, so a host can learn what buffer it needs.
  EXPECT_EQ(pdvexlon::copy_frame(*h, out, 23, &w, &hgt), -2);
  EXPECT_EQ(w, 2);
  EXPECT_EQ(hgt, 3);
  EXPECT_EQ(pdvexlon::copy_frame(*h, nullptr, 100, nullptr, nullptr), -2);
  ASSERT_EQ(pdvexlon::copy_frame(*h, out, 24, nullptr, nullptr), 1);
  // Each pixel is black with a last byte of 255. memcmp gets the length 4 because the literal
  // holds zero bytes.
  for (int i = 0; i < 6; ++i) EXPECT_EQ(std::memcmp(out + 4 * i, "\0\0\0\xff", 4), 0) << i;
  // A published frame replaces it; the same frame is not copied twice.
  {
    std::lock_guard guard(h->runtime->lock);
    // 24 bytes match the 2 by 3 size set earlier; the new publish count is what makes
    // refresh_frame take them.
    h->runtime->state.frame.assign(24, 9);
    h->runtime->state.frames_published = 1;
  }
  {
    std::lock_guard guard(h->lock);
    h->refresh_frame();
    EXPECT_EQ(h->frame_seq, 1u);
    h->frame[0] = 1;  // marks the handle's copy
    h->refresh_frame();
    EXPECT_EQ(h->frame[0], 1) << "frame_seq matched: no second copy";
  }
  ASSERT_EQ(pdvexlon::copy_frame(*h, out, sizeof out, nullptr, nullptr), 1);
  // Byte 0 carries the mark set above, so byte 1 shows the published value.
  EXPECT_EQ(out[1], 9);
}

}  // namespace

}  // namespace records_test
