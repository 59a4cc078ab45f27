// The engine state snapshot of a running machine: one JSON object with the
// execution point, a privacy-preserving summary of the globals, the heap and
// the image's table sizes, built without changing the machine.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <nlohmann/json_fwd.hpp>

namespace vm {

// The schema name every engine state document carries.
inline constexpr std::string_view kStateSchema = "pardell.engine_state.v1";

class Vm;

// The 64-bit FNV-1a digest, fed one byte at a time.
struct Fnv1a64 {
  static constexpr uint64_t kOffsetBasis = 0xcbf29ce484222325ull;
  static constexpr uint64_t kPrime = 0x100000001b3ull;
  uint64_t value = kOffsetBasis;
  void feed(uint8_t byte) { value = (value ^ byte) * kPrime; }
};

// Never fails; facts the machine does not own get neutral values for the
// host to fill in. An allocation that fails throws std::bad_alloc, as
// everywhere, and the part of the document already built is taken apart
// without ending the process.
nlohmann::json export_engine_state(const Vm& vm);
// The same object as compact JSON text, as the host receives it.
std::string engine_state_text(const Vm& vm);

}  // namespace vm
