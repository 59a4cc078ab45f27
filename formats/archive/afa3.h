// AFA version 3: the packed bit-stream index with its byte dictionary.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "formats/archive/afa.h"

namespace archive {

namespace afa3 {

// The format's lagged xor-shift generator of 32-bit words; its outputs decide
// how many bits (1 to 4) precede each dictionary byte and name character.
class Generator {
 public:
  explicit Generator(uint32_t seed);
  uint32_t next();
  uint32_t skip_bits() { return ((next() >> kShift()) & 3u) + 1u; }

 private:
  static uint32_t kShift();
  uint32_t m_s[4];
};

struct Index {
  afa::RecordTable records;
  uint64_t data_start = 0;
  uint32_t packed_size = 0;
  uint32_t unpacked_size = 0;
};

}  // namespace afa3

class Afa3Archive : public AfaIndexArchive {
 public:
  static core::CoreResult<afa3::Index> read_index(core::Bytes content);
  static core::CoreResult<std::shared_ptr<Afa3Archive>> create(SharedBytes content,
                                                               core::TextEncoding names = core::TextEncoding::ShiftJis);

  uint32_t packed_size() const { return m_packed_size; }
  uint32_t unpacked_size() const { return m_unpacked_size; }

 private:
  uint32_t m_packed_size = 0;
  uint32_t m_unpacked_size = 0;
};

}  // namespace archive
