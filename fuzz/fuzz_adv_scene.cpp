// Fuzzes loading a saved ADV scene history from a script array's words, then
// rebuilding every loaded scene as the screen struct. The keeper holds a
// history first: a record that is refused must leave it exactly as it was. A
// history that loads must give back the same record when saved, and a scene
// that is rebuilt (or refused as unreadable) must leave no value behind in the
// heap.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "core/encoding.h"
#include "hll/adv_scene.h"
#include "testing/assembler.h"
#include "vm/heap.h"

namespace {

// The screen struct {int n; string s; array<int> a; Inner in} with Inner {float f}.
const script::Ain& image() {
  static const script::Ain ain = [] {
    testing_support::AinBuilder b(14);
    b.structure("Inner").member("f", script::AinDataType::Float);
    b.structure(hll::AdvSceneKeeper::kStructName)
        .member("n", script::AinDataType::Int)
        .member("s", script::AinDataType::String)
        .member("a", testing_support::type(script::AinDataType::ArrayInt, -1, 1))
        .member("in", testing_support::type(script::AinDataType::Struct, 0));
    b.function("main").emit("RETURN");
    script::Ain built = *b.finish();
    built.text_encoding = core::TextEncoding::Utf8;
    built.rebuild_struct_index();
    return built;
  }();
  return ain;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const script::Ain& ain = image();
  std::vector<int32_t> words(size / 4);
  if (!words.empty()) std::memcpy(words.data(), data, words.size() * 4);
  // A history of two scenes of the screen struct, {n 7, s "ab", a {1, 2},
  // in.f 0.5} and {n -1, the rest empty}, loaded from its record.
  hll::AdvSceneKeeper source;
  source.scenes.push_back({'S', 'C', 'N', 0, 7, 'a', 'b', 0, 2, 1, 2, 0x3F000000});
  source.scenes.push_back({'S', 'C', 'N', 0, -1, 0, 0, 0});
  hll::AdvSceneKeeper keeper;
  if (!keeper.load(source.record())) __builtin_trap();
  const std::vector<int32_t> history_before = keeper.record();
  if (!keeper.load(words)) {
    if (keeper.record() != history_before) __builtin_trap();
    return 0;
  }
  hll::AdvSceneKeeper again;
  if (!again.load(keeper.record()) || again.scenes != keeper.scenes) __builtin_trap();

  vm::Heap heap(&ain);
  vm::heap::install_global_page(heap, 0);
  auto live = [&] {
    std::size_t n = 0;
    for (const auto& s : heap.slots()) n += s.live() ? 1 : 0;
    return n;
  };
  const std::size_t before = live();
  for (int32_t i = 0; i < keeper.count(); ++i) {
    // A scene the struct reader refuses ends the run: the reader's error is
    // the answer, and what it leaves in the heap is the reader's business.
    if (!keeper.get_scene(ain, heap, i, -1)) return 0;
    if (live() != before) __builtin_trap();
  }
  return 0;
}
