// A machine whose game folder is a fresh temporary folder, one library record
// of the file and data family, and calls that answer the result's debug text
// or the error text.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <span>
#include <string>
#include <vector>

#include "core/game_context.h"
#include "core/log.h"

#include "libs/data/data_lib.h"
#include "testing/log_capture.h"
#include "testing/temp_dir.h"
#include "testing/vm_harness.h"
#include "vm/heap.h"

namespace data_lib_test {

using namespace vm;

struct LibFixture {
  testing_support::TempDir dir;
  std::unique_ptr<Vm> machine;
  testing_support::RecordingHost host;
  HllLibrary lib;

  // Declares the script's structs (or anything else) before the machine is built.
  using Setup = std::function<void(testing_support::AinBuilder&)>;

  explicit LibFixture(HllLibrary library, const Setup& setup = {}) : lib(std::move(library)) {
    testing_support::AinBuilder b(14);
    if (setup) setup(b);
    b.function("main").emit("RETURN");
    VmOptions options;
    options.game_dir = dir.path().string();
    auto m = testing_support::make_vm(b, {}, options);
    EXPECT_TRUE(m.has_value());
    machine = std::move(*m);
  }

  Heap& heap() { return machine->heap; }
  // A new struct page of struct type n with its default values.
  int32_t new_struct(int32_t n) {
    auto s = new_struct_object(*machine, n, host);
    EXPECT_TRUE(s.has_value());
    return s.value_or(-1);
  }
  // A new one-dimensional array of the given code with n default elements.
  int32_t new_array(AinDataType code, int32_t n, int32_t struct_type = -1) {
    const int32_t sizes[] = {n};
    auto page = heap::new_array(heap(), 1, sizes, code_of(code), struct_type, -1);
    EXPECT_TRUE(page.has_value());
    return heap::alloc_page(heap(), std::move(*page));
  }
  void set(int32_t slot, int32_t var, AinDataType type, int32_t word) {
    auto r = assign_page_var(*machine, slot, var, code_of(type), word, host);
    EXPECT_TRUE(r.has_value()) << r.error().message_text();
  }
  int32_t word(int32_t slot, int32_t var) { return heap::read_var(heap(), slot, var).value_or(-999); }
  std::string text(int32_t slot, int32_t var) { return testing_support::string_at(*machine, word(slot, var)); }

  // As call, with the cells left as the function left them.
  std::string call_ref(const std::string& name, std::vector<HllValue>& args) {
    EXPECT_TRUE(lib.functions.contains(name) && lib.functions.at(name)) << "no function " << name;
    return testing_support::show(testing_support::call_library(*machine, host, lib, name, args));
  }
  std::string call(const std::string& name, std::vector<HllValue> args) { return call_ref(name, args); }

  // Runs the machine as the host runs a game: with the game folder "game"
  // and the save folder "save" of the temporary folder registered. Answers
  // the save folder.
  std::filesystem::path use_host_folders() {
    const auto game = dir.path() / "game";
    const auto save = dir.path() / "save";
    std::filesystem::create_directories(game);
    std::filesystem::create_directories(save);
    machine->options.game_dir = game.string();
    machine->options.context = core::GameContext::make(core::TextEncoding::ShiftJis,
                                                       core::hostpath::make_roots(game.string(), save.string()));
    return save;
  }
};

using testing_support::LogCapture;

// One call of a table of steps: the function, its arguments, and the
// result's debug text or the error text.
struct CallStep {
  const char* fn;
  std::vector<HllValue> args;
  std::string result;
};

// Makes the calls in order on any fixture with `call`, naming each step
// whose answer differs.
template <typename Fixture>
void run_steps(Fixture& f, std::span<const CallStep> steps) {
  for (const auto& s : steps) EXPECT_EQ(f.call(s.fn, s.args), s.result) << s.fn << " " << debug(s.args);
}

// The strings of the array a slot holds, or "<no page>".
inline std::vector<std::string> strings_of(Vm& machine, int32_t slot) {
  std::vector<std::string> out;
  auto page = heap::page_at(machine.heap, slot);
  if (!page) return {"<no page>"};
  for (int32_t s : (*page)->values) out.push_back(testing_support::string_at(machine, s));
  return out;
}

inline core::VexlonString vs(std::string_view s) { return core::VexlonString::from_raw(s); }
inline cell::Int I(int32_t v) { return cell::Int{v}; }
inline cell::String S(std::string_view s) { return cell::String{-1, vs(s)}; }

}  // namespace data_lib_test
