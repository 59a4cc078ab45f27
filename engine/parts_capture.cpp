// The message windows' text capture over the translation state.
#include "engine/parts_capture.h"

#include <mutex>

#include "core/compiler.h"
#include "libs/parts/parts_lib.h"
#include "translation/state.h"
#include "translation/text_form.h"

namespace engine {

namespace {

class TranslationCapture final : public libs::parts_lib::TextCapture {
 public:
  std::string_view normalize(std::string_view text, std::string& storage) override {
    // Most lines are already in their lookup form: handed back, not rebuilt.
    return translation::lookup_form(text, storage);
  }
  bool has_letter(std::string_view normalized) override { return translation::has_letter(normalized); }
  VEXLON_HOT_PATH bool capture(hll::HllState& hs, std::string_view text,
                               std::span<const std::string_view> following) override {
    // The shared state is locked, so its handle stays put without a copy.
    const translation::Handle& shared = hs.translation;
    if (!shared) return false;
    return shared->mutex.with([&] {
      if (shared->mutex.poisoned()) return false;
      return translation::capture_message_line(shared->state, text, following);
    });
  }
};

}  // namespace

std::vector<vm::HllLibrary> register_parts_libraries_with_capture(const hll::StateHandle& state) {
  return libs::parts_lib::register_parts_libraries(state, std::make_shared<TranslationCapture>());
}

}  // namespace engine
