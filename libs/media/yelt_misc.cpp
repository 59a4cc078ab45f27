// YeltMisc: music and sound functions over the numbered channels, and the
// struct files of one game family.
#include "audio/channel_ops.h"
#include "core/buffer.h"
#include "core/file.h"
#include "core/format_constants.h"
#include "core/log.h"
#include "core/mt19937.h"
#include "core/zlib.h"
#include "hll/args.h"
#include "hll/registry.h"
#include "libs/media/media_detail.h"
#include "libs/media/media_lib.h"
#include "save/globals.h"
#include "save/heap_room.h"
#include "save/store.h"
#include "save/struct_save.h"
#include "vm/iarray.h"
#include "vm/script_paths.h"

namespace libs::media_lib {

namespace {

using Ints = std::array<int32_t, 5>;

// A sound function of `n` int arguments; `op` answers what the call returns.
template <typename Op>
void add_ints(vm::HllLibrary& lib, std::string_view name, const hll::StateHandle& state, std::size_t n, Op op) {
  lib.add(name, vm::make_hll_function([state, n, op](HllContext&, Args args) -> VmResult<HllRet> {
            if (n == 1 || n == 2 || n == 4) TRY(need_args(args, n));
            Ints v{};
            for (std::size_t i = 0; i < n; ++i) v[i] = TRY(hll_arg::int_at(args, i));
            return op(audio_of(state), v);
          }));
}

// The struct file: "MD" 01 01, the payload's byte count, then the payload (the
// struct's words with member types) compressed and scrambled.
constexpr uint8_t kStructMagic[4] = {'M', 'D', 1, 1};
constexpr int kStructLevel = 6;

// A struct file is held to the machine's save budget: a save counts each word
// twice (the words, then the payload's bytes), and a load the payload and the
// words read from it, so every file a save writes loads back.
std::size_t save_budget_of(const vm::Vm& vm) { return save::SaveBudget::within(vm.save_budget).limit(); }

// A live slot holding a page: the struct argument of both calls.
VmResult<vm::Page> struct_arg(const vm::Vm& vm, Args args) {
  const int32_t slot = TRY(hll_arg::heap_slot_at(args, 0));
  const vm::Page* p = vm.heap.live_page(slot);
  if (!p) return std::unexpected(vm::VmError::invalid_page_index(slot));
  return vm::page::clone(*p);
}

VmResult<HllRet> save_struct(HllContext& ctx, Args args) {
  vm::Vm& vm = ctx.vm;
  TRY(hll_arg::heap_slot_at(args, 0));
  const core::VexlonString file = TRY(hll_arg::string_at(args, 1));
  const vm::Page page = TRY(struct_arg(vm, args));
  vm::iarray::IntArrayWriter w;
  w.max_words = save_budget_of(vm) / (2 * sizeof(int32_t));
  TRY(vm::iarray::write_struct(w, vm.image, vm.heap, page, true));
  const std::vector<uint8_t> payload = vm::iarray::to_bytes(w);
  auto packed = core::zlib::compress(payload, kStructLevel);
  if (!packed) return vm::ret::Int{0};
  core::mt19937::xor_keystream(*packed, core::format_constants::kMdStructScrambleSeedPlaceholder);
  core::BufferWriter out;
  out.write_bytes_at(kStructMagic, sizeof kStructMagic);
  out.write_u32(static_cast<uint32_t>(payload.size()));
  out.write_bytes_at(*packed);
  const std::string path = vm::resolve_game_path(vm.options, file);
  if (path.empty()) return vm::ret::Int{0};
  auto written = core::file::write_atomic(path, out.bytes());
  if (!written) core::logging::warn("[HLL:YeltMisc] WARNING: YeltMisc.SaveStruct: {}", written.error().message());
  return vm::ret::Int{written ? 1 : 0};
}

// Whether iarray::read_struct would read struct `n` from the words whole,
// and what its values take in the heap: the reader's own walk, without
// building anything (each array counted at twice its elements, the room its
// page may grow to, each text at two bytes a word). A struct file that does
// not read whole is refused before anything is made.
class WordsCheck {
 public:
  WordsCheck(const script::Ain& ain, std::span<const int32_t> words) : m_ain(ain), m_words(words) {}
  const save::HeapNeed& need() const { return m_need; }

  bool structure(int32_t n, bool types, int depth) {
    if (depth > kWalkDepth || n < 0 || static_cast<std::size_t>(n) >= m_ain.structs.size()) return false;
    const auto& members = m_ain.structs[static_cast<std::size_t>(n)].members;
    m_need.page(members.size());
    for (const auto& m : members) {
      if (types && next() != static_cast<int32_t>(m.type.data)) return false;
      if (!value(m.type, depth + 1) || m_need.past_any_heap()) return false;
    }
    return !m_failed;
  }

 private:
  // iarray's own depth limit.
  static constexpr int kWalkDepth = 64;

  int32_t next() {
    if (m_pos >= m_words.size()) {
      m_failed = true;
      return 0;
    }
    return m_words[m_pos++];
  }

