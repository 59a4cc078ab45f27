// The sound tables: the .bgi music table (loop information per music number),
// the .wai sound index (a volume group per sound number) and the time maps
// (name-keyed group and loop points for sounds addressed by file name).
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "core/error.h"
#include "core/vexlon_string.h"

namespace audio {

// A sound's fixed playback parameters. Loop points count frames at the sound
// file's own rate.
struct SoundParams {
  enum Flag : int32_t { kGroup = 1, kLoopCount = 2, kLoopPoints = 4, kVolume = 8 };
  int32_t flags = 0;
  int32_t group = 0;
  int32_t loop_count = 0;
  int32_t loop_start = 0;
  int32_t loop_end = 0;
  int32_t volume = 0;
  bool operator==(const SoundParams&) const = default;
};

struct BgiEntry {
  std::optional<int32_t> extra[3];  // the trailing numbers of the line; nothing uses them
  int32_t number = 0;
  SoundParams params;
};

struct WaiEntry {
  uint32_t words[4] = {};  // the fourth is 0 in version 3
  SoundParams params;
  int32_t number = 0;  // 1-based position in the file
};

struct WaiIndex {
  std::vector<WaiEntry> entries;
  uint32_t version = 0;
};

class TimeMapTable {
 public:
  struct Record {
    core::VexlonString name;
    SoundParams params;
  };

  void insert(const core::VexlonString& name, int32_t group, int32_t loop_start, int32_t loop_end);
  // The name is cut at its first zero byte before the lookup.
  std::optional<SoundParams> find(std::span<const uint8_t> name) const;
  std::optional<core::VexlonString> name_of_number(int32_t number) const;
  const std::vector<Record>& records() const { return m_records; }

 private:
  std::vector<Record> m_records;
  std::map<std::string, std::size_t> m_by_name;
  std::map<int32_t, std::string> m_by_number;
};

// The sound metadata kept by the audio channels.
struct SoundMetadata {
  std::vector<BgiEntry> bgi;
  std::vector<WaiEntry> wai;
  TimeMapTable time_maps;
};

namespace meta {

// Descrambles and parses a .bgi file; never fails (lines that do not fit are skipped).
std::vector<BgiEntry> read_bgi(std::span<const uint8_t> bytes);
// The plain bytes of a stored .bgi file, and the other way round.
uint8_t bgi_descramble(uint8_t stored);
uint8_t bgi_scramble(uint8_t plain);
core::CoreResult<WaiIndex> read_wai(std::span<const uint8_t> bytes);

// One row of a "SoundInfo" time-map table: name, group, loop begin, loop end.
struct SoundInfoRow {
  core::VexlonString name;
  int32_t group = 0;
  int32_t loop_begin = 0;
  int32_t loop_end = 0;
};
void merge_sound_info(TimeMapTable& table, std::span<const SoundInfoRow> rows);

}  // namespace meta
}  // namespace audio
