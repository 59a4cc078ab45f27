// Fuzz target: arbitrary bytes as a global save file (a GD container or JSON
// text); every value of a JSON save writes back to a text that reads as the
// same value.
#include <cstddef>
#include <cstdint>
#include <span>
#include <variant>

#include "save/json_global.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  auto f = save::read_global_save_file(std::span(data, size));
  if (!f) {
    (void)f.error().message();
    return 0;
  }
  const auto* j = std::get_if<save::JsonGlobalSave>(&*f);
  if (!j) return 0;
  // A JSON reading only happens for bytes that are no container.
  if (size >= 2 && data[0] == 'G' && data[1] == 'D' && size >= 8 && data[2] == 1 && data[3] == 1) __builtin_trap();
  for (const auto& e : j->globals) {
    std::string text = "[";
    save::write_save_value(e.value, text);
    text += "]";
    auto back = save::read_save_value_list(std::span(reinterpret_cast<const uint8_t*>(text.data()), text.size()));
    if (!back || back->size() != 1 || (*back)[0] != e.value) __builtin_trap();
  }
  return 0;
}
