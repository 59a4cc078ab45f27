// The CommonSystemData library, its file form and the keeping of the file.
#include "libs/core/common_system_data.h"

#include <bit>
#include <filesystem>

#include <fmt/format.h>

#include "core/buffer.h"
#include "core/file.h"
#include "core/hostpath.h"
#include "core/log.h"
#include "core/try.h"
#include "core/zlib.h"
#include "hll/args.h"
#include "libs/core/core_lib.h"
#include "vm/vm.h"

namespace libs::core_lib {

using vm::HllContext;
using vm::HllRet;
using vm::HllValue;
using vm::VmError;
using vm::VmResult;
namespace arg = hll::hll_arg;

namespace csd {

namespace {

// The file starts with these four bytes, then three little-endian words: zero, the size of the
// unpacked body and the size of the compressed body. The compressed body follows. Unpacked, it is
// an entry count and then, for each entry, the key with a zero byte, a type word and the value.
constexpr uint8_t kMagic[4] = {'C', 'S', 'D', 0};
// The header before the compressed body.
constexpr uint64_t kHeaderBytes = 16;
// Written at the level the file has always had.
constexpr int kLevel = 6;

// These numbers are written to the file as the type word, so changing one would make existing
// files read wrongly or fail to load.
enum class Kind : int32_t { Int = 1, Float = 2, String = 3, Bool = 4 };

// The caller must make sure that four bytes are there from `at` on. The lowest byte comes first:
// 1, 2, 0, 0 reads as 513.
uint32_t le32(std::span<const uint8_t> b, std::size_t at) {
  return static_cast<uint32_t>(b[at]) | (static_cast<uint32_t>(b[at + 1]) << 8) |
         (static_cast<uint32_t>(b[at + 2]) << 16) | (static_cast<uint32_t>(b[at + 3]) << 24);
}

void put32(std::vector<uint8_t>& out, uint32_t v) {
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<uint8_t>(v >> (8 * i)));
}

// Reads the body; each step checks what is left.
struct BodyReader {
  std::span<const uint8_t> body;
  std::size_t pos = 0;
  std::optional<uint32_t> word() {
    // `pos` moves only past bytes already found to be there, so it never exceeds the body's size
    // and this subtraction cannot wrap.
    if (body.size() - pos < 4) return std::nullopt;
    const uint32_t v = le32(body, pos);
    pos += 4;
    return v;
  }
  // Takes the bytes up to the next zero byte and steps over that byte too. The view points into
  // the body, so it must be copied before the body goes away; without a zero byte in the rest,
  // nothing is read.
  std::optional<std::string_view> text() {
    const auto* start = body.data() + pos;
    const auto* zero = static_cast<const uint8_t*>(std::memchr(start, 0, body.size() - pos));
    if (!zero) return std::nullopt;
    std::string_view t(reinterpret_cast<const char*>(start), static_cast<std::size_t>(zero - start));
    pos += t.size() + 1;
    return t;
  }
};

}  // namespace

// Answers a table only when the whole file fits the format; a bad header, size, type or entry
// gives nothing, never a partial table.
std::optional<CsdTable> parse(std::span<const uint8_t> file, uint32_t max_body) {
  if (file.size() < kHeaderBytes || !std::equal(std::begin(kMagic), std::end(kMagic), file.begin()) ||
      le32(file, 4) != 0)
    return std::nullopt;
  const uint32_t body_size = le32(file, 8);
  // The unpacked size is held to the limit before anything is inflated, and the file must end
  // exactly where the compressed body does. The sum is 64-bit, so a huge size word cannot wrap it.
  if (body_size > max_body || file.size() != kHeaderBytes + le32(file, 12)) return std::nullopt;
  if (body_size == 0) return CsdTable{};
  auto body = core::zlib::inflate_exact(file.subspan(16), body_size);
  if (!body || body->size() != body_size) return std::nullopt;
  BodyReader r{*body};
  const auto count = r.word();
  if (!count) return std::nullopt;
  CsdTable table;
  // Every entry takes at least 5 bytes, so the count cannot outrun the body
  // by more than the reads below notice.
  for (uint32_t i = 0; i < *count; ++i) {
    const auto key = r.text();
    const auto type = key ? r.word() : std::nullopt;
    if (!type) return std::nullopt;
    CsdValue value;
    switch (static_cast<Kind>(*type)) {
      case Kind::Int:
      case Kind::Float:
      case Kind::Bool: {
        const auto w = r.word();
        if (!w) return std::nullopt;
        const Kind k = static_cast<Kind>(*type);
        // A float is rebuilt from its stored bits, not converted from the integer, and any nonzero
        // word is true.
        value = k == Kind::Int     ? CsdValue{static_cast<int32_t>(*w)}
                : k == Kind::Float ? CsdValue{std::bit_cast<float>(*w)}
                                   : CsdValue{*w != 0};
        break;
      }
      case Kind::String: {
        const auto s = r.text();
        if (!s) return std::nullopt;
        value = core::VexlonString::from_raw(*s);
        break;
      }
      default: return std::nullopt;
    }
    // When a key occurs twice, the later entry wins.
    table.insert_or_assign(std::string(*key), std::move(value));
  }
  // Bytes left over after the last entry make the file invalid.
  if (r.pos != body->size()) return std::nullopt;
  return table;
}

// The setters ask this of keys and texts, because BodyReader::text ends each at the first zero
// byte and would take the rest for the next field.
bool storable(std::string_view bytes) { return bytes.find('\0') == std::string_view::npos; }

// What an entry counts for in the memory budget, not its size in the file: the key "hp" with an
// int counts 2 + 128 = 130 bytes.
uint64_t entry_bytes(std::string_view key, const CsdValue& value) {
  // The tree node and the buffers' headers, rounded up.
  constexpr uint64_t kEntryOverhead = 128;
  const auto* text = std::get_if<core::VexlonString>(&value);
  return key.size() + (text ? text->size() : 0) + kEntryOverhead;
}

uint64_t table_bytes(const CsdTable& table) {
  uint64_t bytes = 0;
  for (const auto& [key, value] : table) bytes += entry_bytes(key, value);
  return bytes;
}

// The largest file a body within the limit can make; load passes it as the cap for reading.
uint64_t max_file_bytes(uint32_t max_body) { return kHeaderBytes + core::zlib::compress_bound(max_body); }

uint64_t entry_body_bytes(std::string_view key, const CsdValue& value) {
  // The key and its zero byte, the type word, then a word or a text and its
  // zero byte.
  const auto* text = std::get_if<core::VexlonString>(&value);
  // The key "hp" with an int takes 2 + 1 + 4 + 4 = 11 bytes, as does "hp" with the text "abc": 2 +
  // 1 + 4 + 3 + 1. This must match what write puts out, since the limit is checked with it.
  return key.size() + 1 + 4 + (text ? text->size() + 1 : 4);
}

uint64_t body_bytes(const CsdTable& table) {
  // Starts at 4 for the entry count, which even an empty table writes.
  uint64_t bytes = 4;
  for (const auto& [key, value] : table) bytes += entry_body_bytes(key, value);
  return bytes;
}

std::optional<std::vector<uint8_t>> write(const CsdTable& table, core::zlib::Compressor compress, uint32_t max_body) {
  // Checked before the body is built. As the limit is a 32-bit number, the size written to the
  // header below cannot be cut off.
  if (body_bytes(table) > max_body) return std::nullopt;
  std::vector<uint8_t> body;
  put32(body, static_cast<uint32_t>(table.size()));
  for (const auto& [key, value] : table) {
    body.insert(body.end(), key.begin(), key.end());
    body.push_back(0);
    std::visit(
        [&](const auto& v) {
          using T = std::decay_t<decltype(v)>;
          if constexpr (std::is_same_v<T, int32_t>) {
            put32(body, static_cast<uint32_t>(Kind::Int));
            put32(body, static_cast<uint32_t>(v));
          } else if constexpr (std::is_same_v<T, float>) {
            put32(body, static_cast<uint32_t>(Kind::Float));
            put32(body, std::bit_cast<uint32_t>(v));
          } else if constexpr (std::is_same_v<T, bool>) {
            put32(body, static_cast<uint32_t>(Kind::Bool));
            put32(body, v ? 1 : 0);
          } else {
            put32(body, static_cast<uint32_t>(Kind::String));
            body.insert(body.end(), v.bytes().begin(), v.bytes().end());
            body.push_back(0);
          }
        },
        value);
  }
  auto z = compress(body, kLevel);
  if (!z) return std::nullopt;
  std::vector<uint8_t> out(std::begin(kMagic), std::end(kMagic));
  put32(out, 0);
  put32(out, static_cast<uint32_t>(body.size()));
  put32(out, static_cast<uint32_t>(z->size()));
  out.insert(out.end(), z->begin(), z->end());
  return out;
}

}  // namespace csd

