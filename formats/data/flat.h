// FLAT animations: the tagged section chain (scramble marker, zlib wrapper,
// header, timelines, library, regions), the timeline lists with their element
// records and script keys, and the library of images, data, nested timelines,
// image sequences and emitters.
//
// The reader is lenient below the section chain: damage inside the timeline
// list, the library or the region list ends that list and keeps the entries
// before it, so a partly damaged animation still plays what it can. Only a
// missing required section, or a zlib wrapper that cannot be inflated, fails
// the file. Every count is checked against the bytes left before storage is
// reserved for it.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <utility>
#include <variant>
#include <vector>

#include "core/buffer.h"
#include "core/vexlon_string.h"

namespace data::flat {

using core::Buffer;
using core::Bytes;
using core::CoreResult;
using core::VexlonString;

struct FlatSection {
  uint64_t offset = 0;  // position of the tag
  uint32_t size = 0;    // as declared
  friend bool operator==(const FlatSection&, const FlatSection&) = default;
};

struct FlatHeader {
  int32_t extra = 0;
  std::array<int32_t, 7> values{};  // fps, width, height, two unused, view width, view height
  int32_t version = 0;
  uint8_t form = 0;  // 1: 32-byte header, 2: 64-byte header, 0: another size
  bool valid = false;
  friend bool operator==(const FlatHeader&, const FlatHeader&) = default;
};

struct FlatElement {
  float x = 0, y = 0;
  float scale_x = 0, scale_y = 0;
  float rotate_x = 0, rotate_y = 0, rotate_z = 0;
  std::array<int32_t, 12> values{};
  int32_t value_v9 = 0;
  int32_t origin_x = 0, origin_y = 0;
  int32_t value_v8 = 1;
  bool flip_y = false, flip_x = false;
  friend bool operator==(const FlatElement&, const FlatElement&) = default;
};

struct FlatScriptKey {
  std::optional<VexlonString> label;
  int32_t frame = 0;
  int32_t jump_frame = -1;
  bool has_jump = false;
  bool stop = false;
  friend bool operator==(const FlatScriptKey&, const FlatScriptKey&) = default;
};

enum class TimelineKind : uint32_t { Keyframes = 3, ScriptKeys = 5 };

// Keyframe timelines fill `frames` (versions up to 14: one element per frame)
// or `frame_lists` (from 15: a list per frame); script-key timelines fill `keys`.
struct FlatTimeline {
  VexlonString name;
  VexlonString second_name;
  uint32_t kind = 3;
  int32_t start_frame = 0;
  int32_t frame_count = 0;
  std::vector<FlatElement> frames;
  std::vector<std::vector<FlatElement>> frame_lists;
  std::vector<FlatScriptKey> keys;
  friend bool operator==(const FlatTimeline&, const FlatTimeline&) = default;
};

// The values of an emitter item, each as read or with the default its field
// takes in versions that lack it; rows follow the order of the record.
struct FlatEmitter {
  VexlonString image_name;
  uint32_t row2 = 5;
  std::array<uint32_t, 3> row3{};
  std::array<int32_t, 2> row4{};
  float row5 = 0;
  std::array<float, 11> row6{};
  bool row7 = false;
  int32_t row8 = 0;
  std::array<float, 4> row9{};
  int32_t row10 = 0;
  int32_t row11 = 2;
  int32_t row12 = 0;
  std::array<int32_t, 8> row13{};
  std::array<float, 4> row14{};
  float row15 = 0;
  bool row16 = false;
  std::array<float, 2> row17{};
  bool row18 = false;
  float row19 = 0;
  std::array<float, 11> row20{};
  bool row21 = false;
  std::array<int32_t, 5> row22{};
  std::array<float, 3> row23{};
  VexlonString second_name;
  friend bool operator==(const FlatEmitter&, const FlatEmitter&) = default;
};

enum class ItemKind : uint32_t { Cg = 2, Data = 4, Timelines = 5, Sequence = 6, Emitter = 7 };

struct FlatCg {
  std::vector<uint8_t> image;  // a whole CG file
  bool flag = false;
  friend bool operator==(const FlatCg&, const FlatCg&) = default;
};
struct FlatData {
  std::vector<uint8_t> bytes;
  friend bool operator==(const FlatData&, const FlatData&) = default;
};
struct FlatTimelines {
  std::vector<FlatTimeline> timelines;
  friend bool operator==(const FlatTimelines&, const FlatTimelines&) = default;
};
struct FlatSequence {
  VexlonString image_name;
  uint32_t frames_per_image = 0;
  uint32_t repeat_mode = 0;  // 0 stop on the last image, 1 loop, 2 back and forth
  friend bool operator==(const FlatSequence&, const FlatSequence&) = default;
};

using FlatItemData = std::variant<FlatCg, FlatData, FlatTimelines, FlatSequence, FlatEmitter>;

struct FlatItem {
  FlatItemData data;
  VexlonString name;
  uint32_t size = 0;
  uint32_t kind = 0;
  uint32_t entry_offset = 0;    // in the inner data
  uint32_t payload_offset = 0;  // in the inner data
  friend bool operator==(const FlatItem&, const FlatItem&) = default;
};

struct FlatRegion {
  std::vector<uint8_t> name;  // raw: scrambled names stay scrambled
  uint32_t name_length = 0;
  uint32_t name_offset = 0;
  std::array<uint32_t, 4> values{};
  friend bool operator==(const FlatRegion&, const FlatRegion&) = default;
};

struct FlatRegionGroup {
  std::vector<uint8_t> name;
  uint32_t name_length = 0;
  uint32_t name_offset = 0;
  std::vector<FlatRegion> regions;
  friend bool operator==(const FlatRegionGroup&, const FlatRegionGroup&) = default;
};

struct FlatFile {
  std::vector<FlatItem> items;
  std::vector<FlatTimeline> timelines;
  std::vector<FlatRegionGroup> regions;
  std::vector<uint8_t> data;  // the inner data; offsets above count from here
  std::optional<FlatSection> elna, zlib, header_section, tmnl, mtlc, libl, talt;
  FlatHeader header;

