// The PassRegister library: rows, their two file forms, their sorted sets,
// and the keeping of a damaged row file.
#include "libs/core/pass_register.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string_view>
#include <type_traits>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "core/buffer.h"
#include "core/file.h"
#include "core/hostpath.h"
#include "core/json_read.h"
#include "core/log.h"
#include "core/short_quote.h"
#include "core/try.h"
#include "core/zlib.h"
#include "hll/args.h"
#include "libs/core/core_lib.h"
#include "vm/vm.h"

namespace libs::core_lib {

namespace {

// Keeps rows of registered numbers and texts, each row tied to one file in the save folder.
// SetFileName resolves the path, loads the file through parse_file and fills the row; the other
// operations reach a row through usable(), which refuses one without a path. Both lists stay
// sorted and free of duplicates, which the binary searches depend on. Edits end in changed(),
// which has save() rewrite the whole file. The state's methods take no lock themselves: the
// library functions hold its mutex around them.
constexpr uint8_t kMagic[4] = {'P', 'S', 'R', 0};
// A register file holds a few rows of numbers and texts; the limit stands far
// above it, so a huge file in the save folder is not read into memory.
constexpr uint64_t kMaxFileBytes = uint64_t{64} << 20;

// The binary file ends each text with a zero byte, so nothing after a zero could survive a save
// and reload. Cutting on loading, registering, removing and looking up keeps memory and file in
// step: the bytes "ab", zero, "cd" count as "ab" throughout.
std::vector<uint8_t> cut_at_zero(std::span<const uint8_t> text) {
  const auto zero = std::find(text.begin(), text.end(), uint8_t{0});
  return {text.begin(), zero};
}

// The caller must have checked that four bytes remain from at. Each byte is widened before its
// shift, so a top byte of 0x80 or more does not shift into the sign of an int.
uint32_t le32(std::span<const uint8_t> b, std::size_t at) {
  return static_cast<uint32_t>(b[at]) | (static_cast<uint32_t>(b[at + 1]) << 8) |
         (static_cast<uint32_t>(b[at + 2]) << 16) | (static_cast<uint32_t>(b[at + 3]) << 24);
}

// The inverse of le32, low byte first: 0x0102 is written as 02 01 00 00.
void put32(std::vector<uint8_t>& out, uint32_t v) {
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<uint8_t>(v >> (8 * i)));
}

PassRow parse_binary(std::span<const uint8_t> file) {
  PassRow row;
  // The row starts out damaged so that each early return below reports it so; the mark is lifted
  // once the payload has inflated to its stated size.
  row.damaged = true;
  // Header arithmetic in 64 bits: a packed length near 4 GiB cannot wrap.
  if (file.size() < 16 || le32(file, 4) != 0 || uint64_t{le32(file, 12)} + 16 != file.size()) return row;
  // The header is 16 bytes: the magic at 0, a zero word at 4, the unpacked size at 8 and the
  // packed size at 12, with the packed data right behind.
  const uint32_t unpacked = le32(file, 8);
  const std::span<const uint8_t> packed = file.subspan(16);
  // The stated size is tested against the fixed limit and against the most these packed bytes
  // could inflate to, before inflating. A small file therefore cannot ask for a huge buffer.
  if (unpacked > pass_register::kMaxUnpacked || unpacked > core::zlib::max_inflated_size(packed.size())) return row;
  auto payload = core::zlib::inflate_exact(packed, unpacked);
  if (!payload || payload->size() != unpacked) return row;
  row.damaged = false;
  const std::vector<uint8_t>& p = *payload;
  std::size_t pos = 0;
  if (p.size() >= 4) {
    const auto count = static_cast<int32_t>(le32(p, 0));
    pos = 4;
    int32_t i = 0;
    // Stops at the count or when fewer than four bytes remain, keeping what was read. A count of 3
    // followed by only 8 bytes yields two numbers and a damaged row. A negative count reads as no
    // numbers.
    for (; i < count && pos + 4 <= p.size(); ++i, pos += 4) row.numbers.push_back(static_cast<int32_t>(le32(p, pos)));
    if (i < count) row.damaged = true;
  } else {
    row.damaged = true;
  }
  if (pos + 4 <= p.size()) {
    uint32_t texts = le32(p, pos);
    pos += 4;
    // With the top bit set the count would be negative as a signed number, so it means no texts,
    // just as a negative count means no numbers.
    if (texts & 0x80000000u) texts = 0;
    uint32_t i = 0;
    for (; i < texts && pos < p.size(); ++i) {
      const auto begin = p.begin() + static_cast<std::ptrdiff_t>(pos);
      const auto zero = std::find(begin, p.end(), uint8_t{0});
      if (zero == p.end()) break;  // a text without its zero byte is skipped
      row.texts.emplace_back(begin, zero);
      // Steps over the zero byte to the next text. A lone zero byte is thus a valid empty text.
      pos = static_cast<std::size_t>(zero - p.begin()) + 1;
    }
    if (i < texts) row.damaged = true;
  } else {
    row.damaged = true;
  }
  return row;
}

// Reads the JSON form: an object with the arrays "integers" and "strings". Unlike the binary form
// it is all or nothing: a missing array or one entry of the wrong type fails the whole file, and
// no partial row comes back.
vm::VmResult<PassRow> parse_json(std::span<const uint8_t> file, core::TextEncoding enc) {
  const auto invalid = [] { return std::unexpected(vm::VmError::message("Invalid PassRegister save file")); };
  nlohmann::json j =
      core::json_read::parse_plain(std::string_view(reinterpret_cast<const char*>(file.data()), file.size()));
  if (j.is_discarded() || !j.is_object()) return invalid();
  const auto ints = j.find("integers");
  const auto strs = j.find("strings");
  if (ints == j.end() || strs == j.end() || !ints->is_array() || !strs->is_array()) return invalid();
  PassRow row;
  for (const auto& v : *ints) {
    // The library's is_number_integer() is true for unsigned values as well, so these are picked
    // out first and the next branch is left with the signed ones.
    if (v.is_number_integer() && v.is_number_unsigned()) {
      const uint64_t u = v.get<uint64_t>();
      if (u > static_cast<uint64_t>(INT64_MAX)) return invalid();
      // Only the low 32 bits are kept: 4294967295 becomes -1 and 4294967297 becomes 1.
      row.numbers.push_back(static_cast<int32_t>(static_cast<uint32_t>(u)));
    } else if (v.is_number_integer()) {
      // Negative values wrap the same way: -4294967295 becomes 1.
      row.numbers.push_back(static_cast<int32_t>(static_cast<uint32_t>(static_cast<uint64_t>(v.get<int64_t>()))));
    } else {
      return invalid();
    }
  }
  for (const auto& v : *strs) {
    if (!v.is_string()) return invalid();
    // Texts are compared with the game's own bytes, so the file's UTF-8 is
    // turned into the game encoding here.
    row.texts.push_back(cut_at_zero(core::encoding::encode(v.get<std::string>(), enc)));
  }
  return row;
}

// A file may hold an entry twice; the row keeps one copy, so that one
// unregister removes the entry instead of leaving its twin registered.
template <typename T>
void sort_unique(std::vector<T>& v) {
  // Byte vectors are ordered through string views: GCC 12 misreads the bound of
  // the vector comparison's memcmp at -O2 and warns.
  if constexpr (std::is_same_v<T, std::vector<uint8_t>>)
    std::sort(v.begin(), v.end(), [](const T& a, const T& b) {
      // string_view compares chars as unsigned bytes, so this order equals the vector's own. It
      // has to, because lower_bound and binary_search later compare the same texts with the
      // vector's operator.
      return std::string_view(reinterpret_cast<const char*>(a.data()), a.size()) <
             std::string_view(reinterpret_cast<const char*>(b.data()), b.size());
    });
  else
    std::sort(v.begin(), v.end());
  // unique drops only equal neighbours, which is why the sort must come first.
  v.erase(std::unique(v.begin(), v.end()), v.end());
}

}  // namespace

