// The save texts read JSON through the engine's one reader (core/json_read.h).
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

#include "core/json_read.h"
#include "save/budget.h"

namespace save {
namespace json_read = core::json_read;

// A text a save folder holds, parsed with the text and its document counted
// in the budget: "document too large", before the value that would pass it
// is placed, when they do not fit. Every reader of such a text starts here,
// so that what it builds from the document counts in the same budget after.
inline json_read::Read<json_read::json> parse_counted(std::span<const uint8_t> text, json_read::DeepValues deep,
                                                      SaveBudget& budget) {
  if (!budget.take(text.size())) return json_read::Fail("document too large");
  std::size_t room = budget.left();
  auto root = json_read::parse_within(text, deep, room);
  // The document took what the room lost, which was left in the budget.
  if (root) (void)budget.take(budget.left() - room);
  return root;
}

}  // namespace save
