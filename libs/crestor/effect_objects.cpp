// The effect queries that answer more than one number: pairs and triples
// written into by-reference arguments, one element of an object's lists,
// its texts, and the units of its two position specs.
#include <array>

#include "core/try.h"
#include "libs/crestor/call.h"
#include "libs/crestor/crestor_lib.h"
#include "libs/crestor/effect_lookup.h"
#include "vm/vm.h"

namespace libs::crestor {

namespace {

namespace arg = hll::hll_arg;
using model3d::particle::ParticleObject;
using model3d::particle::PosUnitKind;
using vm::HllContext;
using vm::HllRet;
using vm::VmResult;

using Fn = std::function<VmResult<HllRet>(HllContext&, std::span<vm::HllValue>)>;
// Each routine below holds its own copy of the state handle in its captures, so it stays callable
// after the add function that built it has returned.
vm::HllFunction body(Fn fn) { return vm::make_hll_function(std::move(fn)); }

// The three numbers that open the argument list of each query here: plugin, instance, and the
// entry in the instance's running effect state, which with_object maps to an object of the
// definition.
struct Address {
  int32_t plugin = 0, instance = 0, object = 0;
};

// Indexes the span without a check, so the caller must have tested the argument count first. The
// braces evaluate left to right, so with several unreadable arguments the first one gives the
// error.
VmResult<Address> read_address(std::span<const vm::HllValue> args) {
  return Address{TRY(arg::to_int(args[0])), TRY(arg::to_int(args[1])), TRY(arg::to_int(args[2]))};
}

// The object's values, or none for a negative object number or a failed lookup.
template <typename Read>
auto lookup(const hll::StateHandle& state, const Address& a, Read&& read)
    -> std::optional<std::invoke_result_t<Read, const ParticleObject&>> {
  // A negative number ends here, before any lock is taken. Plugin and instance numbers are passed
  // on as they are, and with_instance decides about them.
  if (a.object < 0) return std::nullopt;
  return with_object(state, a.plugin, a.instance, a.object, read);
}

// Floats out through the references from argument 3 on, in order.
template <std::size_t N>
using Floats = std::array<float, N>;

// A pair or triple of floats; `answers` tells a getter answering whether it
// wrote from one answering nothing.
template <std::size_t N>
vm::HllFunction float_group(const hll::StateHandle& state, std::string_view name, bool answers,
                            Floats<N> (*read)(const ParticleObject&)) {
  // The argument count follows from N: a pair needs 5 arguments and fills 3 and 4, a triple needs
  // 6 and fills 3 to 5. `read` is a plain function pointer and `name` a view, so the names handed
  // in must outlive the routine; the ones used here are string literals.
  return body([state, name, answers, read](HllContext&, std::span<vm::HllValue> args) -> VmResult<HllRet> {
    TRY(need_named(args, 3 + N, name));
    const Address a = TRY(read_address(args));
    // The values come back as a copy, so the references are written after with_object has finished
    // with the locked plugin.
    const std::optional<Floats<N>> v = lookup(state, a, read);
    if (v) TRY(write_floats(args, 3, *v));
    // When the lookup fails the references keep what the script had in them. A getter with
    // `answers` reports that as false; the others return nothing either way.
    if (!answers) return vm::ret::Void{};
    return answer(v.has_value());
  });
}

// The nine rotation and revolution getters: one routine, each registration
// with its own name and the accessor of its two values.
struct Turn {
  // Points at a string literal, which lets the registration loop copy the view into a routine that
  // outlives the loop.
  std::string_view name;
  Floats<2> (*read)(const ParticleObject&);
};

// `axis` picks the same component from both arrays, 0 for X, 1 for Y and 2 for Z. With
// revolution_begin, revolution_end and 1, for example, the accessor returns {revolution_begin[1],
// revolution_end[1]}. The lambda captures nothing, which is what lets it convert to the function
// pointer in Turn.
#define TURN(script, first, second, axis)                                                    \
  Turn {                                                                                     \
    script, [](const ParticleObject& o) { return Floats<2>{o.first[axis], o.second[axis]}; } \
  }
const Turn kTurns[] = {
    TURN("GetEffectObjectXRotationAngle", rotation_begin, rotation_end, 0),
    TURN("GetEffectObjectYRotationAngle", rotation_begin, rotation_end, 1),
    TURN("GetEffectObjectZRotationAngle", rotation_begin, rotation_end, 2),
    TURN("GetEffectObjectXRevolutionAngle", revolution_begin, revolution_end, 0),
    TURN("GetEffectObjectYRevolutionAngle", revolution_begin, revolution_end, 1),
    TURN("GetEffectObjectZRevolutionAngle", revolution_begin, revolution_end, 2),
    TURN("GetEffectObjectXRevolutionDistance", revolution_distance_begin, revolution_distance_end, 0),
    TURN("GetEffectObjectYRevolutionDistance", revolution_distance_begin, revolution_distance_end, 1),
    TURN("GetEffectObjectZRevolutionDistance", revolution_distance_begin, revolution_distance_end, 2),
};
#undef TURN

// One element of a list, out through the reference of argument 4. The index
// is read first: a negative one answers false before anything else is read.
template <typename T>
vm::HllFunction list_element(const hll::StateHandle& state, std::string_view name,
                             const std::vector<T>& (*list)(const ParticleObject&)) {
  // `list` returns a reference into the object, so it is called only inside the lookup, while the
  // plugin is locked; just the one element is copied out.
  return body([state, name, list](HllContext&, std::span<vm::HllValue> args) -> VmResult<HllRet> {
    TRY(need_named(args, 5, name));
    const int32_t element = TRY(arg::to_int(args[3]));
    if (element < 0) return answer(false);
    const Address a = TRY(read_address(args));
    const auto k = static_cast<std::size_t>(element);
    // Two layers of optional keep two cases apart: the outer one is empty when no object was
    // found, the inner one when the object's list is too short. With three values, element 2 gives
    // the last one, while element 3 gives a filled outer and an empty inner optional.
    const std::optional<std::optional<T>> v = lookup(state, a, [&](const ParticleObject& o) -> std::optional<T> {
      const std::vector<T>& values = list(o);
      if (k >= values.size()) return std::nullopt;
      return values[k];
    });
    // Both layers must be tested before the double dereference below. On false the reference in
    // argument 4 is left as it was.
    if (!v || !*v) return answer(false);
    // The setter has to match the type of the script's reference, so it is chosen at compile time
    // from T: float lists use the float setter, the int32_t type lists the int one.
    if constexpr (std::is_same_v<T, float>)
      TRY(arg::set_ref_float_at(args, 4, **v));
    else
      TRY(arg::set_ref_int_at(args, 4, **v));
    return answer(true);
  });
}

// A text out through the reference of argument `out`: always written, empty
// when there is nothing to read.
VmResult<HllRet> write_text(HllContext& ctx, std::span<vm::HllValue> args, std::size_t out,
                            const std::optional<std::string>& text) {
  // The conditional yields a temporary string in both cases, and binding it to a const reference
  // keeps it alive to the end of the function.
  const std::string& utf8 = text ? *text : std::string();
  // The effect's texts are handled as UTF-8 here, while the script expects strings in the
  // machine's own encoding, so the text is converted on its way out.
  TRY(arg::set_ref_string_at(args, out, core::VexlonString::from_str_in(utf8, ctx.vm.options.encoding())));
  return vm::ret::Void{};
}

// The unit of position spec `position` (0 or 1), `unit` (0 to 2), of an
// object that has that spec; none else.
std::optional<model3d::particle::ParticlePosUnit> pos_unit(const ParticleObject& o, int32_t position, int32_t unit) {
  // Only the upper bounds are tested, so callers must turn negative numbers away first. The range
  // tests stand before the index into `pos`, as they guard it: position 1 with unit 2 is the last
  // valid pair, and position 2 stops before the array is touched.
  if (position > 1 || unit > 2 || !o.pos[static_cast<std::size_t>(position)]) return std::nullopt;
  return (*o.pos[static_cast<std::size_t>(position)])[static_cast<std::size_t>(unit)];
}

// One routine serves two script functions: `index` false answers the unit's kind, true the slot
// number that goes with it.
vm::HllFunction pos_unit_query(const hll::StateHandle& state, std::string_view name, bool index) {
  return body([state, name, index](HllContext&, std::span<vm::HllValue> args) -> VmResult<HllRet> {
    TRY(need_named(args, 5, name));
    const Address a = TRY(read_address(args));
    const int32_t position = TRY(arg::to_int(args[3]));
    const int32_t unit = TRY(arg::to_int(args[4]));
    // This guard is what pos_unit relies on, since a negative number cast to size_t would become a
    // huge index.
    if (position < 0 || unit < 0) return answer(0);
    return answer(lookup(state, a, [&](const ParticleObject& o) -> int32_t {
                    const auto u = pos_unit(o, position, unit);
                    if (!u) return 0;
                    if (!index) return static_cast<int32_t>(u->kind);
                    // A slot is reported only for the Target and Bone kinds; for other kinds the
                    // answer is 0. A 0 can therefore mean slot 0, a kind without a number, or a
                    // unit that was not found, and the kind query helps tell the first two apart.
                    const bool numbered = u->kind == PosUnitKind::Target || u->kind == PosUnitKind::Bone;
                    return numbered ? u->slot : 0;
                  }).value_or(0));
  });
}

}  // namespace

// Fills in the bodies by script name; make_record later joins them to the member tables by that
// name, so a key must match its table entry exactly.
void add_effect_object_bodies(Bodies& bodies, const hll::StateHandle& state) {
  bodies["GetEffectObjectFrame"] = body([state](HllContext&, std::span<vm::HllValue> args) -> VmResult<HllRet> {
    TRY(need_named(args, 5, "GetEffectObjectFrame"));
    const Address a = TRY(read_address(args));
    // Both frames are read in one lookup, so they belong to the same object at the same moment.
    const auto v = lookup(state, a, [](const ParticleObject& o) {
      return std::array<int32_t, 2>{o.begin_frame, o.end_frame};
    });
    // Without an object both references stay untouched, and the script gets no sign of it because
    // the function returns nothing.
    if (v) {
      TRY(arg::set_ref_int_at(args, 3, (*v)[0]));
      TRY(arg::set_ref_int_at(args, 4, (*v)[1]));
    }
    return vm::ret::Void{};
  });
  bodies["GetEffectObjectSize"] = float_group<2>(state, "GetEffectObjectSize", true, [](const ParticleObject& o) {
    return Floats<2>{o.size[0], o.size[1]};
  });
  bodies["GetEffectObjectCurveLength"] =
      float_group<3>(state, "GetEffectObjectCurveLength", true, [](const ParticleObject& o) {
        return Floats<3>{o.curve_length[0], o.curve_length[1], o.curve_length[2]};
      });
  for (const Turn& t : kTurns) bodies[std::string(t.name)] = float_group<2>(state, t.name, false, t.read);

  // The explicit `const auto&` return type is needed: a plain lambda would return the vector by
  // value and would not convert to the function pointer list_element takes.
  bodies["GetEffectObjectSize2"] = list_element<float>(
      state, "GetEffectObjectSize2", [](const ParticleObject& o) -> const auto& { return o.size2; });
  bodies["GetEffectObjectSizeX"] = list_element<float>(
      state, "GetEffectObjectSizeX", [](const ParticleObject& o) -> const auto& { return o.size_x; });
  bodies["GetEffectObjectSizeY"] = list_element<float>(
      state, "GetEffectObjectSizeY", [](const ParticleObject& o) -> const auto& { return o.size_y; });
  bodies["GetEffectObjectSizeType"] = list_element<int32_t>(
      state, "GetEffectObjectSizeType", [](const ParticleObject& o) -> const auto& { return o.size_type; });
  bodies["GetEffectObjectSizeXType"] = list_element<int32_t>(
      state, "GetEffectObjectSizeXType", [](const ParticleObject& o) -> const auto& { return o.size_x_type; });
  bodies["GetEffectObjectSizeYType"] = list_element<int32_t>(
      state, "GetEffectObjectSizeYType", [](const ParticleObject& o) -> const auto& { return o.size_y_type; });
  // Unlike the size lists, this one answers the element itself instead of writing it to a
  // reference. With damage values {5, 8}, element 1 answers 8, and element 2 answers 0, as do a
  // negative element and a missing object.
  bodies["GetEffectObjectDamage"] = body([state](HllContext&, std::span<vm::HllValue> args) -> VmResult<HllRet> {
    TRY(need(args, 4));
    const Address a = TRY(read_address(args));
    const int32_t element = TRY(arg::to_int(args[3]));
    if (element < 0) return answer(0);
    const auto k = static_cast<std::size_t>(element);
    return answer(
        lookup(state, a, [&](const ParticleObject& o) { return k < o.damage.size() ? o.damage[k] : 0; }).value_or(0));
  });

  bodies["GetEffectObjectName"] = body([state](HllContext& ctx, std::span<vm::HllValue> args) -> VmResult<HllRet> {
    TRY(need_named(args, 4, "GetEffectObjectName"));
    const Address a = TRY(read_address(args));
    // The lambda returns the name by value, so the text is a copy that no longer depends on the
    // plugin once the lookup ends.
    return write_text(ctx, args, 3, lookup(state, a, [](const ParticleObject& o) { return o.name; }));
  });
  bodies["GetEffectObjectPolygonName"] =
      body([state](HllContext& ctx, std::span<vm::HllValue> args) -> VmResult<HllRet> {
        TRY(need_named(args, 4, "GetEffectObjectPolygonName"));
        const Address a = TRY(read_address(args));
        const auto name = lookup(state, a, [](const ParticleObject& o) { return o.polygon_name; });
        // An object may have no polygon name, so the lookup yields an optional inside an optional.
        // Both empty cases fold into one here, and the script receives an empty text for either.
        return write_text(ctx, args, 3, name ? *name : std::nullopt);
      });
  bodies["GetEffectObjectTexture"] = body([state](HllContext& ctx, std::span<vm::HllValue> args) -> VmResult<HllRet> {
    TRY(need_named(args, 5, "GetEffectObjectTexture"));
    const Address a = TRY(read_address(args));
    const int32_t element = TRY(arg::to_int(args[3]));
    std::optional<std::string> text;
    // A negative element skips the lookup but not the write below, so the script's string is still
    // replaced by an empty one.
    if (element >= 0) {
      const auto k = static_cast<std::size_t>(element);
      const auto found = lookup(state, a, [&](const ParticleObject& o) -> std::optional<std::string> {
        if (k >= o.textures.size()) return std::nullopt;
        return o.textures[k];
      });
      // Unwraps the outer layer only; an element past the last texture leaves `text` empty, just
      // like a missing object.
      if (found) text = *found;
    }
    return write_text(ctx, args, 4, text);
  });

  // Both take the same five arguments, the last two being the position spec and the unit in it.
  bodies["GetEffectObjectPosUnitType"] = pos_unit_query(state, "GetEffectObjectPosUnitType", false);
  bodies["GetEffectObjectPosUnitIndex"] = pos_unit_query(state, "GetEffectObjectPosUnitIndex", true);
}

}  // namespace libs::crestor
