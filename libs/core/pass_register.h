// The PassRegister library and its rows: sets of numbers and texts a game
// records as "passed" across runs, each row kept in its own small file in the
// save folder and written after every change.
//
// A row file is player data that no later run can rebuild, so a row never
// loses it: a file that could not be read whole (damaged, or a read error)
// is copied to "<name>.bak" before the first write over it, and a write that
// fails leaves the row dirty so that the next change writes it again.
//
// The rows' sets count in the run's budget of native tables. An entry past
// it is not added (the call answers false), and a file whose sets would pass
// it leaves its row unusable, so that the row is never written over the
// file with only what fitted.
#pragma once

#include <cstdint>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "core/encoding.h"
#include "core/game_context.h"
#include "core/table_budget.h"
#include "core/zlib.h"
#include "vm/native_call.h"

namespace libs::core_lib {

struct PassRow {
  std::vector<int32_t> numbers;
  std::vector<std::vector<uint8_t>> texts;
  std::optional<std::string> path;
  // The file held more than could be read; set by parse_file and by a load.
  bool damaged = false;
  // The file on disk is not yet what the sets say (a failed write).
  bool dirty = false;
  // The damaged file has been kept as "<path>.bak".
  bool backed_up = false;
};

namespace pass_register {
// Rows a script may number; a larger row number is refused before anything grows.
constexpr int32_t kMaxRows = 65536;
// A row holds a few thousand entries at most; a header that promises more
// than this unpacked is refused before anything is inflated.
constexpr uint64_t kMaxUnpacked = uint64_t{64} << 20;

// The sets of a file, binary or JSON. A binary file that is cut, skewed or
// does not inflate gives what could be read, marked damaged; a file of
// neither form is an error. JSON texts are encoded to `enc`.
vm::VmResult<PassRow> parse_file(std::span<const uint8_t> file, core::TextEncoding enc);
// What a row's sets keep: both lists' storage and every text's bytes.
uint64_t row_bytes(const PassRow& row);
// The binary form of the row's sets; none when the compression failed.
std::optional<std::vector<uint8_t>> write_file(const PassRow& row,
                                               core::zlib::Compressor compress = core::zlib::compress);
}  // namespace pass_register

class PassRegisterState {
 public:
  PassRegisterState() = default;
  explicit PassRegisterState(const std::shared_ptr<core::TableBudget>& budget)
      : m_lease(budget->lease("PassRegister")) {}

  std::mutex mutex;
  // The rows are written with this compressor.
  core::zlib::Compressor compress = core::zlib::compress;

  // Maps the game-encoded script path under the save folder and loads the
  // row; false (with a warning) for a path that would leave it. A file of
  // neither form is "Invalid PassRegister save file": the row keeps its path
  // and empty sets, and the file stays as it is until a change of the row
  // writes over it (after keeping it as ".bak").
  vm::VmResult<bool> set_file_name(int32_t row, std::span<const uint8_t> script_path, const core::GameContext& game);
  // The same with the host path already mapped.
  vm::VmResult<bool> set_file_name_at(int32_t row, const std::string& host_path, core::TextEncoding enc);

  bool exist_text(int32_t row, std::span<const uint8_t> text) const;
  bool regist_text(int32_t row, std::span<const uint8_t> text);
  bool unregist_text(int32_t row, std::span<const uint8_t> text);
  bool exist_number(int32_t row, int32_t n) const;
  bool regist_number(int32_t row, int32_t n);
  bool unregist_number(int32_t row, int32_t n);
  bool unregist_all(int32_t row);
  // The library's module end.
  void clear() {
    m_rows.clear();
    m_lease.give_back(m_lease.bytes());
  }

  // Writes the row (after keeping a damaged file as ".bak"); false when the
  // write failed, or the compression, and the row stays dirty. A failed
  // write leaves the file on disk as it was.
  static bool save(PassRow& row, core::zlib::Compressor compress = core::zlib::compress);
  const std::vector<PassRow>& rows() const { return m_rows; }

 private:
  PassRow* usable(int32_t row);
  const PassRow* usable(int32_t row) const;
  // Writes when the sets changed or an earlier write failed.
  void changed(PassRow& row, bool did_change);
  // The budget's warning naming `what`; false, the answer of a refused call.
  template <typename... Args>
  bool refuse(fmt::format_string<Args...> what, Args&&... args) {
    m_lease.warn_refused(what, std::forward<Args>(args)...);
    return false;
  }
  std::vector<PassRow> m_rows;
  // Holds every row's sets (pass_register::row_bytes).
  core::TableBudget::Lease m_lease;
};

vm::HllLibrary register_pass_register_library(const std::shared_ptr<core::TableBudget>& budget);

}  // namespace libs::core_lib
