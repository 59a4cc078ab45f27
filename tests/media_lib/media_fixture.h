// A machine and a game state to call media library functions on: the whole
// family built over a headless state whose audio finds in-memory sounds, a
// recording host, and the log lines the calls wrote.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "audio/channel_ops.h"
#include "libs/media/media_lib.h"
#include "testing/headless_state.h"
#include "testing/library_calls.h"
#include "testing/log_capture.h"
#include "testing/sound_writers.h"
#include "testing/temp_dir.h"
#include "testing/vm_harness.h"

namespace media_lib_test {

using namespace vm;
using testing_support::LogCapture;
using testing_support::RecordingHost;

inline core::VexlonString str(const char* s) { return core::VexlonString::from_raw(s); }

struct MediaFixture {
  hll::StateHandle state = testing_support::headless_shared(640, 480);
  std::vector<HllLibrary> libs;
  std::unique_ptr<Vm> machine;
  RecordingHost host;
  std::shared_ptr<testing_support::MemorySoundLoader> loader = std::make_shared<testing_support::MemorySoundLoader>();

  explicit MediaFixture(const std::string& game_dir = ".") {
    using testing_support::make_ramp_wav;
    loader->add(0, 1, "bgm01", make_ramp_wav(44100, 2, 44100));
    loader->add(0, 20, "00012", make_ramp_wav(44100, 2, 4410));
    loader->add(1, 1, "se01", make_ramp_wav(44100, 1, 22050));
    loader->add(1, 12, "se12", make_ramp_wav(44100, 1, 8820));
    audio::set_sound_loader(audio(), loader);
    libs = libs::media_lib::register_media_libraries(state);
    VmOptions options;
    options.game_dir = game_dir;
    auto m = testing_support::make_empty_vm(14, options);
    EXPECT_TRUE(m.has_value());
    machine = std::move(*m);
  }

  audio::AudioSystem audio() { return state->with([](hll::HllState& s) { return s.audio; }); }

  HllLibrary& lib(std::string_view name) { return testing_support::library_named(libs, name); }

  VmResult<HllRet> call(std::string_view library, const std::string& name, std::vector<HllValue> args) {
    return call_ref(library, name, args);
  }
  VmResult<HllRet> call_ref(std::string_view library, const std::string& name, std::vector<HllValue>& args) {
    const auto& l = lib(library);
    EXPECT_TRUE(l.functions.contains(name) && l.functions.at(name)) << library << "." << name;
    return testing_support::call_library(*machine, host, l, name, args);
  }

  // Runs the library's _PreLink hook as the link step would for a script that
  // declares the library with these function names.
  void pre_link(std::string_view library, const std::vector<std::string>& declared) {
    script::AinLibrary decl;
    decl.name = core::VexlonString::from_raw(library);
    for (const auto& n : declared) decl.functions.push_back({core::VexlonString::from_raw(n), {}, {}});
    machine->image.libraries = {decl};
    HllContext ctx{*machine, host};
    const auto& hook = lib(library).pre_link;
    ASSERT_TRUE(hook);
    ASSERT_TRUE((*hook)(ctx).has_value());
  }
};

// A game folder shared by one test suite, whose files outside tools make.
class ToolFolderTest : public ::testing::Test {
 protected:
  static void TearDownTestSuite() {
    delete dir;
    dir = nullptr;
  }
  // Runs a shell command inside the folder, made on first use.
  static void run(const std::string& command) {
    if (!dir) dir = new testing_support::TempDir();
    const std::string full = "cd '" + dir->path().string() + "' && " + command;
    ASSERT_EQ(std::system(full.c_str()), 0) << command;
  }
  static inline testing_support::TempDir* dir = nullptr;
};

// The result's debug form, or the error's text without its "VM error: " lead.
inline std::string show(const VmResult<HllRet>& r) {
  if (r) return debug(*r);
  std::string text = r.error().message_text();
  constexpr std::string_view lead = "VM error: ";
  return text.starts_with(lead) ? text.substr(lead.size()) : "not a VM error: " + text;
}

}  // namespace media_lib_test
