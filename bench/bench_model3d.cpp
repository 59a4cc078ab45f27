// Reading the 3-D engine's files: a POL model of 50,000 triangles and a
// particle effect of 200 objects, each beside a plain copy of its bytes.
#include <benchmark/benchmark.h>

#include <cstring>

#include "formats/model3d/effect_pae.h"
#include "formats/model3d/pol.h"
#include "testing/model3d_writers.h"

namespace {

using namespace model3d::parser;

// Builds a flat grid in the xy plane and returns it already serialized, so the parser gets a real
// file image. Vertices and UVs are pushed in the same loop and share indices 0 to 25,280.
std::vector<uint8_t> big_pol() {
  PolFile f;
  f.version = 2;
  PolMaterial m;
  m.name = "body";
  m.textures[1] = "skin.tga";
  f.materials = {m};
  PolMesh mesh;
  mesh.name = "body";
  const uint32_t side = 159;  // 159 x 159 vertices, 2 x 158 x 158 = 49,928 triangles
  for (uint32_t y = 0; y < side; ++y)
    for (uint32_t x = 0; x < side; ++x) {
      // Each vertex is split half and half between entries 0 and 1, which match the two bones
      // added below.
      mesh.vertices.push_back({{{0, 0.5f}, {1, 0.5f}}, position_from_file(float(x), float(y), 0)});
      mesh.uvs.push_back({x / float(side), y / float(side)});
    }
  mesh.colors = {{1, 1, 1}};
  // Stopping one short of the last row and column keeps c and d in range: the largest d is 25,280,
  // the last vertex.
  for (uint32_t y = 0; y + 1 < side; ++y)
    for (uint32_t x = 0; x + 1 < side; ++x) {
      // At x = 2, y = 1 this gives a = 161, b = 162, c = 320, d = 321; the two triangles share
      // edge b-c and wind the same way.
      const uint32_t a = y * side + x, b = a + 1, c = a + side, d = c + 1;
      for (const Corners& v : {Corners{a, b, c}, Corners{b, d, c}}) {
        PolTriangle t;
        t.vertex = v;
        t.uv = v;
        t.normals = {normal_from_file(0, 0, 1), normal_from_file(0, 0, 1), normal_from_file(0, 0, 1)};
        mesh.triangles.push_back(t);
      }
    }
  f.meshes = {mesh};
  f.bones = {{{0, 0, 0, 1}, "root", 0, -1, {}}, {{0, 0, 0, 1}, "child", 1, 0, {}}};
  return testing_support::write_pol(f);
}

// The objects differ only in their names, so the text grows evenly with the object count.
std::string big_pae() {
  model3d::particle::ParticleEffect e;
  for (int i = 0; i < 200; ++i) {
    model3d::particle::ParticleObject o;
    o.name = "object" + std::to_string(i);
    o.pos[0] = model3d::particle::ParticlePos{
        model3d::particle::ParticlePosUnit{model3d::particle::PosUnitKind::Bone, 1, "hand", {1, 2, 3}, 0}};
    o.size2 = {1, 0.5f, 0.25f, 2};
    o.textures = {"spark", "glow"};
    o.damage = {1, 2, 3};
    e.objects.push_back(o);
  }
  return testing_support::write_pae(e);
}

void BM_ParsePol50kTriangles(benchmark::State& state) {
  const auto bytes = big_pol();
  // The parsed result is a temporary, so destroying it is timed along with parsing it.
  for (auto _ : state) benchmark::DoNotOptimize(parse_pol(bytes, core::TextEncoding::ShiftJis));
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(bytes.size()));
}
BENCHMARK(BM_ParsePol50kTriangles)->Unit(benchmark::kMillisecond);

void BM_CopyPol50kTriangles(benchmark::State& state) {
  const auto bytes = big_pol();
  for (auto _ : state) {
    // A fresh vector each pass puts allocation and release into the baseline too.
    std::vector<uint8_t> copy(bytes);
    benchmark::DoNotOptimize(copy.data());
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(bytes.size()));
}
BENCHMARK(BM_CopyPol50kTriangles)->Unit(benchmark::kMillisecond);

void BM_ParsePae200Objects(benchmark::State& state) {
  // Built before the loop, so writing the text is not timed.
  const std::string text = big_pae();
  for (auto _ : state) benchmark::DoNotOptimize(model3d::particle::parse_pae(text));
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(text.size()));
}
BENCHMARK(BM_ParsePae200Objects)->Unit(benchmark::kMillisecond);

// Uses the same generated text as the parse row, which makes their bytes per second directly
// comparable.
void BM_CopyPae200Objects(benchmark::State& state) {
  const std::string text = big_pae();
  for (auto _ : state) {
    std::string copy(text);
    benchmark::DoNotOptimize(copy.data());
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(text.size()));
}
BENCHMARK(BM_CopyPae200Objects)->Unit(benchmark::kMillisecond);

}  // namespace
