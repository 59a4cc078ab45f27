// Ain loading, the three container forms, the name maps and lookups, method
// owners and function cloning.
#include "script/ain.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <new>

#include <fmt/format.h>

#include "core/file.h"
#include "core/format_constants.h"
#include "core/mt19937.h"
#include "core/try.h"
#include "core/zlib.h"

namespace script {
namespace ain {

namespace {

constexpr std::string_view kTagNames[kAinSectionCount] = {
    "VERS", "KEYC", "CODE", "FUNC", "GLOB", "GSET", "STRT", "MSG0", "MSG1", "MAIN", "MSGF",
    "HLL0", "SWI0", "GVER", "SLBL", "STR0", "FNAM", "OJMP", "FNCT", "DELG", "OBJG", "ENUM",
};

// The header of the scrambled form: the first eight bytes must unscramble to
// "VERS", any byte, then three zero bytes (the high bytes of the version word).
bool scrambled_header_ok(core::Bytes bytes) {
  core::Mt19937 mt(core::format_constants::kAinScrambleSeed);
  uint8_t head[8];
  for (int i = 0; i < 8; ++i) head[i] = static_cast<uint8_t>(bytes[i] ^ (mt.next_u32() & 0xFF));
  return std::memcmp(head, "VERS", 4) == 0 && head[5] == 0 && head[6] == 0 && head[7] == 0;
}

}  // namespace

std::string_view section_tag_name(AinSectionTag tag) { return kTagNames[static_cast<std::size_t>(tag)]; }

core::CoreResult<std::vector<uint8_t>> unwrap_container(core::Bytes bytes) {
  const std::size_t len = bytes.size();
  if (len < 8) return std::unexpected(core::CoreError::unexpected_eof(0, 8, len));
  if (std::memcmp(bytes.data(), "VERS", 4) == 0) return std::vector<uint8_t>(bytes.begin(), bytes.end());
  if (std::memcmp(bytes.data(), "AI2\0", 4) == 0) {
    if (len < 16) return std::unexpected(core::CoreError::unexpected_eof(len, 16 - len, 0));
    uint32_t out_len = core::u32_at(bytes, 8);
    uint32_t in_len = core::u32_at(bytes, 12);
    if ((out_len | in_len) & 0x80000000u) {
      return std::unexpected(
          core::CoreError::format("ain", fmt::format("negative AI2 lengths: out={}, in={}", static_cast<int32_t>(out_len),
                                               static_cast<int32_t>(in_len))));
    }
    if (16 + std::size_t{in_len} > len) return std::unexpected(core::CoreError::unexpected_eof(16, in_len, len - 16));
    // inflate_exact refuses a length the compressed bytes cannot honestly hold
    // before it allocates anything, as a broken stream; the cap is for the
    // lengths that a stream of this size could really give.
    if (out_len > kMaxImageBytes && out_len <= core::zlib::max_inflated_size(in_len))
      return std::unexpected(core::CoreError::format(
          "ain", fmt::format("AI2 image too large: {} bytes (max {})", out_len, kMaxImageBytes)));
    return core::zlib::inflate_exact(bytes.subspan(16, in_len), out_len);
  }
  if (!scrambled_header_ok(bytes)) {
    return std::unexpected(
        core::CoreError::invalid_magic("AI2\\0 or VERS", std::vector<uint8_t>(bytes.begin(), bytes.begin() + 8)));
  }
  std::vector<uint8_t> plain(bytes.begin(), bytes.end());
  core::mt19937::xor_keystream(plain, core::format_constants::kAinScrambleSeed);
  return plain;
}

std::pair<std::string, uint64_t> split_name_suffix(std::string_view name) {
  std::size_t hash = name.find('#');
  if (hash == std::string_view::npos) return {std::string(name), 0};
  std::string base(name.substr(0, hash));
  std::string_view digits = name.substr(hash + 1);
  if (digits.empty()) return {base, 0};
  uint64_t n = 0;
  for (char c : digits) {
    if (c < '0' || c > '9') return {base, 0};
    uint64_t d = static_cast<uint64_t>(c - '0');
    if (n > (UINT64_MAX - d) / 10) return {base, 0};
    n = n * 10 + d;
  }
  return {base, n};
}

}  // namespace ain

core::CoreResult<Ain> Ain::create_from_file(const std::string& path) {
  // A stored image is never larger than the largest one a container inflates to.
  std::vector<uint8_t> bytes = TRY(core::file::read_all(path, ain::kMaxImageBytes));
  Ain ain = TRY(create(bytes));
  ain.path = path;
  return ain;
}

core::CoreResult<Ain> Ain::create(core::Bytes bytes) {
  // Every size is checked before it is allocated, but the machine may still
  // run short; that is a failed load, not an abort of the host.
  try {
    std::vector<uint8_t> plain = TRY(ain::unwrap_container(bytes));
    return ain::parse_sections(plain);
  } catch (const std::bad_alloc&) {
    return std::unexpected(core::CoreError::format("ain", "out of memory while loading the image"));
  }
}

namespace {

std::string key_of(core::Bytes name) {
  std::size_t n = 0;
  while (n < name.size() && name[n] != 0) ++n;
  return std::string(reinterpret_cast<const char*>(name.data()), n);
}

std::string key_of(const core::VexlonString& s) { return std::string(s.view()); }

// UTF-8 text to map key bytes: ASCII is used as it is (up to a NUL), anything
// else is encoded in the image's encoding.
std::string key_of_text(std::string_view text, core::TextEncoding enc) {
  bool ascii = true;
  for (char c : text) {
    if (static_cast<uint8_t>(c) >= 0x80) ascii = false;
  }
  if (ascii) return key_of(core::Bytes(reinterpret_cast<const uint8_t*>(text.data()), text.size()));
  std::vector<uint8_t> bytes = core::encoding::encode(text, enc);
  return std::string(bytes.begin(), bytes.end());
}

std::optional<int32_t> find_in(const Ain::NameMap& map, const std::string& key) {
  auto it = map.find(key);
  if (it == map.end()) return std::nullopt;
  return it->second;
}

template <typename List>
void rebuild(Ain::NameMap& map, const List& list) {
  map.clear();
  for (std::size_t i = 0; i < list.size(); ++i) map.emplace(key_of(list[i].name), static_cast<int32_t>(i));
}

std::optional<int32_t> nth_function(const Ain::MultiNameMap& map, const std::string& name) {
  auto [base, n] = ain::split_name_suffix(name);
  auto it = map.find(base);
  if (it == map.end() || n >= it->second.size()) return std::nullopt;
  return it->second[n];
}

}  // namespace

std::optional<int32_t> Ain::struct_index(core::Bytes name) const { return find_in(struct_map, key_of(name)); }
std::optional<int32_t> Ain::global_index(core::Bytes name) const { return find_in(global_map, key_of(name)); }
std::optional<int32_t> Ain::string_index(core::Bytes name) const { return find_in(string_map, key_of(name)); }
std::optional<int32_t> Ain::library_index(core::Bytes name) const { return find_in(library_map, key_of(name)); }
std::optional<int32_t> Ain::functype_index(core::Bytes name) const { return find_in(functype_map, key_of(name)); }
std::optional<int32_t> Ain::delegate_index(core::Bytes name) const { return find_in(delegate_map, key_of(name)); }
std::optional<int32_t> Ain::enum_index(core::Bytes name) const { return find_in(enum_map, key_of(name)); }

const std::vector<int32_t>& Ain::function_indices(core::Bytes name) const {
  static const std::vector<int32_t> none;
  auto it = function_map.find(key_of(name));
  return it == function_map.end() ? none : it->second;
}

std::optional<int32_t> Ain::function_index(core::Bytes name) const { return nth_function(function_map, key_of(name)); }

std::optional<int32_t> Ain::struct_index_str(std::string_view name) const {
  return find_in(struct_map, key_of_text(name, text_encoding));
}
std::optional<int32_t> Ain::library_index_str(std::string_view name) const {
  return find_in(library_map, key_of_text(name, text_encoding));
}
std::optional<int32_t> Ain::function_index_str(std::string_view name) const {
  return nth_function(function_map, key_of_text(name, text_encoding));
}

void Ain::rebuild_struct_index() { rebuild(struct_map, structs); }
void Ain::rebuild_global_index() { rebuild(global_map, globals); }
void Ain::rebuild_library_index() { rebuild(library_map, libraries); }
void Ain::rebuild_functype_index() { rebuild(functype_map, function_types); }
void Ain::rebuild_delegate_index() { rebuild(delegate_map, delegates); }
void Ain::rebuild_enum_index() { rebuild(enum_map, enums); }

void Ain::rebuild_string_index() {
  string_map.clear();
  for (std::size_t i = 0; i < strings.size(); ++i) string_map.emplace(key_of(strings[i]), static_cast<int32_t>(i));
}

void Ain::rebuild_function_index() {
  function_map.clear();
  for (std::size_t i = 0; i < functions.size(); ++i) {
    function_map[key_of(functions[i].name)].push_back(static_cast<int32_t>(i));
  }
}

void Ain::resolve_method_owners(core::TextEncoding enc) {
  if (struct_map.size() != structs.size()) rebuild_struct_index();
  if (enum_map.size() != enums.size()) rebuild_enum_index();
  for (AinFunction& f : functions) {
    f.struct_type = -1;
    f.enum_type = -1;
    std::string_view name = f.name.view();
    std::size_t i = 0;
    std::optional<std::size_t> at;
    while (i < name.size()) {
      auto b = static_cast<uint8_t>(name[i]);
      if (core::encoding::is_lead_byte(b, enc)) {
        i += 2;
        continue;
      }
      if (b == '@') {
        at = i;
        break;
      }
      ++i;
    }
    if (!at) continue;
    std::string owner(name.substr(0, *at));
    if (auto s = find_in(struct_map, owner)) {
      f.struct_type = *s;
    } else if (auto e = find_in(enum_map, owner)) {
      f.enum_type = *e;
    }
  }
}

std::optional<AinFunction> Ain::clone_function(int32_t index) const {
  if (index < 0 || static_cast<std::size_t>(index) >= functions.size()) return std::nullopt;
  // Game strings copy on write and AinType copies its whole chain, so a plain
  // copy is already independent of the original.
  return functions[index];
}

}  // namespace script
