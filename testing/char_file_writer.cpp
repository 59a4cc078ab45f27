#include "testing/char_file_writer.h"

#include <cstring>

#include "core/format_constants.h"
#include "core/mt19937.h"

namespace testing_support {

namespace {

void put(std::vector<uint8_t>& f, std::size_t at, uint32_t v) {
  if (f.size() < at + 4) f.resize(at + 4);
  for (int i = 0; i < 4; ++i) f[at + i] = static_cast<uint8_t>(v >> (8 * i));
}

// Appends the bytes (and a zero when asked) and answers where they start.
uint32_t append(std::vector<uint8_t>& f, const void* p, std::size_t n, bool zero) {
  const auto at = static_cast<uint32_t>(f.size());
  f.insert(f.end(), static_cast<const uint8_t*>(p), static_cast<const uint8_t*>(p) + n);
  if (zero) f.push_back(0);
  return at;
}

}  // namespace

std::vector<uint8_t> write_chr_file(const ChrFileSpec& spec) {
  // Character layout: entry offsets at 12, lengths at 28 (the last entry's
  // offset at 44, length at 48), message offsets from 52, the header table
  // after them; the name 120 bytes into the table.
  constexpr uint32_t kTable = 256;
  std::vector<uint8_t> f(kTable + 160, 0);
  std::memcpy(f.data(), "CHR\0Chr ", 8);
  put(f, 8, kTable);
  put(f, kTable, spec.id);
  for (const auto& [slot, value] : spec.status) put(f, kTable + 4 * slot, value);
  std::memcpy(f.data() + kTable + 120, spec.name.data(), std::min<std::size_t>(spec.name.size(), 39));
  for (const auto& [index, text] : spec.messages) put(f, 52 + 4 * index, append(f, text.data(), text.size(), true));
  for (std::size_t e = 0; e < spec.entries.size(); ++e) {
    const auto& bytes = spec.entries[e];
    if (bytes.empty()) continue;
    const uint32_t at = append(f, bytes.data(), bytes.size(), false);
    put(f, e < 4 ? 12 + 4 * e : 44, at);
    put(f, e < 4 ? 28 + 4 * e : 48, static_cast<uint32_t>(bytes.size()));
  }
  core::mt19937::xor_keystream(std::span<uint8_t>(f).subspan(4), core::format_constants::kChrKeystreamSeed);
  return f;
}

}  // namespace testing_support
