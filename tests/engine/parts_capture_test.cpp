// The run's parts libraries hand each new message-window line to the
// translation state the shared library state points at: the window's line and
// the current line with its speaker, once per new text; a poisoned
// translation lock records nothing and leaves the window changed.
#include <gtest/gtest.h>

#include <mutex>
#include <stdexcept>

#include "engine/parts_capture.h"
#include "hll/state.h"
#include "parts/message_window.h"
#include "parts/widget.h"
#include "testing/headless_state.h"
#include "testing/vm_harness.h"
#include "translation/state.h"

namespace parts_capture_test {

vm::cell::String text_cell(std::string_view s) { return vm::cell::String{1, core::VexlonString::from_raw(s)}; }

// Members are built in the order they are declared, so state must stay above libs, which is
// registered with it. Registration runs before the constructor body stores the translation handle,
// so the capture has to find that handle when a call is made.
struct CaptureRun {
  hll::StateHandle state = testing_support::headless_shared(64, 48);
  translation::Handle shared = translation::new_shared();
  std::vector<vm::HllLibrary> libs = engine::register_parts_libraries_with_capture(state);
  std::unique_ptr<vm::Vm> machine = std::move(*testing_support::make_empty_vm());
  testing_support::RecordingHost host;

  // Part 5 gets the message window here; set and window_text use the same number and depend on it.
  CaptureRun() {
    state->with([&](hll::HllState& hs) {
      hs.translation = shared;
      hs.context = core::GameContext::make(core::TextEncoding::Utf8);
      parts::get_or_create_part(hs.parts, 5).widget = parts::GuiWidget{parts::gui_api::new_message_window_widget()};
      return 0;
    });
  }
  // Calls the function as a script would and returns its result as text, "Void" when it went
  // through. It expects SetMessageWindowText in the first registered library.
  std::string set(std::string_view text) {
    std::vector<vm::HllValue> args{vm::cell::Int{5}, text_cell(text)};
    return testing_support::show(testing_support::call_library(*machine, host, libs[0], "SetMessageWindowText", args));
  }
  std::string window_text() {
    // The text is copied into a string while the state is held, so no view into the widget
    // outlives the call.
    return state->with([](hll::HllState& hs) { return std::string(parts::message_window(hs.parts, 5)->text.view()); });
  }
};

TEST(PartsTextCapture, NewLinesReachTheTranslationStateOnce) {
  CaptureRun run;
  ASSERT_EQ(run.set("【Ann】Hello there"), "Void");
  {
    // This block releases the lock before the next set, whose capture needs the same mutex.
    std::lock_guard guard(run.shared->mutex);
    const translation::TranslationState& s = run.shared->state;
    EXPECT_EQ(s.recent_speaker, "Ann");
    EXPECT_EQ(s.recent_text, "Hello there");
    ASSERT_TRUE(s.current_line);
    EXPECT_EQ(s.current_line->text, "Hello there");
    EXPECT_EQ(s.current_line->speaker, std::optional<std::string>("Ann"));
  }
  // Only a change of the serial matters, not its value: the repeated line must leave it alone, the
  // new one must move it.
  const uint64_t serial = run.shared->state.recent_serial;
  ASSERT_EQ(run.set("【Ann】Hello there"), "Void");
  EXPECT_EQ(run.shared->state.recent_serial, serial);
  ASSERT_EQ(run.set("Plain words"), "Void");
  EXPECT_NE(run.shared->state.recent_serial, serial);
  EXPECT_EQ(run.shared->state.recent_text, "Plain words");
  // A line without a bracketed name clears the speaker; "Ann" does not carry over from the line
  // before.
  EXPECT_EQ(run.shared->state.recent_speaker, "");
}

TEST(PartsTextCapture, APoisonedTranslationLockRecordsNothingButTheWindowChanges) {
  CaptureRun run;
  try {
    // The guard has to be inside the try block: the exception destroys it while unwinding, and
    // that release poisons the mutex.
    std::lock_guard guard(run.shared->mutex);
    throw std::runtime_error("failed half way");
  } catch (const std::runtime_error&) {
  }
  ASSERT_TRUE(run.shared->mutex.poisoned());
  ASSERT_EQ(run.set("A new line"), "Void");
  EXPECT_EQ(run.window_text(), "A new line");
  // Zero means that nothing was ever recorded, as this run makes no call before the lock is
  // poisoned.
  EXPECT_EQ(run.shared->state.recent_serial, 0u);
  EXPECT_FALSE(run.shared->state.current_line);
}

}  // namespace parts_capture_test
