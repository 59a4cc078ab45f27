// The records of the message queue through which the engine tells the script
// what the player did.
#pragma once

#include <cstdint>
#include <deque>
#include <unordered_map>
#include <vector>

#include "core/vexlon_string.h"

namespace parts {

struct MessageVariable {
  enum class Tag : uint8_t { Int = 0, Float = 1, Bool = 2, String = 3 };
  Tag tag = Tag::Int;
  int32_t i = 0;
  float f = 0;
  bool b = false;
  core::VexlonString s;

  static MessageVariable of_int(int32_t v) { return {Tag::Int, v, 0, false, {}}; }
  static MessageVariable of_float(float v) { return {Tag::Float, 0, v, false, {}}; }
  static MessageVariable of_bool(bool v) { return {Tag::Bool, 0, 0, v, {}}; }
  static MessageVariable of_string(core::VexlonString v) { return {Tag::String, 0, 0, false, std::move(v)}; }
};

struct PartsMessage {
  std::vector<MessageVariable> variables;
  int32_t part = 0;
  int32_t delegate_index = -1;
  int32_t unique_id = -1;
  int32_t type = 0;
};

// The queue, front first. Each message has a sequence number (the front's is
// `front_sequence`, the rest follow), so a part's waiting cursor-rest message
// is found without a walk over the queue.
struct MessageQueue {
  std::deque<PartsMessage> messages;
  uint64_t front_sequence = 0;
  std::unordered_map<int32_t, uint64_t> resting;
  bool overflow_warned = false;
};

}  // namespace parts
