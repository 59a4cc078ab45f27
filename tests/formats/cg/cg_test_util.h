// Small helpers shared by the CG format tests.
#pragma once

#include <cctype>
#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "formats/cg/cg_image.h"

namespace cg_test {

// The text's bytes, zero-padded to `pad_to`.
inline std::vector<uint8_t> bytes(std::string_view s, std::size_t pad_to = 0) {
  std::vector<uint8_t> v(s.begin(), s.end());
  if (v.size() < pad_to) v.resize(pad_to, 0);
  return v;
}

// An archive stand-in: members by upper-cased name and by index; records the names asked for.
struct FakeArchive {
  std::map<std::string, std::vector<uint8_t>> by_name;
  std::vector<std::vector<uint8_t>> by_index;
  mutable std::vector<std::string> asked;
  cg::CgBaseSource source() const {
    cg::CgBaseSource s;
    s.by_name = [this](std::span<const uint8_t> name) -> std::optional<cg::CgBaseEntry> {
      std::string key(name.begin(), name.end());
      asked.push_back(key);
      for (char& c : key) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
      auto it = by_name.find(key);
      if (it == by_name.end()) return std::nullopt;
      return cg::CgBaseEntry{nullptr, it->second};
    };
    s.by_index = [this](uint32_t i) -> std::optional<cg::CgBaseEntry> {
      asked.push_back("#" + std::to_string(i));
      if (i >= by_index.size()) return std::nullopt;
      return cg::CgBaseEntry{nullptr, by_index[i]};
    };
    return s;
  }
};

}  // namespace cg_test
