// Fuzz target: arbitrary bytes as a JSON resume save; a read save writes back
// to a text that reads as the same save (but for the array members of a page
// that is not an array, which are read and never written), and that text
// writes back to itself. The reader of the writer's own text, where it takes
// a text, reads what the general rules read from it.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <variant>
#include <vector>

#include "save/json_resume.h"

namespace {

// Gathers the parts of the writer's text into a record.
struct Gathered final : save::JsonResumeParts {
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

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  auto s = save::read_json_resume_save(std::span(data, size));
  Gathered parts;
  if (save::read_json_resume_parts(std::span(data, size), parts) == save::JsonResumeRead::Read &&
      (!s || parts.save != *s))
    __builtin_trap();
  if (!s) {
    if (s.error() != save::SaveFileError::invalid()) __builtin_trap();
    return 0;
  }
  const std::string text = save::write_json_resume_save(*s);
  auto again = save::read_json_resume_save(std::span(reinterpret_cast<const uint8_t*>(text.data()), text.size()));
  if (!again) __builtin_trap();
  if (s->heap) {
    for (save::JsonHeapSlot& slot : *s->heap) {
      auto* page = std::get_if<save::JsonResumePage>(&slot.value);
      if (page && page->type != vm::PageType::ArrayPage) page->struct_type = page->rank = 0;
    }
  }
  if (*again != *s) __builtin_trap();
  if (save::write_json_resume_save(*again) != text) __builtin_trap();
  if (!text.empty() && text.back() == '\n') __builtin_trap();
  return 0;
}
