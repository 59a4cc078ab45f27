// The effect loaders: ".3de" effects (or their data-file form) and ".pae"
// particle effects, found in a plugin's data archive by name and completed
// with their textures and polygon models. Every failure is an absent result.
#pragma once

#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "core/encoding.h"
#include "formats/model3d/effect_3de.h"
#include "formats/model3d/effect_pae.h"
#include "scene3d/texture.h"

namespace scene3d {

using TextureMap = std::map<std::string, std::shared_ptr<const model::Texture3d>>;

namespace s3de {

struct Effect {
  model3d::s3de::S3deEffect definition;                        // its name is the requested one
  TextureMap textures;                                         // by texture name, one per name
  std::vector<std::shared_ptr<const CrModel>> polygon_models;  // one per object, none when absent
};

// Polygon models of effects load as in plugin variant 2.
constexpr int32_t kEffectModelVariant = 2;

std::shared_ptr<const Effect> load_effect(const archive::Archive& archive, std::string_view name,
                                          core::TextEncoding encoding, const ModelLoader& load_model);

}  // namespace s3de

namespace particle {

struct Effect {
  model3d::particle::ParticleEffect definition;
  TextureMap textures;
  std::vector<std::shared_ptr<const CrModel>> polygon_models;  // one per object
};

std::shared_ptr<const Effect> load_pae(const archive::Archive& archive, std::string_view name, int32_t variant,
                                       core::TextEncoding encoding, const ModelLoader& load_model);

}  // namespace particle
}  // namespace scene3d
