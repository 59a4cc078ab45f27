// Fuzz target: arbitrary bytes as a JSON resume save; a read save writes back
// to a text that reads as the same save, and every array page carries what
// the reader demanded of it.
#include <cstddef>
#include <cstdint>
#include <span>

#include "save/json_resume.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  auto s = save::read_json_resume_save(std::span(data, size));
  if (!s) {
    if (s.error() != save::SaveFileError::invalid()) __builtin_trap();
    return 0;
  }
  const std::string text = save::write_json_resume_save(*s);
  auto again = save::read_json_resume_save(std::span(reinterpret_cast<const uint8_t*>(text.data()), text.size()));
  if (!again || *again != *s) __builtin_trap();
  if (!text.empty() && text.back() == '\n') __builtin_trap();
  return 0;
}
