// TranslationPort: what the engine thread asks of the text capture and
// translation overlay: lookups of message blocks, the recent-line record,
// the change counter that makes the pump redraw, and the on-screen text
// layout, and the host's side of the exchange: options, submitted documents,
// the text waiting for translation and the current line. Until that
// subsystem exists the engine side answers nothing and records nothing, and
// the host side keeps what the host sets under the port's own lock; the port
// is shared by the runtime and every run.
#pragma once

#include <cstdint>
#include <expected>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace hll {
struct HllState;
}

namespace engine {

// A line of the game's text as the host reads it; serial 0 means none.
struct TranslationLine {
  std::string speaker;
  std::string text;
  uint64_t serial = 0;
};

class TranslationPort {
 public:
  virtual ~TranslationPort() = default;
  // Goes up whenever translations or their display change.
  virtual uint64_t change_counter() { return 0; }
  // The lookup form of a source text; empty means nothing to look up.
  virtual std::string normalize_source(std::string_view /*text*/) { return {}; }
  virtual std::optional<std::string> lookup(std::string_view /*normalized*/) { return std::nullopt; }
  // Records a message block as the current line: `continues` updates the open
  // recent line instead of starting one.
  virtual void record_line(std::string_view /*block*/, const std::optional<std::string>& /*translation*/,
                           const std::vector<std::string>& /*look_ahead*/, bool /*continues*/) {}
  // The layout of the text on screen as the host reads it; empty for none.
  virtual std::string text_layout(hll::HllState& /*state*/) { return {}; }

  // --- Host side, any thread. The setters answer whether the engine thread
  // should be woken to redraw.
  virtual bool set_options(bool enabled, bool mode_flag, uint64_t generation);
  // A translation document; a text that is not a JSON object is refused
  // with a message beginning "invalid translation JSON: ".
  virtual std::expected<bool, std::string> submit_json(std::string_view document);
  // Adds a folder of translation fonts unless the list holds it already.
  virtual bool set_fonts_dir(std::string folder);
  // The text the engine wants translated next; empty for none.
  virtual std::string pending_text();
  virtual uint64_t pending_request_serial();
  // The line on screen, and the newest source line the host may translate.
  virtual TranslationLine current_line();
  virtual TranslationLine recent_line();

  // --- What the capture side publishes for the host.
  void publish_request(std::string text, uint64_t serial);
  void publish_line(TranslationLine current, TranslationLine recent);

 protected:
  std::mutex m_host_lock;
  bool m_enabled = false;
  bool m_mode_flag = false;
  uint64_t m_generation = 0;
  std::vector<std::string> m_fonts_dirs;
  std::string m_pending_text;
  uint64_t m_pending_serial = 0;
  TranslationLine m_current_line;
  TranslationLine m_recent_line;
};

}  // namespace engine
