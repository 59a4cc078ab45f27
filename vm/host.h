// VmHost: everything that leaves the virtual machine (text, dialogs, time, keys,
// yielding to the host, resets and exits, resume notifications, snapshots and
// debugger inspection) goes through this one interface, in this order.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace vm {

// Texts are UTF-8; game text is decoded from the game encoding before it gets
// here. No operation returns an error: a host that must stop the game answers
// error_dialog with true or uses its own stop gate.
class VmHost {
 public:
  virtual ~VmHost() = default;

  virtual void output(std::string_view text) = 0;
  virtual void message_hook(int32_t number, std::string_view text) = 0;
  virtual void message_box(std::string_view text) = 0;
  virtual int32_t confirm(std::string_view text) = 0;
  // true: stop the game.
  virtual bool error_dialog(std::string_view text) = 0;
  virtual void open_url(std::string_view text) = 0;
  // One round of the host's own work (input, audio, frames).
  virtual void peek() = 0;
  virtual void sleep(int32_t ms) = 0;
  virtual uint32_t time_ms() = 0;
  virtual bool key_state(int32_t key) = 0;
  virtual void reset() = 0;
  virtual void exit(int32_t code) = 0;
  virtual void after_resume_save(std::string_view key, std::string_view host_path) = 0;
  virtual void after_resume_load(std::string_view key, std::string_view host_path) = 0;

  // Debugger inspection. A structured value is the JSON text the debugger sends
  // to its client; only a debugging host answers anything.
  virtual std::optional<std::string> scene_text() { return std::nullopt; }
  virtual std::optional<std::string> inspect_scene() { return std::nullopt; }
  virtual std::optional<std::string> render_entity(int32_t /*entity*/) { return std::nullopt; }
  // Sprite ids are 64-bit; the other queries take 32-bit numbers.
  virtual std::optional<std::string> sprite_texture(int64_t /*sprite*/) { return std::nullopt; }
  virtual std::optional<std::string> render_parts(int32_t /*part*/) { return std::nullopt; }
  virtual std::optional<std::string> parts_texture(int32_t /*part*/) { return std::nullopt; }

  // Called by a native function between the steps of long work (one match of
  // a regular expression over a long text): a host asked to stop or restart
  // the game unwinds the engine thread from here, and a paused one waits here,
  // as at the machine's own periodic check. Whatever the caller holds must be
  // released by its destructors. The default does nothing.
  virtual void check_stop() {}

  virtual bool wants_snapshot() = 0;
  // The state snapshot as JSON text; ownership passes to the host.
  virtual void deliver_snapshot(std::string snapshot) = 0;
};

}  // namespace vm