  bool value(const script::AinType& d, int depth) {
    using enum script::AinDataType;
    switch (d.data) {
      case Int:
      case Float:
      case Bool:
      case LongInt:
      case Enum2:
      case Enum: next(); return true;
      case String: {
        std::size_t chars = 0;
        for (;;) {
          if (m_pos >= m_words.size()) {
            m_failed = true;
            break;
          }
          if (next() == 0) break;
          ++chars;
        }
        m_need.text(2 * chars);
        return true;
      }
      case Struct: return structure(d.struc, false, depth + 1);
      case ArrayInt:
      case ArrayFloat:
      case ArrayString:
      case ArrayStruct:
      case ArrayBool:
      case ArrayLongInt:
      case Array: return array(d, depth + 1);
      default: return false;
    }
  }

  bool array(const script::AinType& d, int depth) {
    if (depth > kWalkDepth) return false;
    const auto c = static_cast<int32_t>(d.data);
    script::AinType e;
    if (c == script::ain::code_of(script::AinDataType::Array) && d.array_type) {
      e = *d.array_type;
    } else if (c == script::ain::code_of(script::AinDataType::Array)) {
      e = script::AinType(script::AinDataType::Int, d.struc, d.rank - 1);
    } else {
      const int32_t table = script::ain::element_type_of(c);
      const int32_t code = d.rank <= 1 && table != -1 ? table : c;
      e = script::AinType(static_cast<script::AinDataType>(code), d.struc, d.rank - 1);
    }
    const int32_t count = std::max(next(), 0);
    const std::size_t left = m_words.size() - std::min(m_pos, m_words.size());
    if (static_cast<std::size_t>(count) > left) return false;
    m_need.page(2 * static_cast<std::size_t>(count));
    for (int32_t i = 0; i < count; ++i)
      if (!value(e, depth + 1) || m_need.past_any_heap()) return false;
    return true;
  }

