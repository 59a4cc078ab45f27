// SoundShare: every decoded sound that a voice still holds, named weakly by the
// file bytes it came from, and the run's budget those sounds count in.
//
// A channel that prepares a sound another voice still plays gets the same
// decoded copy instead of decoding the file again: the copy is named by the
// owner of the file's bytes and where they lie in it, so the same member of
// the same archive is found however it was asked for, and bytes whose owner
// is gone (a new owner may sit at the old address) are never taken for it.
// The share keeps nothing alive: its names are weak and go with the last
// voice; those of sounds gone are swept as new ones are filed.
//
// A decoded sound counts in the run's budget (core::ImageBudget, with the
// decoded images and text pictures) once however many voices share it: its
// lease rides in the owner of the SoundData, so the bytes come back when the
// last holder drops it, on whichever thread that is. The share has its own
// lock; nothing else is taken under it.
#pragma once

#include <cstddef>
#include <functional>
#include <memory>
#include <mutex>
#include <string_view>
#include <unordered_map>

#include "audio/sound_data.h"
#include "core/image_budget.h"
#include "formats/archive/archive.h"

namespace audio {

class SoundShare {
 public:
  // The budget the sounds filed from now on count in; none counts nothing.
  void set_budget(std::shared_ptr<core::ImageBudget> budget);
  std::shared_ptr<core::ImageBudget> budget() const;

  // The sound decoded from these file bytes while some voice still holds it.
  SoundRef find(const archive::EntryData& file) const;
  // Counts a fresh decode in the budget and, for bytes with an owner, files
  // it under them. Answers the copy to hand out: one that another prepare
  // filed meanwhile and is still held, else this one; null, with a warning
  // naming `what`, when its samples would take the budget past its limit.
  SoundRef hold(const archive::EntryData& file, SoundRef fresh, std::string_view what);

 private:
  struct Source {
    const void* owner = nullptr;
    const uint8_t* bytes = nullptr;
    std::size_t size = 0;
    bool operator==(const Source&) const = default;
    static Source of(const archive::EntryData& file) {
      return {file.owner.get(), file.bytes.data(), file.bytes.size()};
    }
  };
  struct SourceHash {
    std::size_t operator()(const Source& s) const {
      return std::hash<const void*>()(s.owner) * 0x9E3779B97F4A7C15ull ^ std::hash<const void*>()(s.bytes) ^
             (s.size << 1);
    }
  };
  struct Held {
    std::weak_ptr<const SoundData> sound;
    std::weak_ptr<const void> owner;
  };
  static SoundRef live(const Held& held, const archive::EntryData& file);

  mutable std::mutex m_lock;
  std::shared_ptr<core::ImageBudget> m_budget;
  std::unordered_map<Source, Held, SourceHash> m_held;
  // The held count at which names of sounds gone are swept next: twice the
  // count after a sweep, so filing stays constant time on average.
  std::size_t m_sweep_at = 64;
};

}  // namespace audio
