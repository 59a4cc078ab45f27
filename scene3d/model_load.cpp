// Loading models and motions by name from a plugin's data archive.
#include "formats/data/ex.h"
#include "formats/model3d/mesh_settings.h"
#include "formats/model3d/mpr.h"
#include "scene3d/model.h"

namespace scene3d::model {

// Accepts either kind of slash: `mob/knight/` and `mob\knight` both give `knight`. The result is a
// view into the caller's string and must not outlive it.
std::string_view model_base_name(std::string_view name) {
  std::string_view trimmed = name;
  if (!trimmed.empty() && (trimmed.back() == '\\' || trimmed.back() == '/')) trimmed.remove_suffix(1);
  auto sep = trimmed.find_last_of("\\/");
  return sep == std::string_view::npos ? trimmed : trimmed.substr(sep + 1);
}

// The POL file is required, while the material and mesh settings are optional. Mesh settings go
// into the parsed file before build_model runs, because it copies mesh fields and reads flags as
// it builds.
std::shared_ptr<const CrModel> load_model(const archive::Archive& archive, std::string_view name, int32_t variant,
                                          core::TextEncoding encoding) {
  std::string_view base = model_base_name(name);
  auto pol_entry = archive_lookup(archive, name, base, ".POL");
  if (!pol_entry) return nullptr;
  auto pol = model3d::parser::parse_pol(pol_entry->bytes(), encoding);
  if (!pol) return nullptr;

  std::optional<model3d::parser::AmtFile> amt;
  if (auto entry = archive_lookup(archive, name, base, ".amt"))
    amt = model3d::parser::parse_amt(entry->bytes(), encoding);

  // An .opr entry shuts out the extra data files. Without it .txtex is tried before .txtex.ex, and
  // data that does not load leaves the meshes as parsed.
  if (auto opr = archive_lookup(archive, name, base, ".opr")) {
    model3d::parser::apply_mesh_settings(opr->bytes(), *pol, encoding);
  } else {
    auto extra = archive_lookup(archive, name, base, ".txtex");
    if (!extra) extra = archive_lookup(archive, name, base, ".txtex.ex");
    if (extra) {
      if (auto file = data::ex::load(extra->bytes())) model3d::model::apply_mesh_extra_data(*file, *pol, encoding);
    }
  }
  return build_model(*pol, amt ? &*amt : nullptr, archive, name, variant);
}

// Answers null for a model without bones, a missing or unreadable file, or a bone count that
// differs from the model's. Failures are not cached, so the next call looks in the archive again.
SharedMotion load_motion(const CrModel& model, std::string_view motion_name, const archive::Archive& archive,
                         int32_t variant, core::TextEncoding encoding) {
  if (model.bones.empty()) return nullptr;
  {
    std::lock_guard lock(model.motions_mutex);
    if (auto it = model.motions.find(motion_name); it != model.motions.end()) return it->second;
  }
  auto entry = archive_lookup(archive, model.name, motion_name, ".MOT");
  if (!entry) return nullptr;
  auto motion = model3d::parser::parse_mot(entry->bytes(), motion_name, encoding);
  if (!motion || motion->bones.size() != model.bones.size()) return nullptr;

  // Tracks follow the file's bone order; the model may have built its bones
  // in another (parents first).
  std::vector<model3d::parser::CrMotionBone> ordered(motion->bones.size());
  // Needs the equal counts checked above, since i indexes bone_slots. With bone_slots {1, 0}, the
  // file's track 0 moves to bone 1 and track 1 to bone 0.
  for (std::size_t i = 0; i < motion->bones.size(); ++i) ordered[model.bone_slots[i]] = std::move(motion->bones[i]);
  motion->bones = std::move(ordered);

  // Variant 2 looks for .mpr data and does not fall back to .txa; the other variants read .txa.
  // The mesh names are passed in the order of model.meshes.
  if (variant == 2) {
    if (auto mpr = archive_lookup(archive, model.name, motion_name, ".mpr")) {
      std::vector<std::string> mesh_names;
      for (const auto& m : model.meshes) mesh_names.push_back(m.name);
      motion->mpr = model3d::mpr::parse(mpr->bytes(), mesh_names, encoding);
    }
  } else if (auto txa = archive_lookup(archive, model.name, motion_name, ".txa")) {
    model3d::parser::parse_txa(txa->bytes(), *motion);
  }

  // The serial and all other changes must be in place before the motion becomes const and is
  // shared through the cache.
  motion->serial = next_serial();
  auto shared = std::make_shared<const model3d::parser::CrMotion>(std::move(*motion));
  std::lock_guard lock(model.motions_mutex);
  model.motions.insert_or_assign(std::string(motion_name), shared);
  return shared;
}

bool motion_is_loaded(const CrModel& model, std::string_view motion_name) {
  std::lock_guard lock(model.motions_mutex);
  return model.motions.contains(motion_name);
}

// The encoding is captured by value, so the loader stays valid after this call returns.
ModelLoader model_loader(core::TextEncoding encoding) {
  return [encoding](const archive::Archive& archive, std::string_view name, int32_t variant) {
    return load_model(archive, name, variant, encoding);
  };
}

}  // namespace scene3d::model
