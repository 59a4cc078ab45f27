// The sounds of ".3de" effects: an update's sound commands are gathered while
// the plugins are locked and played through the run's audio afterwards.
#pragma once

#include <cstdint>
#include <vector>

#include "hll/sound_players.h"
#include "hll/state.h"
#include "scene3d/operations.h"

namespace libs::crestor {

class HeardSounds {
 public:
  // A sink for the updates of every plugin, and one for plugin `number`.
  scene3d::crestor::PluginSoundSink sink();
  scene3d::crestor::EffectSoundSink sink_for(uint32_t number);
  // Plays what was heard; takes the state lock only to reach the audio, so
  // call it once the state and plugin locks are released.
  void play(const hll::StateHandle& state);

 private:
  void hear(uint32_t plugin, std::size_t instance, const scene3d::s3de::S3deEffectState& state,
            const scene3d::s3de::S3deSoundCommand& command);

  std::vector<hll::EffectSoundCommand> m_commands;
};

}  // namespace libs::crestor
