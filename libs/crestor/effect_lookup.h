// The effect-object lookup the effect queries share: an effect instance's
// particle effect, entry by entry of its running state, each naming one
// object of the effect's definition.
#pragma once

#include <optional>
#include <type_traits>

#include "libs/crestor/call.h"
#include "scene3d/effect_loader.h"

namespace libs::crestor {

// `fn(const ParticleObject&)` on the locked plugin when the instance holds a
// particle effect with entry `object`; none else.
template <typename Fn>
auto with_object(const hll::StateHandle& state, int32_t plugin, int32_t index, int32_t object, Fn&& fn)
    -> std::optional<std::invoke_result_t<Fn, const model3d::particle::ParticleObject&>> {
  using R = std::invoke_result_t<Fn, const model3d::particle::ParticleObject&>;
  auto out = with_instance(state, plugin, index, [&](Plugin&, Instance& in) -> std::optional<R> {
    if (!in.particle_state || !in.particle_state->effect) return std::nullopt;
    const auto& objects = in.particle_state->objects;
    if (static_cast<std::size_t>(object) >= objects.size()) return std::nullopt;
    const auto& all = in.particle_state->effect->definition.objects;
    const std::size_t named = objects[static_cast<std::size_t>(object)].object_index;
    if (named >= all.size()) return std::nullopt;
    return fn(all[named]);
  });
  if (!out) return std::nullopt;
  return *out;
}

}  // namespace libs::crestor
