// The atmosphere of a plugin: fog type, distances and colour, the seven
// light-scattering values and the three components of the colour filter.
#include <array>

#include "core/try.h"
#include "libs/crestor/call.h"
#include "libs/crestor/crestor_lib.h"
#include "scene3d/operations.h"

namespace libs::crestor {

namespace {

namespace ops = scene3d::crestor;
namespace arg = hll::hll_arg;
using scene3d::math::Vec3;
using vm::HllContext;
using vm::HllRet;
using vm::VmResult;

// The fog types as stored: Crestor plugins know all three, the later
// variants only off and light scattering, which they number 0 and 1.
constexpr int32_t kFogOff = 0;
constexpr int32_t kFogScattering = 2;
constexpr uint32_t kCrestorFogTypes = 3;

}  // namespace

// Bodies are stored by script name, so a later assignment under a name already present replaces
// the earlier one. Plain values go through the shared helpers by member pointer; the light
// direction and the fog type have lambdas of their own because they are converted on the way in.
void add_fog_bodies(Bodies& bodies, const hll::StateHandle& state) {
  struct ScalarRow {
    const char* setter;
    const char* getter;
    FloatField field;
  };
  // A row ties the setter and the getter to the same member, so the pair cannot drift apart;
  // another plain float needs a row here and no new code.
  const ScalarRow scalars[] = {
      {"SetFogNear", "GetFogNear", &Plugin::fog_near},
      {"SetFogFar", "GetFogFar", &Plugin::fog_far},
      {"SetLSBetaR", "GetLSBetaR", &Plugin::ls_beta_r},
      {"SetLSBetaM", "GetLSBetaM", &Plugin::ls_beta_m},
      {"SetLSG", "GetLSG", &Plugin::ls_g},
      {"SetLSDistance", "GetLSDistance", &Plugin::ls_distance},
      {"SetPostEffectFilterY", "GetPostEffectFilterY", &Plugin::post_effect_filter_y},
      {"SetPostEffectFilterCb", "GetPostEffectFilterCb", &Plugin::post_effect_filter_cb},
      {"SetPostEffectFilterCr", "GetPostEffectFilterCr", &Plugin::post_effect_filter_cr},
  };
  for (const ScalarRow& r : scalars) {
    bodies[r.setter] = float_setter(state, r.field);
    bodies[r.getter] = float_getter(state, r.field);
  }
  struct TripleRow {
    const char* setter;
    const char* getter;
    VectorField field;
  };
  const TripleRow triples[] = {
      {"SetFogColor", "GetFogColor", &Plugin::fog_color},
      {"SetLSLightColor", "GetLSLightColor", &Plugin::ls_light_color},
      {"SetLSSunColor", "GetLSSunColor", &Plugin::ls_sun_color},
  };
  for (const TripleRow& r : triples) {
    bodies[r.setter] = vector_setter(state, r.field);
    bodies[r.getter] = vector_getter(r.getter, state, r.field, false);
  }

  // The scattering direction is kept normalised with z mirrored; the state
  // stays locked while the operation locks the plugin.
  bodies["SetLSLightDir"] =
      vm::make_hll_function([state](HllContext&, std::span<vm::HllValue> args) -> VmResult<HllRet> {
        TRY(need(args, 4));
        const int32_t plugin = TRY(arg::to_int(args[0]));
        // The three components sit in arguments 1 to 3, after the plugin number. They are
        // converted before with_operation is entered, so a bad argument ends the call with the
        // plugin unchanged.
        const Vec3 v = TRY(read_vector(args, 1));
        return answer(with_operation(state, [&](hll::HllState& hs) {
          return ops::set_ls_light_dir(hs.crestor_host, static_cast<uint32_t>(plugin), v[0], v[1], v[2]);
        }));
      });
  bodies["GetLSLightDir"] =
      vm::make_hll_function([state](HllContext&, std::span<vm::HllValue> args) -> VmResult<HllRet> {
        TRY(need_named(args, 4, "GetLSLightDir"));
        const int32_t plugin = TRY(arg::to_int(args[0]));
        const std::optional<Vec3> v = with_operation(state, [&](hll::HllState& hs) {
          return ops::ls_light_dir(hs.crestor_host, static_cast<uint32_t>(plugin));
        });
        // The vector is written back only when the operation gave one. Otherwise the script's
        // three variables keep their old values and the call still returns normally, with no
        // result to tell the two cases apart.
        if (v) TRY(write_floats(args, 1, *v));
        return vm::ret::Void{};
      });

  bodies["SetFogType"] = vm::make_hll_function([state](HllContext&, std::span<vm::HllValue> args) -> VmResult<HllRet> {
    TRY(need(args, 2));
    const int32_t plugin = TRY(arg::to_int(args[0]));
    const int32_t type = TRY(arg::to_int(args[1]));
    return answer(with_plugin(state, plugin, [&](Plugin& p) {
                    if (p.version == static_cast<uint32_t>(ops::EngineVariant::kCrestor)) {
                      // The unsigned cast lets one comparison refuse both ends: -1 becomes
                      // 4294967295 and fails just as 3 does, while 0, 1 and 2 pass and are stored
                      // unchanged.
                      if (static_cast<uint32_t>(type) >= kCrestorFogTypes) return false;
                      p.fog_type = static_cast<uint32_t>(type);
                      return true;
                    }
                    if (type != 0 && type != 1) return false;
                    // Stored in the Crestor numbering, so a script's 1 becomes 2 here. A script's
                    // 2 was refused above, although 2 is the value stored.
                    p.fog_type = static_cast<uint32_t>(type == 0 ? kFogOff : kFogScattering);
                    return true;
                  }).value_or(false));
  });
  bodies["GetFogType"] = vm::make_hll_function([state](HllContext&, std::span<vm::HllValue> args) -> VmResult<HllRet> {
    TRY(need(args, 1));
    const int32_t plugin = TRY(arg::to_int(args[0]));
    return answer(with_plugin(state, plugin, [&](Plugin& p) {
                    if (p.version == static_cast<uint32_t>(ops::EngineVariant::kCrestor))
                      return static_cast<int32_t>(p.fog_type);
                    // The way back for the other variants: a stored 2 reads as 1 and anything else
                    // reads as 0. A missing plugin also answers 0, the same as fog switched off.
                    return p.fog_type == static_cast<uint32_t>(kFogScattering) ? 1 : 0;
                  }).value_or(0));
  });
}

}  // namespace libs::crestor
