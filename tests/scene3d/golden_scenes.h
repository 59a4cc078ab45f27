// The scenes of the committed 3-D pictures (tests/data/scene3d/<name>.png):
// one small scene per shading variant and drawing path. The golden tool
// renders them to PNG; the golden test renders them again and compares bytes.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "tests/scene3d/scene_fixtures.h"

namespace golden_scenes {

using namespace scene_fixtures;

// Lists named scenes together with functions that build them, so nothing is made until a caller
// runs build, and a second call starts again from a new plugin. The builders get their plugin from
// lit_scene at this size and then change modes, fog, edges or instances on it before returning it.
// Scenes share no state, so one can be changed or added without touching the others. The numbers
// feed the rendered picture: a change to one can make the committed PNG differ.
constexpr int32_t kWidth = 160, kHeight = 120;

struct GoldenScene {
  std::string name;
  std::function<CrPlugin()> build;
};

// A picture with a transparent hole in its middle, for back CGs and billboards.
inline gfx::Texture ring_picture(int32_t side, std::array<uint8_t, 3> rgb) {
  // Red goes in the low byte and alpha in the top one: {40, 60, 140} packs to 0xFF8C3C28.
  gfx::Texture t = gfx::texture::new_filled(side, side, 0xFF000000u | rgb[0] | rgb[1] << 8 | rgb[2] << 16);
  t.has_alpha = true;
  // The hole is the middle half in both directions, end excluded: side 64 clears 16 to 47, side 16
  // clears 4 to 11. The colour bytes stay under the zero alpha.
  for (int32_t y = side / 4; y < side * 3 / 4; ++y)
    for (int32_t x = side / 4; x < side * 3 / 4; ++x) t.row(y)[x * 4 + 3] = 0;
  return t;
}

inline std::vector<GoldenScene> golden_scenes() {
  return {
      {"variant0_lit_specular_rim_shadow",
       [] {
         ModelOptions o;
         o.shininess = 24;
         o.specular_level = 0.6f;
         o.rim_exponent = 3;
         o.rim_color = {0.2f, 0.3f, 0.6f};
         CrPlugin p = lit_scene(0, kWidth, kHeight, 2, o, true);
         enable(p, RenderMode::kSpecular);
         return p;
       }},
      {"variant0_fog",
       [] {
         CrPlugin p = lit_scene(0, kWidth, kHeight, 3, {}, false);
         enable(p, RenderMode::kFog);
         p.fog_type = 1;
         p.fog_near = 4;
         p.fog_far = 9;
         p.fog_color = {0.6f, 0.7f, 0.8f};
         return p;
       }},
      {"variant1_outline",
       [] {
         CrPlugin p = lit_scene(1, kWidth, kHeight, 2, {}, false);
         p.draw_option = 1;
         for (auto& slot : p.instances)
           if (slot && slot->model && slot->model->name == "sphere") {
             slot->draw_param = true;
             // The edge goes on a new model put in this slot, so another holder of the old model
             // keeps its meshes unchanged. Fields not copied here stay at their defaults.
             auto model = std::make_shared<CrModel>();
             model->name = "sphere";
             model->materials = slot->model->materials;
             model->meshes = slot->model->meshes;
             model->bbox_min = slot->model->bbox_min;
             model->bbox_max = slot->model->bbox_max;
             model->meshes[0].edge_size = 0.04f;
             model->meshes[0].edge_color = {0.1f, 0.1f, 0.6f};
             slot->model = model;
           }
         return p;
       }},
      {"variant2_skinned_shadow_tonemap",
       [] {
         ModelOptions o;
         o.skinned = true;
         CrPlugin p = lit_scene(2, kWidth, kHeight, 2, o, true);
         p.draw_option = 1;
         // This scene sets the edge on the plugin, where variant1_outline sets it on the mesh.
         p.edge_length = 0.03f;
         p.edge_color = {0.05f, 0.05f, 0.05f};
         for (auto& slot : p.instances)
           if (slot && slot->model && slot->model->name == "sphere") slot->draw_param = true;
         return p;
       }},
      {"variant2_blend_billboard_backcg",
       [] {
         ModelOptions o;
         o.alpha = true;
         CrPlugin p = lit_scene(2, kWidth, kHeight, 1, o, false);
         auto& cg = p.back_cgs[0];
         cg.texture = ring_picture(64, {40, 60, 140});
         cg.show = true;
         cg.dest_x = 8;
         cg.dest_y = 4;
         cg.mag = 1.5f;
         cg.blend_rate = 0.8f;
         for (auto& slot : p.instances)
           if (slot && slot->model && slot->model->name == "sphere") slot->alpha = 0.6f;
         CrInstance& quad = add_instance(p, static_cast<uint32_t>(InstanceType::kImageQuad));
         quad.draw = true;
         quad.pos = {1.8f, -0.2f, 0.5f};
         quad.scale = {0.6f, 0.6f, 0.6f};
         model::Texture3d t;
         const gfx::Texture ring = ring_picture(16, {250, 200, 40});
         // Must repeat the side given to ring_picture, since the pixels are taken over as a bare
         // array of 16 * 16 * 4 bytes.
         t.width = t.height = 16;
         t.pixels = ring.pixels;
         t.has_alpha = true;
         quad.images.push_back(std::make_shared<const model::Texture3d>(std::move(t)));
         return p;
       }},
  };
}

}  // namespace golden_scenes
