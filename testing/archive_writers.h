// Fixture writers for every archive format, with knobs that break one rule at a
// time, and a trivial raw CG format with its fake decoder.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "assets/archive_codec.h"
#include "formats/cg/cg_image.h"

namespace testing_support {

using ByteVec = std::vector<uint8_t>;

ByteVec bytes_of(std::string_view text);

struct AfaEntrySpec {
  ByteVec name;
  ByteVec data;
  std::optional<int32_t> stored_number;  // written when the table carries numbers
  std::optional<uint32_t> name_length;   // the name length field; default the name's length
  uint32_t name_padding = 0;             // extra bytes stored after the name
  std::optional<uint32_t> offset;        // record offset override
  std::optional<uint32_t> size;          // record size override
};

struct AfaOptions {
  uint32_t version = 2;
  std::optional<bool> number_field;  // default: version 1 only
  uint32_t header_size = 28;
  std::string marker = "TovaArch";
  std::string info_tag = "INFO";
  std::string data_tag = "DATA";
  std::optional<uint32_t> info_size;  // the INFO size field
  std::optional<uint32_t> unpacked_size;
  std::optional<uint32_t> count;
  std::optional<uint32_t> data_size;
  ByteVec gap;           // bytes between the table and DATA
  ByteVec table_suffix;  // raw bytes appended to the table before packing
};

ByteVec write_afa(const std::vector<AfaEntrySpec>& entries, const AfaOptions& options = {});

struct Afa3Options {
  std::optional<uint32_t> file_count;   // default: the number of entries
  std::optional<uint32_t> index_size;   // header field; default: the real index size
  std::optional<uint32_t> name_length;  // forces every record's name length
  std::optional<uint32_t> dict_size;    // forces the dictionary size field
  std::optional<uint32_t> packed_size;
  bool cut_last_record = false;  // ends the inner stream inside the last record
};

ByteVec write_afa3(const std::vector<AfaEntrySpec>& entries, const Afa3Options& options = {});

struct AldEntrySpec {
  int32_t number = 0;  // entry number (map record index)
  uint8_t volume = 0;  // 0 = A
  ByteVec name;
  ByteVec data;
  std::optional<uint32_t> header_size;
  std::optional<uint32_t> data_size;
};

struct AldOptions {
  std::size_t volumes = 1;                // slots in the set
  std::vector<uint8_t> absent;            // volume indexes left out
  std::optional<uint8_t> obfuscate_high;  // added to the high size byte of every volume
  uint8_t obfuscate_low = 0;
  uint8_t obfuscate_mid = 0;
  std::optional<int32_t> map_records;                                     // default: highest number + 1
  std::vector<std::pair<int32_t, std::pair<uint8_t, uint16_t>>> raw_map;  // (number, (volume byte, pointer))
};

std::vector<std::optional<ByteVec>> write_ald(const std::vector<AldEntrySpec>& entries, const AldOptions& options = {});

struct SlotSpec {
  std::optional<ByteVec> data;     // present slots get their bytes appended
  std::optional<uint32_t> offset;  // raw overrides
  std::optional<uint32_t> size;
};

ByteVec write_alk(const std::vector<SlotSpec>& slots, std::optional<int32_t> count = std::nullopt);
// Slots beyond the given ones are empty; the file always has all 300.
ByteVec write_dlf(const std::vector<SlotSpec>& slots);

struct AarEntrySpec {
  ByteVec name;
  int32_t type = 1;  // 0 ZLB, 1 stored, -1 link
  ByteVec data;      // stored bytes (already a ZLB blob for type 0)
  ByteVec link_name;
  std::optional<uint32_t> offset;
  std::optional<uint32_t> size;
  bool unterminated_name = false;
};

struct AarOptions {
  uint32_t version = 0;
  std::optional<uint32_t> count;
  std::optional<uint32_t> first_entry_offset;
};

ByteVec write_aar(const std::vector<AarEntrySpec>& entries, const AarOptions& options = {});

ByteVec write_zlb(const ByteVec& data, uint32_t version = 0, std::optional<uint32_t> unpacked = std::nullopt);

// "RAWC", width, height, then width x height RGBA pixels of one colour.
ByteVec make_raw_cg(int32_t width, int32_t height, uint8_t fill);
// Decodes only the raw format above; counts its calls.
assets::CgCodec fake_cg_codec(int* decode_calls = nullptr);

}  // namespace testing_support
