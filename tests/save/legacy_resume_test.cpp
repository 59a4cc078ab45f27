// Older resume saves end to end: a script saves in the middle of nested calls,
// changes its state and loads, and goes on after the saving call with the
// state it saved, in both file forms; the records written; and every refused
// file leaving the machine exactly as it was.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <optional>
#include <random>
#include <tuple>

#include <fmt/format.h>

#include "save/gd.h"
#include "save/json_resume.h"
#include "save/legacy_resume.h"
#include "save/rsm.h"
#include "save/store.h"
#include "testing/assembler.h"
#include "testing/temp_dir.h"
#include "testing/vm_harness.h"
#include "testing/vm_snapshot.h"
#include "tests/save/resume_frames.h"

namespace legacy_resume_test {

using namespace testing_support;
using namespace save_test_support;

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
      // The saving call let go of its key and file name once it had saved,
      // and the resumed run goes on after that call: only the global page and
      // the label are left.
      EXPECT_EQ(live_slots(*r.vm), 2u) << what << "\n" << heap_digest(*r.vm);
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

// A save is held to what its load reads back: the largest save the writer
// accepts, one of exactly the machine's save file limit, loads back, and one
// past it is refused before the file is touched, as a failed write is.
TEST(LegacyResumeTest, TheLargestSaveTheWriterAcceptsLoadsBack) {
  for (bool rsm : {true, false}) {
    SCOPED_TRACE(rsm ? "rsm" : "json");
    TempDir free_dir;
    RecordingHost free_host;
    const SavedRun unbounded = saved_run(free_dir, free_host, rsm);
    ASSERT_TRUE(unbounded.run.result.has_value()) << error_text(unbounded.run.result);
    const std::size_t size = unbounded.file.size();
    for (const std::size_t limit : {size, size - 1}) {
      TempDir dir;
      dir.write("s.sav", std::string_view("the old save"));
      RecordingHost host;
      vm::VmOptions o = options(dir, rsm);
      o.save_file_limit = limit;
      auto r = run_text(script(8), "outer", host, {}, o);
      if (limit == size) {
        ASSERT_TRUE(r.result.has_value()) << error_text(r.result);
        EXPECT_EQ(r.vm->stack, std::vector<int32_t>{1075});
        EXPECT_EQ(read_file(dir.path() / "s.sav"), unbounded.file);
      } else {
        // The save wrote nothing, and the load that follows it in the script
        // finds the old file, which is no save.
        EXPECT_EQ(error_text(r.result), "VM error: Failed to read VM image 's.sav': Invalid save file");
        const auto old = read_file(dir.path() / "s.sav");
        EXPECT_EQ(std::string(old.begin(), old.end()), "the old save");
      }
    }
  }
}

// The script with another function named middle ahead of its own, and outer
// calling the second of the two: a save names that one by its place among
// the functions of the name, and the resumed run goes on in it, in both forms.
TEST(LegacyResumeTest, FunctionsSharingANameResumeInTheirOwnFrames) {
  std::string text = script(8);
  auto replace = [&](std::string_view from, std::string_view to) {
    const auto at = text.find(from);
    ASSERT_NE(at, std::string::npos) << from;
    text.replace(at, from.size(), to);
  };
  replace("CALLFUNC &middle", "CALLFUNC 2");
  replace(".function middle Int\n", ".function middle Int\nPUSH 5\nRETURN\n.end\n.function middle Int\n");
  for (bool rsm : {true, false}) {
    TempDir dir;
    RecordingHost host;
    auto r = run_text(text, "outer", host, {}, options(dir, rsm));
    ASSERT_TRUE(r.result.has_value()) << rsm << ": " << error_text(r.result);
    EXPECT_EQ(r.vm->stack, std::vector<int32_t>{1075}) << rsm;
    if (!rsm) continue;
    const auto save = save::read_rsm_resume_file(read_file(dir.path() / "s.sav"), false).value();
    EXPECT_EQ(save.return_records.at(2).function, vs("middle#1"));
    EXPECT_EQ(save.ip.function, vs("inner"));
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

// A machine with a struct P (constructor P@0), a global and the functions
// main, f and the method P@m, of the given image version.
std::unique_ptr<vm::Vm> record_machine(int version, bool delegate, RecordingHost& host) {
  using script::AinDataType;
  AinBuilder b(version);
  b.structure("P").member("a", AinDataType::Int).constructor("P@0");
  b.global("g", type(AinDataType::Int));
  b.function("main").local("x", AinDataType::Int).crc(11).emit("RETURN").end();
  b.function("f").local("y", AinDataType::Int).crc(22).emit("PUSH", 1).emit("POP").emit("RETURN").end();
  b.function("P@m").local("z", AinDataType::Int).crc(33).emit("PUSH", 1).emit("POP").emit("RETURN").end();
  b.function("P@0").emit("RETURN").end();
  if (delegate) b.delegate("D", type(AinDataType::Void));
  b.set_main("main");
  auto run = run_main(b, host);
  EXPECT_TRUE(run.result.has_value()) << error_text(run.result);
  return std::move(run.vm);
}

// The records a save builds: the RSM version by the image, a sentinel frame
// and return record ahead of the machine's frames, each return record naming
// the caller with its offset and check value, the heap item of every kind of
// slot, the value stack without the call's two words; the JSON record with the
// live slots and the whole stack; and the errors of a machine that cannot be
// described.
TEST(LegacyResumeTest, RecordsBuiltFromTheMachine) {
  struct Version {
    int image;
    bool delegate;
    int32_t rsm;
  };
  for (const Version& c : {Version{4, false, 6}, {5, false, 7}, {10, false, 7}, {8, true, 9}}) {
    SCOPED_TRACE(c.image);
    RecordingHost host;
    auto machine = record_machine(c.image, c.delegate, host);
    vm::Vm& v = *machine;
    v.frames.clear();
    v.stack.clear();
    EXPECT_EQ(error_text(save::build_rsm_save(v, vs("k"))), "VM error: cannot save resume image with empty call stack");
    const auto fn = [&](std::string_view n) { return *v.image.function_index_str(n); };
    const auto start = [&](std::string_view n) { return static_cast<int32_t>(v.image.functions[fn(n)].address); };
    const auto local = [&](std::string_view n) {
      return vm::heap::alloc_page(v.heap,
                                  std::make_unique<vm::Page>(vm::page::make(vm::PageType::LocalPage, fn(n), 1)));
    };
    const int32_t lp_main = local("main"), lp_f = local("f"), lp_m = local("P@m");
    const int32_t st = vm::heap::new_struct(v.heap, 0).value();
    v.heap.live_page(lp_m)->local_struct_ptr = st;
    const int32_t null_page = vm::heap::alloc_page(v.heap, nullptr);
    const int32_t text = vm::heap::alloc_string(v.heap, vs("ab"));
    const int32_t array =
        vm::heap::alloc_page(v.heap, vm::heap::new_array(v.heap, 1, std::vector<int32_t>{2}, 14, -1, -1).value());
    v.frames.push_back({fn("main"), 0, -1, lp_main, -1});
    v.frames.push_back({fn("f"), start("main") + 2, start("main") + 8, lp_f, -1});
    v.frames.push_back({fn("P@m"), start("f") + 2, start("f") + 8, lp_m, st});
    v.ip = static_cast<uint32_t>(start("P@m") + 6);
    for (int32_t w : {1, 2, 3, 4}) v.stack.push_back(w);

    auto r = save::build_rsm_save(v, vs("k"));
    ASSERT_TRUE(r.has_value()) << r.error().message_text();
    EXPECT_EQ(r->version, c.rsm);
    EXPECT_EQ(r->stack, (std::vector<int32_t>{1, 2}));
    EXPECT_EQ(r->call_frames,
              (std::vector<save::RsmCallFrame>{{4, -1, -1}, {0, lp_main, -1}, {1, lp_f, -1}, {2, lp_m, st}}));
    EXPECT_EQ(r->return_records, (std::vector<save::RsmReturnRecord>{
                                     {}, {vs("main"), start("main") + 8, 8, 11}, {vs("f"), start("f") + 8, 8, 22}}));
    EXPECT_EQ(r->ip, (save::RsmReturnRecord{vs("P@m"), start("P@m") + 12, 12, 33}));
    EXPECT_EQ(r->next_seq, static_cast<int32_t>(v.heap.next_seq()));
    EXPECT_EQ(r->heap.size(), v.heap.size());
    EXPECT_EQ(r->heap[0].kind, save::RsmItemKind::Global);
    EXPECT_EQ(r->heap[0].types, std::vector<int32_t>{10});
    const save::RsmHeapItem& null_item = r->heap[null_page];
    EXPECT_EQ(null_item.kind, save::RsmItemKind::Array);
    EXPECT_EQ(std::tuple(null_item.rank_minus_one, null_item.data_type, null_item.rank, null_item.has_values),
              std::tuple(-1, 0, -1, 0));
    EXPECT_EQ(r->heap[text].bytes, (std::vector<uint8_t>{'a', 'b', 0}));
    const save::RsmHeapItem& array_item = r->heap[array];
    EXPECT_EQ(std::tuple(array_item.rank_minus_one, array_item.data_type, array_item.rank, array_item.has_values),
              std::tuple(0, 14, 1, 1));
    const save::RsmHeapItem& method = r->heap[lp_m];
    EXPECT_EQ(method.kind, save::RsmItemKind::Local);
    EXPECT_EQ(method.local_struct_ptr, st);
    EXPECT_EQ(method.types, std::vector<int32_t>{10});
    if (c.image > 4) {
      EXPECT_EQ(method.name.name, vs("P@m"));
      EXPECT_EQ(r->heap[st].name.name, vs("P"));
      EXPECT_EQ(r->heap[st].constructor.name, vs("P@0"));
      EXPECT_EQ(r->heap[st].destructor.name, vs(""));
    }
    // Two words or fewer leave no stack.
    v.stack.pop_back();
    v.stack.pop_back();
    EXPECT_TRUE(save::build_rsm_save(v, vs("k")).value().stack.empty());

    auto j = save::build_json_save(v, vs("k"));
    EXPECT_EQ(j.key, "k");
    EXPECT_FALSE(j.comments.has_value());
    EXPECT_EQ(j.ip, static_cast<int32_t>(v.ip));
    EXPECT_EQ(j.stack, (std::vector<int32_t>{1, 2}));
    ASSERT_EQ(j.call_stack->size(), 3u);
    EXPECT_EQ(j.call_stack->back(), (save::JsonCallFrame{fn("P@m"), start("f") + 8, lp_m, st}));
    EXPECT_EQ(j.heap->size(), live_slots(v));
    for (const auto& slot : *j.heap) EXPECT_EQ(slot.seq.has_value(), c.delegate) << slot.slot;

    struct Fault {
      const char* error;
      std::function<void()> make, undo;
    };
    const Fault faults[] = {
        {"VM error: invalid call_stack fno 99", [&] { v.frames.back().fno = 99; },
         [&] { v.frames.back().fno = fn("P@m"); }},
        {"VM error: invalid struct index 7", [&] { v.heap.live_page(st)->index = 7; },
         [&] { v.heap.live_page(st)->index = 0; }},
        {"VM error: invalid function index 50", [&] { v.heap.live_page(lp_f)->index = 50; },
         [&] { v.heap.live_page(lp_f)->index = fn("f"); }},
    };
    for (const Fault& f : faults) {
      f.make();
      EXPECT_EQ(error_text(save::build_rsm_save(v, vs("k"))), f.error);
      f.undo();
    }
    // A slot whose string flag and contents disagree is saved as empty.
    v.heap.slot(text).is_string = false;
    EXPECT_EQ(save::build_rsm_save(v, vs("k")).value().heap[text].kind, save::RsmItemKind::Empty);
  }
}

// What a load takes from each form: a JSON heap entry without seq numbered by
// its slot and the counter at the table's size, the stack less the call's two
// words; the checks of members in their order, and seq and next_seq required
// where the image numbers its slots; an RSM item past the table growing it by
// doubling; and the texts of the RSM checks.
TEST(LegacyResumeTest, LoadRulesOfBothForms) {
  {
    TempDir dir;
    RecordingHost host;
    SavedRun saved = saved_run(dir, host, false);
    ASSERT_TRUE(saved.run.result.has_value()) << error_text(saved.run.result);
    vm::Vm& v = *saved.run.vm;
    auto save = save::read_json_resume_save(saved.file).value();
    save.next_seq = 12345;
    save.stack = std::vector<int32_t>{7, 8, 9, 10};
    dir.write("s.sav", save::write_json_resume_save(save));
    auto loaded = save::load_legacy(v, vs("k"), vs("s.sav"));
    ASSERT_TRUE(loaded.has_value()) << loaded.error().message_text();
    EXPECT_EQ(loaded->next_seq, loaded->slots.size());
    for (const auto& slot : *save.heap) EXPECT_EQ(loaded->slots[slot.slot].seq, static_cast<uint32_t>(slot.slot));
    EXPECT_EQ(loaded->stack, (std::vector<int32_t>{7, 8}));
    save.stack = std::vector<int32_t>{7};
    dir.write("s.sav", save::write_json_resume_save(save));
    EXPECT_TRUE(save::load_legacy(v, vs("k"), vs("s.sav")).value().stack.empty());
    struct Case {
      const char* what;
      std::function<void(save::JsonResumeSave&)> change;
      const char* error;
    };
    const Case cases[] = {
        {"no heap", [](save::JsonResumeSave& s) { s.heap.reset(); }, "VM error: Expected array 'heap' in resume JSON"},
        {"no call stack and no stack",
         [](save::JsonResumeSave& s) {
           s.call_stack.reset();
           s.stack.reset();
         },
         "VM error: Expected array 'call-stack' in resume JSON"},
        {"no stack", [](save::JsonResumeSave& s) { s.stack.reset(); },
         "VM error: Expected array 'stack' in resume JSON"},
        {"a negative slot and no stack",
         [](save::JsonResumeSave& s) {
           (*s.heap)[1].slot = -1;
           s.stack.reset();
         },
         "VM error: Expected array 'stack' in resume JSON"},
    };
    for (const Case& c : cases) {
      auto s = save;
      c.change(s);
      dir.write("s.sav", save::write_json_resume_save(s));
      EXPECT_EQ(error_text(save::load_legacy(v, vs("k"), vs("s.sav"))), c.error) << c.what;
    }
  }
  {
    // An image that numbers its slots (it declares a delegate type).
    TempDir dir;
    RecordingHost host;
    auto run = run_text(script(8) + ".delegate D Void\n", "outer", host, {}, options(dir, false));
    ASSERT_TRUE(run.result.has_value()) << error_text(run.result);
    const auto save = save::read_json_resume_save(read_file(dir.path() / "s.sav")).value();
    EXPECT_TRUE(save.heap->front().seq.has_value());
    auto no_seq = save;
    (*no_seq.heap)[1].seq.reset();
    dir.write("s.sav", save::write_json_resume_save(no_seq));
    EXPECT_EQ(error_text(save::load_legacy(*run.vm, vs("k"), vs("s.sav"))),
              "VM error: Missing 'seq' in resume JSON heap item");
    auto no_next = save;
    no_next.next_seq.reset();
    dir.write("s.sav", save::write_json_resume_save(no_next));
    EXPECT_EQ(error_text(save::load_legacy(*run.vm, vs("k"), vs("s.sav"))),
              "VM error: Missing 'next_seq' in resume JSON");
  }
  TempDir dir;
  RecordingHost host;
  SavedRun saved = saved_run(dir, host, true);
  ASSERT_TRUE(saved.run.result.has_value()) << error_text(saved.run.result);
  vm::Vm& v = *saved.run.vm;
  const auto good = save::read_rsm_resume_file(saved.file, false).value();
  auto write = [&](const save::RsmResumeSave& s) {
    dir.write("s.sav", save::GdBlob{save::write_rsm_resume_save(s).value(), 1, true}.encode().value());
  };
  {
    auto s = good;
    s.heap.resize(5001);
    s.heap[5000].kind = save::RsmItemKind::String;
    s.heap[5000].ref_count = 1;
    s.heap[5000].bytes = {'z', 0};
    write(s);
    auto l = save::load_legacy(v, vs("k"), vs("s.sav"));
    ASSERT_TRUE(l.has_value()) << l.error().message_text();
    EXPECT_EQ(l->slots.size(), 8192u);
    // Below version 9 the counter starts at the table's size.
    EXPECT_EQ(l->next_seq, 8192u);
  }
  auto locals = [](save::RsmResumeSave& s, auto change) {
    for (auto& h : s.heap)
      if (h.kind == save::RsmItemKind::Local && !h.types.empty()) change(h);
  };
  struct Case {
    const char* what;
    std::function<void(save::RsmResumeSave&)> change;
    const char* error;
  };
  const Case cases[] = {
      {"a global too many",
       [](save::RsmResumeSave& s) {
         s.heap[0].types.push_back(10);
         s.heap[0].values.push_back(0);
       },
       "VM error: call frame has too many variables"},
      {"a local of another type",
       [&](save::RsmResumeSave& s) { locals(s, [](save::RsmHeapItem& h) { h.types[0] = 12; }); },
       "VM error: variable type mismatch: expected 10, got 12"},
      {"a local of a function the image lacks",
       [&](save::RsmResumeSave& s) { locals(s, [](save::RsmHeapItem& h) { h.name.name = vs("gone"); }); },
       "VM error: function 'gone' not found in resume save"},
      {"a local of the sixth function of a name",
       [&](save::RsmResumeSave& s) { locals(s, [](save::RsmHeapItem& h) { h.name.name = vs("inner#5"); }); },
       "VM error: function 'inner#5' not found in resume save"},
      {"a struct the image lacks",
       [](save::RsmResumeSave& s) {
         s.heap.push_back({save::RsmItemKind::Struct, 1, 0, save::NameRef{-1, vs("Q")}});
       },
       "VM error: invalid struct in resume save"},
      {"two return records short",
       [](save::RsmResumeSave& s) {
         s.return_records.pop_back();
         s.return_records.pop_back();
       },
       "VM error: invalid resume save: mismatched return_records/call_frames"},
      {"no sentinel first", [](save::RsmResumeSave& s) { s.return_records[0].return_address = 5; },
       "VM error: invalid resume save: missing sentinel return record"},
  };
  for (const Case& c : cases) {
    auto s = good;
    c.change(s);
    write(s);
    EXPECT_EQ(error_text(save::load_legacy(v, vs("k"), vs("s.sav"))), c.error) << c.what;
  }
  // The header-only save a comment makes for a missing file, and a JSON save
  // of only its key and comments.
  save::RsmResumeSave header;
  header.version = 7;
  header.key = vs("k");
  header.header_only = true;
  write(header);
  EXPECT_EQ(error_text(save::load_legacy(v, vs("k"), vs("s.sav"))),
            "VM error: invalid resume save: missing sentinel return record");
  dir.write("s.sav", std::string_view(R"({"key":"k","comments":[]})"));
  EXPECT_EQ(error_text(save::load_legacy(v, vs("k"), vs("s.sav"))), "VM error: Expected number 'ip' in resume JSON");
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
      // Frames no calls made: outer, middle and inner as saved, changed.
      const auto fno = [&](std::string_view name) { return *v.image.function_index_str(name); };
      const int32_t inner_start = static_cast<int32_t>(v.image.functions[fno("inner")].address);
      const int32_t inner_page = (*save.call_stack)[2].local_page;
      const std::tuple<std::string, std::function<void(save::JsonCallFrame&, save::JsonCallFrame&)>, std::string>
          frames[] = {
              {"inner returning to its own start", [&](auto&, auto& inner) { inner.return_address = inner_start; },
               fmt::format("call frame 2 returns to {}, after no call", inner_start)},
              {"inner returning after outer's call of middle",
               [](auto& middle, auto& inner) { inner.return_address = middle.return_address; },
               fmt::format("call frame 2 returns into function {}, not its caller's", fno("outer"))},
              {"middle on inner's page", [&](auto& middle, auto&) { middle.local_page = inner_page; },
               fmt::format("call frame 1 of function {} runs on page {}, which is not its own", fno("middle"),
                           inner_page)},
          };
      for (const auto& [what, change, error] : frames) {
        auto s = save;
        change((*s.call_stack)[1], (*s.call_stack)[2]);
        cases.emplace_back(what, text(s), "VM error: invalid resume save: " + error);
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

// A machine on the script, saving into dir in the form, with its globals set;
// with the callers' text after it, msg its message function.
std::unique_ptr<vm::Vm> legacy_machine(std::string_view text, const TempDir& dir, bool rsm, RecordingHost& host,
                                       std::string_view callers_text = {}) {
  AinBuilder b(8);
  const auto assembled = assemble_into(b, text);
  EXPECT_TRUE(assembled.has_value()) << assembled.error();
  if (!callers_text.empty()) {
    const auto callers = assemble_into(b, callers_text);
    EXPECT_TRUE(callers.has_value()) << callers.error();
    b.set_message_function("msg");
  }
  auto made = make_vm(b, {}, options(dir, rsm));
  EXPECT_TRUE(made.has_value()) << made.error();
  if (!made) return nullptr;
  EXPECT_TRUE(vm::init_globals(**made, host).has_value());
  return std::move(*made);
}

// The save with frame k (oldest 0) returning to `to` instead, in its form.
std::vector<uint8_t> with_return(const std::vector<uint8_t>& file, bool rsm, const vm::Vm& v, std::size_t k,
                                 uint32_t to) {
  if (!rsm) {
    auto s = save::read_json_resume_save(file).value();
    (*s.call_stack)[k].return_address = static_cast<int32_t>(to);
    const std::string t = save::write_json_resume_save(s);
    return {t.begin(), t.end()};
  }
  // Return record k holds frame k's return, as an offset into frame k - 1's
  // function, which it names.
  auto s = save::read_rsm_resume_file(file, false).value();
  save::RsmReturnRecord& r = s.return_records[k];
  const int32_t caller = *v.image.function_index(r.function.value().bytes());
  r.offset = static_cast<int32_t>(to - v.image.functions[static_cast<std::size_t>(caller)].address);
  r.return_address = static_cast<int32_t>(to);
  return save::GdBlob{save::write_rsm_resume_save(s).value(), 1, true}.encode().value();
}

// A game's start: main readies the game with init, goes on from the resume
// save when the player continues, and plays otherwise. play marks that there
// is a game to continue, saves while autosave is set and answers what the
// save call answered, or -1 when it saved nothing.
constexpr std::string_view kStartScript = R"(.version 8
.global autosave Int 1
.global continuing Int 0
.function init
RETURN
.end
.function play Int
.local r Int
PUSHGLOBALPAGE
PUSH 1
PUSH 1
ASSIGN
POP
PUSHGLOBALPAGE
PUSH 0
REF
IFZ no_save
S_PUSH "k"
S_PUSH "s.sav"
PUSHLOCALPAGE
PUSH 0
CALLSYS 8
RETURN
no_save:
PUSH -1
RETURN
.end
.function main Int
CALLFUNC &init
PUSHGLOBALPAGE
PUSH 1
REF
IFZ new_game
S_PUSH "k"
S_PUSH "s.sav"
CALLSYS 9
new_game:
CALLFUNC &play
RETURN
.end
)";

// play's frame edited to return after main's call of init, which comes before
// main's load: each load would go on in main before the load and load the
// same save again, for ever, the file unchanged. The first load refuses it in
// both forms and leaves the file as it was; the save as made loads.
TEST(LegacyResumeTest, AFrameReturningBeforeTheLoadIsRefusedAtTheFirstLoad) {
  for (bool rsm : {false, true}) {
    const char* form = rsm ? "rsm" : "json";
    TempDir dir;
    RecordingHost first_host;
    auto first = legacy_machine(kStartScript, dir, rsm, first_host);
    ASSERT_TRUE(first) << form;
    ASSERT_TRUE(run_entry(*first, "main", first_host).has_value()) << form;
    ASSERT_EQ(first->stack, std::vector<int32_t>{1}) << form;
    const std::vector<uint8_t> good = read_file(dir.path() / "s.sav");
    const vm::Vm& v = *first;
    const auto fno = [&](std::string_view name) { return *v.image.function_index_str(name); };
    const std::vector<uint8_t> hostile =
        with_return(good, rsm, v, 1, after_first(v, fno("main"), vm::Opcode::CALLFUNC));
    dir.write("s.sav", hostile);
    for (const bool as_saved : {false, true}) {
      if (as_saved) dir.write("s.sav", good);
      LoadCountingHost host;
      auto m = legacy_machine(kStartScript, dir, rsm, host);
      ASSERT_TRUE(m) << form;
      // The player continues, with autosave off.
      m->heap.live_page(0)->values[0] = 0;
      m->heap.live_page(0)->values[1] = 1;
      vm::VmResult<void> r;
      ASSERT_NO_THROW(r = run_entry(*m, "main", host)) << form << ": loaded " << host.loads << " times";
      if (as_saved) {
        ASSERT_TRUE(r.has_value()) << form << ": " << error_text(r);
        EXPECT_EQ(host.loads, 1) << form;
        EXPECT_EQ(m->stack, std::vector<int32_t>{0}) << form;
      } else {
        EXPECT_EQ(error_text(r), "VM error: invalid resume save: " + after_another_call(1, fno("play"), fno("init")))
            << form;
        EXPECT_EQ(host.loads, 0) << form;
        EXPECT_EQ(read_file(dir.path() / "s.sav"), hostile) << form;
      }
    }
  }
}

// Calls of several kinds down to `save`, as in newer images, here with the
// older images' method call that names its method in the code, joined by the
// callers both save forms' scripts hold. finish loads the save after a 1 and
// answers 77 after the load.
constexpr std::string_view kCallsScript = R"(.version 8
.global said Int 0
.struct S
.member x Int
.function save Int
.local r Int
S_PUSH "k"
S_PUSH "s.sav"
PUSHLOCALPAGE
PUSH 0
CALLSYS 8
RETURN
.end
.function finish Int
.arg saved Int
PUSHLOCALPAGE
PUSH 0
REF
IFZ loaded
S_PUSH "k"
S_PUSH "s.sav"
CALLSYS 9
PUSH 99
RETURN
loaded:
PUSH 77
RETURN
.end
.function by_call Int
CALLFUNC &save
CALLFUNC &finish
RETURN
.end
.function by_method Int
.local o Struct:0
PUSHLOCALPAGE
PUSH 0
PUSH 0
NEW
ASSIGN
POP
PUSHLOCALPAGE
PUSH 0
REF
CALLMETHOD &S@noop
POP
PUSHLOCALPAGE
PUSH 0
REF
CALLMETHOD &S@save
CALLFUNC &finish
RETURN
.end
.function by_this Int
.local o Struct:0
PUSHLOCALPAGE
PUSH 0
PUSH 0
NEW
ASSIGN
POP
PUSHLOCALPAGE
PUSH 0
REF
CALLMETHOD &S@this_save
CALLFUNC &finish
RETURN
.end
.function reload Int
S_PUSH "k"
S_PUSH "s.sav"
CALLSYS 9
PUSH 42
RETURN
.end
)";

// Saves made under calls of every kind, in both forms, load and go on after
// the save; where the call names its function, a frame moved to just after a
// call of another function in its caller is refused, the file unchanged.
TEST(LegacyResumeTest, SavesUnderCallsOfEveryKindLoadAndFramesAfterAnotherCallAreRefused) {
  struct Case {
    const char* entry;
    std::size_t frames;
    // The frame to move after the first call of the opcode in its caller, the
    // function that call names; no opcode: the save is only loaded.
    std::size_t frame = 0;
    std::optional<vm::Opcode> call;
    const char* called = "";
  };
  const Case cases[] = {
      {"by_call", 2},
      {"by_method", 3, 1, vm::Opcode::CALLMETHOD, "S@noop"},
      {"by_this", 4, 2, vm::Opcode::THISCALLMETHOD_NOPARAM, "S@noop"},
      {"by_value", 2},
      {"by_message", 3, 2, vm::Opcode::MSG, "msg"},
  };
  for (bool rsm : {false, true})
    for (const Case& c : cases) {
      const std::string what = fmt::format("{} {}", c.entry, rsm ? "rsm" : "json");
      TempDir dir;
      RecordingHost host;
      auto m = legacy_machine(kCallsScript, dir, rsm, host, kSharedCallers);
      ASSERT_TRUE(m) << what;
      auto r = run_entry(*m, c.entry, host);
      ASSERT_TRUE(r.has_value()) << what << ": " << error_text(r);
      EXPECT_EQ(m->stack, std::vector<int32_t>{77}) << what;
      ASSERT_EQ(
          std::ranges::count_if(host.events, [](const std::string& e) { return e.starts_with("after_resume_load"); }),
          1)
          << what;
      const std::vector<uint8_t> good = read_file(dir.path() / "s.sav");
      if (rsm) {
        EXPECT_EQ(save::read_rsm_resume_file(good, false).value().call_frames.size(), c.frames + 1) << what;
      } else {
        EXPECT_EQ(save::read_json_resume_save(good).value().call_stack->size(), c.frames) << what;
      }
      if (!c.call) continue;
      vm::Vm& v = *m;
      const auto fno = [&](std::string_view name) { return *v.image.function_index_str(name); };
      // The frames the save holds, as a load stages them.
      const auto saved = save::load_legacy(v, vs("k"), vs("s.sav"));
      ASSERT_TRUE(saved.has_value()) << what << ": " << error_text(saved);
      const int32_t own = saved->frames[c.frame].fno;
      const int32_t caller = saved->frames[c.frame - 1].fno;
      const std::vector<uint8_t> moved = with_return(good, rsm, v, c.frame, after_first(v, caller, *c.call));
      dir.write("s.sav", moved);
      RecordingHost again_host;
      auto again = legacy_machine(kCallsScript, dir, rsm, again_host, kSharedCallers);
      ASSERT_TRUE(again) << what;
      EXPECT_EQ(error_text(run_entry(*again, "reload", again_host)),
                "VM error: invalid resume save: " + after_another_call(c.frame, own, fno(c.called)))
          << what;
      EXPECT_TRUE(again_host.events.empty()) << what << ": " << again_host.events.front();
      EXPECT_EQ(read_file(dir.path() / "s.sav"), moved) << what;
    }
}

}  // namespace

}  // namespace legacy_resume_test