// Uses the path set by the script, or the default file name when none was set. load passes `made`
// to learn which folders were created, so that it can remove them.
std::optional<std::string> CommonSystemDataState::path(const core::GameContext& game,
                                                        std::vector<std::string>* made) const {
  // The file lives under the save folder only; anything that would leave it
  // is no usable path.
  if (!game.roots()) return std::nullopt;
  const std::string name = full_path ? std::string(full_path->view()) : std::string(csd::kDefaultFile);
  return core::hostpath::resolve_for_write(
      game.roots(),
      core::hostpath::game_path_to_string({reinterpret_cast<const uint8_t*>(name.data()), name.size()}, game.encoding()),
      made);
}

bool CommonSystemDataState::load(const core::GameContext& game) {
  // Set before the outcome is known, so a load that fails is not tried again by ensure_loaded on
  // each access.
  loaded = true;
  // A load makes no folder: one it had to make holds no file, and goes again.
  std::vector<std::string> made;
  const auto p = path(game, &made);
  if (!p) return false;
  core::file::remove_made_folders(made);
  std::error_code ec;
  // A file that does not exist is a good load of an empty table. When the check itself fails, the
  // code goes on to read, so that an error is not taken for a missing file.
  if (!made.empty() || (!std::filesystem::exists(*p, ec) && !ec)) {
    table.clear();
    lease.hold(0);
    load_failed = false;
    return true;
  }
  auto bytes = core::file::read_all(*p, csd::max_file_bytes(max_body));
  auto parsed = bytes ? csd::parse(*bytes, max_body) : std::nullopt;
  if (!parsed) {
    // Warns only on the first of several failed loads. The table keeps what it had.
    if (!load_failed)
      core::logging::warn("CommonSystemData: {} did not load; it is kept as {}.bak before it is written", *p, *p);
    load_failed = true;
    // Makes the next save copy the file that did not load before it overwrites it.
    backed_up = false;
    return false;
  }
  table = std::move(*parsed);
  // The lease must match the new table, because the setters later give back the bytes of entries
  // they replace.
  lease.hold(csd::table_bytes(table));
  load_failed = false;
  return true;
}

