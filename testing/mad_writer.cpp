// Fixture writer for MAD animations.
#include "testing/mad_writer.h"

#include "core/buffer.h"

namespace testing_support {

std::vector<uint8_t> mad_file(const data::mad::MadHeader& h, const std::vector<std::vector<uint8_t>>& frames) {
  core::BufferWriter w;
  w.write_bytes_at("MAD\0", 4);
  // The words the reader skips carry a pattern, so a reader that took them would show it.
  w.write_u32(0xDEADBEEF), w.write_u32(0xDEADBEEF);
  for (int32_t v : {h.width, h.height, h.total_time, h.frame_count, h.draw_method, h.loop_flag}) w.write_i32(v);
  w.write_u32(0xDEADBEEF), w.write_u32(0xDEADBEEF);
  w.write_i32(h.keep_last_frame_flag);
  for (const auto& f : frames) {
    w.write_u32(static_cast<uint32_t>(f.size()));
    w.write_bytes_at(f);
  }
  return w.take();
}

}  // namespace testing_support
