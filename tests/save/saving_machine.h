// The machine the struct-save tests save from and load into: a VM on a built
// image whose only code is an empty main, saving into a folder, with its
// globals set up through the host it keeps.
#pragma once

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>

#include "testing/vm_harness.h"
#include "vm/vm.h"

namespace save_test_support {

struct SavingMachine {
  std::unique_ptr<vm::Vm> vm;
  testing_support::RecordingHost host;
  // The word global `g` holds.
  int32_t global(int g) const { return vm->heap.live_page(0)->values[static_cast<std::size_t>(g)]; }
};

// Gives `b` an empty main and starts `m` on its image, saving into `dir`.
inline void start_machine(SavingMachine& m, testing_support::AinBuilder& b, const std::filesystem::path& dir) {
  b.function("main").emit("RETURN").end();
  vm::VmOptions options;
  options.save_folder = dir.string();
  auto made = testing_support::make_vm(b, {}, options);
  EXPECT_TRUE(made.has_value()) << (made ? "" : made.error());
  m.vm = std::move(*made);
  EXPECT_TRUE(vm::init_globals(*m.vm, m.host).has_value());
}

}  // namespace save_test_support
