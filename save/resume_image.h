// The whole-machine resume image of newer script images: "VXRJ" and one zlib
// stream (level 1) of compact JSON holding the value stack, the call stack,
// every heap slot and the resume address. This file holds the records and
// their encoding; resume_machine.h takes them from and gives them to a
// machine.
#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <variant>
#include <vector>

#include "script/ain_type.h"
#include "vm/heap.h"
#include "vm/save_budget.h"
#include "vm/value_stack.h"
#include "vm/vm_error.h"

namespace save {

struct ModernCallFrame {
  int32_t fno = 0;
  uint32_t call_address = 0;
  uint32_t return_address = 0;
  int32_t page_slot = -1;
  int32_t struct_page = -1;
  bool operator==(const ModernCallFrame&) const = default;
};

struct ModernElementLayout {
  script::AinType type;
  uint64_t words = 1;
  bool operator==(const ModernElementLayout&) const = default;
};

struct ModernPage {
  uint8_t page_type = 0;
  int32_t index = 0;
  int32_t local_struct_ptr = -1;
  int32_t local_parent = -1;
  int32_t array_struct_type = -1;
  int32_t array_rank = 0;
  std::optional<int32_t> v11_elem_type;
  std::optional<ModernElementLayout> element_layout;
  std::vector<int32_t> values;
  std::vector<int32_t> delegate_envs;
  bool operator==(const ModernPage&) const = default;
};

struct ModernHeapSlot {
  struct Empty {
    bool operator==(const Empty&) const = default;
  };
  struct NullPage {
    bool operator==(const NullPage&) const = default;
  };
  int32_t ref_count = 0;
  uint32_t seq = 0;
  std::variant<Empty, std::vector<uint8_t>, NullPage, ModernPage> payload;
  bool operator==(const ModernHeapSlot&) const = default;
};

struct ModernResumeImage {
  std::vector<uint8_t> key;
  std::vector<std::vector<uint8_t>> comments;
  uint32_t resume_ip = 0;
  std::vector<int32_t> stack;
  std::vector<ModernCallFrame> call_stack;
  uint32_t next_seq = 0;
  std::vector<ModernHeapSlot> heap;
  bool operator==(const ModernResumeImage&) const = default;
};

std::string image_to_json(const ModernResumeImage& image);
// The message of the first reading rule the text breaks.
std::expected<ModernResumeImage, std::string> image_from_json(std::span<const uint8_t> text);
// The image, when the text is spelled exactly as image_to_json spells it
// (compact, members in order, plain integers); none for any other text, valid
// or not. image_from_json reads such text this way first; what it gives is
// what the general reading rules give for the same text.
std::optional<ModernResumeImage> image_from_compact_json(std::span<const uint8_t> text);

// The writer's own text read piece by piece, for a file too large to hold
// its text and its records at once.
//
// Where the text comes from: its next bytes into `out`, how many; 0 at the
// text's end, and also when it cannot be read on (the caller knows why).
class ImageTextSource {
 public:
  virtual ~ImageTextSource() = default;
  virtual std::size_t read(std::span<uint8_t> out) = 0;
};
// What takes the image's parts as they are read: the head (key, comments,
// resume address and stack; no frames and no heap), each call frame, the
// next sequence number, each heap slot in order (whose lists it may take).
// A part it answers false to is refused: the reader keeps and hands over
// nothing more and only reads the rest of the text through.
class ImageParts {
 public:
  virtual ~ImageParts() = default;
  virtual bool head(ModernResumeImage&& head) = 0;
  virtual bool frame(const ModernCallFrame& frame) = 0;
  virtual bool next_seq(uint32_t next_seq) = 0;
  virtual bool slot(ModernHeapSlot& slot) = 0;
};
// The parts gathered into the image's records.
struct WholeImage : ImageParts {
  ModernResumeImage image;
  bool head(ModernResumeImage&& h) override {
    image = std::move(h);
    return true;
  }
  bool frame(const ModernCallFrame& f) override {
    image.call_stack.push_back(f);
    return true;
  }
  bool next_seq(uint32_t n) override {
    image.next_seq = n;
    return true;
  }
  bool slot(ModernHeapSlot& s) override {
    image.heap.push_back(std::move(s));
    s = ModernHeapSlot{};
    return true;
  }
};
// The parts that keep the head and refuse what follows, which is then only
// read through: the writer's text is checked whole and its head kept.
struct ImageHead final : ImageParts {
  ModernResumeImage image;
  bool head(ModernResumeImage&& h) override {
    image = std::move(h);
    return false;
  }
  bool frame(const ModernCallFrame&) override { return false; }
  bool next_seq(uint32_t) override { return false; }
  bool slot(ModernHeapSlot&) override { return false; }
};
enum class CompactRead : uint8_t {
  // The text is the writer's and every part was taken.
  Read,
  // The text is the writer's and a part was refused.
  Refused,
  // The text is the writer's, but its lists would have kept more than `room`.
  OutOfRoom,
  // The text is not spelled as the writer spells it (or its source stopped):
  // the general rules decide what it holds.
  NotCompact,
};
// The text the compact reader holds at a time: a piece of the text that is
// pulled from its source as the reader moves on.
inline constexpr std::size_t kImageReadWindowBytes = std::size_t{64} << 10;
// Reads the text from `source`, handing its parts over as it goes; the
// integers its lists keep are counted in `room` (bytes), which the receiver
// may count its own building in too. A test may read through a smaller
// window (at least 128 bytes), so that a small text crosses many of its ends.
CompactRead read_compact_image(ImageTextSource& source, ImageParts& parts, std::size_t& room,
                               std::size_t window_bytes = kImageReadWindowBytes);

// What the lists of an image's records may hold together: a heap's byte
// budget and a full value stack. A real image holds less: the machine that
// saved it held every value and more for each slot and page.
inline constexpr std::size_t kMaxImageListBytes = vm::Heap::kMaxBytes + vm::ValueStack::kMaxWords * sizeof(int32_t);

// The file: "VXRJ" and the compressed JSON. Errors carry the system's texts.
vm::VmResult<std::vector<uint8_t>> encode_image(const ModernResumeImage& image);
// The writer's own text is read as it is inflated, its lists held to
// kMaxImageListBytes; any other text is inflated whole and read by the
// general rules, the text and its document held to `general_room` bytes
// ("document too large" past it).
vm::VmResult<ModernResumeImage> decode_image(std::span<const uint8_t> file,
                                             std::size_t general_room = vm::kMaxSaveBuildBytes);

// The image's head (key, comments, resume address and stack) with the rest
// of the file read through and checked as decode_image checks it, but not
// kept: the frames and the heap are left out.
vm::VmResult<ModernResumeImage> decode_image_head(std::span<const uint8_t> file,
                                                  std::size_t general_room = vm::kMaxSaveBuildBytes);

// Whether the bytes begin as a resume image: "VXRJ".
bool is_image_file(std::span<const uint8_t> file);
// The compressed text of the file read by the compact reader as it is
// inflated; NotCompact also for a file that is no image, or whose stream is
// damaged or cut short (the general reading tells which).
CompactRead read_compact_file(std::span<const uint8_t> file, ImageParts& parts, std::size_t& room);
// The file read by the general rules alone, as decode_image reads a text
// that is not the writer's.
vm::VmResult<ModernResumeImage> decode_general_image(std::span<const uint8_t> file, std::size_t room);

}  // namespace save