namespace pass_register {

// The first four bytes choose the form. With the magic, the file goes to the binary reader, which
// does not fail but may return a damaged row. Anything else, including a file shorter than four
// bytes, is read as JSON and can fail the call.
vm::VmResult<PassRow> parse_file(std::span<const uint8_t> file, core::TextEncoding enc) {
  PassRow row;
  if (file.size() >= 4 && std::equal(std::begin(kMagic), std::end(kMagic), file.begin())) {
    row = parse_binary(file);
  } else {
    row = TRY(parse_json(file, enc));
  }
  // Neither reader checks the order of entries, so the sorted, duplicate-free state is set up here
  // for both.
  sort_unique(row.numbers);
  sort_unique(row.texts);
  return row;
}

// Counts capacities, not sizes, because that is the memory the row really holds. The figures
// charged and given back while editing use capacities too; mixing in sizes would make the lease
// drift.
uint64_t row_bytes(const PassRow& row) {
  uint64_t bytes = uint64_t{row.numbers.capacity()} * sizeof(int32_t) +
                   uint64_t{row.texts.capacity()} * sizeof(std::vector<uint8_t>);
  for (const auto& t : row.texts) bytes += t.capacity();
  return bytes;
}

// Writes the layout parse_binary reads: number count, numbers, text count, then texts each ended
// by a zero. One number and the text "ab" make a payload of 4 + 4 + 4 + 3 = 15 bytes. The result
// is empty when the compressor fails.
std::optional<std::vector<uint8_t>> write_file(const PassRow& row, core::zlib::Compressor compress) {
  std::vector<uint8_t> payload;
  put32(payload, static_cast<uint32_t>(row.numbers.size()));
  for (int32_t n : row.numbers) put32(payload, static_cast<uint32_t>(n));
  put32(payload, static_cast<uint32_t>(row.texts.size()));
  for (const auto& t : row.texts) {
    payload.insert(payload.end(), t.begin(), t.end());
    payload.push_back(0);
  }
  auto packed = compress(payload, 9);
  if (!packed) return std::nullopt;
  std::vector<uint8_t> out(std::begin(kMagic), std::end(kMagic));
  // parse_binary refuses a file whose second word is not zero. The unpacked size must then come
  // before the packed one.
  put32(out, 0);
  put32(out, static_cast<uint32_t>(payload.size()));
  put32(out, static_cast<uint32_t>(packed->size()));
  out.insert(out.end(), packed->begin(), packed->end());
  return out;
}

}  // namespace pass_register