void CommonSystemDataState::ensure_loaded(const core::GameContext& game) {
  if (!loaded) (void)load(game);
}

// Writes the whole table each time, so a change that an earlier failed save left out goes in with
// the next one. The setters call it with the mutex held.
bool CommonSystemDataState::save(const core::GameContext& game) {
  const auto p = path(game);
  if (!p) {
    dirty = true;
    return false;
  }
  if (load_failed && !backed_up) {
    std::error_code ec;
    // An error from the check counts as the file being there, so the copy is tried, and if it
    // fails nothing is overwritten. A file known to be missing needs no copy.
    const bool there = std::filesystem::exists(*p, ec) || ec;
    if (auto kept = there ? core::file::copy_atomic(*p, *p + ".bak") : core::CoreResult<void>{}; !kept) {
      core::logging::warn("CommonSystemData: could not keep {} as .bak ({}); not written", *p, kept.error().text);
      dirty = true;
      return false;
    }
    // One copy is enough: a second would replace the unreadable file in .bak with one written
    // here.
    backed_up = true;
  }
  const auto file = csd::write(table, compress, max_body);
  if (!file || !core::file::write_atomic(*p, *file)) {
    // `dirty` is still set from an earlier failure, so repeated failures log once until a save
    // succeeds.
    if (!dirty) core::logging::warn("CommonSystemData: {} not written; retried with the next change", *p);
    dirty = true;
    return false;
  }
  dirty = false;
  return true;
}

