// The pactex form of GUI-editor activity data: an EX file whose value tree
// holds the activity as nested nodes named with Japanese (or Chinese) keys.
// The reader walks that tree into an `ActivityDesc` and changes nothing else.
//
// Names are decoded with the key encoding the data turns out to use and
// mapped to their Japanese form once per node, into an index of that node's
// children, so a lookup costs one hash probe however many keys a node has.
// A child named several times in a part's child list is walked several
// times, so a small tree can describe a great many parts: the walk runs on
// its own stack, refuses trees deeper than kMaxPartDepth and stops past
// kMaxParts parts, and reads each distinct node only once.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string_view>
#include <utility>
#include <vector>

#include "core/buffer.h"
#include "core/encoding.h"
#include "formats/data/ex.h"
#include "parts/activity_desc.h"

namespace parts::pactex {

// Editor screens nest a few levels; the EX loader bounds the trees of files
// too, but the walk keeps its own limit so it never relies on the loader.
constexpr int32_t kMaxPartDepth = 64;
// Far above any screen the editor makes, and low enough that a tree naming
// its children several times over cannot make the build run for minutes.
constexpr std::size_t kMaxParts = 100000;

struct NodeIndex;
struct KeyCache;

// A branch node of the tree with the encoding its names are decoded in and
// the Chinese-form flag; nodes reached from it inherit both, and share the
// cache of decoded and mapped names (the same few dozen keys recur in every
// node).
struct PactexNodeRef {
  const data::ex::ExTreeNode* node = nullptr;
  core::TextEncoding encoding = core::TextEncoding::ShiftJis;
  bool chinese = false;
  std::shared_ptr<const NodeIndex> index;
  std::shared_ptr<KeyCache> keys;
};

// A reference to a branch node (its child index built now); `keys` is the
// name cache of the tree it belongs to, a new one when null.
PactexNodeRef make_node_ref(const data::ex::ExTreeNode& node, core::TextEncoding encoding, bool chinese,
                            std::shared_ptr<KeyCache> keys = nullptr);

// The value of the first leaf child whose (decoded, mapped) name is `key`.
const data::ex::ExValue* find_leaf(const PactexNodeRef& node, std::string_view key);
// The first branch child whose (decoded, mapped) name is `key`.
std::optional<PactexNodeRef> find_subtree(const PactexNodeRef& node, std::string_view key);

// Value readers: null stands for a missing key.
int32_t to_int(const data::ex::ExValue& v);  // int; float truncated, saturating; other kinds 0
std::optional<int32_t> get_int(const data::ex::ExValue* v);
std::optional<bool> get_bool(const data::ex::ExValue* v);
std::optional<float> get_float(const data::ex::ExValue* v);
std::optional<core::VexlonString> get_string(const data::ex::ExValue* v);
std::span<const data::ex::ExListItem> get_list(const data::ex::ExValue* v);
std::vector<core::VexlonString> get_string_list(const data::ex::ExValue* v);
std::optional<WidgetColor> get_rgb(const data::ex::ExValue* v);
std::optional<std::array<int32_t, 3>> get_int3(const data::ex::ExValue* v);
std::optional<std::array<int32_t, 4>> parse_rect(const data::ex::ExValue* v);

// The activity in `bytes` (an EX file) read with the game's text encoding,
// or none when the bytes or the tree do not make an activity.
std::optional<ActivityDesc> parse(core::Bytes bytes, core::TextEncoding encoding);
std::optional<ActivityDesc> read_activity(const data::ex::ExFile& file, core::TextEncoding encoding);
// Appends the part of `root` and its subtree to `desc` in pre-order; false
// fails the parse.
bool read_part_tree(const PactexNodeRef& root, ActivityDesc& desc);

// What a part is, from its "種類別情報" node; none fails the part.
std::optional<PartKindDesc> read_kind(const PactexNodeRef& node);
std::optional<int32_t> part_type_code(const PactexNodeRef& node);
TextStyleDesc read_text_style(const PactexNodeRef& node);
// One construction-process command node.
std::pair<CpCommand, CpRecord> read_cp_command(const PactexNodeRef& node);

}  // namespace parts::pactex