vm::VmResult<bool> PassRegisterState::set_file_name(int32_t row, std::span<const uint8_t> script_path,
                                                    const core::GameContext& game) {
  if (row < 0 || row >= pass_register::kMaxRows) return false;
  // Rows are written under the save folder only: without registered
  // folders, or for a path that would leave the save folder, the row is
  // refused.
  std::optional<std::string> host;
  if (game.roots())
    host = core::hostpath::resolve_for_write(game.roots(),
                                             core::hostpath::game_path_to_string(script_path, game.encoding()));
  if (!host) {
    core::logging::warn("PassRegister: {} is not a file in the save folder; row {} not opened",
                        core::short_quote(script_path, game.encoding(), core::kQuotedPathBytes), row);
    return false;
  }
  return set_file_name_at(row, *host, game.encoding());
}

vm::VmResult<bool> PassRegisterState::set_file_name_at(int32_t row, const std::string& host_path,
                                                       core::TextEncoding enc) {
  if (row < 0 || row >= pass_register::kMaxRows) return false;
  // Opening row 5 of an empty table creates six rows. Rows 0 to 4 have no path yet, so usable()
  // refuses them until they are opened themselves.
  if (static_cast<std::size_t>(row) >= m_rows.size()) m_rows.resize(static_cast<std::size_t>(row) + 1);
  PassRow& r = m_rows[static_cast<std::size_t>(row)];
  // The old charge is worked out from the row's capacities, so it must be returned before the row
  // is replaced.
  m_lease.give_back(pass_register::row_bytes(r));
  // A fresh row also clears the damaged, backed-up and dirty marks, which belonged to the file
  // opened before.
  r = PassRow{};
  r.path = host_path;
  std::error_code ec;
  // A missing file is no error: the row opens empty and the first change creates the file. If the
  // check itself fails, the read is tried anyway, so an unreachable file is not mistaken for an
  // absent one.
  if (!std::filesystem::exists(host_path, ec) && !ec) return true;
  auto file = core::file::read_all(host_path, kMaxFileBytes);
  // A file that could not be read starts the row empty.
  auto loaded = file ? pass_register::parse_file(*file, enc) : vm::VmResult<PassRow>(PassRow{.damaged = true});
  // A file of neither form fails the call; the row stays usable, and should
  // it be changed all the same the file is kept as ".bak" first.
  r.damaged = !loaded || loaded->damaged;
  if (r.damaged)
    core::logging::warn("PassRegister: {} could not be read whole; it is kept as {}.bak before the row is written",
                        host_path, host_path);
  if (!loaded) return std::unexpected(std::move(loaded).error());
  // The lists are charged before they move into the row, so a refusal leaves nothing to undo in
  // the lease.
  if (!m_lease.grow(pass_register::row_bytes(*loaded))) {
    // Unusable, so that nothing writes over the file with less than it holds.
    r = PassRow{};
    return refuse("PassRegister.SetFileName of {}", host_path);
  }
  // Moving hands over the buffers with their capacities, so the row holds exactly what was charged
  // above.
  r.numbers = std::move(loaded->numbers);
  r.texts = std::move(loaded->texts);
  return true;
}

