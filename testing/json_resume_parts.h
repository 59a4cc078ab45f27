// The parts of a JSON resume save in the writer's own spelling gathered
// into a record, for comparing what the streaming reader hands over with
// what the general rules read.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "save/json_resume.h"

namespace testing_support {

struct GatheredJsonResume final : save::JsonResumeParts {
  save::JsonResumeSave save;
  bool head(std::string&& key, std::optional<std::vector<std::string>>&& comments) override {
    save.key = std::move(key);
    save.comments = std::move(comments);
    return true;
  }
  bool heap_slot(save::JsonHeapSlot& slot) override {
    if (!save.heap) save.heap.emplace();
    save.heap->push_back(slot);
    return true;
  }
  bool tail(bool heap, std::optional<std::vector<save::JsonCallFrame>>&& call_stack,
            std::optional<std::vector<int32_t>>&& stack, std::optional<int32_t> ip,
            std::optional<int32_t> next_seq) override {
    if (heap && !save.heap) save.heap.emplace();
    save.call_stack = std::move(call_stack);
    save.stack = std::move(stack);
    save.ip = ip;
    save.next_seq = next_seq;
    return true;
  }
};

}  // namespace testing_support
