// Fuzz target: arbitrary bytes as a script image, in any of the three
// containers, then every consumer of a loaded image (disassembly, type text,
// method owners, name lookups).
#include <cstddef>
#include <cstdint>
#include <vector>

#include "script/ain.h"
#include "script/dasm.h"
#include "testing/ain_writer.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  // The first byte picks how the rest is presented: as the file itself, or
  // wrapped as a compressed or scrambled container so that the fuzzer's
  // mutations reach the sections behind those wrappers too.
  std::span<const uint8_t> rest(data + 1, size - 1);
  std::vector<uint8_t> file;
  switch (data[0] % 3) {
    case 0: file.assign(rest.begin(), rest.end()); break;
    case 1: file = testing_support::wrap_container(rest, testing_support::Container::Compressed); break;
    default: file = testing_support::wrap_container(rest, testing_support::Container::Scrambled); break;
  }
  auto ain = script::Ain::create(file);
  if (!ain) {
    (void)ain.error().message();
    return 0;
  }
  (void)script::dasm::disassemble(*ain);
  ain->resolve_method_owners(core::TextEncoding::ShiftJis);
  for (const script::AinFunction& f : ain->functions) {
    (void)script::ain::type_to_string(*ain, f.return_type);
    for (const script::AinVariable& v : f.vars) (void)script::ain::type_slot_count(v.type, ain->version);
    (void)ain->function_index(f.name.bytes());
  }
  for (const script::AinLibrary& l : ain->libraries) {
    for (const script::AinLibraryFunction& f : l.functions) (void)script::ain::type_to_json(f.return_type);
  }
  for (const script::AinVariable& g : ain->globals) (void)script::ain::type_to_string(*ain, g.type);
  return 0;
}
