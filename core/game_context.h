// GameContext: the facts of one running game that the layers below the
// runtime need: its text encoding, its host folders and its game switch request.
//
// Two games can run in one process, so none of these lives in a process
// global: whoever starts a game builds one context and hands it down (the VM
// holds it in its options, the native libraries reach it through the machine
// and their shared state). The encoding and the folders are settled when the
// context is built and never change afterwards, so any thread may read them
// without a lock; the switch request is the one part that changes while the
// game runs, and it carries its own lock.
#pragma once

#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>

#include "core/encoding.h"
#include "core/hostpath.h"

namespace core {

// A launcher game's request to run another game folder once the current run is
// over. Which folders may be requested is the game folder check's business
// (config/game_switch.h); this only holds the answer.
class GameSwitchRequest {
 public:
  // Drops any waiting folder; open accepts requests, closed refuses them.
  void reset(bool open);
  // Records `folder` as the one waiting when open; answers whether it did.
  bool offer(std::filesystem::path folder);
  // The waiting folder, leaving the request open; nothing when none waits or
  // the request is closed.
  std::optional<std::filesystem::path> take();
  bool is_pending() const;
  bool is_open() const;

 private:
  mutable std::mutex m_lock;
  bool m_open = false;
  std::optional<std::filesystem::path> m_waiting;
};

class GameContext {
 public:
  // Shift-JIS without folders: what a machine gets when nobody says otherwise.
  GameContext() = default;
  GameContext(TextEncoding encoding, std::optional<hostpath::HostRoots> roots)
      : m_encoding(encoding), m_roots(std::move(roots)) {}
  GameContext(const GameContext&) = delete;
  GameContext& operator=(const GameContext&) = delete;

  static std::shared_ptr<GameContext> make(TextEncoding encoding,
                                           std::optional<hostpath::HostRoots> roots = std::nullopt) {
    return std::make_shared<GameContext>(encoding, std::move(roots));
  }

  TextEncoding encoding() const { return m_encoding; }
  // Nothing when the game runs without registered folders: script paths are
  // then taken as they are (tools and tests only).
  const std::optional<hostpath::HostRoots>& roots() const { return m_roots; }
  GameSwitchRequest& game_switch() const { return m_switch; }

 private:
  TextEncoding m_encoding = TextEncoding::ShiftJis;
  std::optional<hostpath::HostRoots> m_roots;
  // Mutable: the request changes while everything else stays as built.
  mutable GameSwitchRequest m_switch;
};

}  // namespace core
