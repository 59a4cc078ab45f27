// Older resume saves end to end: a script saves in the middle of nested calls,
// changes its state and loads, and goes on after the saving call with the
// state it saved, in both file forms; the records written; and every refused
// file leaving the machine exactly as it was.
#include <gtest/gtest.h>

#include <random>
#include <tuple>

#include <fmt/format.h>

#include "save/gd.h"
#include "save/json_resume.h"
#include "save/legacy_resume.h"
#include "save/rsm.h"
#include "save/store.h"
#include "testing/temp_dir.h"
#include "testing/vm_harness.h"
#include "testing/vm_snapshot.h"

namespace legacy_resume_test {

using namespace testing_support;

namespace {

core::VexlonString vs(std::string_view s) { return core::VexlonString::from_raw(s); }

// outer calls middle calls inner; inner sets r = 7 and g = 5 and label to
// "saved", saves, then sets r = 8, g = 6, label "changed" and loads. After the
// load the save call answers 0 and inner returns r * 10 + g, which middle
// raises by 1000; label is "saved" again.
std::string script(int version) {
  return fmt::format(R"(.version {}
.global g Int 1
.global label String "start"
.function outer Int
CALLFUNC &middle
RETURN
.end
.function middle Int
CALLFUNC &inner
PUSH 1000
ADD
RETURN
.end
.function inner Int
.local r Int
.local res Int
PUSHLOCALPAGE
PUSH 0
PUSH 7
ASSIGN
POP
PUSHGLOBALPAGE
PUSH 0
PUSH 5
ASSIGN
POP
PUSHGLOBALPAGE
PUSH 1
REF
S_PUSH "saved"
S_ASSIGN
S_POP
S_PUSH "k"
S_PUSH "s.sav"
PUSHLOCALPAGE
PUSH 1
CALLSYS 8
IFZ loaded
PUSHLOCALPAGE
PUSH 0
PUSH 8
ASSIGN
POP
PUSHGLOBALPAGE
PUSH 0
PUSH 6
ASSIGN
POP
PUSHGLOBALPAGE
PUSH 1
REF
S_PUSH "changed"
S_ASSIGN
S_POP
S_PUSH "k"
S_PUSH "s.sav"
CALLSYS 9
PUSH 99
RETURN
loaded:
PUSHLOCALPAGE
PUSH 0
REF
PUSH 10
MUL
PUSHGLOBALPAGE
PUSH 0
REF
ADD
RETURN
.end
.function reload Int
S_PUSH "k"
S_PUSH "s.sav"
CALLSYS 9
PUSH 99
RETURN
.end
)",
                     version);
}

vm::VmOptions options(const TempDir& dir, bool rsm) {
  vm::VmOptions o;
  o.save_folder = dir.path().string();
  o.save_store = std::make_shared<save::FileSaveStore>();
  o.rsm_saves = rsm;
  return o;
}

// outer run to its end in a machine saving into dir, with the save it wrote.
struct SavedRun {
  FunctionRun run;
  std::vector<uint8_t> file;
};
SavedRun saved_run(const TempDir& dir, RecordingHost& host, bool rsm) {
  SavedRun s{run_text(script(8), "outer", host, {}, options(dir, rsm)), {}};
  if (s.run.result) s.file = read_file(dir.path() / "s.sav");
  return s;
}

TEST(LegacyResumeTest, ScriptResumesAfterTheSaveInBothForms) {
  for (int version : {4, 8})
    for (bool rsm : {true, false}) {
      const std::string what = fmt::format("version {} {}", version, rsm ? "rsm" : "json");
      TempDir dir;
      RecordingHost host;
      auto r = run_text(script(version), "outer", host, {}, options(dir, rsm));
      ASSERT_TRUE(r.result.has_value()) << what << ": " << error_text(r.result);
      EXPECT_EQ(r.vm->stack, std::vector<int32_t>{1075}) << what;
      EXPECT_EQ(string_at(*r.vm, r.vm->heap.live_page(0)->values[1]), "saved") << what;
      const auto file = read_file(dir.path() / "s.sav");
      if (rsm) {
        auto save = save::read_rsm_resume_file(file, false);
        ASSERT_TRUE(save.has_value()) << what;
        EXPECT_EQ(save->version, version > 4 ? 7 : 6) << what;
        // A sentinel frame and three frames: outer and middle are plain calls.
        ASSERT_EQ(save->call_frames.size(), 4u) << what;
        EXPECT_EQ(save->call_frames[0].kind, 4);
        EXPECT_EQ(save->call_frames[1].kind, 1);
        ASSERT_EQ(save->return_records.size(), 3u) << what;
        EXPECT_EQ(save->return_records[0].return_address, -1);
        EXPECT_EQ(save->ip.function, vs("inner"));
        // The key and file name are not part of the saved stack.
        EXPECT_EQ(save->stack.size(), 0u) << what;
      } else {
        auto save = save::read_json_resume_save(file);
        ASSERT_TRUE(save.has_value()) << what;
        EXPECT_EQ(save->key, "k");
        ASSERT_TRUE(save->call_stack && save->call_stack->size() == 3u) << what;
        EXPECT_EQ((*save->call_stack)[0].return_address, -1);
        EXPECT_EQ(save->stack->size(), 2u) << what;
        EXPECT_FALSE((*save->heap)[0].seq.has_value()) << what;
      }
    }
}

// A saved machine loaded into itself after changes gives back its frames,
// stack and heap; every refused file leaves the machine as it was.
TEST(LegacyResumeTest, RefusedLoadsLeaveTheMachineAsItWas) {
  for (bool rsm : {true, false}) {
    TempDir dir;
    RecordingHost host;
    SavedRun saved = saved_run(dir, host, rsm);
    FunctionRun& r = saved.run;
    const std::vector<uint8_t>& good = saved.file;
    ASSERT_TRUE(r.result.has_value()) << error_text(r.result);
    vm::Vm& v = *r.vm;

    std::vector<std::pair<std::string, std::vector<uint8_t>>> files;
    std::vector<std::string> errors;
    auto add = [&](std::string what, std::vector<uint8_t> bytes, std::string error) {
      files.emplace_back(std::move(what), std::move(bytes));
      errors.push_back(std::move(error));
    };
    // A cut container is damaged and a cut text is no JSON; either way the
    // file is no save of any form.
    for (std::size_t cut = 0; cut < good.size(); cut += std::max<std::size_t>(1, good.size() / 40))
      add(fmt::format("cut at {}", cut), std::vector<uint8_t>(good.begin(), good.begin() + cut),
          "VM error: Failed to read VM image 's.sav': Invalid save file");
    if (rsm) {
      auto save = save::read_rsm_resume_file(good, false).value();
      auto rewrite = [&](auto change) {
        auto s = save;
        change(s);
        return save::GdBlob{save::write_rsm_resume_save(s).value(), 1, true}.encode().value();
      };
      add("another key", rewrite([](save::RsmResumeSave& s) { s.key = vs("other"); }), "VM error: Key doesn't match");
      add("a header only", rewrite([](save::RsmResumeSave& s) {
            s.call_frames.clear();
            s.return_records.clear();
          }),
          "VM error: invalid resume save: missing sentinel return record");
      add("a function the image lacks", rewrite([](save::RsmResumeSave& s) { s.ip.function = vs("gone"); }),
          "VM error: Failed to load VM image: function 'gone' not found");
      add("a changed function", rewrite([](save::RsmResumeSave& s) { s.ip.crc = 5; }),
          "VM error: Failed to load VM image: CRC mismatch for function 'inner'");
      add("a frame on a string slot", rewrite([](save::RsmResumeSave& s) { s.call_frames[3].local_page = 1; }),
          "VM error: invalid resume save: local page 1 of a call frame");
      add("a global of another type", rewrite([](save::RsmResumeSave& s) { s.heap[0].types[0] = 11; }),
          "VM error: variable type mismatch: expected 10, got 11");
      add("an older version", rewrite([](save::RsmResumeSave& s) { s.version = 5; }),
          "VM error: Failed to read VM image 's.sav': Unsupported save format");
    } else {
      auto save = save::read_json_resume_save(good).value();
      auto rewrite = [&](auto change) {
        auto s = save;
        change(s);
        const std::string t = save::write_json_resume_save(s);
        return std::vector<uint8_t>(t.begin(), t.end());
      };
      add("another key", rewrite([](save::JsonResumeSave& s) { s.key = "other"; }), "VM error: Key doesn't match");
      add("no ip and no heap", rewrite([](save::JsonResumeSave& s) {
            s.ip.reset();
            s.heap.reset();
          }),
          "VM error: Expected number 'ip' in resume JSON");
      add("a negative slot", rewrite([](save::JsonResumeSave& s) { (*s.heap)[1].slot = -1; }),
          "VM error: Invalid negative heap slot in resume JSON");
      add("a slot past the heap's limit", rewrite([](save::JsonResumeSave& s) { (*s.heap)[1].slot = 1 << 30; }),
          "VM error: invalid resume save: heap slot 1073741824 out of range");
      add("a frame of no function", rewrite([](save::JsonResumeSave& s) { (*s.call_stack)[1].function = 99; }),
          "VM error: invalid resume save: function 99 of a call frame");
      add("an ip outside the code", rewrite([](save::JsonResumeSave& s) { s.ip = -5; }),
          "VM error: invalid resume save: resume address outside the code");
      add("a struct page of no struct", rewrite([](save::JsonResumeSave& s) { (*s.call_stack)[1].struct_page = 0; }),
          "VM error: invalid resume save: struct page 0 of a call frame");
    }
    add("neither form", {'x', 'y'}, "VM error: Failed to read VM image 's.sav': Invalid save file");

    const std::string before = machine_snapshot(v);
    for (std::size_t i = 0; i < files.size(); ++i) {
      dir.write("s.sav", files[i].second);
      auto loaded = save::load_legacy(v, vs("k"), vs("s.sav"));
      ASSERT_FALSE(loaded.has_value()) << files[i].first;
      EXPECT_EQ(loaded.error().message_text(), errors[i]) << files[i].first;
      ASSERT_EQ(machine_snapshot(v), before) << files[i].first;
    }
    // A missing file.
    auto missing = save::load_legacy(v, vs("k"), vs("none.sav"));
    ASSERT_FALSE(missing.has_value());
    EXPECT_EQ(missing.error().message_text(), "VM error: Failed to read VM image: 'none.sav'");

    // Seeded bit flips: each refused with the machine as it was, or loaded
    // whole, after which a fresh run takes the next flip.
    std::unique_ptr<vm::Vm> spare;
    vm::Vm* target = &v;
    std::string target_before = before;
    std::mt19937 rng(rsm ? 17 : 18);
    for (int i = 0; i < 200; ++i) {
      auto flipped = good;
      flipped[rng() % flipped.size()] ^= static_cast<uint8_t>(1u << (rng() % 8));
      dir.write("s.sav", flipped);
      if (save::load_legacy(*target, vs("k"), vs("s.sav"))) {
        auto again = run_text(script(8), "outer", host, {}, options(dir, rsm));
        ASSERT_TRUE(again.result.has_value()) << error_text(again.result);
        spare = std::move(again.vm);
        target = spare.get();
        target_before = machine_snapshot(*target);
        continue;
      }
      ASSERT_EQ(machine_snapshot(*target), target_before) << "flip " << i;
    }

    // The good file loads: three frames, the oldest returning nowhere.
    dir.write("s.sav", good);
    auto loaded = save::load_legacy(v, vs("k"), vs("s.sav"));
    ASSERT_TRUE(loaded.has_value()) << loaded.error().message_text();
    vm::install_resume_state(v, std::move(*loaded));
    ASSERT_EQ(v.frames.size(), 3u);
    EXPECT_EQ(v.frames[0].return_address, -1);
    EXPECT_EQ(v.frames[0].call_address, -7);
    EXPECT_EQ(v.stack.size(), 0u);
  }
}

// A save whose outermost frame returns into the script, or whose resume
// address follows no saving call, would run the script from there: from the
// start of main, say, which loads the same save again without end. Such a
// save is refused before it replaces anything.
TEST(LegacyResumeTest, SavesThatResumeAnywhereButAfterTheSaveAreRefused) {
  for (bool rsm : {false, true}) {
    TempDir dir;
    RecordingHost host;
    SavedRun saved = saved_run(dir, host, rsm);
    FunctionRun& r = saved.run;
    const std::vector<uint8_t>& good = saved.file;
    ASSERT_TRUE(r.result.has_value()) << error_text(r.result);
    vm::Vm& v = *r.vm;
    std::vector<std::tuple<std::string, std::vector<uint8_t>, std::string>> cases;
    const std::string after = "VM error: invalid resume save: no saving call before the resume address";
    if (rsm) {
      const auto save = save::read_rsm_resume_file(good, false).value();
      for (int32_t step : {6, -6, 2}) {
        auto s = save;
        s.ip.offset += step;
        cases.emplace_back(fmt::format("ip moved by {}", step),
                           save::GdBlob{save::write_rsm_resume_save(s).value(), 1, true}.encode().value(), after);
      }
    } else {
      const auto save = save::read_json_resume_save(good).value();
      auto text = [](const save::JsonResumeSave& s) {
        const std::string t = save::write_json_resume_save(s);
        return std::vector<uint8_t>(t.begin(), t.end());
      };
      for (int32_t ret : {0, 12}) {
        auto s = save;
        (*s.call_stack)[0].return_address = ret;
        cases.emplace_back(fmt::format("outermost frame returning to {}", ret), text(s),
                           fmt::format("VM error: invalid resume save: the outermost call frame returns to {}", ret));
      }
      for (int32_t ip : {0, 12, 14, 32, 44, 46, *save.ip + 6}) {
        auto s = save;
        s.ip = ip;
        cases.emplace_back(fmt::format("ip {}", ip), text(s), after);
      }
    }
    const int32_t reload = *v.image.function_index_str("reload");
    for (const auto& [what, bytes, error] : cases) {
      dir.write("s.sav", bytes);
      v.stack.clear();
      v.frames.clear();
      v.instruction_budget = 100000;
      const std::size_t live = live_slots(v);
      auto loaded = vm::run_function(v, reload, -1, host);
      EXPECT_EQ(error_text(loaded), error) << what;
      // The heap is the one from before, with the failed call's page and its two strings.
      EXPECT_EQ(live_slots(v), live + 3) << what;
      EXPECT_EQ(v.frames.size(), 1u) << what;
    }
    // The file as saved still loads and goes on after the save.
    dir.write("s.sav", good);
    v.stack.clear();
    auto again = vm::run_function(v, reload, -1, host);
    ASSERT_TRUE(again.has_value()) << error_text(again);
  }
}

}  // namespace

}  // namespace legacy_resume_test
