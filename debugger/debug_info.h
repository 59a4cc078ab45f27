// DebugInfo: the map between code addresses of the script image and lines of its sources.
//
// The file is JSON: a version, the source names (relative to the file's
// folder) and a line table of [address, source, line] entries sorted by
// address and, within the table, by (source, line), so both lookups are
// binary searches. Source texts are read on first use and kept.
#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/encoding.h"

namespace debugger {

struct LineTableEntry {
  int32_t address = 0;
  int32_t source = 0;
  int32_t line = 0;
};

struct SourceLine {
  int32_t source = 0;
  int32_t line = 0;
  bool operator==(const SourceLine&) const = default;
};

class DebugInfo {
 public:
  // The only version this reader accepts.
  static constexpr std::string_view kVersion = "alpha-1";

  static std::expected<DebugInfo, std::string> load(const std::filesystem::path& path);
  static std::expected<DebugInfo, std::string> parse(std::string_view json, std::filesystem::path base_folder);

  std::optional<SourceLine> line_at(uint32_t address) const;
  std::optional<uint32_t> address_of_line(int32_t source, int32_t line) const;
  std::optional<int32_t> file_index(std::string_view path) const;
  std::optional<std::filesystem::path> source_path(int32_t source) const;
  // Reads the source on first use; undecodable UTF-8 is read in `encoding`.
  std::optional<std::string> source_line(int32_t source, int32_t line, core::TextEncoding encoding);

  const std::filesystem::path& base_folder() const { return m_base; }
  const std::vector<std::string>& sources() const { return m_sources; }
  const std::vector<LineTableEntry>& mappings() const { return m_mappings; }

 private:
  std::filesystem::path m_base;
  std::vector<std::string> m_sources;
  std::vector<std::optional<std::vector<std::string>>> m_cache;
  std::vector<LineTableEntry> m_mappings;
};

}  // namespace debugger
