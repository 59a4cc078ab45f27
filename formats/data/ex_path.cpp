// The dotted-name walk over .ex values.
#include "formats/data/ex_path.h"

#include <algorithm>

namespace data::ex {

namespace {

bool same(Bytes a, Bytes b) { return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin()); }

// The rest after `name` and its '.', when `text` is the name followed by a
// '.'; the whole-name match is told apart by the caller.
std::optional<Bytes> after_dot(Bytes text, Bytes name) {
  if (text.size() <= name.size() || text[name.size()] != '.' || !same(text.first(name.size()), name))
    return std::nullopt;
  return text.subspan(name.size() + 1);
}

// The walk descends one level per step of the name; the parser refuses trees
// deeper than kMaxNesting, so the depth stays bounded by that.
bool walk(const ExTreeNode& node, Bytes rest, std::vector<ExPathStep>& steps, uint32_t depth) {
  if (depth > kMaxNesting) return false;
  if (node.is_leaf) {
    const Bytes leaf = node.leaf_name.bytes();
    const bool hit = same(rest, leaf) || (after_dot(rest, leaf) && after_dot(rest, leaf)->empty());
    if (hit) steps.push_back({ExStepKind::LeafValue, 0, 0});
    return hit;
  }
  for (std::size_t i = 0; i < node.children.size(); ++i) {
    const ExTreeNode* child = node.children[i].as_tree();
    if (!child) continue;
    const Bytes name = child->name.bytes();
    const bool whole = same(rest, name);
    const auto inner = whole ? std::optional<Bytes>() : after_dot(rest, name);
    if (!whole && !inner) continue;
    const std::size_t mark = steps.size();
    steps.push_back({ExStepKind::Child, static_cast<uint32_t>(i), 0});
    if (whole) {
      if (child->is_leaf) steps.push_back({ExStepKind::LeafValue, 0, 0});
      return true;
    }
    if (walk(*child, *inner, steps, depth + 1)) return true;
    steps.resize(mark);
  }
  return false;
}

}  // namespace

bool walk_tree_path(const ExTreeNode& node, Bytes rest, std::vector<ExPathStep>& steps) {
  return walk(node, rest, steps, 0);
}

std::optional<std::vector<ExPathStep>> find_named_path(const ExFile& file, Bytes name) {
  for (std::size_t j = 0; j < file.blocks.size(); ++j) {
    const ExBlock& block = file.blocks[j];
    const Bytes entry = block.name.bytes();
    std::vector<ExPathStep> steps = {{ExStepKind::Block, static_cast<uint32_t>(j), 0}};
    if (same(name, entry)) return steps;
    const auto rest = after_dot(name, entry);
    if (!rest) continue;
    if (rest->empty()) return steps;
    if (const ExTreeNode* tree = block.value.as_tree(); tree && walk_tree_path(*tree, *rest, steps)) return steps;
  }
  return std::nullopt;
}

}  // namespace data::ex