// Returns null for a row out of range or without a path. The pointer is good only until m_rows is
// resized by set_file_name_at, so use it under the same lock and do not keep it.
PassRow* PassRegisterState::usable(int32_t row) {
  if (row < 0 || static_cast<std::size_t>(row) >= m_rows.size() || !m_rows[static_cast<std::size_t>(row)].path)
    return nullptr;
  return &m_rows[static_cast<std::size_t>(row)];
}

const PassRow* PassRegisterState::usable(int32_t row) const {
  // The cast only lets both versions share one check: the other overload changes nothing, and the
  // result is const again on return.
  return const_cast<PassRegisterState*>(this)->usable(row);
}

bool PassRegisterState::exist_text(int32_t row, std::span<const uint8_t> text) const {
  const PassRow* r = usable(row);
  return r && std::binary_search(r->texts.begin(), r->texts.end(), cut_at_zero(text));
}

bool PassRegisterState::regist_text(int32_t row, std::span<const uint8_t> text) {
  PassRow* r = usable(row);
  if (!r) return false;
  auto t = cut_at_zero(text);
  // Gives the match if there is one and otherwise the place where the text must go to keep the
  // order.
  const auto it = std::lower_bound(r->texts.begin(), r->texts.end(), t);
  if (it != r->texts.end() && *it == t) {
    // A text already present counts as success. The call to changed() still matters, as it retries
    // a write that failed earlier.
    changed(*r, false);
    return true;
  }
  // The position is kept as an index because the reserve below may move the vector's storage,
  // which would leave the iterator dangling.
  const std::size_t at = static_cast<std::size_t>(it - r->texts.begin());
  // Two charges are needed: the slot in the list and the text's own bytes. If the second is
  // refused, the spare slot stays with the row and row_bytes still counts it.
  if (!core::reserve_counted(r->texts, r->texts.size() + 1, m_lease) || !m_lease.grow(t.capacity()))
    return refuse("PassRegister.RegistText of a text of {} bytes", t.size());
  r->texts.insert(r->texts.begin() + static_cast<std::ptrdiff_t>(at), std::move(t));
  changed(*r, true);
  return true;
}

bool PassRegisterState::unregist_text(int32_t row, std::span<const uint8_t> text) {
  PassRow* r = usable(row);
  if (!r) return false;
  const auto t = cut_at_zero(text);
  const auto it = std::lower_bound(r->texts.begin(), r->texts.end(), t);
  const bool found = it != r->texts.end() && *it == t;
  if (found) {
    // The bytes go back before the erase, while the iterator still points at this text. The slot
    // stays charged, since erasing does not shrink the list's capacity.
    m_lease.give_back(it->capacity());
    r->texts.erase(it);
  }
  changed(*r, found);
  // True means the row was usable, not that the text had been there.
  return true;
}

