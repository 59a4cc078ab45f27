// The value functions of File2 and VSFile, over either layout.
#include "libs/data/value_file.h"

#include <bit>

#include <fmt/format.h>

#include "core/try.h"
#include "hll/args.h"
#include "libs/data/lib_support.h"

namespace libs::data_lib::value_file {

namespace {

namespace arg = hll::hll_arg;
using vm::HllRet;
using vm::VmResult;

VmResult<HllRet> answer(bool v) { return vm::ret::Bool{v}; }

// One closure serves the four kinds, with `kind` fixed at registration. The function's name is
// formatted into a string the closure owns, so it doesn't depend on the views passed in.
vm::HllFunction write_function(std::shared_ptr<State> s, Layout layout, Kind kind, std::string_view function) {
  return vm::make_hll_function(
      [s = std::move(s), tagged = layout.tagged, kind, name = fmt::format("{}.{}", layout.library, function)](
          vm::HllContext&, std::span<vm::HllValue> args) -> VmResult<HllRet> {
        // The argument is converted before the lock is taken, so a conversion that fails returns
        // its error with nothing appended, not even a tag.
        int32_t number = 0;
        float real = 0;
        core::VexlonString text;
        switch (kind) {
          case Kind::Byte:
          case Kind::Int: number = TRY(arg::int_at(args, 0)); break;
          case Kind::Float: real = TRY(arg::float_at(args, 0)); break;
          case Kind::String: text = TRY(arg::string_at(args, 0)); break;
        }
        std::lock_guard lock(s->mutex);
        return answer(append(*s, name, [&](std::vector<uint8_t>& b) {
          // The tag goes in through the same `put` as its value, so append counts both as one
          // growth. A tagged WriteInt of 7 adds 01 07 00 00 00; an untagged one adds only the last
          // four bytes.
          if (tagged) b.push_back(static_cast<uint8_t>(kind));
          switch (kind) {
            // The cast keeps the value modulo 256: 300 is stored as 44, and -1 as 255.
            case Kind::Byte: b.push_back(static_cast<uint8_t>(number)); break;
            case Kind::Int: put_u32(b, static_cast<uint32_t>(number)); break;
            case Kind::Float: put_u32(b, std::bit_cast<uint32_t>(real)); break;
            case Kind::String: put_cstring(b, text.bytes()); break;
          }
        }));
      });
}

// The reader when a value of `kind` may be read next, with the lock held: in
// a tagged layout only when the next byte is the kind's tag, which is then
// consumed; nothing (and nothing consumed) otherwise.
Reader* reader_for(State& s, bool tagged, Kind kind) {
  // Null when nothing is open or a writer is, so a read in either state answers false.
  auto* r = std::get_if<Reader>(&s.open);
  if (!r || !tagged) return r;
  if (r->position >= r->bytes.size() || r->bytes[r->position] != static_cast<uint8_t>(kind)) return nullptr;
  ++r->position;
  return r;
}

// The next n bytes of the reader as a little-endian word; nothing otherwise.
std::optional<uint32_t> take_word(State& s, bool tagged, Kind kind, std::size_t n) {
  // Held until the word is built, because `take` returns a view into the reader's own bytes, which
  // a replace of the open file would free.
  std::lock_guard lock(s.mutex);
  Reader* r = reader_for(s, tagged, kind);
  if (!r) return std::nullopt;
  const auto bytes = r->take(n);
  if (!bytes) return std::nullopt;
  uint32_t w = 0;
  // The bytes 2C 01 00 00 give 0x2C | 0x01 << 8 = 300. Widening before the shift keeps a high top
  // byte out of a signed int's sign bit; `n` must not exceed 4.
  for (std::size_t i = 0; i < n; ++i) w |= static_cast<uint32_t>((*bytes)[i]) << (8 * i);
  return w;
}

vm::HllFunction read_function(std::shared_ptr<State> s, Layout layout, Kind kind, std::string_view function) {
  return vm::make_hll_function(
      [s = std::move(s), tagged = layout.tagged, kind, name = fmt::format("{}.{}", layout.library, function)](
          vm::HllContext&, std::span<vm::HllValue> args) -> VmResult<HllRet> {
        TRY(need(name, args, 1));
        if (kind == Kind::String) {
          std::optional<std::vector<uint8_t>> text;
          {
            // The block ends the lock before the reference argument is stored; `take_cstring`
            // returns a copy, so the text outlives it.
            std::lock_guard lock(s->mutex);
            if (Reader* r = reader_for(*s, tagged, kind)) text = r->take_cstring();
          }
          // An empty string is still a value, so it answers true; only a missing one stops here,
          // leaving the argument untouched.
          if (!text) return answer(false);
          TRY(arg::set_ref_string_at(args, 0, core::VexlonString::from_slice(*text)));
          return answer(true);
        }
        // A byte comes back zero-extended: FF reads as 255, not -1.
        const auto w = take_word(*s, tagged, kind, kind == Kind::Byte ? 1 : 4);
        if (!w) return answer(false);
        if (kind == Kind::Float)
          TRY(arg::set_ref_float_at(args, 0, std::bit_cast<float>(*w)));
        else
          TRY(arg::set_ref_int_at(args, 0, static_cast<int32_t>(*w)));
        return answer(true);
      });
}

}  // namespace

// Each closure keeps its own share of `state`, so all eight work on the same open file and keep it
// alive.
void add_value_functions(vm::HllLibrary& lib, const std::shared_ptr<State>& state, Layout layout) {
  lib.add("WriteByte", write_function(state, layout, Kind::Byte, "WriteByte"));
  lib.add("WriteInt", write_function(state, layout, Kind::Int, "WriteInt"));
  lib.add("WriteFloat", write_function(state, layout, Kind::Float, "WriteFloat"));
  lib.add("WriteString", write_function(state, layout, Kind::String, "WriteString"));
  lib.add("ReadByte", read_function(state, layout, Kind::Byte, "ReadByte"));
  lib.add("ReadInt", read_function(state, layout, Kind::Int, "ReadInt"));
  lib.add("ReadFloat", read_function(state, layout, Kind::Float, "ReadFloat"));
  lib.add("ReadString", read_function(state, layout, Kind::String, "ReadString"));
}

}  // namespace libs::data_lib::value_file
