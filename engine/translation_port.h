// TranslationPort: what the engine thread asks of the text capture and
// translation overlay: lookups of message blocks, the recent-line record,
// the change counter that makes the pump redraw, and the on-screen text
// layout. Until that subsystem exists the port answers nothing and records
// nothing; it is shared by the runtime and every run.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace hll {
struct HllState;
}

namespace engine {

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
};

}  // namespace engine
