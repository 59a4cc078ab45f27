// TranslationPort: the runtime's door to the translation state. The engine
// thread reports message lines through it and reads the change counter that
// makes the pump redraw; the host's threads set options, submit documents and
// copy out the pending request and the recent line. Every call takes the
// state's own mutex for its length; none holds the runtime lock meanwhile.
// The port is shared by the runtime and every run, so what the host set
// survives a restart.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "translation/state.h"

namespace engine {

// A line of the game's text as the host reads it; serial 0 means none.
struct TranslationLine {
  std::string speaker;
  std::string text;
  uint64_t serial = 0;
};

class TranslationPort {
 public:
  TranslationPort() : m_shared(translation::new_shared()) {}
  virtual ~TranslationPort() = default;

  const translation::Handle& shared() const { return m_shared; }

  // Goes up whenever translations or their display change.
  uint64_t change_counter();
  // The message hook's report: the message text on screen (messages that
  // came close together joined), whether it continues the recent line, and
  // the lookup forms of the script's next messages.
  void record_message(std::string_view text, bool continues, std::vector<std::string> following);

  // --- Host side, any thread. The setters answer whether the engine thread
  // should be woken to redraw.
  virtual bool set_options(bool enabled, bool show_translation, uint64_t generation);
  // A translation document; a prepared overlay it names is read and parsed
  // before the state's lock is taken.
  virtual std::expected<translation::SubmitResult, std::string> submit_json(std::string_view document);
  void add_fonts_dir(std::string_view folder);
  // The pending-request JSON the host should answer next; empty for none.
  std::string pending_text();
  uint64_t pending_request_serial();
  // The most recent message line.
  TranslationLine recent_line();
  std::optional<std::string> recent_source(uint64_t serial);

 private:
  translation::Handle m_shared;
};

}  // namespace engine
