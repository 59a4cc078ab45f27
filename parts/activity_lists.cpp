// The activity list operations.
#include "parts/activity_lists.h"

#include <algorithm>

namespace parts::activity {

using core::VexlonString;

// Looks up and edits the lists inside one activity record, and adds up the bytes that record
// holds. The functions keep no state of their own: each works on the record or list it is handed,
// scanning from the front. Part lookup tries the exact name first and then a copy with certain
// two-byte codes rewritten, and adding a part goes through that same lookup to refuse a taken
// name. The other lists compare names exactly as given.
VexlonString gbk_to_sjis_fullwidth(const VexlonString& name) {
  const auto b = name.bytes();
  std::vector<uint8_t> out;
  out.reserve(b.size());
  std::size_t i = 0;
  while (i < b.size()) {
    const uint8_t c = b[i];
    // A last byte with nothing after it is copied alone, so the read of the second byte below
    // stays inside the name.
    if (c <= 0x80 || i + 1 == b.size()) {
      out.push_back(c);
      ++i;
      continue;
    }
    const uint8_t d = b[i + 1];
    if (c == 0xA1 && d == 0xA1) {
      out.insert(out.end(), {0x81, 0x40});  // space
    } else if (c == 0xA3 && d >= 0xB0 && d <= 0xB9) {
      // The ten digits keep their order, so one subtraction maps them: A3 B5 becomes 82 54, as B5
      // - 61 = 54 in hex.
      out.insert(out.end(), {0x82, static_cast<uint8_t>(d - 0x61)});  // digits
    } else if (c == 0xA3 && d == 0xAD) {
      out.insert(out.end(), {0x81, 0x7C});  // hyphen
    } else if (c == 0xA3 && d == 0xAE) {
      out.insert(out.end(), {0x81, 0x44});  // full stop
    } else {
      // Other pairs are copied whole; stepping by one byte would let a second byte be taken for
      // the start of the next pair.
      out.insert(out.end(), {c, d});
    }
    i += 2;
  }
  return VexlonString::from_bytes(std::move(out));
}

// The result points into the given vector, so it must not be kept across an insertion or removal
// there.
const ActivityPartEntry* find_part(const std::vector<ActivityPartEntry>& parts, const VexlonString& name) {
  auto named = [&](const VexlonString& n) -> const ActivityPartEntry* {
    auto it = std::find_if(parts.begin(), parts.end(), [&](const ActivityPartEntry& p) { return p.name == n; });
    return it == parts.end() ? nullptr : &*it;
  };
  if (const auto* p = named(name)) return p;
  const VexlonString rewritten = gbk_to_sjis_fullwidth(name);
  return rewritten == name ? nullptr : named(rewritten);
}

// Returns false and changes nothing when the name is found, in either form, or the number is
// already used. The name is stored as given, not rewritten.
bool add_part(Activity& a, const VexlonString& name, int32_t number) {
  if (find_part(a.parts, name)) return false;
  if (std::any_of(a.parts.begin(), a.parts.end(), [&](const auto& p) { return p.number == number; })) return false;
  ActivityPartEntry e;
  e.name = name;
  e.number = number;
  a.parts.push_back(std::move(e));
  return true;
}

// Unlike the lookup, this matches the exact bytes only, and it removes every entry that matches.
bool remove_parts(Activity& a, const VexlonString& name) {
  return std::erase_if(a.parts, [&](const ActivityPartEntry& p) { return p.name == name; }) > 0;
}

void add_close_part(Activity& a, const VexlonString& name) {
  if (!has_close_part(a, name)) a.close_parts.push_back(name);
}

bool has_close_part(const Activity& a, const VexlonString& name) {
  return std::find(a.close_parts.begin(), a.close_parts.end(), name) != a.close_parts.end();
}

void remove_close_part(Activity& a, const VexlonString& name) { std::erase(a.close_parts, name); }

// An existing intent loses all its earlier destinations and takes the new type; an unknown name is
// appended.
void set_intent(Activity& a, const VexlonString& name, const VexlonString& destination, int32_t type) {
  for (auto& i : a.intents)
    if (i.name == name) {
      i.destinations = {destination};
      i.intent_type = type;
      return;
    }
  a.intents.push_back({name, {destination}, type});
}

// Keeps an existing intent's type and does not check for duplicate destinations; a new intent
// starts with type 0.
void add_intent_destination(Activity& a, const VexlonString& name, const VexlonString& destination) {
  for (auto& i : a.intents)
    if (i.name == name) {
      i.destinations.push_back(destination);
      return;
    }
  a.intents.push_back({name, {destination}, 0});
}

void add_end_key(Activity& a, int32_t key) {
  if (std::find(a.end_keys.begin(), a.end_keys.end(), key) == a.end_keys.end()) a.end_keys.push_back(key);
}

void erase_end_key(Activity& a, int32_t key) { std::erase(a.end_keys, key); }

uint64_t record_bytes(const Activity& a, std::size_t name_bytes) {
  // The record with its map node and key.
  constexpr uint64_t kEntryBytes = sizeof(Activity) + 64;
  constexpr uint64_t kText = sizeof(VexlonString);
  // Lists count by capacity, not size, since spare room is held too: three end keys in room for
  // four count 16 bytes. Widening before the multiplication keeps the product in 64 bits.
  uint64_t b = kEntryBytes + name_bytes + uint64_t{a.parts.capacity()} * sizeof(ActivityPartEntry);
  for (const ActivityPartEntry& p : a.parts) {
    b += p.name.size() + uint64_t{p.children.capacity()} * kText;
    for (const VexlonString& c : p.children) b += c.size();
    // The link slots lie inside the entry already counted, so only their text is added.
    for (const auto& l : p.links)
      if (l) b += l->size();
  }
  b += uint64_t{a.close_parts.capacity()} * kText;
  for (const VexlonString& c : a.close_parts) b += c.size();
  b += uint64_t{a.intents.capacity()} * sizeof(ActivityIntent);
  for (const ActivityIntent& i : a.intents) {
    b += i.name.size() + uint64_t{i.destinations.capacity()} * kText;
    for (const VexlonString& d : i.destinations) b += d.size();
  }
  b += uint64_t{a.functions.capacity()} * sizeof(ActivityFunctions);
  for (const ActivityFunctions& f : a.functions) {
    b += f.name.size() + uint64_t{f.states.capacity()} * sizeof(ActivityFunctionState);
    for (const ActivityFunctionState& s : f.states) {
      b += uint64_t{s.pairs.capacity()} * sizeof(ActivityFunctionPair);
      for (const ActivityFunctionPair& p : s.pairs) b += p.map_id.size() + p.function.size();
    }
  }
  return b + uint64_t{a.end_keys.capacity()} * sizeof(int32_t) + a.ex_text.size();
}

// Each step settles on its first match and never goes back: if the first entry of that name lacks
// the state, a later entry of the same name is not tried.
VexlonString function_for(const Activity& a, const VexlonString& name, int32_t state, const VexlonString& map_id) {
  auto f = std::find_if(a.functions.begin(), a.functions.end(), [&](const auto& x) { return x.name == name; });
  if (f == a.functions.end()) return {};
  auto s = std::find_if(f->states.begin(), f->states.end(), [&](const auto& x) { return x.state == state; });
  if (s == f->states.end()) return {};
  for (const auto& p : s->pairs)
    if (p.map_id == map_id) return p.function;
  return {};
}

}  // namespace parts::activity
