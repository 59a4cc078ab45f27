// The whole-machine resume image of newer script images: "VXRJ" and one zlib
// stream (level 1) of compact JSON holding the value stack, the call stack,
// every heap slot and the resume address. This file holds the records and
// their encoding; resume_machine.h takes them from and gives them to a
// machine.
#pragma once

#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <variant>
#include <vector>

#include "script/ain_type.h"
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

// The file: "VXRJ" and the compressed JSON. Errors carry the system's texts.
vm::VmResult<std::vector<uint8_t>> encode_image(const ModernResumeImage& image);
vm::VmResult<ModernResumeImage> decode_image(std::span<const uint8_t> file);

}  // namespace save
