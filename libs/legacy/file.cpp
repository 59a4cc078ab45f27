// vmFile: a game's own binary files in the save folder. A read handle holds
// the whole file, a write handle an empty buffer written to disk whole, and
// atomically, when the handle closes. Paths resolve inside the save folder
// only; a path that would leave it opens, deletes, lists and makes nothing.
#include <algorithm>
#include <bit>
#include <cstring>
#include <filesystem>
#include <numeric>
#include <utility>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "core/file.h"
#include "core/format_constants.h"
#include "core/log.h"
#include "core/try.h"
#include "hll/args.h"
#include "libs/legacy/legacy_lib.h"
#include "libs/legacy/value_codec.h"
#include "vm/id_pool.h"
#include "vm/script_paths.h"
#include "vm/vm.h"

namespace libs::legacy {

namespace arg = hll::hll_arg;
namespace fc = core::format_constants;
using vm::HllValue;
using vm::VmResult;
namespace ret = vm::ret;

namespace {

// The largest file a handle reads, and the largest buffer a seek grows a
// write handle to: far above any game's files, far below what a runaway count
// would ask for.
constexpr uint64_t kMaxFileBytes = uint64_t{256} << 20;

struct VmFilePool {
  std::mutex mutex;
  vm::IdPool<VmOpenFile> files{vm::IdPool<VmOpenFile>::kLegacyBase};
};

using PoolPtr = std::shared_ptr<VmFilePool>;

// The pool's current table: _ModuleInit replaces it.
struct Shared {
  std::mutex mutex;
  PoolPtr pool = std::make_shared<VmFilePool>();
  PoolPtr get() {
    std::lock_guard lock(mutex);
    return pool;
  }
};

// Writes the bytes before the cursor through the atomic write; a failure is
// told once, the old file staying whole.
void store(const VmOpenFile& f) {
  const auto bytes = std::span<const uint8_t>(f.data).first(static_cast<std::size_t>(f.position));
  auto r = core::file::write_atomic(f.path, bytes);
  if (!r)
    core::logging::warn("vmFile: the file {} was not written: {}", std::filesystem::path(f.path).filename().string(),
                    vm::scrub_host_paths(r.error().message()));
}

std::string host_path(vm::HllContext& ctx, const core::VexlonString& path) {
  return vm::resolve_save_path(ctx.vm.options, path);
}

// Scrambling: the rolling key after each word from that word's plain value
// v, word i mixed with i times a multiplier and a mask on every
// kVmFileKeyMixPeriod-th index and rotated on indices one past a multiple of
// kVmFileKeyShiftPeriod.
constexpr uint32_t kKeyCycle = std::lcm(fc::kVmFileKeyMixPeriodPlaceholder, fc::kVmFileKeyShiftPeriodPlaceholder);

// The mix word of word `index`, whose place in the cycle is `phase` (0 on
// the indices that are not mixed), and the step from the plain value v once
// it is mixed.
inline uint32_t mix_of(uint32_t index, uint32_t phase) {
  if (phase % fc::kVmFileKeyMixPeriodPlaceholder != 0) return 0;
  return index * fc::kVmFileKeyIndexMultiplierPlaceholder ^ fc::kVmFileKeyMaskPlaceholder;
}
inline uint32_t rotated(uint32_t v, uint32_t phase) {
  return phase % fc::kVmFileKeyShiftPeriodPlaceholder == 1 ? std::rotl(v, fc::kVmFileKeyShiftLeftPlaceholder) : v;
}

uint32_t word_at(const uint8_t* p);
void put_word(uint8_t* p, uint32_t w);

// One word of Encode (plain in, stored out) or Decode (stored in, plain out);
// answers the next key. Encode folds each word's plain value into `checksum`.
template <bool kEncode>
inline uint32_t scramble_word(uint8_t* out, const uint8_t* in, uint32_t key, uint32_t key_a, uint32_t index,
                              uint32_t phase, uint32_t& checksum) {
  const uint32_t w = word_at(in);
  // Everything but the key is folded first: the key's chain from word to
  // word is one exclusive or and at most one rotation long.
  const uint32_t folded = w ^ key_a ^ mix_of(index, phase);
  if constexpr (kEncode) {
    put_word(out, key ^ w);
    checksum ^= key ^ w ^ key_a;
    return rotated(key ^ folded, phase);
  } else {
    put_word(out, key ^ w);
    return rotated(folded, phase);
  }
}

template <bool kEncode, std::size_t... kPhase>
inline uint32_t scramble_cycle(uint8_t* out, const uint8_t* in, uint32_t key, uint32_t key_a, uint32_t index,
                               uint32_t& checksum, std::index_sequence<kPhase...>) {
  ((key = scramble_word<kEncode>(out + 4 * kPhase, in + 4 * kPhase, key, key_a, index + static_cast<uint32_t>(kPhase),
                                 static_cast<uint32_t>(kPhase), checksum)),
   ...);
  return key;
}

// Runs `count` words from `in` to `out` (the same place for Decode) from
// `key`. A whole cycle of the two periods at a time when the cycle is short,
// so each step's kind is known where it is compiled.
template <bool kEncode>
uint32_t scramble_words(uint8_t* out, const uint8_t* in, std::size_t count, uint32_t key, uint32_t key_a,
                        uint32_t& checksum) {
  std::size_t i = 0;
  if constexpr (kKeyCycle <= 16) {
    for (; i + kKeyCycle <= count; i += kKeyCycle)
      key = scramble_cycle<kEncode>(out + 4 * i, in + 4 * i, key, key_a, static_cast<uint32_t>(i), checksum,
                                    std::make_index_sequence<kKeyCycle>{});
  }
  for (; i < count; ++i)
    key = scramble_word<kEncode>(out + 4 * i, in + 4 * i, key, key_a, static_cast<uint32_t>(i),
                                 static_cast<uint32_t>(i % kKeyCycle), checksum);
  return key;
}

uint32_t word_at(const uint8_t* p) {
  if constexpr (std::endian::native == std::endian::little) {
    uint32_t w;
    std::memcpy(&w, p, 4);
    return w;
  }
  return uint32_t{p[0]} | uint32_t{p[1]} << 8 | uint32_t{p[2]} << 16 | uint32_t{p[3]} << 24;
}
void put_word(uint8_t* p, uint32_t w) {
  if constexpr (std::endian::native == std::endian::little) {
    std::memcpy(p, &w, 4);
    return;
  }
  for (int i = 0; i < 4; ++i) p[i] = static_cast<uint8_t>(w >> (8 * i));
}

// The pattern match of Find: one '*' splits prefix and suffix (later ones
// are literal); without one the name must equal the pattern.
bool matches(std::string_view name, std::string_view pattern) {
  const std::size_t star = pattern.find('*');
  if (star == std::string_view::npos) return name == pattern;
  const std::string_view prefix = pattern.substr(0, star), suffix = pattern.substr(star + 1);
  return name.size() >= prefix.size() + suffix.size() && name.starts_with(prefix) && name.ends_with(suffix);
}

bool valid_utf8(std::string_view s) {
  std::size_t i = 0;
  while (i < s.size()) {
    const auto c = static_cast<uint8_t>(s[i]);
    std::size_t n = c < 0x80 ? 1 : (c >> 5) == 6 ? 2 : (c >> 4) == 14 ? 3 : (c >> 3) == 30 ? 4 : 0;
    if (n == 0 || i + n > s.size()) return false;
    uint32_t cp = n == 1 ? c : c & (0x7F >> n);
    for (std::size_t k = 1; k < n; ++k) {
      const auto d = static_cast<uint8_t>(s[i + k]);
      if ((d & 0xC0) != 0x80) return false;
      cp = cp << 6 | (d & 0x3F);
    }
    const uint32_t least[] = {0, 0, 0x80, 0x800, 0x10000};
    if (cp < least[n] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return false;
    i += n;
  }
  return true;
}

template <typename Fn>
vm::HllFunction with_handle(const std::shared_ptr<Shared>& shared, Fn fn) {
  return vm::make_hll_function([shared, fn](vm::HllContext& ctx, std::span<HllValue> a) -> VmResult<vm::HllRet> {
    return fn(ctx, a, *shared);
  });
}

}  // namespace

void add_file_bodies(Bodies& b) {
  auto shared = std::make_shared<Shared>();
  b["_ModuleInit"] = vm::make_hll_function([shared](vm::HllContext&, std::span<HllValue>) -> VmResult<vm::HllRet> {
    std::lock_guard lock(shared->mutex);
    shared->pool = std::make_shared<VmFilePool>();
    return ret::Void{};
  });
  b["_ModuleFini"] = vm::make_hll_function([shared](vm::HllContext&, std::span<HllValue>) -> VmResult<vm::HllRet> {
    const PoolPtr pool = shared->get();
    std::lock_guard lock(pool->mutex);
    for (std::size_t i = 0; i < pool->files.size(); ++i) {
      const int32_t h = pool->files.base() + static_cast<int32_t>(i);
      if (const VmOpenFile* f = pool->files.get(h); f && f->writable) store(*f);
    }
    pool->files.clear();
    return ret::Void{};
  });
  b["EnumHandle"] = with_handle(shared, [](vm::HllContext&, std::span<HllValue>, Shared& s) -> VmResult<vm::HllRet> {
    const PoolPtr pool = s.get();
    std::lock_guard lock(pool->mutex);
    int32_t n = 0;
    for (std::size_t i = 0; i < pool->files.size(); ++i)
      n += pool->files.get(pool->files.base() + static_cast<int32_t>(i)) ? 1 : 0;
    return ret::Int{n};
  });
  b["Open"] = with_handle(shared, [](vm::HllContext& ctx, std::span<HllValue> a, Shared& s) -> VmResult<vm::HllRet> {
    const core::VexlonString name = TRY(arg::string_at(a, 0));
    const int32_t mode = TRY(arg::int_at(a, 1));
    if (mode != 1 && mode != 2 && mode != 3) return ret::Int{0};
    VmOpenFile f;
    f.path = host_path(ctx, name);
    if (f.path.empty()) return ret::Int{0};
    if (mode == 2) {
      const std::string parent = core::file::parent_of(f.path);
      if (!parent.empty() && !core::file::create_folders(parent)) return ret::Int{0};
      f.writable = true;
    } else {
      auto bytes = core::file::read_all(f.path, kMaxFileBytes);
      if (!bytes) return ret::Int{0};
      f.data = std::move(*bytes);
    }
    const PoolPtr pool = s.get();
    std::lock_guard lock(pool->mutex);
    return ret::Int{pool->files.alloc(std::move(f))};
  });
  b["Close"] = with_handle(shared, [](vm::HllContext&, std::span<HllValue> a, Shared& s) -> VmResult<vm::HllRet> {
    const int32_t h = TRY(arg::int_at(a, 0));
    const PoolPtr pool = s.get();
    std::lock_guard lock(pool->mutex);
    if (VmOpenFile* f = pool->files.get(h)) {
      const VmOpenFile taken = std::move(*f);
      pool->files.free(h);
      if (taken.writable) store(taken);
    }
    return ret::Void{};
  });
  b["Encode"] = with_handle(shared, [](vm::HllContext&, std::span<HllValue> a, Shared& s) -> VmResult<vm::HllRet> {
    const int32_t h = TRY(arg::int_at(a, 0));
    const auto key_a = static_cast<uint32_t>(TRY(arg::int_at(a, 1)));
    const auto key_b = static_cast<uint32_t>(TRY(arg::int_at(a, 2)));
    const PoolPtr pool = s.get();
    std::lock_guard lock(pool->mutex);
    VmOpenFile* f = pool->files.get(h);
    if (!f) return ret::Int{0};
    const auto n = static_cast<std::size_t>(f->position);
    std::vector<uint8_t> image(n + 8);  // header words, then the payload
    const uint32_t seed = key_b ^ ((key_b & 1) ? fc::kVmFileSeedMaskOddPlaceholder : fc::kVmFileSeedMaskEvenPlaceholder);
    uint32_t checksum = 0;
    const std::size_t i = n / 4 * 4;
    scramble_words<true>(image.data() + 8, f->data.data(), n / 4, seed, key_a, checksum);
    std::copy(f->data.begin() + static_cast<std::ptrdiff_t>(i), f->data.begin() + static_cast<std::ptrdiff_t>(n),
              image.begin() + static_cast<std::ptrdiff_t>(8 + i));
    put_word(image.data(), seed);
    put_word(image.data() + 4, checksum);
    f->data = std::move(image);
    f->position = f->data.size();
    return ret::Int{1};
  });
  b["Decode"] = with_handle(shared, [](vm::HllContext&, std::span<HllValue> a, Shared& s) -> VmResult<vm::HllRet> {
    const int32_t h = TRY(arg::int_at(a, 0));
    const auto key_a = static_cast<uint32_t>(TRY(arg::int_at(a, 1)));
    const PoolPtr pool = s.get();
    std::lock_guard lock(pool->mutex);
    VmOpenFile* f = pool->files.get(h);
    if (!f || f->data.size() - f->position < 8) return ret::Int{0};
    const auto start = static_cast<std::size_t>(f->position) + 8;
    uint32_t key = word_at(f->data.data() + start - 8);
    const uint32_t stored_checksum = word_at(f->data.data() + start - 4);
    // The checksum depends only on the stored words and key A, so it is
    // proved before a byte changes: a wrong key leaves the buffer and the
    // cursor as they were.
    uint8_t* const words = f->data.data();
    const std::size_t end = start + (f->data.size() - start) / 4 * 4;
    uint32_t checksum = 0;
    for (std::size_t i = start; i < end; i += 4) checksum ^= word_at(words + i) ^ key_a;
    if (checksum != stored_checksum) return ret::Int{0};
    uint32_t unused = 0;
    scramble_words<false>(words + start, words + start, (end - start) / 4, key, key_a, unused);
    f->position = start;
    return ret::Int{1};
  });

  // The page functions: the handle first; for an invalid one the page is not looked at.
  const auto page_fn = [shared](bool read) {
    return vm::make_hll_function([shared, read](vm::HllContext& ctx, std::span<HllValue> a) -> VmResult<vm::HllRet> {
      const int32_t h = TRY(arg::int_at(a, 0));
      const int32_t slot = TRY(arg::heap_slot_at(a, 1));
      const PoolPtr pool = shared->get();
      std::lock_guard lock(pool->mutex);
      VmOpenFile* f = pool->files.get(h);
      if (!f) return ret::Int{0};
      if (read)
        TRY(read_page(ctx.vm.heap, ctx.vm.image, *f, slot));
      else
        TRY(write_page(ctx.vm.heap, ctx.vm.image, *f, slot));
      return ret::Int{1};
    });
  };
  for (const char* name : {"ReadArrayInt", "ReadArrayFloat", "ReadArrayString", "ReadArrayStruct", "ReadStruct"})
    b[name] = page_fn(true);
  for (const char* name : {"WriteArrayInt", "WriteArrayFloat", "WriteArrayString", "WriteArrayStruct", "WriteStruct"})
    b[name] = page_fn(false);

  const auto bytes_fn = [shared](bool read) {
    return vm::make_hll_function([shared, read](vm::HllContext& ctx, std::span<HllValue> a) -> VmResult<vm::HllRet> {
      const int32_t h = TRY(arg::int_at(a, 0));
      const int32_t slot = TRY(arg::heap_slot_at(a, 1));
      const PoolPtr pool = shared->get();
      std::lock_guard lock(pool->mutex);
      VmOpenFile* f = pool->files.get(h);
      if (!f) return ret::Int{0};
      vm::Page* p = TRY(vm::heap::page_at(ctx.vm.heap, slot));
      TRY(expect_flat_int_array(*p));
      if (read) {
        for (int32_t& v : p->values) v = static_cast<int8_t>(f->read_u8());
      } else {
        std::vector<uint8_t> bytes(p->values.size());
        std::transform(p->values.begin(), p->values.end(), bytes.begin(),
                       [](int32_t v) { return static_cast<uint8_t>(v); });
        f->write_bytes(bytes);
      }
      return ret::Int{1};
    });
  };
  b["ReadArrayChar"] = bytes_fn(true);
  b["WriteArrayChar"] = bytes_fn(false);

  const auto seek_fn = [shared](int64_t unit) {
    return vm::make_hll_function([shared, unit](vm::HllContext&, std::span<HllValue> a) -> VmResult<vm::HllRet> {
      const int32_t h = TRY(arg::int_at(a, 0));
      const int32_t count = TRY(arg::int_at(a, 1));
      const int32_t absolute = TRY(arg::int_at(a, 2));
      const PoolPtr pool = shared->get();
      std::lock_guard lock(pool->mutex);
      VmOpenFile* f = pool->files.get(h);
      if (!f) return ret::Int{0};
      const int64_t d = std::clamp<int64_t>(unit * count, INT32_MIN, INT32_MAX);
      uint64_t target;
      if (absolute != 0)
        target = d < 0 ? 0 : static_cast<uint64_t>(d);
      else if (d < 0)
        target = f->position < static_cast<uint64_t>(-d) ? 0 : f->position - static_cast<uint64_t>(-d);
      else
        target = f->position + static_cast<uint64_t>(d);  // position is far below the limit of 64 bits
      if (f->writable && target > f->data.size()) {
        if (target <= kMaxFileBytes)
          f->data.resize(static_cast<std::size_t>(target));
        else
          core::logging::warn("vmFile: a seek to {} bytes was refused (more than {})", target, kMaxFileBytes);
      }
      f->position = std::min<uint64_t>(target, f->data.size());
      return ret::Int{1};
    });
  };
  b["SeekChar"] = seek_fn(1);
  b["SeekShort"] = seek_fn(2);
  b["SeekInt"] = seek_fn(4);
  b["SeekFloat"] = seek_fn(4);

  b["Delete"] = vm::make_hll_function([](vm::HllContext& ctx, std::span<HllValue> a) -> VmResult<vm::HllRet> {
    const std::string path = host_path(ctx, TRY(arg::string_at(a, 0)));
    std::error_code ec;
    if (path.empty() || !std::filesystem::is_regular_file(std::filesystem::symlink_status(path, ec))) return ret::Int{0};
    return ret::Int{std::filesystem::remove(path, ec) && !ec ? 1 : 0};
  });
  b["MakeDirectory"] = vm::make_hll_function([](vm::HllContext& ctx, std::span<HllValue> a) -> VmResult<vm::HllRet> {
    const std::string path = host_path(ctx, TRY(arg::string_at(a, 0)));
    if (path.empty()) return ret::Int{0};
    return ret::Int{core::file::create_folders(path) ? 1 : 0};
  });
  b["Find"] = vm::make_hll_function([](vm::HllContext& ctx, std::span<HllValue> a) -> VmResult<vm::HllRet> {
    const core::VexlonString pattern_arg = TRY(arg::string_at(a, 0));
    if (a.size() < 3) return std::unexpected(vm::VmError::message("missing mutable HLL argument 2"));
    const int32_t start = *TRY(arg::to_ref_int(a[2]));
    const std::string path = host_path(ctx, pattern_arg);
    const std::string parent = core::file::parent_of(path);
    if (path.empty() || parent.empty()) return ret::Int{0};
    const std::string pattern = path.substr(std::min(path.size(), path.rfind('/') + 1));
    std::vector<std::string> names;
    std::error_code ec;
    std::filesystem::directory_iterator it(parent, ec), end;
    if (ec) return ret::Int{0};
    for (; it != end; it.increment(ec)) {
      if (ec) break;
      std::string name = it->path().filename().string();
      if (valid_utf8(name)) names.push_back(std::move(name));
    }
    std::sort(names.begin(), names.end());
    int32_t index = start;
    for (std::size_t k = 0; k < names.size(); ++k) {
      if (static_cast<int64_t>(k) < start) continue;
      index = static_cast<int32_t>(k);
      if (!matches(names[k], pattern)) continue;
      TRY(arg::set_ref_int_at(a, 2, index));
      TRY(arg::set_ref_string_at(a, 1, core::VexlonString::from_str_in(names[k], ctx.vm.options.encoding())));
      return ret::Int{1};
    }
    TRY(arg::set_ref_int_at(a, 2, index));
    return ret::Int{0};
  });
}

}  // namespace libs::legacy
