// SWF display-list placement and the frame actions of DoAction tags.
#include <bit>

#include <fmt/format.h>

#include "core/try.h"
#include "formats/data/swf.h"

namespace data::swf {

using core::CoreError;

namespace {

// Action codes with their own kinds; codes from 0x80 carry a length and data.
enum ActionCode : uint8_t {
  kActionEnd = 0x00,
  kActionPlay = 0x06,
  kActionStop = 0x07,
  kActionPop = 0x17,
  kActionCallFunction = 0x3D,
  kActionGotoFrame = 0x81,
  kActionConstantPool = 0x88,
  kActionPush = 0x96,
};

// Reads one value of an ActionPush: a type byte, then a payload whose size depends on the type.
// Nothing in the data marks where a value ends, so a wrong size for one type would misread the
// values after it.
CoreResult<SwfPushValue> read_push_value(Buffer& buf) {
  SwfPushValue v;
  const uint8_t type = TRY(buf.read_u8());
  if (type > static_cast<uint8_t>(SwfPushKind::Constant16))
    return std::unexpected(CoreError::format("swf", fmt::format("ActionPush: unsupported value type {}", type)));
  // The check above has to come first, so that the cast and the switch work on a listed kind.
  v.kind = static_cast<SwfPushKind>(type);
  switch (v.kind) {
    case SwfPushKind::String: v.string = TRY(buf.read_cstring()); break;
    case SwfPushKind::Float: v.number = TRY(buf.read_f32()); break;
    case SwfPushKind::Null:
    case SwfPushKind::Undefined: break;
    case SwfPushKind::Register:
    case SwfPushKind::Constant8: v.integer = TRY(buf.read_u8()); break;
    // Any byte other than zero is stored as 1.
    case SwfPushKind::Boolean: v.integer = TRY(buf.read_u8()) != 0; break;
    case SwfPushKind::Double: {
      // The high word of a double comes first, so the two halves are joined by hand. The words
      // 0x3FF00000 and 0 give 0x3FF0000000000000, which is 1.0.
      const uint64_t high = TRY(buf.read_u32());
      const uint64_t low = TRY(buf.read_u32());
      v.number = std::bit_cast<double>((high << 32) | low);
      break;
    }
    case SwfPushKind::Integer: v.integer = TRY(buf.read_i32()); break;
    case SwfPushKind::Constant16: v.integer = TRY(buf.read_u16()); break;
  }
  return v;
}

// `buf` ends where the action's data ends and stands at its first byte, so a
// read cut short names its offset in the tag body.
CoreResult<SwfAction> read_long_action(uint8_t code, Buffer& buf) {
  SwfAction a;
  a.code = code;
  switch (code) {
    case kActionGotoFrame:
      a.kind = SwfActionKind::GotoFrame;
      a.frame = TRY(buf.read_u16());
      return a;
    case kActionConstantPool: {
      a.kind = SwfActionKind::ConstantPool;
      const uint16_t count = TRY(buf.read_u16());
      // Each constant takes at least its terminating zero byte.
      a.constants.reserve(std::min<std::size_t>(count, buf.remaining()));
      // The count comes from the data, and a pool with fewer strings than announced fails the
      // whole action instead of giving a shorter list.
      for (uint16_t i = 0; i < count; ++i) a.constants.push_back(TRY(buf.read_cstring()));
      return a;
    }
    // A push stores no count: values follow until the data ends, so `buf` must not reach into the
    // next action. Empty data gives an empty list.
    case kActionPush:
      a.kind = SwfActionKind::Push;
      while (!buf.at_end()) a.values.push_back(TRY(read_push_value(buf)));
      return a;
    default: return std::unexpected(CoreError::format("swf", fmt::format("unknown action 0x{:x}", code)));
  }
}

// An unlisted short code has no data to interpret, so it becomes Other, with the code itself kept
// by parse_actions. An unlisted long code is an error in read_long_action.
SwfActionKind short_action_kind(uint8_t code) {
  switch (code) {
    case kActionEnd: return SwfActionKind::End;
    case kActionPlay: return SwfActionKind::Play;
    case kActionStop: return SwfActionKind::Stop;
    case kActionPop: return SwfActionKind::Pop;
    case kActionCallFunction: return SwfActionKind::CallFunction;
    default: return SwfActionKind::Other;
  }
}

}  // namespace

// The optional fields follow one another without offsets or lengths, so they must be read in
// exactly this order, and one wrongly skipped or read shifts all that follow.
CoreResult<SwfPlaceObject> parse_place_object(Bytes body, uint16_t code) {
  Buffer buf(body);
  SwfPlaceObject p;
  p.tag_code = code;
  // PlaceObject3 has 16 flag bits, the other codes 8, so for those no flag above 0xFF can be set.
  p.flags = code == kPlaceObject3 ? TRY(buf.read_u16()) : TRY(buf.read_u8());
  p.depth = TRY(buf.read_u16());
  // Neither of these two parts has a reader here, so the tag is refused before any optional field
  // is read.
  if (p.flags & (kHasClipActions | kHasFilterList))
    return std::unexpected(CoreError::format("swf", fmt::format("PlaceObject: unsupported flag 0x{:x}", p.flags)));
  auto has = [&](uint16_t flag) { return (p.flags & flag) != 0; };
  // The class name has two triggers: its own flag, or the image and character flags together. The
  // image flag alone does not bring one.
  if (code == kPlaceObject3 && (has(kHasClassName) || (has(kHasImage) && has(kHasCharacter))))
    p.class_name = TRY(buf.read_cstring());
  if (has(kHasCharacter)) p.character_id = TRY(buf.read_u16());
  if (has(kHasMatrix)) p.matrix = TRY(read_matrix(buf));
  if (has(kHasColorTransform)) p.color_transform = TRY(read_color_transform(buf));
  if (has(kHasRatio)) p.ratio = TRY(buf.read_u16());
  if (has(kHasName)) p.name = TRY(buf.read_cstring());
  if (has(kHasClipDepth)) p.clip_depth = TRY(buf.read_u16());
  if (has(kHasBlendMode)) p.blend_mode = TRY(buf.read_u8());
  if (has(kHasCacheAsBitmap)) p.cache_as_bitmap = TRY(buf.read_u8());
  return p;
}

CoreResult<std::vector<SwfAction>> parse_actions(Bytes body) {
  Buffer buf(body);
  std::vector<SwfAction> actions;
  // The loop runs to the end of the body, not to the first End action, so End is stored like any
  // other and actions after it are kept. An empty body gives an empty list.
  while (!buf.at_end()) {
    const uint8_t code = TRY(buf.read_u8());
    if (code >= 0x80) {
      const uint16_t length = TRY(buf.read_u16());
      const std::size_t start = buf.pos();
      // `buf` moves past the data before it is parsed, so the next action is found even if
      // read_long_action leaves bytes unread.
      TRY(buf.skip(length));
      // The view starts at the body's first byte, not at the data, to keep offsets relative to the
      // body. For the bytes 81 02 00 05 00, `start` is 3 and the view ends at 5, so frame 5 is
      // read.
      Buffer data(body.first(buf.pos()));
      data.seek(start);
      actions.push_back(TRY(read_long_action(code, data)));
    } else {
      SwfAction a;
      a.kind = short_action_kind(code);
      a.code = code;
      actions.push_back(std::move(a));
    }
  }
  return actions;
}

}  // namespace data::swf
