// Fuzz target: arbitrary bytes as a member archive; every listed member reads
// or fails, and the members that read survive being packed into a fresh
// archive and read back unchanged by name.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "formats/data/member_archive.h"
#include "testing/member_archive_writer.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  using namespace data::member_archive;
  const core::Bytes file(data, size);
  auto list = list_members(file);
  if (!list) return 0;
  std::vector<testing_support::ReaMember> kept;
  for (const auto& e : *list) {
    if (e.name.size() > std::size_t(kMaxNameLength)) __builtin_trap();
    auto content = read_member(file, e.name);
    if (!content) continue;
    bool seen = false;
    for (const auto& k : kept) seen |= k.name == std::string(e.name.begin(), e.name.end());
    if (!seen) kept.push_back({std::string(e.name.begin(), e.name.end()), std::move(*content)});
  }
  const auto again = testing_support::member_archive_file(kept);
  for (const auto& k : kept) {
    auto got = read_member(again, {reinterpret_cast<const uint8_t*>(k.name.data()), k.name.size()});
    if (!got || *got != k.content) __builtin_trap();
  }
  return 0;
}
