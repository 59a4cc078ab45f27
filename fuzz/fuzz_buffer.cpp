// Fuzz target: the byte reader driven by the input. The last bytes choose the
// reads, the input as a whole is what they read; every failed read must report
// where it stood and leave the cursor there.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "core/buffer.h"
#include "core/vexlon_string.h"

namespace {

void check(bool ok) {
  if (!ok) std::abort();
}

// A read of a fixed size: advances by exactly n, or fails with the position and
// the bytes that were left, the cursor unmoved.
template <typename T>
void check_read(core::Buffer& buf, const core::CoreResult<T>& r, std::size_t before, std::size_t n) {
  if (r) {
    check(buf.pos() == before + n);
  } else {
    check(buf.pos() == before);
    check(r.error().kind == core::CoreError::Kind::UnexpectedEof);
    check(r.error().needed == n);
    check(r.error().offset == before);
    check(r.error().remaining == (before < buf.size() ? buf.size() - before : 0));
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  core::Buffer buf(data, size);
  std::size_t op_at = size;
  auto next_op = [&]() -> int { return op_at > 0 ? data[--op_at] : -1; };
  for (int steps = 0; steps < 256; ++steps) {
    int op = next_op();
    if (op < 0) break;
    std::size_t before = buf.pos();
    switch (op % 14) {
      case 0: check_read(buf, buf.read_u8(), before, 1); break;
      case 1: check_read(buf, buf.read_u16(), before, 2); break;
      case 2: check_read(buf, buf.read_u32(), before, 4); break;
      case 3: check_read(buf, buf.read_i32(), before, 4); break;
      case 4: check_read(buf, buf.read_u64(), before, 8); break;
      case 5: check_read(buf, buf.read_i64(), before, 8); break;
      case 6: check_read(buf, buf.read_f32(), before, 4); break;
      case 7: {
        std::size_t n = static_cast<std::size_t>(next_op() & 0xFF) * 3;
        check_read(buf, buf.read_bytes(n), before, n);
        break;
      }
      case 8: {
        std::size_t n = static_cast<std::size_t>(next_op() & 0xFF);
        auto r = buf.skip(n);
        check(r ? buf.pos() == before + n : buf.pos() == before);
        break;
      }
      case 9: {
        auto r = buf.read_cstring();
        if (r) {
          check(buf.pos() > before && buf.pos() <= size);
        } else {
          check(buf.pos() == before);
        }
        break;
      }
      case 10: {
        auto r = buf.read_pascal_string();
        if (r) check(buf.pos() >= before + 4 && buf.pos() <= size);
        break;
      }
      case 11: {
        const uint8_t magic[3] = {size > 0 ? data[0] : uint8_t{0}, 0, 0};
        (void)buf.match_bytes(magic, static_cast<std::size_t>(next_op() & 3));
        break;
      }
      case 12: buf.seek(static_cast<std::size_t>(next_op() & 0xFF) * 2); break;
      case 13: check(buf.remaining() == (buf.pos() < size ? size - buf.pos() : 0)); break;
    }
  }
  return 0;
}
