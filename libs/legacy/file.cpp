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

#if defined(__x86_64__)
#include <immintrin.h>
#endif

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

// The open handles and the storage of their buffers, which counts in the
// run's budget of native tables: a call that would grow a buffer past it is
// undone and answers 0, as for a handle that is not open.
struct VmFilePool {
  explicit VmFilePool(const std::shared_ptr<core::TableBudget>& budget) : lease(budget->lease("vmFile")) {}
  std::mutex mutex;
  vm::IdPool<VmOpenFile> files{vm::IdPool<VmOpenFile>::kLegacyBase};
  core::TableBudget::Lease lease;
};

using PoolPtr = std::shared_ptr<VmFilePool>;

// The pool's current table: _ModuleInit replaces it.
struct Shared {
  explicit Shared(std::shared_ptr<core::TableBudget> b) : budget(std::move(b)) {}
  std::shared_ptr<core::TableBudget> budget;
  std::mutex mutex;
  PoolPtr pool = std::make_shared<VmFilePool>(budget);
  PoolPtr get() {
    std::lock_guard lock(mutex);
    return pool;
  }
};

// What a handle's buffer was before a call that may grow it. The growth is
// counted after the call (a page written is only measured by writing it,
// and the script heap holds what it is written from); past the budget the
// buffer is cut back to what it was and the call refused.
struct BufferMark {
  std::size_t capacity, size;
  uint64_t position;
  explicit BufferMark(const VmOpenFile& f) : capacity(f.data.capacity()), size(f.data.size()), position(f.position) {}