bool PassRegisterState::exist_number(int32_t row, int32_t n) const {
  const PassRow* r = usable(row);
  return r && std::binary_search(r->numbers.begin(), r->numbers.end(), n);
}

bool PassRegisterState::regist_number(int32_t row, int32_t n) {
  PassRow* r = usable(row);
  if (!r) return false;
  const auto it = std::lower_bound(r->numbers.begin(), r->numbers.end(), n);
  const bool found = it != r->numbers.end() && *it == n;
  if (!found) {
    const std::size_t at = static_cast<std::size_t>(it - r->numbers.begin());
    // A number owns no memory beyond its slot, so this one charge is enough.
    if (!core::reserve_counted(r->numbers, r->numbers.size() + 1, m_lease))
      return refuse("PassRegister.RegistNumber of {}", n);
    r->numbers.insert(r->numbers.begin() + static_cast<std::ptrdiff_t>(at), n);
  }
  changed(*r, !found);
  return true;
}

bool PassRegisterState::unregist_number(int32_t row, int32_t n) {
  PassRow* r = usable(row);
  if (!r) return false;
  const auto it = std::lower_bound(r->numbers.begin(), r->numbers.end(), n);
  const bool found = it != r->numbers.end() && *it == n;
  // Nothing is given back here: the capacity, which is what was charged, stays the same.
  if (found) r->numbers.erase(it);
  changed(*r, found);
  return true;
}

bool PassRegisterState::unregist_all(int32_t row) {
  PassRow* r = usable(row);
  if (!r) return false;
  const bool any = !r->numbers.empty() || !r->texts.empty();
  // Only the texts' own bytes are returned. clear() keeps the capacity of both lists, so their
  // slots remain charged.
  for (const auto& t : r->texts) m_lease.give_back(t.capacity());
  r->numbers.clear();
  r->texts.clear();
  changed(*r, any);
  return true;
}

void PassRegisterState::changed(PassRow& row, bool did_change) {
  // Writes on a real change, or when an earlier write failed and left the row dirty. Even a call
  // that changes nothing thus retries. The outcome is not passed on: the entry stays in memory and
  // dirty remembers the debt.
  if (did_change || row.dirty) save(row, compress);
}

bool PassRegisterState::save(PassRow& row, core::zlib::Compressor compress) {
  if (!row.path) return false;
  // The copy is made once per opened row. Without backed_up, the second save would copy the file
  // just written over the ".bak" and lose the damaged original.
  if (row.damaged && !row.backed_up) {
    // The file that did not read whole goes aside before anything replaces it.
    std::error_code ec;
    const std::string bak = *row.path + ".bak";
    // A failed check counts as the file being there, so the copy is attempted and its failure
    // blocks the write.
    const bool there = std::filesystem::exists(*row.path, ec) || ec;
    // With no file to keep, the empty result stands for success and the save goes on.
    if (auto kept = there ? core::file::copy_atomic(*row.path, bak) : core::CoreResult<void>{}; !kept) {
      core::logging::warn("PassRegister: could not keep {} as {}: {}; the row is not written", *row.path, bak,
                          kept.error().text);
      row.dirty = true;
      return false;
    }
    row.backed_up = true;
  }
  const auto file = pass_register::write_file(row, compress);
  if (!file || !core::file::write_atomic(*row.path, *file)) {
    // Only the first failure in a run is logged: dirty is set from then on and keeps later ones
    // quiet until a write succeeds.
    if (!row.dirty) core::logging::warn("PassRegister: {} not written; retried with the next change", *row.path);
    row.dirty = true;
    return false;
  }
  row.dirty = false;
  return true;
}