namespace {

using State = std::shared_ptr<CommonSystemDataState>;

// The name picks the type the value is read as, with SetDataBool as the remaining case. A call
// checks that key and text can be stored, then the file limit, then the memory budget, and only
// then changes the table and saves.
vm::HllFunction setter(State state, std::string name) {
  return vm::make_hll_function([state, name](HllContext& ctx, std::span<HllValue> args) -> VmResult<HllRet> {
    if (args.size() < 2) return std::unexpected(too_few_arguments(name, 2, args.size()));
    std::string key(TRY(arg::to_string(args[0]))->view());
    CsdValue value;
    if (name == "SetDataInt")
      value = TRY(arg::to_int(args[1]));
    else if (name == "SetDataFloat")
      value = TRY(arg::to_float(args[1]));
    else if (name == "SetDataString")
      value = *TRY(arg::to_string(args[1]));
    else
      value = TRY(arg::to_bool(args[1]));
    // The file ends a key or text at its zero byte: one that holds a zero
    // byte cannot be stored and is refused, leaving table and file as they are.
    const auto* text = std::get_if<core::VexlonString>(&value);
    if (!csd::storable(key) || (text && !csd::storable(text->view()))) {
      core::logging::warn("CommonSystemData.{}: a key or text holding a zero byte cannot be stored; refused", name);
      return vm::ret::Bool{false};
    }
    std::lock_guard lock(state->mutex);
    state->ensure_loaded(*ctx.vm.options.context);
    // The entry it replaces comes back once the new one is counted; past the
    // budget the table and the file stay as they are.
    const auto old = state->table.find(key);
    // `old` is used for both size sums and must not be needed after the insertion, which
    // overwrites the value it points to.
    const bool replaces = old != state->table.end();
    // A body the file cannot hold would make a file that no load reads again:
    // refused, so that the file keeps what it holds and the table stays
    // writable.
    const uint64_t body = csd::body_bytes(state->table) -
                          (replaces ? csd::entry_body_bytes(old->first, old->second) : 0) +
                          csd::entry_body_bytes(key, value);
    // The limit applies to the body as it would be after the change. A table holding only "hp" as
    // an int has 15 bytes; replacing it with the text "abcde" gives 15 - 11 + 13 = 17.
    if (body > state->max_body) {
      if (!state->body_limit_told)
        core::logging::warn("CommonSystemData.{}: the file would hold {} bytes, more than the {} it may; refused", name,
                            body, state->max_body);
      // Keeps a script that tries again and again from filling the log; the next value that is
      // stored clears it.
      state->body_limit_told = true;
      return vm::ret::Bool{false};
    }
    const uint64_t old_bytes = replaces ? csd::entry_bytes(old->first, old->second) : 0;
    const uint64_t bytes = csd::entry_bytes(key, value);
    if (!state->lease.replace(old_bytes, bytes)) {
      state->lease.warn_refused("CommonSystemData.{} of {} bytes", name, bytes);
      return vm::ret::Bool{false};
    }
    state->table.insert_or_assign(std::move(key), std::move(value));
    state->body_limit_told = false;
    // The answer is whether the file was written. When it is false here, the new value is in the
    // table all the same and later reads see it.
    return vm::ret::Bool{state->save(*ctx.vm.options.context)};
  });
}

enum class Want { Int, Float, String, Bool };

// Answers false when the key is missing or the stored type does not fit, and the caller's variable
// is then left untouched.
vm::HllFunction getter(State state, std::string name, Want want) {
  return vm::make_hll_function([state, name, want](HllContext& ctx, std::span<HllValue> args) -> VmResult<HllRet> {
    if (args.size() < 2) return std::unexpected(too_few_arguments("CommonSystemData." + name, 2, args.size()));
    const std::string key(TRY(arg::to_string(args[0]))->view());
    std::lock_guard lock(state->mutex);
    state->ensure_loaded(*ctx.vm.options.context);
    auto it = state->table.find(key);
    if (it == state->table.end()) return vm::ret::Bool{false};
    const CsdValue& v = it->second;
    // Ints and floats pass their 32 bits on unchanged either way.
    std::optional<uint32_t> bits;
    // Bits are passed on, not numbers: a stored float 1.0 read as an int gives 1065353216. Texts
    // and bools set no bits, so reading them as a number answers false.
    if (auto* i = std::get_if<int32_t>(&v)) bits = static_cast<uint32_t>(*i);
    if (auto* f = std::get_if<float>(&v)) bits = std::bit_cast<uint32_t>(*f);
    switch (want) {
      case Want::Int:
        if (!bits) return vm::ret::Bool{false};
        *TRY(arg::to_ref_int(args[1])) = static_cast<int32_t>(*bits);
        return vm::ret::Bool{true};
      case Want::Float:
        if (!bits) return vm::ret::Bool{false};
        *TRY(arg::to_ref_float(args[1])) = std::bit_cast<float>(*bits);
        return vm::ret::Bool{true};
      case Want::String:
        if (auto* s = std::get_if<core::VexlonString>(&v)) {
          *TRY(arg::to_ref_string(args[1])) = *s;
          return vm::ret::Bool{true};
        }
        return vm::ret::Bool{false};
      case Want::Bool:
        if (auto* b = std::get_if<bool>(&v)) {
          *TRY(arg::to_ref_bool(args[1])) = *b;
          return vm::ret::Bool{true};
        }
        return vm::ret::Bool{false};
    }
    return vm::ret::Bool{false};
  });
}

}  // namespace