  bool count(VmFilePool& pool, VmOpenFile& f, std::string_view call) const {
    if (core::count_growth(f.data, size, capacity, pool.lease)) return true;
    f.position = position;
    pool.lease.warn_refused("vmFile.{} growing a buffer of {} bytes", call, size);
    return false;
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
//
// The checksum starts at key A and folds in every stored word. Key A enters
// it once whatever the number of words, so a wrong key A changes it for
// every length, none included; folding key A into each word instead would
// cancel it on every even count.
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
// answers the next key. Encode folds each stored word into `checksum`.
template <bool kEncode>
inline uint32_t scramble_word(uint8_t* out, const uint8_t* in, uint32_t key, uint32_t key_a, uint32_t index,
                              uint32_t phase, uint32_t& checksum) {
  const uint32_t w = word_at(in);
  // Everything but the key is folded first: the key's chain from word to
  // word is one exclusive or and at most one rotation long.
  const uint32_t folded = w ^ key_a ^ mix_of(index, phase);
  if constexpr (kEncode) {
    put_word(out, key ^ w);
    checksum ^= key ^ w;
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

// Runs words [first, last) from `in` to `out` (the same place for Decode)
// from `key`, one at a time.
template <bool kEncode>
uint32_t scramble_range(uint8_t* out, const uint8_t* in, std::size_t first, std::size_t last, uint32_t key,
                        uint32_t key_a, uint32_t& checksum) {
  for (std::size_t i = first; i < last; ++i)
    key = scramble_word<kEncode>(out + 4 * i, in + 4 * i, key, key_a, static_cast<uint32_t>(i),
                                 static_cast<uint32_t>(i % kKeyCycle), checksum);
  return key;
}

#if defined(__x86_64__)
// Eight words at a time where the processor has 256-bit integer lanes.
//
// For Encode and Decode alike the key after word i is
// rotated(stored_i ^ c_i) with c_i = key_a ^ mix_i. Decode reads the stored
// words, so each key is one step from the word before it, with no chain.
// Encode makes the stored words, and its chain is unrolled: with s_i the
// rotation the key has taken before word i, u_i = rotr(key_i, s_i) runs as
// u_{i+1} = u_i ^ rotr(plain_i ^ c_i, s_i), a prefix exclusive or over the
// words. Both give the bytes of the word-by-word walk.
constexpr uint32_t kShiftPeriod = fc::kVmFileKeyShiftPeriodPlaceholder;
constexpr uint32_t kMixPeriod = fc::kVmFileKeyMixPeriodPlaceholder;
constexpr uint32_t kShiftLeft = fc::kVmFileKeyShiftLeftPlaceholder % 32;
// The lane patterns repeat from one group of eight to the next.
constexpr bool kWideScramble = kShiftPeriod >= 1 && 8 % kShiftPeriod == 0 && kMixPeriod >= 1 && kMixPeriod <= 64;

const bool kHasAvx2 = (__builtin_cpu_init(), __builtin_cpu_supports("avx2"));

// The rotation the key has taken before word i.
constexpr uint32_t shift_before(std::size_t i) {
  if (kShiftPeriod < 2) return 0;
  const uint64_t turns = i / kShiftPeriod + (i % kShiftPeriod >= 2 ? 1 : 0);
  return static_cast<uint32_t>(turns * kShiftLeft % 32);
}

// Lane l of group g is mixed when 8 g + l is a multiple of the mix period;
// the pattern of group g is row g % kMixPeriod.
struct MixRows {
  alignas(32) uint32_t rows[kMixPeriod][8];
};
constexpr MixRows mix_rows() {
  MixRows m{};
  for (uint32_t g = 0; g < kMixPeriod; ++g)
    for (uint32_t l = 0; l < 8; ++l) m.rows[g][l] = (8 * g + l) % kMixPeriod == 0 ? ~0u : 0u;
  return m;
}
constexpr MixRows kMixRows = mix_rows();

__attribute__((target("avx2"))) inline __m256i rotl_lanes(__m256i x, __m256i s, __m256i s_back) {
  return _mm256_or_si256(_mm256_sllv_epi32(x, s), _mm256_srlv_epi32(x, s_back));
}

// The c_i of the group starting at word i: `index_mul` holds i * multiplier
// per lane, `row` is the group's row of kMixRows, moved on to the next.
__attribute__((target("avx2"))) inline __m256i mix_lanes(__m256i index_mul, uint32_t& row, __m256i key_a) {
  const __m256i flags = _mm256_load_si256(reinterpret_cast<const __m256i*>(kMixRows.rows[row]));
  row = row + 1 == kMixPeriod ? 0 : row + 1;
  const __m256i mix = _mm256_xor_si256(index_mul, _mm256_set1_epi32(static_cast<int32_t>(fc::kVmFileKeyMaskPlaceholder)));
  return _mm256_xor_si256(key_a, _mm256_and_si256(flags, mix));
}

__attribute__((target("avx2"))) inline __m256i first_index_mul(std::size_t first) {
  alignas(32) uint32_t m[8];
  for (uint32_t l = 0; l < 8; ++l) m[l] = static_cast<uint32_t>(first + l) * fc::kVmFileKeyIndexMultiplierPlaceholder;
  return _mm256_load_si256(reinterpret_cast<const __m256i*>(m));
}

// Encode of words [first, last), both multiples of eight, from the key of
// word `first`; answers the key after the last word.
__attribute__((target("avx2"))) uint32_t encode_wide(uint8_t* out, const uint8_t* in, std::size_t first,
                                                     std::size_t last, uint32_t key, uint32_t key_a,
                                                     uint32_t& checksum) {
  alignas(32) uint32_t lane_shift[8];
  for (uint32_t l = 0; l < 8; ++l) lane_shift[l] = shift_before(l);
  const __m256i m31 = _mm256_set1_epi32(31), m32 = _mm256_set1_epi32(32);
  const __m256i shift_step = _mm256_set1_epi32(static_cast<int32_t>(shift_before(8)));
  __m256i s = _mm256_and_si256(
      _mm256_add_epi32(_mm256_load_si256(reinterpret_cast<const __m256i*>(lane_shift)),
                       _mm256_set1_epi32(static_cast<int32_t>(shift_before(first)))),
      m31);
  const __m256i ka = _mm256_set1_epi32(static_cast<int32_t>(key_a));
  __m256i index_mul = first_index_mul(first);
  auto row = static_cast<uint32_t>(first / 8 % kMixPeriod);
  const __m256i index_step = _mm256_set1_epi32(static_cast<int32_t>(8u * fc::kVmFileKeyIndexMultiplierPlaceholder));
  const __m256i last_lane = _mm256_set1_epi32(7);
  __m256i carry = _mm256_set1_epi32(static_cast<int32_t>(std::rotr(key, static_cast<int>(shift_before(first)))));
  __m256i sum = _mm256_setzero_si256();
  for (std::size_t i = first; i < last; i += 8) {
    const __m256i w = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(in + 4 * i));
    const __m256i f = _mm256_xor_si256(w, mix_lanes(index_mul, row, ka));
    const __m256i s_back = _mm256_sub_epi32(m32, s);
    const __m256i g = rotl_lanes(f, s_back, s);  // rotr by s
    // The inclusive prefix of g over the eight lanes.
    __m256i p = _mm256_xor_si256(g, _mm256_slli_si256(g, 4));
    p = _mm256_xor_si256(p, _mm256_slli_si256(p, 8));
    p = _mm256_xor_si256(p, _mm256_shuffle_epi32(_mm256_permute2x128_si256(p, p, 0x08), 0xFF));
    const __m256i u = _mm256_xor_si256(carry, _mm256_xor_si256(p, g));
    const __m256i o = _mm256_xor_si256(rotl_lanes(u, s, s_back), w);
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + 4 * i), o);
    sum = _mm256_xor_si256(sum, o);
    carry = _mm256_xor_si256(carry, _mm256_permutevar8x32_epi32(p, last_lane));
    index_mul = _mm256_add_epi32(index_mul, index_step);
    s = _mm256_and_si256(_mm256_add_epi32(s, shift_step), m31);
  }
  // Each word folds in its stored word.
  alignas(32) uint32_t lanes[8];
  _mm256_store_si256(reinterpret_cast<__m256i*>(lanes), sum);
  for (const uint32_t v : lanes) checksum ^= v;
  return std::rotl(static_cast<uint32_t>(_mm256_cvtsi256_si32(carry)), static_cast<int>(shift_before(last)));
}

// Decode in place of words [first, last), both multiples of eight, from the
// key of word `first`; answers the key after the last word.
__attribute__((target("avx2"))) uint32_t decode_wide(uint8_t* words, std::size_t first, std::size_t last,
                                                     uint32_t key, uint32_t key_a) {
  alignas(32) uint32_t lane_turn[8];
  for (uint32_t l = 0; l < 8; ++l) lane_turn[l] = kShiftPeriod >= 2 && l % kShiftPeriod == 1 ? kShiftLeft : 0;
  const __m256i turn = _mm256_load_si256(reinterpret_cast<const __m256i*>(lane_turn));
  const __m256i turn_back = _mm256_sub_epi32(_mm256_set1_epi32(32), turn);
  const __m256i ka = _mm256_set1_epi32(static_cast<int32_t>(key_a));
  __m256i index_mul = first_index_mul(first);
  auto row = static_cast<uint32_t>(first / 8 % kMixPeriod);
  const __m256i index_step = _mm256_set1_epi32(static_cast<int32_t>(8u * fc::kVmFileKeyIndexMultiplierPlaceholder));
  __m256i before = _mm256_set1_epi32(static_cast<int32_t>(key));  // lane 7: the key of word `first`
  for (std::size_t i = first; i < last; i += 8) {
    const __m256i st = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(words + 4 * i));
    // The key after each word of the group.
    const __m256i next = rotl_lanes(_mm256_xor_si256(st, mix_lanes(index_mul, row, ka)), turn, turn_back);
    // The key of each word: the one after the word before, a lane up.
    const __m256i joined = _mm256_permute2x128_si256(before, next, 0x21);
    const __m256i keys = _mm256_alignr_epi8(next, joined, 12);
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(words + 4 * i), _mm256_xor_si256(st, keys));
    before = next;
    index_mul = _mm256_add_epi32(index_mul, index_step);
  }
  return static_cast<uint32_t>(_mm256_extract_epi32(before, 7));
}
#endif

