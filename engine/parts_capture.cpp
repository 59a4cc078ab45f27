// The message windows' text capture over the translation state.
#include "engine/parts_capture.h"

#include <mutex>

#include "libs/parts/parts_lib.h"
#include "translation/state.h"
#include "translation/text_form.h"

namespace engine {

namespace {

class TranslationCapture final : public libs::parts_lib::TextCapture {
 public:
  std::string normalize(std::string text) override {
    // Most lines are already in their lookup form: handed back, not rebuilt.
    if (translation::is_lookup_form(text)) return text;
    return translation::normalize_source(text);
  }
  bool has_letter(std::string_view normalized) override { return translation::has_letter(normalized); }
  libs::parts_lib::SpeakerLine split_speaker(std::string_view normalized) override {
    translation::SpeakerSplit split = translation::split_speaker(normalized);
    return {std::move(split.speaker), std::move(split.line)};
  }
  bool record(hll::HllState& hs, const libs::parts_lib::SpeakerLine& line,
              std::vector<std::string> following) override {
    const translation::Handle shared = hs.translation;
    if (!shared) return false;
    std::lock_guard guard(shared->mutex);
    if (shared->mutex.poisoned()) return false;
    // The body is the line as shown and as the source; given once, it is
    // normalized once.
    translation::record_window_line(shared->state, line.speaker, {}, line.body);
    translation::set_current_line(shared->state, line.body, line.speaker, std::move(following));
    return true;
  }
};

}  // namespace

std::vector<vm::HllLibrary> register_parts_libraries_with_capture(const hll::StateHandle& state) {
  return libs::parts_lib::register_parts_libraries(state, std::make_shared<TranslationCapture>());
}

}  // namespace engine
