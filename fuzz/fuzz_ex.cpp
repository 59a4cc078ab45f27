// Fuzz target: arbitrary bytes as an EX file, or as the value stream behind
// its scrambled zlib container; a loaded file must index every value and
// write back to a stream that reads to the same bytes again.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "formats/data/ex_database.h"
#include "formats/data/ex_index.h"
#include "testing/data_writers.h"

using data::ex::ExTreeNode;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  if (size < 5) return 0;
  // The first byte picks the form: the file itself, or a block count and a
  // value stream that the container then wraps, so mutations reach the values.
  std::vector<uint8_t> file;
  if (data[0] % 2 == 0) {
    file.assign(data + 1, data + size);
  } else {
    const uint32_t blocks = core::u32_at(core::Bytes(data + 1, 4), 0) % 64;
    file = testing_support::ex_container(std::vector<uint8_t>(data + 5, data + size), blocks);
  }
  auto ex = data::ex::load(file);
  if (!ex) {
    (void)ex.error().message();
    return 0;
  }
  auto index = data::ex::build_index(*ex);
  for (uint32_t h = 1; h < index.size(); ++h)
    if (!data::ex::resolve_handle(index, *ex, static_cast<int32_t>(h))) __builtin_trap();
  // What the file holds counts every value it indexes at least once.
  if (data::ex::held_bytes(*ex) < uint64_t{index.size() - 1} * sizeof(data::ex::ExValue)) __builtin_trap();
  // The database's handle table and name index answer what the walks over
  // the plain file answer.
  auto db = data::ex::ExDatabase::build(*ex);
  for (uint32_t h = 0; h <= index.size(); ++h) {
    const auto handle = static_cast<int32_t>(h);
    if (db->resolve(handle) != data::ex::resolve_handle(db->index(), db->file(), handle)) __builtin_trap();
  }
  for (const auto& block : db->file().blocks) {
    std::vector<uint8_t> name(block.name.bytes().begin(), block.name.bytes().end());
    for (int extra = 0; extra < 3; ++extra) {
      if (db->resolve(db->find_name(name)) != data::ex::find_named_value(db->file(), name)) __builtin_trap();
      const ExTreeNode* tree = block.value.as_tree();
      name.push_back('.');
      if (extra == 1 && tree && !tree->is_leaf && !tree->children.empty())
        if (auto* child = tree->children[0].as_tree()) {
          const core::Bytes more = child->name.bytes();
          name.insert(name.end(), more.begin(), more.end());
        }
    }
  }
  data::ex::ExFile copy = *ex;
  auto stream = testing_support::ex_stream(copy);
  auto again = data::ex::read_blocks(stream, static_cast<uint32_t>(copy.blocks.size()));
  if (!again) __builtin_trap();
  if (testing_support::ex_stream(*again) != stream) __builtin_trap();
  return 0;
}
