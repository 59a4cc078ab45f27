// A save interrupted at any moment: a child process saves generation after
// generation of the globals, or of the whole machine, into one slot and is
// killed at random; the slot then always loads whole, as the last generation
// the child finished or the one it was writing, and the temporary files a
// kill leaves are never taken for the slot.
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>
#include <csignal>
#include <filesystem>
#include <random>

#include "save/store.h"
#include "testing/assembler.h"
#include "testing/temp_dir.h"
#include "testing/vm_harness.h"

namespace kill_test {

using namespace testing_support;
using script::AinDataType;

namespace {

core::VexlonString vs(std::string_view s) { return core::VexlonString::from_raw(s); }

// Globals: gen Int and items int[] of 20,000 words, every word the generation.
std::unique_ptr<vm::Vm> make_machine(const std::filesystem::path& dir, RecordingHost& host) {
  AinBuilder b(11);
  b.global("gen", type(AinDataType::Int));
  b.global("items", type(AinDataType::ArrayInt, -1, 1));
  b.function("main").emit("RETURN").end();
  b.set_main("main");
  auto run = run_main(b, host, {}, {.save_folder = dir.string()});
  EXPECT_TRUE(run.result.has_value()) << error_text(run.result);
  auto v = std::move(run.vm);
  auto page =
      vm::heap::new_array(v->heap, 1, std::vector<int32_t>{20000}, script::ain::code_of(AinDataType::ArrayInt), -1, -1)
          .value();
  const int32_t slot = vm::heap::alloc_page(v->heap, std::move(page));
  vm::heap::unref(v->heap, v->heap.live_page(0)->values[1]);
  v->heap.live_page(0)->values[1] = slot;
  return v;
}

// The two saves a slot can hold: the globals, and the whole machine.
enum class Kind { GlobalSave, ResumeImage };

// The child: saves generations 1, 2, ... and reports each finished one on the
// pipe, until it is killed.
[[noreturn]] void save_forever(vm::Vm& v, Kind kind, int report) {
  save::FileSaveStore store;
  for (int32_t g = 1;; ++g) {
    v.heap.live_page(0)->values[0] = g;
    auto& items = v.heap.live_page(v.heap.live_page(0)->values[1])->values;
    std::fill(items.begin(), items.end(), g);
    if (kind == Kind::GlobalSave) {
      auto r = store.global_save(v, vs("key"), vs("slot.sav"), nullptr);
      if (!r || r->flag != 1) _exit(3);
    } else {
      auto r = store.save_modern_image(v, 0, vs("key"), vs("slot.sav"));
      if (!r || *r != 1) _exit(3);
    }
    if (write(report, &g, sizeof g) != sizeof g) _exit(4);
  }
}

TEST(KillDuringSaveTest, SlotAlwaysLoadsAsAFinishedGeneration) {
  for (Kind kind : {Kind::GlobalSave, Kind::ResumeImage}) {
    SCOPED_TRACE(kind == Kind::GlobalSave ? "global save" : "resume image");
    TempDir dir;
    RecordingHost host;
    std::mt19937 rng(2024);
    save::FileSaveStore store;
    int32_t last_loaded = 0;
    // Each round starts a child, lets it run a few to a few dozen milliseconds
    // and kills it.
    for (int round = 0; round < 12; ++round) {
      auto v = make_machine(dir.path(), host);
      int fds[2];
      ASSERT_EQ(pipe(fds), 0);
      const pid_t child = fork();
      ASSERT_GE(child, 0);
      if (child == 0) {
        close(fds[0]);
        save_forever(*v, kind, fds[1]);
      }
      close(fds[1]);
      usleep(static_cast<useconds_t>(2000 + rng() % 40000));
      kill(child, SIGKILL);
      int status = 0;
      waitpid(child, &status, 0);
      ASSERT_TRUE(WIFSIGNALED(status)) << "the saving child stopped by itself: " << status;
      int32_t finished = 0, g = 0;
      while (read(fds[0], &g, sizeof g) == sizeof g) finished = g;
      close(fds[0]);
      if (!std::filesystem::exists(dir.path() / "slot.sav")) {
        ASSERT_EQ(finished, 0);
        continue;
      }

      auto fresh = make_machine(dir.path(), host);
      if (kind == Kind::GlobalSave) {
        auto r = store.global_load(*fresh, vs("key"), vs("slot.sav"), nullptr);
        ASSERT_TRUE(r.has_value()) << r.error().message_text();
        ASSERT_EQ(r->flag, 1) << "round " << round;
      } else {
        auto r = store.load_modern_image(*fresh, vs("key"), vs("slot.sav"));
        ASSERT_TRUE(r.has_value()) << "round " << round << ": " << r.error().message_text();
        vm::install_resume_state(*fresh, std::move(*r));
      }
      const int32_t gen = fresh->heap.live_page(0)->values[0];
      // The rename of the generation being written may have landed before the
      // kill; a round starts again from 1 in a slot that held a higher one.
      EXPECT_TRUE(gen == finished || gen == finished + 1 || (finished == 0 && gen == last_loaded))
          << "round " << round << ": loaded " << gen << ", child finished " << finished;
      const auto& items = fresh->heap.live_page(fresh->heap.live_page(0)->values[1])->values;
      ASSERT_EQ(items.size(), 20000u);
      EXPECT_TRUE(std::all_of(items.begin(), items.end(), [&](int32_t w) { return w == gen; })) << "round " << round;
      last_loaded = gen;
    }
    // Temporary files a kill left behind are hidden names that no script save
    // name maps to; the slot itself was read every time.
    for (const auto& e : std::filesystem::directory_iterator(dir.path())) {
      const std::string name = e.path().filename().string();
      EXPECT_TRUE(name == "slot.sav" || name.starts_with(".")) << name;
    }
  }
}

}  // namespace

}  // namespace kill_test
