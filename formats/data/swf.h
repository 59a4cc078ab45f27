// Flash animations: the AFF container, the SWF file ("FWS" or "CWS"), the
// bit-packed records, and the subset of tags the engine plays (frames, the
// display list, sprites, labels, a few actions, lossless bitmaps, rectangle
// shapes and event sounds), with the WAV export of uncompressed sounds.
//
// The reader turns a whole file into one SwfFile: header facts and the tags in
// file order, tags outside the subset kept as raw bytes. Each tag body is read
// through its own cursor, so a body cannot read into the next tag. Sprites hold
// tag lists of their own; the file decides how deep they nest, and the reader
// refuses sprites nested deeper than kMaxSpriteNesting with a format error.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string_view>
#include <variant>
#include <vector>

#include "core/buffer.h"
#include "core/vexlon_string.h"

namespace data::swf {

using core::Buffer;
using core::Bytes;
using core::CoreResult;
using core::VexlonString;

// Sprites inside sprites beyond this depth are refused: real animations nest
// a few levels, and the limit keeps a hostile file from exhausting the stack.
constexpr uint32_t kMaxSpriteNesting = 64;

struct SwfRect {
  int32_t x_min = 0, x_max = 0, y_min = 0, y_max = 0;
  friend bool operator==(const SwfRect&, const SwfRect&) = default;
};

// Scale and rotation in 16.16 fixed point, translation in twips.
struct SwfMatrix {
  int32_t scale_x = 65536, scale_y = 65536;
  int32_t rotate_skew0 = 0, rotate_skew1 = 0;
  int32_t translate_x = 0, translate_y = 0;
  friend bool operator==(const SwfMatrix&, const SwfMatrix&) = default;
};

// Red, green, blue, alpha; multipliers in 8.8 fixed point.
struct SwfColorTransform {
  std::array<int16_t, 4> add{0, 0, 0, 0};
  std::array<int16_t, 4> mult{256, 256, 256, 256};
  friend bool operator==(const SwfColorTransform&, const SwfColorTransform&) = default;
};

// Reads bit fields most significant bit first from a byte cursor.
class BitReader {
 public:
  explicit BitReader(Buffer& cursor) : m_cursor(cursor) {}
  BitReader(Buffer& cursor, uint32_t bits_left, uint8_t partial)
      : m_cursor(cursor), m_bits_left(bits_left), m_partial(partial) {}
  CoreResult<uint32_t> read_bits(uint32_t n);
  CoreResult<int32_t> read_signed_bits(uint32_t n);

