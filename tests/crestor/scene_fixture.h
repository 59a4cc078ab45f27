// A game folder holding the sample 3-D data, and a run whose Orvick plugin 0
// is made from it: the figure "hero" in instance 0 and the stage in
// instance 1, seen by a camera high above the stage looking straight down.
#pragma once

#include "crestor_fixture.h"
#include "testing/scene3d_samples.h"
#include "testing/temp_dir.h"

namespace crestor_test {

// The picture the camera fills, and the stage point at its centre.
constexpr int32_t kSceneView = 200;
constexpr float kSceneCentreX = 0.5f, kSceneCentreZ = -0.5f;

struct SceneFixture {
  testing_support::TempDir dir;
  CrestorFixture f;

  explicit SceneFixture(int threads = 1) : f(64, 48, threads) {
    dir.write("Data/3DData.red", testing_support::write_sample_3d_data());
    f.use_game_dir(dir.path().string());
    // Only the second variant's data is there: Orvick falls back to it.
    EXPECT_EQ(f.run("OrvickEngine", "CreatePlugin"), "Int(0)");
    const std::pair<const char*, int32_t> loads[] = {{"hero", 2}, {"stage", 1}};
    for (int32_t i = 0; i < 2; ++i) {
      const auto& [name, type] = loads[i];
      EXPECT_EQ(f.run("OrvickEngine", "CreateInstance", {I(0)}), fmt::format("Int({})", i));
      EXPECT_EQ(f.run("OrvickEngine", "SetInstanceType", {I(0), I(i), I(type)}), "Bool(true)") << name;
      EXPECT_EQ(f.run("OrvickEngine", "LoadInstance", {I(0), I(i), S(name)}), "Bool(true)") << name;
    }
    const std::pair<const char*, std::vector<HllValue>> setup[] = {
        {"SetViewport", {I(0), I(0), I(0), I(kSceneView), I(kSceneView)}},
        {"SetProjection", {I(0), F(kSceneView), F(kSceneView), F(1), F(100), F(90)}},
        {"SetCameraPos", {I(0), F(kSceneCentreX), F(10), F(kSceneCentreZ)}},
        {"SetCameraAngleP", {I(0), F(-90)}},
    };
    for (const auto& [function, args] : setup)
      EXPECT_EQ(f.run("OrvickEngine", function, args), "Bool(true)") << function;
  }
};

}  // namespace crestor_test
