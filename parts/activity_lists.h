// Edits of an activity's lists for the activity functions of the script
// library. Names compare byte for byte and the first match in list order
// wins; a part name is also tried with the full-width digits, space, hyphen
// and full stop of GBK rewritten to their Shift-JIS codes, so a screen named
// in one code page answers to names typed in the other.
#pragma once

#include <algorithm>
#include <cstdint>
#include <vector>

#include "core/vexlon_string.h"
#include "parts/activity_records.h"

namespace parts::activity {

const ActivityPartEntry* find_part(const std::vector<ActivityPartEntry>& parts, const core::VexlonString& name);
// The GBK full-width pairs of a name rewritten to their Shift-JIS codes.
core::VexlonString gbk_to_sjis_fullwidth(const core::VexlonString& name);

bool add_part(Activity& a, const core::VexlonString& name, int32_t number);
bool remove_parts(Activity& a, const core::VexlonString& name);
void add_close_part(Activity& a, const core::VexlonString& name);
bool has_close_part(const Activity& a, const core::VexlonString& name);
void remove_close_part(Activity& a, const core::VexlonString& name);
void set_intent(Activity& a, const core::VexlonString& name, const core::VexlonString& destination, int32_t type);
void add_intent_destination(Activity& a, const core::VexlonString& name, const core::VexlonString& destination);
void add_end_key(Activity& a, int32_t key);
void erase_end_key(Activity& a, int32_t key);

// What an activity named by `name_bytes` bytes holds, as the run's
// native-table budget counts it: the record and its entry in the engine's
// map, its lists' storage and the texts in them.
uint64_t record_bytes(const Activity& a, std::size_t name_bytes);
// What appending one element to `v` may take: the new storage when it is
// full (the list doubles), and `extra` beside.
template <typename T>
uint64_t push_bytes(const std::vector<T>& v, uint64_t extra) {
  const uint64_t grown = v.size() == v.capacity() ? uint64_t{std::max<std::size_t>(v.capacity(), 1)} * sizeof(T) : 0;
  return grown + extra;
}
// The function of the pair with that map id, in the state entry of that
// number of the function entry of that name; empty when a step finds nothing.
core::VexlonString function_for(const Activity& a, const core::VexlonString& name, int32_t state,
                                const core::VexlonString& map_id);

}  // namespace parts::activity