// Runs `count` words from `in` to `out` (the same place for Decode) from
// `key`: eight at a time where the processor can, else a whole cycle of the
// two periods at a time when the cycle is short, so each step's kind is known
// where it is compiled.
template <bool kEncode>
uint32_t scramble_words(uint8_t* out, const uint8_t* in, std::size_t count, uint32_t key, uint32_t key_a,
                        uint32_t& checksum) {
#if defined(__x86_64__)
  if constexpr (kWideScramble) {
    if (kHasAvx2 && count >= 16) {
      const std::size_t wide_end = count / 8 * 8;
      key = scramble_range<kEncode>(out, in, 0, 8, key, key_a, checksum);
      if constexpr (kEncode)
        key = encode_wide(out, in, 8, wide_end, key, key_a, checksum);
      else
        key = decode_wide(out, 8, wide_end, key, key_a);
      return scramble_range<kEncode>(out, in, wide_end, count, key, key_a, checksum);
    }
  }
#endif
  std::size_t i = 0;
  if constexpr (kKeyCycle <= 16) {
    for (; i + kKeyCycle <= count; i += kKeyCycle)
      key = scramble_cycle<kEncode>(out + 4 * i, in + 4 * i, key, key_a, static_cast<uint32_t>(i), checksum,
                                    std::make_index_sequence<kKeyCycle>{});
  }
  return scramble_range<kEncode>(out, in, i, count, key, key_a, checksum);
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

// A function of an open file and a heap slot, its handle and slot arguments
// first: `fn` runs under the pool's lock, and a handle that is not open
// answers 0 without the slot's page looked at.
template <typename Fn>
vm::HllFunction with_file_and_slot(const std::shared_ptr<Shared>& shared, Fn fn) {
  return vm::make_hll_function([shared, fn](vm::HllContext& ctx, std::span<HllValue> a) -> VmResult<vm::HllRet> {
    const int32_t h = TRY(arg::int_at(a, 0));
    const int32_t slot = TRY(arg::heap_slot_at(a, 1));
    const PoolPtr pool = shared->get();
    std::lock_guard lock(pool->mutex);
    VmOpenFile* f = pool->files.get(h);
    if (!f) return ret::Int{0};
    return fn(ctx, *pool, *f, slot);
  });
}

}  // namespace