namespace {

using vm::HllContext;
using vm::HllRet;
using vm::HllValue;
using vm::VmError;
using vm::VmResult;
namespace arg = hll::hll_arg;
using State = std::shared_ptr<PassRegisterState>;

std::span<const uint8_t> text_bytes(const core::VexlonString& s) { return s.bytes(); }

// Checks and converts the two arguments before taking the lock, so a bad one returns without
// touching the rows. The text version follows the same order.
template <typename Op>
vm::HllFunction number_op(State state, Op op) {
  return vm::make_hll_function([state, op](HllContext&, std::span<HllValue> args) -> VmResult<HllRet> {
    if (args.size() < 2) return std::unexpected(VmError::message("expected at least 2 HLL arguments"));
    const int32_t row = TRY(arg::to_int(args[0]));
    const int32_t n = TRY(arg::to_int(args[1]));
    std::lock_guard lock(state->mutex);
    return vm::ret::Bool{op(*state, row, n)};
  });
}

template <typename Op>
vm::HllFunction text_op(State state, Op op) {
  return vm::make_hll_function([state, op](HllContext&, std::span<HllValue> args) -> VmResult<HllRet> {
    if (args.size() < 2) return std::unexpected(VmError::message("expected at least 2 HLL arguments"));
    const int32_t row = TRY(arg::to_int(args[0]));
    // The named local owns the text while op runs; the span handed to op points into it.
    const core::VexlonString text = *TRY(arg::to_string(args[1]));
    std::lock_guard lock(state->mutex);
    return vm::ret::Bool{op(*state, row, text_bytes(text))};
  });
}

}  // namespace

vm::HllLibrary register_pass_register_library(const std::shared_ptr<core::TableBudget>& budget) {
  auto lib = vm::HllLibrary::create("PassRegister");
  // All closures share this one state, which lives as long as any of them does.
  auto state = std::make_shared<PassRegisterState>(budget);
  lib.add("SetFileName", vm::make_hll_function([state](HllContext& ctx, std::span<HllValue> args) -> VmResult<HllRet> {
            if (args.size() < 2) return std::unexpected(too_few_arguments("PassRegister.SetFileName", 2, args.size()));
            const int32_t row = TRY(arg::to_int(args[0]));
            const core::VexlonString name = *TRY(arg::to_string(args[1]));
            std::lock_guard lock(state->mutex);
            // A row out of range or a path outside the save folder gives the script false, whereas
            // a file of neither form ends the call with an error.
            return vm::ret::Bool{TRY(state->set_file_name(row, name.bytes(), *ctx.vm.options.context))};
          }));
  lib.add("RegistNumber",
          number_op(state, [](PassRegisterState& s, int32_t r, int32_t n) { return s.regist_number(r, n); }));
  lib.add("RegistText", text_op(state, [](PassRegisterState& s, int32_t r, std::span<const uint8_t> t) {
            return s.regist_text(r, t);
          }));
  lib.add("UnregistNumber",
          number_op(state, [](PassRegisterState& s, int32_t r, int32_t n) { return s.unregist_number(r, n); }));
  lib.add("UnregistText", text_op(state, [](PassRegisterState& s, int32_t r, std::span<const uint8_t> t) {
            return s.unregist_text(r, t);
          }));
  // Written out by hand because it takes a row alone, while number_op and text_op demand a second
  // argument.
  lib.add("UnregistAll", vm::make_hll_function([state](HllContext&, std::span<HllValue> args) -> VmResult<HllRet> {
            const int32_t row = TRY(arg::int_at(args, 0));
            std::lock_guard lock(state->mutex);
            return vm::ret::Bool{state->unregist_all(row)};
          }));
  lib.add("ExistNumber",
          number_op(state, [](PassRegisterState& s, int32_t r, int32_t n) { return s.exist_number(r, n); }));
  lib.add("ExistText", text_op(state, [](PassRegisterState& s, int32_t r, std::span<const uint8_t> t) {
            return s.exist_text(r, t);
          }));
  lib.add("_ModuleFini", vm::make_hll_function([state](HllContext&, std::span<HllValue>) -> VmResult<HllRet> {
            std::lock_guard lock(state->mutex);
            state->clear();
            return vm::ret::Void{};
          }));
  return lib;
}

}  // namespace libs::core_lib
