// The pass register: rows of numbers and texts a game records as "passed"
// across runs, each row kept in its own small file in the save folder.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "core/encoding.h"
#include "core/game_context.h"
#include "vm/vm_error.h"

namespace hll {

struct PassRow {
  std::vector<int32_t> numbers;
  std::vector<std::vector<uint8_t>> texts;
  std::optional<std::string> path;
};

namespace pass_register {
// Rows a script may number; a larger row number is refused before anything grows.
constexpr int32_t kMaxRows = 65536;

// The sets of a file: empty sets for a malformed binary file, an error for a
// file that is neither form. JSON texts are encoded to `enc`.
vm::VmResult<PassRow> parse_file(std::span<const uint8_t> file, core::TextEncoding enc);
// The binary form of the row's sets.
std::vector<uint8_t> write_file(const PassRow& row);
}  // namespace pass_register

class PassRegisterState {
 public:
  // Maps the game-encoded script path under the save folder and loads the row.
  vm::VmResult<bool> set_file_name(int32_t row, std::span<const uint8_t> script_path, const core::GameContext& game);
  // The same with the host path already mapped (none: the row is unusable).
  vm::VmResult<bool> set_file_name_at(int32_t row, std::optional<std::string> host_path, core::TextEncoding enc);

  bool exist_text(int32_t row, std::span<const uint8_t> text) const;
  bool regist_text(int32_t row, std::span<const uint8_t> text);
  bool unregist_text(int32_t row, std::span<const uint8_t> text);
  bool exist_number(int32_t row, int32_t n) const;
  bool regist_number(int32_t row, int32_t n);
  bool unregist_number(int32_t row, int32_t n);
  bool unregist_all(int32_t row);
  // The library's module end.
  void clear() { m_rows.clear(); }

  static void save(const PassRow& row);
  const std::vector<PassRow>& rows() const { return m_rows; }

 private:
  PassRow* usable(int32_t row);
  const PassRow* usable(int32_t row) const;
  std::vector<PassRow> m_rows;
};

}  // namespace hll
