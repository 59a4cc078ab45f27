// Dotted names of .ex data: the path of access steps that a name such as
// "monsters.slime.hp" stands for, through a top-level value and down the
// named children of a tree. Names compare as bytes, letter case included.
#pragma once

#include <optional>
#include <vector>

#include "formats/data/ex.h"
#include "formats/data/ex_index.h"

namespace data::ex {

// Appends the steps of `rest` inside `node` to `steps` and answers true; on a
// miss the list is left as it was. A leaf answers its own name, alone or with
// one '.' after it; a branch tries its tree children in order, and a child
// whose name matches but whose inside misses lets the next child try.
bool walk_tree_path(const ExTreeNode& node, Bytes rest, std::vector<ExPathStep>& steps);

// The steps of a dotted name over the file's top-level values, tried in file
// order: the value's own name, or the name, a '.', and a rest resolved inside
// a tree value; nothing when no value answers.
std::optional<std::vector<ExPathStep>> find_named_path(const ExFile& file, Bytes name);

}  // namespace data::ex
