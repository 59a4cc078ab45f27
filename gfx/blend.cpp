// GL values and names of the blend codes, and the draw-method presets.
#include "gfx/blend.h"

namespace gfx {

namespace {

struct FactorInfo {
  const char* name;
  uint32_t gl;
};

// Built from the same macro list as the enum, so an entry's position equals its code and the
// lookups below can index by it.
constexpr FactorInfo kFactors[] = {
#define X(n, gl) {#n, gl},
    VEXLON_BLEND_FACTORS(X)
#undef X
};
constexpr FactorInfo kEquations[] = {
#define X(n, gl) {#n, gl},
    VEXLON_BLEND_EQUATIONS(X)
#undef X
};

}  // namespace

// The index is not checked, so f must be one of the listed codes.
uint32_t gl_value(BlendFactor f) { return kFactors[static_cast<int>(f)].gl; }
uint32_t gl_value(BlendEquation e) { return kEquations[static_cast<int>(e)].gl; }
const char* name(BlendFactor f) { return kFactors[static_cast<int>(f)].name; }
const char* name(BlendEquation e) { return kEquations[static_cast<int>(e)].name; }

BlendState blend::for_draw_method(DrawMethod method) {
  using F = BlendFactor;
  switch (method) {
    // With colour 0.5 on 0.5, this gives 0.5 + 0.5 * 0.5 = 0.75 and Multiply gives 0.25. The three
    // special methods keep the target's alpha; normal writes the source's.
    case DrawMethod::Screen: return make(F::One, F::OneMinusSrcColor, F::Zero, F::One);
    case DrawMethod::Multiply: return make(F::DstColor, F::Zero, F::Zero, F::One);
    case DrawMethod::Additive: return make(F::SrcAlpha, F::One, F::Zero, F::One);
    case DrawMethod::Normal: break;
  }
  return make(F::SrcAlpha, F::OneMinusSrcAlpha, F::One, F::Zero);
}

}  // namespace gfx