  const script::Ain& m_ain;
  std::span<const int32_t> m_words;
  std::size_t m_pos = 0;
  bool m_failed = false;
  save::HeapNeed m_need;
};

// The struct's new page from the words of a struct file, or none.
VmResult<std::optional<vm::OptPage>> read_struct_words(vm::Vm& vm, const vm::Page& page,
                                                       std::span<const uint8_t> bytes) {
  auto warn = [](const char* what) {
    core::logging::warn("[HLL:YeltMisc] WARNING: YeltMisc.LoadStruct {}", what);
    return std::optional<vm::OptPage>{};
  };
  if (bytes.size() < 8) return warn("file too short");
  const uint32_t n = core::u32_at(bytes, 4);
  if (n % 4 != 0) return warn("invalid file format");
  // A payload larger than a save may write is not unpacked.
  if (n > save_budget_of(vm) / 2) return warn("uncompress failed");
  std::vector<uint8_t> packed(bytes.begin() + 8, bytes.end());
  core::mt19937::xor_keystream(packed, core::format_constants::kMdStructScrambleSeedPlaceholder);
  auto payload = core::zlib::inflate_exact(packed, n);
  if (!payload) return warn("uncompress failed");
  std::vector<int32_t> words(n / 4);
  for (std::size_t i = 0; i < words.size(); ++i) words[i] = static_cast<int32_t>(core::u32_at(*payload, i * 4));
  // The words are read whole, and the heap takes their values beside the
  // members they replace (let go only once the new page is made), before
  // anything is made.
  WordsCheck check(vm.image, words);
  if (!check.structure(page.index, true, 0)) return std::optional<vm::OptPage>{};
  if (save::heap_refuses(vm, check.need(), {})) return warn("values past the heap's limits");
  vm::iarray::IntArrayReader r{words};
  auto read = vm::iarray::read_struct(r, vm.image, vm.heap, page.index, true);
  if (read && !r.failed) return std::optional<vm::OptPage>{std::move(*read)};
  // What was built goes back (a reader that stopped has given back its own),
  // and the heap counts afresh what it holds: a read that stopped at the
  // heap's limit leaves it within it again.
  if (read) vm::heap::unref(vm.heap, vm::heap::alloc_page(vm.heap, std::move(*read)));
  vm.heap.recount();
  return std::optional<vm::OptPage>{};
}

VmResult<HllRet> load_struct(HllContext& ctx, Args args) {
  vm::Vm& vm = ctx.vm;
  const int32_t slot = TRY(hll_arg::heap_slot_at(args, 0));
  const core::VexlonString file = TRY(hll_arg::string_at(args, 1));
  const vm::Page page = TRY(struct_arg(vm, args));
  if (page.page_type != vm::PageType::StructPage)
    return std::unexpected(vm::VmError::message("YeltMisc.LoadStruct of non-struct"));
  // A file saved under one spelling loads under another case.
  const std::string path = host_path_of(ctx, file);
  auto bytes = path.empty() ? std::unexpected(core::CoreError::io("no such file"))
                            : core::file::read_all(path, save::kMaxSaveFileBytes);
  if (!bytes) return vm::ret::Int{0};
  // A file that does not load whole leaves the heap as it was: the struct
  // file is read into a new page, which replaces the old one only once it is
  // whole, and a value list is checked whole before any member is replaced.
  if (bytes->size() >= 4 && std::equal(kStructMagic, kStructMagic + 4, bytes->begin())) {
    auto fresh = TRY(read_struct_words(vm, page, *bytes));
    if (!fresh) return vm::ret::Int{0};
    for (std::size_t j = 0; j < page.values.size(); ++j) {
      const int32_t type = vm::page::var_decl(page, vm.image, static_cast<int32_t>(j)).data;
      if (type != script::ain::code_of(script::AinDataType::Delegate) && save::releases_slot(type) &&
          page.values[j] > 0)
        vm::heap::unref(vm.heap, page.values[j]);
    }
    TRY(vm::heap::replace_page(vm.heap, slot, std::move(*fresh)));
    return vm::ret::Int{1};
  }
  save::SaveBudget budget = save::SaveBudget::within(vm.save_budget);
  auto values = save::read_save_value_list(*bytes, budget);
  if (!values) {
    core::logging::warn("[HLL:YeltMisc] WARNING: YeltMisc.LoadStruct invalid file format");
    return vm::ret::Int{0};
  }
  std::string why;
  const bool loaded = TRY(save::load_struct_members_whole(vm, slot, *values, &why));
  // A value the machine cannot hold refuses the file as a damaged one.
  if (!why.empty()) save::warn_refused(vm.options, "YeltMisc.LoadStruct", file, why);
  return vm::ret::Int{loaded ? 1 : 0};
}

}  // namespace

vm::HllLibrary register_yelt_misc(const hll::StateHandle& state) {
  namespace a = audio;
  using A = const a::AudioSystem&;
  auto lib = vm::HllLibrary::create("YeltMisc");
  lib.add("SaveStruct", vm::make_hll_function(save_struct));
  lib.add("LoadStruct", vm::make_hll_function(load_struct));
  hll::registry::add_warn_noop(lib, "Init");
  // FadePlay, Stop, Fade and the sound functions without a query answer
  // nothing: the channel operation's own result is dropped. FadePlay's last
  // three arguments are read but unused: the music starts at once.
  add_ints(lib, "FadePlay", state, 5, [](A s, const Ints& v) -> HllRet {
    a::music_prepare(s, v[0], v[1]);
    a::music_play(s, v[0]);
    return vm::ret::Void{};
  });
  add_ints(lib, "IsPlay", state, 1,
           [](A s, const Ints& v) -> HllRet { return vm::ret::Int{a::music_is_playing(s, v[0]) ? 1 : 0}; });
  add_ints(lib, "Stop", state, 1, [](A s, const Ints& v) -> HllRet {
    a::music_stop(s, v[0]);
    return vm::ret::Void{};
  });
  add_ints(lib, "Fade", state, 4, [](A s, const Ints& v) -> HllRet {
    a::music_fade(s, v[0], v[1], v[2], v[3] != 0);
    return vm::ret::Void{};
  });
  hll::registry::add_warn_const_int(lib, "IsFade", 0);
  add_ints(lib, "SoundLoad", state, 2,
           [](A s, const Ints& v) -> HllRet { return vm::ret::Int{a::sound_prepare(s, v[0], v[1]) ? 1 : 0}; });
  add_ints(lib, "SoundPlay", state, 2, [](A s, const Ints& v) -> HllRet {
    if (v[1] != 1) core::logging::warn("[HLL:YeltMisc] WARNING: sound loop is not supported");
    a::sound_play(s, v[0]);
    return vm::ret::Void{};
  });
  add_ints(lib, "SoundStop", state, 1, [](A s, const Ints& v) -> HllRet {
    a::sound_stop(s, v[0]);
    return vm::ret::Void{};
  });
  add_ints(lib, "SoundFade", state, 4, [](A s, const Ints& v) -> HllRet {
    a::sound_fade(s, v[0], v[1], v[2], v[3] != 0);
    return vm::ret::Void{};
  });
  add_ints(lib, "SoundReverseLR", state, 1, [](A s, const Ints& v) -> HllRet {
    a::sound_set_reverse_lr(s, v[0]);
    return vm::ret::Void{};
  });
  add_ints(lib, "SoundIsPlay", state, 1,
           [](A s, const Ints& v) -> HllRet { return vm::ret::Int{a::sound_is_playing(s, v[0]) ? 1 : 0}; });
  add_ints(lib, "SoundRelease", state, 1,
           [](A s, const Ints& v) -> HllRet { return vm::ret::Int{a::sound_unprepare(s, v[0]) ? 1 : 0}; });
  lib.add("IsMute", vm::make_hll_function([](HllContext&, Args args) -> VmResult<HllRet> {
            TRY(hll_arg::int_at(args, 0));
            return vm::ret::Int{0};
          }));
  return lib;
}

}  // namespace libs::media_lib
