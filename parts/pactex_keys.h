// The keys of GUI-editor data in their Chinese form turned into the Japanese
// form the readers look for: whole keys first, then a list of word
// replacements applied in order.
#pragma once

#include <span>
#include <string>
#include <string_view>

namespace parts::pactex {

struct KeyPair {
  std::string_view chinese;
  std::string_view japanese;
};

// The Japanese form of a UTF-8 key; a key already in Japanese form (or plain
// ASCII that is no whole Chinese key) comes back unchanged.
std::string map_key(std::string key);

// The two tables, in the order the mapping applies them (tests hold them to
// the pairs the editor writes).
std::span<const KeyPair> whole_key_table();
std::span<const KeyPair> substring_table();

}  // namespace parts::pactex
