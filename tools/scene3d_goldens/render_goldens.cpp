// Renders the 3-D golden scenes to PNG files in a folder (by default the
// test data folder). Run by hand after a deliberate change to the renderer;
// the tests never write the pictures.
#include <cstdio>
#include <string>

#include "core/file.h"
#include "formats/cg/png.h"
#include "gfx/pool.h"
#include "scene3d/cpu_renderer.h"
#include "tests/scene3d/golden_scenes.h"

int main(int argc, char** argv) {
  const std::string folder = argc > 1 ? argv[1] : std::string(VEXLON_SOURCE_DIR) + "/tests/data/scene3d";
  gfx::WorkerPool pool(2);
  for (const auto& scene : golden_scenes::golden_scenes()) {
    auto plugin = scene.build();
    scene3d::renderer::draw_frame(plugin, &pool);
    const gfx::Texture& t = plugin.renderer.target;
    cg::CgMetrics m;
    m.width = t.width;
    m.height = t.height;
    m.bpp = 32;
    m.row_bytes = t.width * 4;
    m.has_pixel = true;
    const auto png = cg::encode_png(cg::CgImage::from(m, t.pixels, cg::CgType::Png));
    if (!png) {
      std::fprintf(stderr, "%s: cannot encode\n", scene.name.c_str());
      return 1;
    }
    const std::string path = folder + "/" + scene.name + ".png";
    if (!core::file::write_atomic(path, *png)) {
      std::fprintf(stderr, "%s: cannot write\n", path.c_str());
      return 1;
    }
    std::printf("%s\n", path.c_str());
  }
  return 0;
}
