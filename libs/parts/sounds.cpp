// The sounds a part carries for its on-cursor and pressed states, the
// engine's click-miss sound, and playing a part's sound at once. A sound is
// kept as its 1-based number in the sound archives (-1 for none): names turn
// into numbers when they are set and back into names when they are read.
#include <algorithm>

#include "audio/system.h"
#include "core/log.h"
#include "hll/args.h"
#include "libs/parts/activity_lib.h"
#include "parts/engine.h"

namespace libs::parts_lib {

namespace {

constexpr uint8_t kSoundKind = static_cast<uint8_t>(assets::AssetKind::Sound);

// Script state numbers: 1 normal, 2 on-cursor, 3 pressed; only the last two
// have a sound.
constexpr int32_t kOnCursorState = 2;
constexpr int32_t kPressedState = 3;

// The number of the first sound archive entry of that name (case-insensitive);
// -1 for an empty name or one no sound archive holds.
int32_t sound_number_of_name(const hll::HllState& hs, const core::VexlonString& name) {
  if (name.is_empty() || !hs.assets) return -1;
  return hs.assets->find_number(kSoundKind, name.bytes()).value_or(-1);
}

// The part's sound of a script state without creating the part; -1 when the
// part does not exist or the state has no sound.
int32_t part_sound(const parts::PartsEngineState& e, int32_t n, int32_t state) {
  const parts::Part* p = e.find(n);
  if (!p) return -1;
  if (state == kOnCursorState) return p->on_cursor_sound;
  if (state == kPressedState) return p->click_sound;
  return -1;
}

}  // namespace

core::VexlonString sound_name_of_number(const hll::HllState& hs, int32_t n) {
  if (n < 0 || !hs.assets) return {};
  const auto hit = hs.assets->get(kSoundKind, n);
  if (!hit) return {};
  std::span<const uint8_t> name = hit->entry.name;
  if (auto zero = std::find(name.begin(), name.end(), uint8_t{0}); zero != name.end())
    name = name.first(static_cast<std::size_t>(zero - name.begin()));
  if (auto dot = std::find(name.rbegin(), name.rend(), uint8_t{'.'}); dot != name.rend())
    name = name.first(static_cast<std::size_t>(name.rend() - dot - 1));
  return core::VexlonString::from_bytes(std::vector<uint8_t>(name.begin(), name.end()));
}

void add_sound_bodies(BodyTable& t) {
  t["Parts_SetSoundName"] = maker([](hll::HllState& hs, PartsLibState&, HllContext&, Args a) -> VmResult<HllRet> {
    const int32_t n = TRY(arg::int_at(a, 0));
    const core::VexlonString name = TRY(arg::string_at(a, 1));
    const int32_t state = TRY(arg::int_at(a, 2));
    const int32_t sound = sound_number_of_name(hs, name);
    if (state == kOnCursorState) {
      parts::get_or_create_part(hs.parts, n).on_cursor_sound = sound;
    } else if (state == kPressedState) {
      parts::get_or_create_part(hs.parts, n).click_sound = sound;
    } else {
      core::logging::warn("Parts_SetSoundName: no sound for state {}", state);
    }
    return ret::Void{};
  });
  t["Parts_PlaySound"] = maker([](hll::HllState& hs, PartsLibState&, HllContext&, Args a) -> VmResult<HllRet> {
    const int32_t n = TRY(arg::int_at(a, 0));
    const int32_t state = TRY(arg::int_at(a, 1));
    // One attempt on a free one-shot slot; a busy or missing sound plays nothing.
    if (const int32_t sound = part_sound(hs.parts, n, state); sound >= 0) (void)audio::play_sound_once(hs.audio, sound);
    return ret::Void{};
  });
  // Two forms by the number of arguments: (part, state) answers the name,
  // (part, out, state) writes it into out.
  t["Parts_GetSoundName"] = maker([](hll::HllState& hs, PartsLibState&, HllContext&, Args a) -> VmResult<HllRet> {
    const int32_t n = TRY(arg::int_at(a, 0));
    const bool into_argument = a.size() >= 3;
    const int32_t state = TRY(arg::int_at(a, into_argument ? 2 : 1));
    core::VexlonString name = sound_name_of_number(hs, part_sound(hs.parts, n, state));
    if (!into_argument) return ret::String{std::move(name)};
    TRY(arg::set_ref_string_at(a, 1, std::move(name)));
    return ret::Void{};
  });
  t["SetClickMissSoundName"] = maker([](hll::HllState& hs, PartsLibState&, HllContext&, Args a) -> VmResult<HllRet> {
    const core::VexlonString name = TRY(arg::string_at(a, 0));
    hs.parts.input.click_miss_sound = sound_number_of_name(hs, name);
    return ret::Void{};
  });
  t["GetClickMissSoundName"] = maker([](hll::HllState& hs, PartsLibState&, HllContext&, Args a) -> VmResult<HllRet> {
    TRY(arg::set_ref_string_at(a, 0, sound_name_of_number(hs, hs.parts.input.click_miss_sound)));
    return ret::Void{};
  });
  t["GetClickMissSoundNumber"] = maker([](hll::HllState& hs, PartsLibState&, HllContext&, Args) -> VmResult<HllRet> {
    return ret::Int{hs.parts.input.click_miss_sound};
  });
}

}  // namespace libs::parts_lib
