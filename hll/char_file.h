// The character-file cache: character and enemy files found by number, read
// and unscrambled once, and queried for status, name, sentences and the
// images and voice they embed.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <unordered_map>
#include <vector>

namespace hll {

class ChrCache {
 public:
  std::string dir = "CHR";
  std::filesystem::path root = ".";

  // The ChrLoader and vmChrLoader Init steps.
  void init(std::string folder_name, std::filesystem::path game_root);

  // Character numbers are the script's signed integers: file "-1.chr" is
  // number -1.
  const std::vector<uint8_t>* get(int32_t number);
  // Checks a file's bytes as read from disk, unscrambles and keeps them; none
  // (nothing kept) for a file too short or without the magic.
  const std::vector<uint8_t>* keep(int32_t number, std::vector<uint8_t> bytes);
  uint32_t id(int32_t number);
  std::optional<std::vector<uint8_t>> name(int32_t number);
  uint32_t status(int32_t number, uint32_t index);
  std::optional<std::vector<uint8_t>> sentence(int32_t number, uint32_t index);
  std::optional<uint32_t> entry_kind(int32_t number, int32_t kind);
  // A memory code is number x 8 + entry + 1; a code of 0 or below names nothing.
  std::optional<std::vector<uint8_t>> entry_data(int32_t code);

  std::size_t kept() const { return m_files.size(); }

 private:
  std::unordered_map<int32_t, std::vector<uint8_t>> m_files;
};

namespace char_file {
// The bytes of a file after its magic, scrambled or unscrambled (the same step).
void unscramble(std::span<uint8_t> file);
// The status slot of a status index, or none.
std::optional<uint32_t> status_slot(bool enemy, uint32_t index);
}  // namespace char_file

}  // namespace hll
