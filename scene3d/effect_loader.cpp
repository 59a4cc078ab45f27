// Loading ".3de" and ".pae" effects with their textures and polygon models.
#include "scene3d/effect_loader.h"

#include <algorithm>

#include "formats/data/ex.h"

namespace scene3d {

namespace {

// Returns the part after the last separator, so "fx\fire" gives "fire"; a name without one comes
// back whole. The result is a view into the argument.
std::string_view base_name(std::string_view name, std::string_view separators) {
  const auto cut = name.find_last_of(separators);
  return cut == std::string_view::npos ? name : name.substr(cut + 1);
}

std::string joined(std::string_view folder, std::string_view name) {
  std::string out(folder);
  out.push_back('\\');
  out.append(name);
  return out;
}

}  // namespace

namespace s3de {

// Returns null only when the definition is missing or does not read. Missing textures or polygon
// models still give an effect, just with gaps.
std::shared_ptr<const Effect> load_effect(const archive::Archive& archive, std::string_view name,
                                          core::TextEncoding encoding, const ModelLoader& load_model) {
  const std::string_view base = base_name(name, "\\/");
  auto effect = std::make_shared<Effect>();
  if (auto entry = model::archive_lookup(archive, name, base, ".3de")) {
    // A ".3de" file decides alone, even when it does not read.
    auto parsed = model3d::s3de::parse_3de(core::encoding::decode(entry->bytes(), encoding));
    if (!parsed) return nullptr;
    effect->definition = std::move(*parsed);
  } else {
    auto data = model::archive_lookup(archive, name, base, ".txtex");
    if (!data) return nullptr;
    auto file = data::ex::load(data->bytes());
    if (!file) return nullptr;
    effect->definition = model3d::s3de::effect_from_ex(*file, encoding);
  }
  // Replaces whatever name the definition carried with the one requested.
  effect->definition.name = std::string(name);
  for (const auto& object : effect->definition.objects) {
    // Objects can share a texture, which is decoded once. A failed image leaves no entry, so a
    // later object with the same name tries again.
    if (object.texture_name && !effect->textures.contains(*object.texture_name)) {
      auto entry = model::archive_lookup(archive, name, *object.texture_name, ".png");
      auto image = entry ? model::decode_archive_image(entry->bytes()) : std::nullopt;
      if (image)
        effect->textures.emplace(*object.texture_name,
                                 std::make_shared<const model::Texture3d>(model::texture_from_image(*image, true)));
    }
    std::shared_ptr<const CrModel> polygon;
    if (object.polygon_name && !object.polygon_name->empty() && load_model)
      polygon = load_model(archive, joined(name, *object.polygon_name), kEffectModelVariant);
    // Pushed even when null, so that index i stays the model of object i.
    effect->polygon_models.push_back(std::move(polygon));
  }
  return effect;
}

}  // namespace s3de

namespace particle {

// Works like load_effect, but polygon models load with the caller's variant instead of a fixed
// one.
std::shared_ptr<const Effect> load_pae(const archive::Archive& archive, std::string_view name, int32_t variant,
                                       core::TextEncoding encoding, const ModelLoader& load_model) {
  // Only the backslash separates here, so "fx/fire" is kept whole as the base name.
  auto entry = model::archive_lookup(archive, name, base_name(name, "\\"), ".pae");
  if (!entry) return nullptr;
  std::vector<uint8_t> bytes(entry->bytes().begin(), entry->bytes().end());
  // Zero bytes become spaces before decoding, so the text keeps its length and no embedded zero
  // reaches the parser. This is why the entry is copied first.
  std::replace(bytes.begin(), bytes.end(), uint8_t{0}, uint8_t{' '});
  auto parsed = model3d::particle::parse_pae(core::encoding::decode(bytes, encoding));
  if (!parsed) return nullptr;
  auto effect = std::make_shared<Effect>();
  effect->definition = std::move(*parsed);
  effect->definition.name = std::string(name);
  for (const auto& object : effect->definition.objects) {
    for (const std::string& texture : object.textures) {
      if (effect->textures.contains(texture)) continue;
      auto file = model::archive_lookup(archive, name, texture, ".bmp");
      // The ".tga" file is tried only when there is no ".bmp"; a ".bmp" that fails to decode does
      // not fall back to it.
      if (!file) file = model::archive_lookup(archive, name, texture, ".tga");
      auto image = file ? model::decode_archive_image(file->bytes()) : std::nullopt;
      if (!image) continue;
      effect->textures.emplace(texture,
                               std::make_shared<const model::Texture3d>(model::texture_from_image(*image, true)));
    }
    std::shared_ptr<const CrModel> polygon;
    if (object.polygon_name && !object.polygon_name->empty() && load_model)
      polygon = load_model(archive, joined(name, *object.polygon_name), variant);
    // draw_particle_effect looks models up by object index, so an object without a model must
    // still take a slot.
    effect->polygon_models.push_back(std::move(polygon));
  }
  return effect;
}

}  // namespace particle
}  // namespace scene3d
