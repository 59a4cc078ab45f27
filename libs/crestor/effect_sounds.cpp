// Gathering and playing the sound commands of effect instances.
#include "libs/crestor/effect_sounds.h"

#include <memory>
#include <utility>

namespace libs::crestor {

namespace {
using scene3d::s3de::S3deEffectState;
using scene3d::s3de::S3deSoundCommand;
using scene3d::s3de::SoundOp;
}  // namespace

// Appends, so commands are later played in the order they were heard. Only a play command carries
// the sound; for other operations that field stays empty.
void HeardSounds::hear(uint32_t plugin, std::size_t instance, const S3deEffectState& state, const S3deSoundCommand& c) {
  hll::EffectSoundCommand command{plugin, instance, c.op == SoundOp::kPlay, c.start_ms, std::nullopt};
  if (command.play) command.sound = state.sound;
  m_commands.push_back(std::move(command));
}

// The sink captures `this`, so this object must stay in place for as long as the sink is in use.
scene3d::crestor::PluginSoundSink HeardSounds::sink() {
  return [this](uint32_t plugin, std::size_t instance, const S3deEffectState& state, const S3deSoundCommand& c) {
    hear(plugin, instance, state, c);
  };
}

scene3d::crestor::EffectSoundSink HeardSounds::sink_for(uint32_t number) {
  return [this, number](std::size_t instance, const S3deEffectState& state, const S3deSoundCommand& c) {
    hear(number, instance, state, c);
  };
}

void HeardSounds::play(const hll::StateHandle& state) {
  if (m_commands.empty()) return;
  // Copies both handles out under the state lock and plays after it is released.
  auto [audio, player] = state->with([](hll::HllState& hs) { return std::pair{hs.audio, hs.effect_sounds}; });
  if (player) player->play(audio, m_commands);
  // Also runs without a player, so unplayed commands are dropped and not carried into a later
  // call.
  m_commands.clear();
}

}  // namespace libs::crestor
