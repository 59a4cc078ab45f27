// CG loading from a library's own archive, and the names of `.ex` data files.
#include "assets/loaders.h"

#include "core/ascii.h"
#include "core/file.h"
#include "core/hostpath.h"

#include <fmt/format.h>

namespace assets {

core::CoreResult<cg::CgImage> load_cg_from(const archive::Archive& archive, int32_t number, const assets::CgDecodeFn& decode) {
  auto entry = archive.get(number);
  if (!entry || !decode)
    return std::unexpected(core::CoreError::format("CG", fmt::format("failed to load CG {} from archive", number)));
  return decode(entry->bytes(), archive);
}

namespace {

std::optional<std::string> reader_text(core::Bytes reader_name, core::TextEncoding enc) {
  std::string text = core::encoding::decode(reader_name, enc);
  for (auto& c : text)
    if (c == '/') c = '\\';
  while (!text.empty() && text.back() == '\\') text.pop_back();
  if (text.empty()) return std::nullopt;
  return text;
}

}  // namespace

std::optional<std::string> ex_cache_key(core::Bytes reader_name, core::TextEncoding enc) {
  auto text = reader_text(reader_name, enc);
  if (!text) return std::nullopt;
  return core::ascii::lower(*text);
}

core::CoreResult<std::shared_ptr<const data::ex::ExFile>> parse_ex_file(core::Bytes bytes) {
  auto file = data::ex::load(bytes);
  if (!file) return std::unexpected(std::move(file).error());
  return std::make_shared<const data::ex::ExFile>(std::move(*file));
}

std::vector<std::string> ex_candidate_names(core::Bytes reader_name, core::TextEncoding enc) {
  auto n = reader_text(reader_name, enc);
  if (!n) return {};
  std::size_t slash = n->rfind('\\');
  std::string base = slash == std::string::npos ? *n : n->substr(slash + 1);
  return {*n + "\\" + base + ".txtex", *n + ".txtex", *n + "\\" + base + ".ex", *n + ".ex"};
}

namespace {
// A data file as large as the data libraries read; far above what games ship,
// so a huge or sparse file in the folder is refused before it is read.
constexpr uint64_t kMaxGameFolderFileBytes = uint64_t{256} << 20;
}  // namespace

std::optional<std::vector<uint8_t>> read_game_folder_file(std::string_view game_dir, std::string_view member) {
  // The name is confined first ("..", absolute names and links leading out are
  // refused), then matched against the folder ignoring case, and what it
  // matched must still lie inside.
  auto path = core::hostpath::resolve_in_root(game_dir, member, false);
  if (!path) return std::nullopt;
  auto found = core::hostpath::find_existing_ci(*path);
  if (!found) return std::nullopt;
  const std::string canonical = core::hostpath::canonicalize_lenient(game_dir).value_or(std::string(game_dir));
  if (!core::hostpath::resolves_under(*found, canonical)) return std::nullopt;
  auto bytes = core::file::read_all(*found, kMaxGameFolderFileBytes);
  if (!bytes) return std::nullopt;
  return std::move(*bytes);
}

bool names_current_folder(std::string_view dir) {
  // Compared component by component: ".", "./" and "./." all name it.
  std::size_t i = 0;
  while (i < dir.size()) {
    std::size_t j = dir.find('/', i);
    if (j == std::string_view::npos) j = dir.size();
    std::string_view c = dir.substr(i, j - i);
    if (!c.empty() && c != ".") return false;
    if (i == 0 && dir[0] == '/') return false;
    i = j + 1;
  }
  return !dir.empty() && dir[0] != '/';
}

std::optional<SoundFile> AssetSoundLoader::open(uint8_t kind, int32_t number) const {
  auto hit = m_assets.get(kind, number);
  if (!hit) return std::nullopt;
  return SoundFile{std::move(hit->entry.data), static_cast<uint32_t>(number)};
}

std::optional<SoundFile> AssetSoundLoader::open_named(uint8_t kind, core::Bytes name) const {
  auto hit = m_assets.get_by_name(kind, name);
  if (!hit) return std::nullopt;
  return SoundFile{std::move(hit->entry.data), static_cast<uint32_t>(hit->number)};
}

}  // namespace assets
