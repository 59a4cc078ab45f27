// Fuzzes the debug-information reader and checks its lookups against the table it read.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "debugger/debug_info.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  auto info = debugger::DebugInfo::parse(text, ".");
  if (!info) return 0;
  // Every entry was a JSON array of three numbers: at least 7 bytes each.
  if (info->mappings().size() * 7 > size) __builtin_trap();
  for (const auto& e : info->mappings()) {
    // A line the table names for an address is one of the table's own.
    if (auto l = info->line_at(static_cast<uint32_t>(e.address))) {
      bool known = false;
      for (const auto& f : info->mappings()) known |= f.source == l->source && f.line == l->line;
      if (!known) __builtin_trap();
    }
    if (auto a = info->address_of_line(e.source, e.line)) {
      bool known = false;
      for (const auto& f : info->mappings()) known |= static_cast<uint32_t>(f.address) == *a && f.source == e.source;
      if (!known) __builtin_trap();
    }
  }
  for (const auto& s : info->sources()) (void)info->file_index(s);
  return 0;
}
