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
#include "testing/json_resume_parts.h"

namespace {

using Gathered = testing_support::GatheredJsonResume;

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
