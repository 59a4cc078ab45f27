// FLAT timeline lists (element records and script keys) and the library of
// items; damage ends the list it occurs in.
#include "formats/data/flat.h"

#include <algorithm>
#include <bit>

#include "core/format_constants.h"
#include "core/try.h"
#include "core/zlib.h"

namespace data::flat {

using core::CoreError;

namespace {

// The smallest encodings of list entries, which bound what a count may reserve:
// a timeline (two empty strings and three numbers), a script key (frame and the
// closing code) and a library entry (empty name, kind and size).
constexpr std::size_t kMinTimeline = 20;
constexpr std::size_t kMinScriptKey = 8;
constexpr std::size_t kMinLibraryEntry = 12;

// Limits a declared count to what the remaining bytes could hold: a count of 1000 with 200 bytes
// left and entries of at least 20 gives 10. min_size must not be 0.
std::size_t capped(uint64_t count, const Buffer& buf, std::size_t min_size) {
  return static_cast<std::size_t>(std::min<uint64_t>(count, buf.remaining() / min_size));
}

// Alignment counts from the start of this buffer, not of the file. The clamp lets a last field end
// without its padding bytes.
void pad4(Buffer& buf) { buf.seek(std::min<std::size_t>((buf.pos() + 3) & ~std::size_t{3}, buf.size())); }

CoreError flat_error(const char* message) { return CoreError::format("flat", message); }

CoreResult<uint32_t> read_length(Buffer& buf) {
  const uint32_t n = TRY(buf.read_u32());
  // Lengths are signed in meaning, so the top bit marks a negative one and is refused; 0 is
  // accepted and gives an empty string.
  if (n & 0x80000000u) return std::unexpected(flat_error("negative string length"));
  return n;
}

CoreResult<VexlonString> read_scrambled_string(Buffer& buf) {
  const uint32_t n = TRY(read_length(buf));
  // The length word itself is not scrambled, and the padding is skipped without being decoded.
  Bytes raw = TRY(buf.read_bytes(n));
  pad4(buf);
  return unscramble_string(raw);
}

template <std::size_t N>
CoreResult<void> read_f32s(Buffer& buf, std::array<float, N>& out) {
  for (auto& v : out) v = TRY(buf.read_f32());
  return {};
}
template <typename T, std::size_t N>
CoreResult<void> read_i32s(Buffer& buf, std::array<T, N>& out) {
  // The cast keeps the bits, which lets the unsigned row3 and the signed rows share this reader.
  for (auto& v : out) v = static_cast<T>(TRY(buf.read_i32()));
  return {};
}
// Takes a full four-byte word, and any value but 0 counts as true.
CoreResult<bool> read_bool(Buffer& buf) { return TRY(buf.read_i32()) != 0; }

// The first or second block of eleven emitter floats: versions before 1 store
// only the odd elements 1, 3, 5, 7 and 9.
CoreResult<void> read_float_block(Buffer& buf, std::array<float, 11>& out, int32_t version) {
  if (version >= 1) return read_f32s(buf, out);
  // The even elements keep the zeros the emitter was created with. The short form takes 20 bytes
  // instead of 44, so choosing the wrong one would shift each later field.
  for (std::size_t i = 1; i < 11; i += 2) out[i] = TRY(buf.read_f32());
  return {};
}

CoreResult<FlatTimeline> read_timeline(Buffer& buf, int32_t version) {
  FlatTimeline t;
  t.name = TRY(read_string(buf));
  t.second_name = TRY(read_string(buf));
  t.kind = TRY(buf.read_u32());
  t.start_frame = TRY(buf.read_i32());
  t.frame_count = TRY(buf.read_i32());
  if (t.kind == static_cast<uint32_t>(TimelineKind::Keyframes)) {
    TRY(read_keyframes(buf, t, version));
  } else if (t.kind == static_cast<uint32_t>(TimelineKind::ScriptKeys)) {
    t.keys = TRY(read_script_keys(buf));
  } else {
    // A timeline record carries no byte size, so one of an unknown kind cannot be stepped over and
    // has to end the list.
    return std::unexpected(flat_error("unknown timeline kind"));
  }
  return t;
}

CoreResult<FlatItemData> read_item(Bytes payload, uint32_t kind, int32_t version) {
  // Works on a view of this item alone, so bytes an item leaves unread do not disturb the entry
  // after it.
  Buffer buf(payload);
  switch (static_cast<ItemKind>(kind)) {
    case ItemKind::Cg: {
      FlatCg cg;
      if (version >= 1) cg.flag = TRY(buf.read_i32()) != 0;
      // pos() is 4 when the flag was read and 0 in version 0, so the image is whatever follows.
      Bytes image = payload.subspan(buf.pos());
      cg.image.assign(image.begin(), image.end());
      return cg;
    }
    case ItemKind::Data: return FlatData{{payload.begin(), payload.end()}};
    case ItemKind::Timelines: {
      auto [list, complete] = read_timelines(buf, version);
      // Stricter than the file's own timeline list: a nested list cut short fails the item, and
      // with it the rest of the library.
      if (!complete) return std::unexpected(flat_error("incomplete timeline list"));
      return FlatTimelines{std::move(list)};
    }
    case ItemKind::Sequence: return TRY(read_sequence(buf));
    case ItemKind::Emitter: return TRY(read_emitter(buf, version));
  }
  return std::unexpected(flat_error("unknown library item kind"));
}

CoreResult<FlatItem> read_entry(Buffer& buf, uint64_t payload_offset, int32_t version, bool scrambled) {
  FlatItem item;
  item.entry_offset = static_cast<uint32_t>(payload_offset + buf.pos());
  item.name = scrambled ? TRY(read_scrambled_string(buf)) : TRY(read_string(buf));
  item.kind = TRY(buf.read_u32());
  // Accepts 2 and 4 to 7; 3 is refused before its size is even read.
  if (item.kind != 2 && (item.kind < 4 || item.kind > 7)) return std::unexpected(flat_error("unknown item kind"));
  item.size = TRY(buf.read_u32());
  if ((item.size & 0x80000000u) || item.size > buf.remaining())
    return std::unexpected(flat_error("item larger than the library"));
  item.payload_offset = static_cast<uint32_t>(payload_offset + buf.pos());
  // The size was checked against the remaining bytes just above, so value() holds a result.
  // Reading the payload here moves `buf` to the item's end whatever read_item does.
  Bytes payload = buf.read_bytes(item.size).value();
  // Outlives the branch below because `payload` may view it while read_item runs.
  std::vector<uint8_t> plain;
  // Besides the names, only sequence and emitter payloads are scrambled; images, data and nested
  // timelines are taken as stored.
  if (scrambled && (item.kind == 6 || item.kind == 7)) {
    plain.assign(payload.begin(), payload.end());
    for (auto& b : plain) b ^= core::format_constants::kFlatScrambleBytePlaceholder;
    payload = plain;
  }
  item.data = TRY(read_item(payload, item.kind, version));
  pad4(buf);
  return item;
}

}  // namespace

CoreResult<VexlonString> read_string(Buffer& buf) {
  const uint32_t n = TRY(read_length(buf));
  Bytes text = TRY(buf.read_bytes(n));
  pad4(buf);
  return VexlonString::from_slice(text);
}

std::pair<std::vector<FlatTimeline>, bool> read_timelines(Buffer buf, int32_t version) {
  // Versions before 4 store the list as is. From 4 on it is an inflated size followed by a zlib
  // stream, and if that cannot be inflated the answer is an empty, incomplete list.
  if (version < 4) return read_timeline_list(buf, version);
  auto size = buf.read_u32();
  if (!size) return {{}, false};
  auto inflated = core::zlib::inflate_exact(buf.data().subspan(buf.pos()), *size);
  if (!inflated) return {{}, false};
  return read_timeline_list(Buffer(*inflated), version);
}

std::pair<std::vector<FlatTimeline>, bool> read_timeline_list(Buffer buf, int32_t version) {
  std::vector<FlatTimeline> list;
  auto count = buf.read_u32();
  // A missing count is incomplete, while a count of 0 gives an empty list that is complete.
  if (!count) return {std::move(list), false};
  list.reserve(capped(*count, buf, kMinTimeline));
  for (uint32_t i = 0; i < *count; ++i) {
    auto t = read_timeline(buf, version);
    if (!t) return {std::move(list), false};
    list.push_back(std::move(*t));
  }
  return {std::move(list), true};
}

CoreResult<void> read_keyframes(Buffer& buf, FlatTimeline& t, int32_t version) {
  const int32_t n = t.frame_count;
  // Also keeps the casts to uint32_t below from turning a negative count into a huge one.
  if (n <= 0) return {};
  const std::size_t record = element_size(version);
  if (version <= 14) {
    t.frames.reserve(capped(static_cast<uint32_t>(n), buf, record));
    // Running out of data ends the frames without an error, so `frames` can be shorter than
    // frame_count: with 100-byte records and 250 bytes left, two are read.
    for (int32_t i = 0; i < n && buf.remaining() >= record; ++i) t.frames.push_back(TRY(read_element(buf, version)));
    return {};
  }
  // A frame takes at least its four-byte element count, since its list may be empty.
  t.frame_lists.reserve(capped(static_cast<uint32_t>(n), buf, 4));
  for (int32_t i = 0; i < n; ++i) {
    const uint32_t declared = TRY(buf.read_u32());
    // Here the cap limits the loop as well as the storage, so read_element does not run out of
    // bytes inside a frame.
    const std::size_t count = capped(declared, buf, record);
    std::vector<FlatElement> frame;
    frame.reserve(count);
    for (std::size_t k = 0; k < count; ++k) frame.push_back(TRY(read_element(buf, version)));
    t.frame_lists.push_back(std::move(frame));
  }
  return {};
}

CoreResult<FlatElement> read_element(Buffer& buf, int32_t version) {
  // Records have a fixed size per version: one check, then plain loads.
  const std::size_t size = element_size(version);
  if (buf.remaining() < size) return std::unexpected(CoreError::unexpected_eof(buf.pos(), size, buf.remaining()));
  const Bytes rec = buf.data().subspan(buf.pos(), size);
  buf.seek(buf.pos() + size);
  std::size_t at = 0;
  auto u32 = [&] {
    const uint32_t v = core::u32_at(rec, at);
    at += 4;
    return v;
  };
  auto i32 = [&] { return static_cast<int32_t>(u32()); };
  auto f32 = [&] { return std::bit_cast<float>(u32()); };
  FlatElement e;
  // Older versions store the position as integers of the same width, so the record size does not
  // change at version 5.
  if (version >= 5) {
    e.x = f32();
    e.y = f32();
  } else {
    e.x = static_cast<float>(i32());
    e.y = static_cast<float>(i32());
  }
  e.scale_x = f32();
  e.scale_y = f32();
  e.rotate_x = f32();
  e.rotate_y = f32();
  e.rotate_z = f32();
  for (auto& v : e.values) v = i32();
  // Newer than value_v8 yet stored ahead of it, with the origin between them; fields a version
  // lacks keep their defaults, 0 here and 1 for value_v8.
  if (version >= 9) e.value_v9 = i32();
  e.origin_x = i32();
  e.origin_y = i32();
  if (version >= 8) e.value_v8 = i32();
  // The vertical flag is stored before the horizontal one.
  e.flip_y = i32() != 0;
  e.flip_x = i32() != 0;
  return e;
}

CoreResult<std::vector<FlatScriptKey>> read_script_keys(Buffer& buf) {
  std::vector<FlatScriptKey> keys;
  auto count = buf.read_u32();
  // No count at all is answered with an empty list, not an error.
  if (!count) return keys;
  keys.reserve(capped(*count, buf, kMinScriptKey));
  for (uint32_t i = 0; i < *count; ++i) {
    FlatScriptKey key;
    key.frame = TRY(buf.read_i32());
    // A key is its frame and then operations up to a 0: the words 10, 1, 4, 2, 0 give frame 10
    // with a jump to 4 and a stop. If an operation repeats, its last value stays.
    for (;;) {
      const uint32_t op = TRY(buf.read_u32());
      if (op == 0) break;
      if (op == 1) {
        key.jump_frame = TRY(buf.read_i32());
        key.has_jump = true;
      } else if (op == 2) {
        key.stop = true;
      } else if (op == 3) {
        key.label = TRY(read_string(buf));
      } else {
        // The operand length of an unknown operation is not known, so reading cannot resume after
        // it.
        return std::unexpected(flat_error("unknown script key operation"));
      }
    }
    keys.push_back(std::move(key));
  }
  return keys;
}

std::vector<FlatItem> read_library(Bytes payload, uint64_t payload_offset, int32_t version, bool scrambled) {
  std::vector<FlatItem> items;
  Buffer buf(payload);
  auto count = buf.read_u32();
  if (!count) return items;
  items.reserve(capped(*count, buf, kMinLibraryEntry));
  for (uint32_t i = 0; i < *count; ++i) {
    auto item = read_entry(buf, payload_offset, version, scrambled);
    // The next entry is found only by reading this one through, so a bad entry ends the library
    // and those before it are kept.
    if (!item) break;
    items.push_back(std::move(*item));
  }
  return items;
}

CoreResult<FlatSequence> read_sequence(Buffer& buf) {
  FlatSequence s;
  // A plain read even in scrambled files, because read_entry has already decoded the whole
  // payload.
  s.image_name = TRY(read_string(buf));
  s.frames_per_image = TRY(buf.read_u32());
  s.repeat_mode = TRY(buf.read_u32());
  return s;
}

CoreResult<FlatEmitter> read_emitter(Buffer& buf, int32_t v) {
  FlatEmitter e;
  e.image_name = TRY(read_string(buf));
  // Fields carry no tags, so each version test must match the record exactly and the reads must
  // keep this order. A skipped field keeps its default, such as 5 here and 2 for row11.
  if (v >= 1) e.row2 = TRY(buf.read_u32());
  TRY(read_i32s(buf, e.row3));
  TRY(read_i32s(buf, e.row4));
  e.row5 = TRY(buf.read_f32());
  TRY(read_float_block(buf, e.row6, v));
  if (v >= 6) e.row7 = TRY(read_bool(buf));
  e.row8 = TRY(buf.read_i32());
  TRY(read_f32s(buf, e.row9));
  e.row10 = TRY(buf.read_i32());
  if (v >= 3) e.row11 = TRY(buf.read_i32());
  // Record order is not version order: this field of version 10 lies between those of versions 3
  // and 2.
  if (v >= 10) e.row12 = TRY(buf.read_i32());
  if (v >= 2) TRY(read_i32s(buf, e.row13));
  TRY(read_f32s(buf, e.row14));
  if (v >= 2) e.row15 = TRY(buf.read_f32());
  e.row16 = TRY(read_bool(buf));
  TRY(read_f32s(buf, e.row17));
  if (v >= 2) e.row18 = TRY(read_bool(buf));
  e.row19 = TRY(buf.read_f32());
  TRY(read_float_block(buf, e.row20, v));
  if (v >= 6) e.row21 = TRY(read_bool(buf));
  TRY(read_i32s(buf, e.row22));
  TRY(read_f32s(buf, e.row23));
  e.second_name = TRY(read_string(buf));
  return e;
}

}  // namespace data::flat