  bool scrambled() const { return elna.has_value(); }
};

bool matches(Bytes bytes);
CoreResult<FlatFile> parse(Bytes bytes);
std::optional<FlatHeader> read_header(Bytes bytes);
std::optional<std::size_t> find_by_name(const std::vector<FlatItem>& items, const VexlonString& name);
std::optional<std::size_t> find_by_raw_name(const std::vector<FlatItem>& items, Bytes name);
bool find_section(const char tag[4], Buffer& buf, FlatSection& out);
// The payload of a section found in `data`, cut at the end of the data.
Bytes section_payload(Bytes data, const FlatSection& section);
VexlonString unscramble_string(Bytes raw);

// The timeline list and whether every declared timeline was read.
std::pair<std::vector<FlatTimeline>, bool> read_timelines(Buffer buf, int32_t version);
std::pair<std::vector<FlatTimeline>, bool> read_timeline_list(Buffer buf, int32_t version);
CoreResult<void> read_keyframes(Buffer& buf, FlatTimeline& timeline, int32_t version);
CoreResult<FlatElement> read_element(Buffer& buf, int32_t version);
CoreResult<std::vector<FlatScriptKey>> read_script_keys(Buffer& buf);
std::vector<FlatItem> read_library(Bytes payload, uint64_t payload_offset, int32_t version, bool scrambled);
CoreResult<FlatSequence> read_sequence(Buffer& buf);
CoreResult<FlatEmitter> read_emitter(Buffer& buf, int32_t version);
CoreResult<VexlonString> read_string(Buffer& buf);
std::vector<FlatRegionGroup> read_regions(Bytes payload, uint64_t payload_offset);

// Bytes of one element record in a version's layout.
constexpr std::size_t element_size(int32_t version) { return version < 8 ? 92 : version == 8 ? 96 : 100; }

}  // namespace data::flat