 private:
  Buffer& m_cursor;
  uint32_t m_bits_left = 0;  // unread low bits of m_partial
  uint8_t m_partial = 0;
};

CoreResult<SwfRect> read_rect(Buffer& cursor);
CoreResult<SwfMatrix> read_matrix(Buffer& cursor);
CoreResult<SwfColorTransform> read_color_transform(Buffer& cursor);

// ---------------------------------------------------------------- sounds

struct SwfSoundFormat {
  uint16_t sample_rate = 5512;
  uint8_t bits_per_sample = 8;
  uint8_t channels = 1;
  friend bool operator==(const SwfSoundFormat&, const SwfSoundFormat&) = default;
};

// Sound coding of the high nibble: 3 is uncompressed little-endian, the only
// one the WAV export takes.
constexpr uint8_t kSoundUncompressedLe = 3;
constexpr uint8_t kSoundMp3 = 2;

struct SwfSound {
  uint16_t sound_id = 0;
  uint8_t format = 0;
  SwfSoundFormat sound_format;
  uint32_t sample_count = 0;
  std::vector<uint8_t> data;
  friend bool operator==(const SwfSound&, const SwfSound&) = default;
};

struct SwfEnvelopePoint {
  uint32_t position = 0;
  uint16_t left_level = 0, right_level = 0;
  friend bool operator==(const SwfEnvelopePoint&, const SwfEnvelopePoint&) = default;
};

enum SoundInfoFlag : uint8_t {
  kHasInPoint = 0x01,
  kHasOutPoint = 0x02,
  kHasLoops = 0x04,
  kHasEnvelope = 0x08,
  kSyncNoMultiple = 0x10,
  kSyncStop = 0x20,
};

struct SwfStartSound {
  uint16_t sound_id = 0;
  uint8_t flags = 0;
  uint32_t in_point = 0, out_point = 0;
  uint16_t loop_count = 0;
  std::vector<SwfEnvelopePoint> envelope;
  friend bool operator==(const SwfStartSound&, const SwfStartSound&) = default;
};

struct SwfStreamHead {
  uint16_t tag_code = 18;
  SwfSoundFormat playback_format;
  uint8_t compression = 0;
  SwfSoundFormat stream_format;
  uint16_t sample_count = 0;
  int16_t latency_seek = 0;
  friend bool operator==(const SwfStreamHead&, const SwfStreamHead&) = default;
};

// ---------------------------------------------------------------- bitmaps and shapes

struct SwfBitmap {
  uint16_t tag_code = 20;
  uint16_t character_id = 0;
  uint16_t width = 0, height = 0;
  uint8_t format = 0;
  std::vector<uint8_t> rgba;  // rows top to bottom
  friend bool operator==(const SwfBitmap&, const SwfBitmap&) = default;
};

constexpr uint16_t kSolidFill = 0xFFFF;

struct SwfFillStyle {
  SwfMatrix matrix;
  uint16_t bitmap_id = kSolidFill;
  bool smoothed = false;
  friend bool operator==(const SwfFillStyle&, const SwfFillStyle&) = default;
};

struct SwfShape {
  uint16_t tag_code = 2;
  uint16_t shape_id = 0;
  SwfRect bounds;
  SwfFillStyle fill;
  friend bool operator==(const SwfShape&, const SwfShape&) = default;
};

// ---------------------------------------------------------------- display list and actions

enum PlaceFlag : uint16_t {
  kMove = 0x0001,
  kHasCharacter = 0x0002,
  kHasMatrix = 0x0004,
  kHasColorTransform = 0x0008,
  kHasRatio = 0x0010,
  kHasName = 0x0020,
  kHasClipDepth = 0x0040,
  kHasClipActions = 0x0080,
  kHasFilterList = 0x0100,
  kHasBlendMode = 0x0200,
  kHasCacheAsBitmap = 0x0400,
  kHasClassName = 0x0800,
  kHasImage = 0x1000,
  kHasVisible = 0x2000,
  kOpaqueBackground = 0x4000,
};

struct SwfPlaceObject {
  uint16_t tag_code = 26;
  uint16_t flags = 0;
  uint16_t depth = 0;
  uint16_t character_id = 0;
  SwfMatrix matrix;
  SwfColorTransform color_transform;
  uint16_t ratio = 0;
  std::optional<VexlonString> name;
  uint16_t clip_depth = 0;
  uint8_t blend_mode = 0;
  uint8_t cache_as_bitmap = 0;
  std::optional<VexlonString> class_name;
  friend bool operator==(const SwfPlaceObject&, const SwfPlaceObject&) = default;
};

enum class SwfPushKind : uint8_t {
  String = 0,
  Float = 1,
  Null = 2,
  Undefined = 3,
  Register = 4,
  Boolean = 5,
  Double = 6,
  Integer = 7,
  Constant8 = 8,
  Constant16 = 9,
};

// One pushed value: `string` for String; `number` for Float and Double;
// `integer` for Register, Boolean (0 or 1), Integer and the constant indexes.
struct SwfPushValue {
  SwfPushKind kind = SwfPushKind::Null;
  VexlonString string;
  double number = 0;
  int32_t integer = 0;
  friend bool operator==(const SwfPushValue&, const SwfPushValue&) = default;
};

enum class SwfActionKind : uint8_t { End, Play, Stop, Pop, CallFunction, GotoFrame, ConstantPool, Push, Other };

struct SwfAction {
  SwfActionKind kind = SwfActionKind::End;
  uint8_t code = 0;  // the action code as read
  uint16_t frame = 0;
  std::vector<VexlonString> constants;
  std::vector<SwfPushValue> values;
  friend bool operator==(const SwfAction&, const SwfAction&) = default;
};

// ---------------------------------------------------------------- tags

struct SwfTag;

struct SwfEnd {
  friend bool operator==(const SwfEnd&, const SwfEnd&) = default;
};
struct SwfShowFrame {
  friend bool operator==(const SwfShowFrame&, const SwfShowFrame&) = default;
};
struct SwfFileAttributes {
  uint32_t flags = 0;
  friend bool operator==(const SwfFileAttributes&, const SwfFileAttributes&) = default;
};
struct SwfSetBackgroundColor {
  uint8_t r = 0, g = 0, b = 0;
  friend bool operator==(const SwfSetBackgroundColor&, const SwfSetBackgroundColor&) = default;
};
struct SwfSprite {
  uint16_t sprite_id = 0;
  uint16_t frame_count = 0;
  std::vector<SwfTag> tags;
  friend bool operator==(const SwfSprite&, const SwfSprite&);
};
struct SwfDoAction {
  std::vector<SwfAction> actions;
  friend bool operator==(const SwfDoAction&, const SwfDoAction&) = default;
};
struct SwfRemoveObject {
  uint16_t depth = 0;
  friend bool operator==(const SwfRemoveObject&, const SwfRemoveObject&) = default;
};
struct SwfFrameLabel {
  VexlonString name;
  bool anchor = false;
  friend bool operator==(const SwfFrameLabel&, const SwfFrameLabel&) = default;
};
struct SwfUnknown {
  uint16_t code = 0;
  std::vector<uint8_t> body;
  friend bool operator==(const SwfUnknown&, const SwfUnknown&) = default;
};

struct SwfTag {
  std::variant<SwfEnd, SwfShowFrame, SwfFileAttributes, SwfSetBackgroundColor, SwfBitmap, SwfShape, SwfSound, SwfSprite,
               SwfDoAction, SwfPlaceObject, SwfRemoveObject, SwfStreamHead, SwfStartSound, SwfFrameLabel, SwfUnknown>
      v;
  template <typename T>
  const T* get() const {
    return std::get_if<T>(&v);
  }
  friend bool operator==(const SwfTag&, const SwfTag&) = default;
};

inline bool operator==(const SwfSprite& a, const SwfSprite& b) {
  return a.sprite_id == b.sprite_id && a.frame_count == b.frame_count && a.tags == b.tags;
}

struct SwfFile {
  std::vector<SwfTag> tags;
  SwfRect frame_size;
  uint32_t file_length = 0;
  uint16_t frame_rate = 0;  // 8.8 fixed point frames per second
  uint16_t frame_count = 0;
  uint8_t version = 0;
  friend bool operator==(const SwfFile&, const SwfFile&) = default;
};

// Tag codes the reader decodes.
enum TagCode : uint16_t {
  kEnd = 0,
  kShowFrame = 1,
  kDefineShape = 2,
  kSetBackgroundColor = 9,
  kDoAction = 12,
  kDefineSound = 14,
  kStartSound = 15,
  kSoundStreamHead = 18,
  kDefineBitsLossless = 20,
  kDefineShape2 = 22,
  kPlaceObject2 = 26,
  kRemoveObject2 = 28,
  kDefineShape3 = 32,
  kDefineBitsLossless2 = 36,
  kDefineSprite = 39,
  kFrameLabel = 43,
  kSoundStreamHead2 = 45,
  kFileAttributes = 69,
  kPlaceObject3 = 70,
};

// True for data that goes to parse_aff: more than 3 bytes starting "AFF\0".
bool is_aff(Bytes bytes);
bool matches(Bytes bytes);
CoreResult<SwfFile> parse_aff(Bytes bytes);
CoreResult<SwfFile> parse(Bytes bytes);
// Tags from the cursor to its end; `depth` counts the sprites around them.
CoreResult<std::vector<SwfTag>> parse_tags(Buffer& cursor, uint32_t depth = 0);
CoreResult<SwfPlaceObject> parse_place_object(Bytes body, uint16_t code);
CoreResult<std::vector<SwfAction>> parse_actions(Bytes body);
CoreResult<SwfBitmap> parse_bits_lossless(Bytes body, uint16_t code);
CoreResult<SwfShape> parse_define_shape(Bytes body, uint16_t code);
CoreResult<SwfSound> parse_define_sound(Bytes body);
CoreResult<SwfStartSound> parse_start_sound(Bytes body);
CoreResult<SwfStreamHead> parse_sound_stream_head(Bytes body, uint16_t code);
CoreResult<SwfSoundFormat> read_sound_format(BitReader& bits);

// The WAV file of an uncompressed little-endian sound, in memory.
CoreResult<std::vector<uint8_t>> sound_to_wav(const SwfSound& sound);
// The same file written to a host path through the atomic write.
CoreResult<void> save_wav(const SwfSound& sound, std::string_view path);

}  // namespace data::swf
