// The main .ex database: handles, their values and the top-level name index.
#include "formats/data/ex_database.h"

#include <algorithm>

#include "formats/data/ex_path.h"

namespace data::ex {

namespace {

std::string_view text_of(Bytes b) { return {reinterpret_cast<const char*>(b.data()), b.size()}; }

// The value a step leads to from v, or nothing when it does not fit.
const ExValue* apply_step(const ExValue* v, const ExPathStep& s) {
  switch (s.kind) {
    case ExStepKind::Cell: {
      auto* t = v->as_table();
      return t && s.a < t->rows && s.b < t->columns ? &t->cell(s.a, s.b) : nullptr;
    }
    case ExStepKind::Item: {
      auto* l = v->as_list();
      return l && s.a < l->size() ? &(*l)[s.a].value : nullptr;
    }
    case ExStepKind::Child: {
      auto* n = v->as_tree();
      return n && !n->is_leaf && s.a < n->children.size() ? &n->children[s.a] : nullptr;
    }
    case ExStepKind::LeafValue: {
      auto* n = v->as_tree();
      return n && n->is_leaf ? &*n->value : nullptr;
    }
    case ExStepKind::Block: return nullptr;
  }
  return nullptr;
}

}  // namespace

const ExValue* resolve_steps(const ExFile& file, std::span<const ExPathStep> steps) {
  if (steps.empty() || steps[0].kind != ExStepKind::Block || steps[0].a >= file.blocks.size()) return nullptr;
  const ExValue* v = &file.blocks[steps[0].a].value;
  for (const ExPathStep& s : steps.subspan(1))
    if (!(v = apply_step(v, s))) return nullptr;
  return v;
}

const ExValue* find_named_value(const ExFile& file, Bytes name) {
  auto steps = find_named_path(file, name);
  return steps ? resolve_steps(file, *steps) : nullptr;
}

std::shared_ptr<const ExDatabase> ExDatabase::build(ExFile file) {
  return std::make_shared<const ExDatabase>(std::move(file));
}

ExDatabase::ExDatabase(ExFile file) : m_file(std::move(file)), m_index(build_index(m_file)) {
  // Handles run in pre-order, so a parent's value is known before its parts'.
  m_values.assign(m_index.size(), nullptr);
  for (uint32_t h = 1; h < m_index.size(); ++h) {
    const ExPathStep s = m_index.step(h);
    const uint32_t parent = m_index.parent(h);
    m_values[h] = parent == 0 ? &m_file.blocks[s.a].value : apply_step(m_values[parent], s);
  }
  for (uint32_t i = 0; i < m_file.blocks.size(); ++i)
    m_names[std::string(text_of(m_file.blocks[i].name.bytes()))].push_back(i);
}

// The handle block `block` answers for a name that begins with its name
// (entry_length bytes), or 0 when it does not answer.
int32_t ExDatabase::answer_of(uint32_t block, Bytes name, std::size_t entry_length) const {
  const uint32_t h = m_index.block_handle(block);
  if (name.size() == entry_length || name.size() == entry_length + 1) return static_cast<int32_t>(h);
  const ExTreeNode* tree = m_file.blocks[block].value.as_tree();
  if (!tree) return 0;
  std::vector<ExPathStep> steps = {{ExStepKind::Block, block, 0}};
  if (!walk_tree_path(*tree, name.subspan(entry_length + 1), steps)) return 0;
  return handle_of_path(m_index, m_file, steps);
}

int32_t ExDatabase::find_name(Bytes name) const {
  // Entries answer in file order: one named like the whole name answers at
  // once, one named like a part before a '.' answers when the rest is empty
  // or leads into its tree. Only the first of the whole name's entries can
  // matter; of each part's, those before it.
  uint32_t whole = UINT32_MAX;
  if (auto it = m_names.find(text_of(name)); it != m_names.end()) whole = it->second.front();
  std::vector<uint32_t> parts;
  for (std::size_t dot = 0; dot < name.size(); ++dot) {
    if (name[dot] != '.') continue;
    auto it = m_names.find(text_of(name.first(dot)));
    if (it == m_names.end()) continue;
    for (uint32_t b : it->second) {
      if (b > whole) break;
      parts.push_back(b);
    }
  }
  if (parts.empty()) return whole == UINT32_MAX ? 0 : static_cast<int32_t>(m_index.block_handle(whole));
  std::sort(parts.begin(), parts.end());
  for (uint32_t b : parts) {
    if (b > whole) break;
    if (int32_t h = answer_of(b, name, m_file.blocks[b].name.bytes().size())) return h;
  }
  return whole == UINT32_MAX ? 0 : static_cast<int32_t>(m_index.block_handle(whole));
}

}  // namespace data::ex
