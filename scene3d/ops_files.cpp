// Queries on the 3-D data files: existence by name and kind, motions of an
// instance's model, and the motion names of a model folder.
#include <algorithm>

#include "core/encoding.h"
#include "scene3d/data_archive.h"
#include "scene3d/operations.h"

namespace scene3d::crestor {

namespace {

// Lowers only A to Z. Bytes of 0x80 and above pass through unchanged, and the length stays the
// same.
std::string ascii_lower(std::string_view s) {
  std::string out(s);
  for (char& c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}

std::string backslashed(std::string_view s) {
  std::string out(s);
  std::replace(out.begin(), out.end(), '/', '\\');
  return out;
}

// Tests only whether the lookup gave a result, so a hit whose value is zero still counts as
// present.
bool exists(const archive::Archive& archive, std::string_view path) {
  return archive.find_number_str(path).has_value();
}

// Effect folders are named like this; models in them may be effects too.
constexpr std::string_view kParticleEffectFolder = "particleeffect\\";

// Brings a caller's folder to the form of the keys in motion_name_index: "Chara/Hero/" becomes
// "chara\hero". The two have to fold case and separators alike, or lookups miss folders that are
// there.
std::string folder_key(std::string_view folder) {
  std::string key = backslashed(folder);
  while (!key.empty() && key.back() == '\\') key.pop_back();
  return ascii_lower(key);
}

}  // namespace

// Kinds 1, 2 and 8 name a folder whose file repeats the folder's last part: kind 1 with
// "chara/hero" looks for "chara\hero\hero.POL". Other kinds take the name as a complete path.
bool file_exists_3d(CrPluginTable& table, std::string_view name, int32_t kind) {
  auto archive = data_archive(table);
  if (!archive) return false;
  const std::string n = backslashed(name);
  auto sep = n.rfind('\\');
  // This is a view into n, so n has to stay unchanged until the loop below is done.
  const std::string_view stem = sep == std::string::npos ? std::string_view(n) : std::string_view(n).substr(sep + 1);
  std::vector<std::string_view> extensions;
  if (kind == 1 || kind == 2) {
    // The prefix is compared without regard to ASCII case and after slashes are unified, so
    // "ParticleEffect/fire" takes this branch.
    if (n.size() >= kParticleEffectFolder.size() &&
        ascii_lower(std::string_view(n).substr(0, kParticleEffectFolder.size())) == kParticleEffectFolder) {
      extensions = {".3de", ".txtex", ".POL"};
    } else {
      extensions = {".POL"};
    }
  } else if (kind == 8) {
    extensions = {".3de", ".txtex"};
  } else {
    return exists(*archive, n);
  }
  // One matching extension is enough; their order changes only how many lookups are made.
  for (auto ext : extensions) {
    if (exists(*archive, n + "\\" + std::string(stem) + std::string(ext))) return true;
  }
  return false;
}

// Here the instance's own type picks the extension, where file_exists_3d goes by a kind from the
// caller. Types outside the listed ones look up the name as it stands.
bool instance_data_exists(CrPlugin& plugin, int64_t index, std::string_view name) {
  CrInstance* in = instance_at(plugin, index);
  if (!in || !plugin.archive) return false;
  auto sep = name.find_last_of("\\/");
  std::string_view stem = sep == std::string_view::npos ? name : name.substr(sep + 1);
  std::string base = std::string(name) + "\\" + std::string(stem);
  switch (static_cast<InstanceType>(in->type)) {
    case InstanceType::kModel:
    case InstanceType::kSkinnedModel: return exists(*plugin.archive, base + ".POL");
    case InstanceType::kEffect:
      return exists(*plugin.archive, base + ".3de") || exists(*plugin.archive, base + ".txtex");
    default: return exists(*plugin.archive, name);
  }
}

// Motions already on the model are asked first, so a loaded one answers true even when the plugin
// has no archive.
bool instance_motion_exists(CrPlugin& plugin, int64_t index, std::string_view motion_name) {
  CrInstance* in = instance_at(plugin, index);
  if (!in || !in->model) return false;
  if (model::motion_is_loaded(*in->model, motion_name)) return true;
  if (!plugin.archive) return false;
  return exists(*plugin.archive, in->model->name + "\\" + std::string(motion_name) + ".MOT");
}

// Builds the index on the first successful call and keeps it in the table. A missing archive is
// not remembered, so a later call tries again. The pointer leads into the table and lasts only as
// long as the stored index does.
const std::map<std::string, std::vector<std::string>>* motion_name_index(CrPluginTable& table) {
  if (table.motion_name_index) return &*table.motion_name_index;
  auto archive = data_archive(table);
  if (!archive) return nullptr;
  std::map<std::string, std::vector<std::string>> index;
  auto it = archive->iter();
  while (auto info = it.next()) {
    std::string name = backslashed(core::encoding::decode(info->name, archive->name_encoding()));
    // Five characters is the shortest name with something before the extension, such as "a.mot".
    // The length test also keeps the subtraction from wrapping below zero.
    if (name.size() < 5 || ascii_lower(std::string_view(name).substr(name.size() - 4)) != ".mot") continue;
    std::string_view body = std::string_view(name).substr(0, name.size() - 4);
    auto sep = body.rfind('\\');
    if (sep == std::string_view::npos) continue;  // top-level motions are not indexed
    // Only the folder is lowered; the motion name keeps its spelling. "Chara\Hero\Walk.MOT" adds
    // "Walk" under "chara\hero". The list follows archive order and keeps duplicates.
    index[ascii_lower(body.substr(0, sep))].emplace_back(body.substr(sep + 1));
  }
  table.motion_name_index = std::move(index);
  return &*table.motion_name_index;
}

// An unknown folder and a missing archive both give an empty list. The result is a copy, so the
// caller may change it without touching the index.
std::vector<std::string> motion_name_list(CrPluginTable& table, std::string_view folder) {
  const auto* index = motion_name_index(table);
  if (!index) return {};
  auto hit = index->find(folder_key(folder));
  return hit == index->end() ? std::vector<std::string>{} : hit->second;
}

bool poly_motion_exists(CrPluginTable& table, std::string_view folder) {
  const auto* index = motion_name_index(table);
  if (!index) return false;
  auto hit = index->find(folder_key(folder));
  return hit != index->end() && !hit->second.empty();
}

}  // namespace scene3d::crestor