vm::HllLibrary register_common_system_data_library(const std::shared_ptr<core::TableBudget>& budget,
                                                   uint32_t max_body) {
  auto lib = vm::HllLibrary::create("CommonSystemData");
  // Shared by all the functions below, each of which locks its mutex. The lease and the limit are
  // set before any function is added.
  auto state = std::make_shared<CommonSystemDataState>();
  state->lease = budget->lease("CommonSystemData");
  state->max_body = max_body;
  lib.add("SetFullPathSaveFileName",
          vm::make_hll_function([state](HllContext&, std::span<HllValue> args) -> VmResult<HllRet> {
            core::VexlonString p = TRY(arg::string_at(args, 0));
            std::lock_guard lock(state->mutex);
            // Only stores the path; nothing is read here, and a table already loaded stays as it
            // is.
            state->full_path = std::move(p);
            return vm::ret::Void{};
          }));
  lib.add("LoadAtStartup", vm::make_hll_function([state](HllContext& ctx, std::span<HllValue>) -> VmResult<HllRet> {
            std::lock_guard lock(state->mutex);
            // Reads the file on every call, even when the table is already loaded, unlike
            // ensure_loaded in the setters and getters.
            return vm::ret::Bool{state->load(*ctx.vm.options.context)};
          }));
  for (const char* n : {"SetDataInt", "SetDataFloat", "SetDataString", "SetDataBool"}) lib.add(n, setter(state, n));
  lib.add("GetDataInt", getter(state, "GetDataInt", Want::Int));
  lib.add("GetDataFloat", getter(state, "GetDataFloat", Want::Float));
  lib.add("GetDataString", getter(state, "GetDataString", Want::String));
  lib.add("GetDataBool", getter(state, "GetDataBool", Want::Bool));
  return lib;
}

}  // namespace libs::core_lib