void add_file_bodies(Bodies& b, const hll::StateHandle& state) {
  auto shared = std::make_shared<Shared>(hll::state::table_budget(state));
  b["_ModuleInit"] = vm::make_hll_function([shared](vm::HllContext&, std::span<HllValue>) -> VmResult<vm::HllRet> {
    std::lock_guard lock(shared->mutex);
    shared->pool = std::make_shared<VmFilePool>(shared->budget);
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
    pool->lease.give_back(pool->lease.bytes());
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
    // The path is resolved whatever the mode, as for every other path.
    VmOpenFile f;
    f.path = host_path(ctx, name);
    if (mode != 1 && mode != 2 && mode != 3) return ret::Int{0};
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
    // The file's bytes count while the handle is open; past the budget it
    // does not open.
    if (!pool->lease.grow(f.data.capacity())) {
      pool->lease.warn_refused("vmFile.Open of a file of {} bytes", f.data.size());
      return ret::Int{0};
    }
    const std::size_t held = f.data.capacity();
    const std::optional<int32_t> h = pool->files.alloc(std::move(f));
    if (!h) pool->lease.give_back(held);
    return ret::Int{h.value_or(0)};
  });
  b["Close"] = with_handle(shared, [](vm::HllContext&, std::span<HllValue> a, Shared& s) -> VmResult<vm::HllRet> {
    const int32_t h = TRY(arg::int_at(a, 0));
    const PoolPtr pool = s.get();
    std::lock_guard lock(pool->mutex);
    if (VmOpenFile* f = pool->files.get(h)) {
      const VmOpenFile taken = std::move(*f);
      pool->files.free(h);
      pool->lease.give_back(taken.data.capacity());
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
    uint32_t checksum = key_a;
    const std::size_t i = n / 4 * 4;
    scramble_words<true>(image.data() + 8, f->data.data(), n / 4, seed, key_a, checksum);
    std::copy(f->data.begin() + static_cast<std::ptrdiff_t>(i), f->data.begin() + static_cast<std::ptrdiff_t>(n),
              image.begin() + static_cast<std::ptrdiff_t>(8 + i));
    put_word(image.data(), seed);
    put_word(image.data() + 4, checksum);
    // The scrambled image replaces the buffer: it counts beside it until then.
    if (!pool->lease.grow(image.capacity())) {
      pool->lease.warn_refused("vmFile.Encode of {} bytes", n);
      return ret::Int{0};
    }
    pool->lease.give_back(f->data.capacity());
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
    // The words are unscrambled and the cursor left after the header whether
    // the key is right or not; only the answer tells.
    uint8_t* const words = f->data.data();
    const std::size_t end = start + (f->data.size() - start) / 4 * 4;
    uint32_t checksum = key_a;
    for (std::size_t i = start; i < end; i += 4) checksum ^= word_at(words + i);
    uint32_t unused = 0;
    scramble_words<false>(words + start, words + start, (end - start) / 4, key, key_a, unused);
    f->position = start;
    return ret::Int{checksum == stored_checksum ? 1 : 0};
  });

  // The page functions: the handle first; for an invalid one the page is not looked at.
  const auto page_fn = [shared](bool read, std::string_view name) {
    return with_file_and_slot(
        shared,
        [read, name](vm::HllContext& ctx, VmFilePool& pool, VmOpenFile& f, int32_t slot) -> VmResult<vm::HllRet> {
          const std::size_t limit = vm::SaveBudget::within(ctx.vm.save_budget).limit();
          if (read) {
            TRY(read_page(ctx.vm.heap, ctx.vm.image, f, slot, limit));
          } else {
            const BufferMark mark(f);
            const auto written = write_page(ctx.vm.heap, ctx.vm.image, f, slot, limit);
            if (!mark.count(pool, f, name)) return ret::Int{0};
            TRY(written);
          }
          return ret::Int{1};
        });
  };
  for (const char* name : {"ReadArrayInt", "ReadArrayFloat", "ReadArrayString", "ReadArrayStruct", "ReadStruct"})
    b[name] = page_fn(true, name);
  for (const char* name : {"WriteArrayInt", "WriteArrayFloat", "WriteArrayString", "WriteArrayStruct", "WriteStruct"})
    b[name] = page_fn(false, name);

  const auto bytes_fn = [shared](bool read) {
    return with_file_and_slot(
        shared, [read](vm::HllContext& ctx, VmFilePool& pool, VmOpenFile& f, int32_t slot) -> VmResult<vm::HllRet> {
          vm::Page* p = TRY(vm::heap::page_at(ctx.vm.heap, slot));
          TRY(expect_flat_int_array(*p));
          if (read) {
            for (int32_t& v : p->values) v = static_cast<int8_t>(f.read_u8());
          } else {
            std::vector<uint8_t> bytes(p->values.size());
            std::transform(p->values.begin(), p->values.end(), bytes.begin(),
                           [](int32_t v) { return static_cast<uint8_t>(v); });
            const BufferMark mark(f);
            f.write_bytes(bytes);
            if (!mark.count(pool, f, "WriteArrayChar")) return ret::Int{0};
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
        if (target <= kMaxFileBytes) {
          // The room counts before the zeros are made.
          const uint64_t more = target > f->data.capacity() ? target - f->data.capacity() : 0;
          if (!pool->lease.grow(more)) {
            pool->lease.warn_refused("vmFile.Seek to {} bytes", target);
            return ret::Int{0};
          }
          f->data.reserve(static_cast<std::size_t>(target));
          f->data.resize(static_cast<std::size_t>(target));
        } else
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
    return ret::Int{core::file::remove_file(path) ? 1 : 0};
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
