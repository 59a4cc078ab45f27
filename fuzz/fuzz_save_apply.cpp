// Fuzz target: arbitrary bytes loaded into a running machine, the first byte
// choosing the form: a whole-machine resume image (0, staged as it is
// inflated and from its records alike), a binary global save
// payload (1, without a group; 2, as group "A") or a JSON global save (3). A
// load that is refused, or a global load that stops early, leaves every slot,
// frame and stack word as it was; a load that applies is followed by a fresh
// machine.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string>

#include "save/globals.h"
#include "save/json_global.h"
#include "save/resume_machine.h"
#include "testing/assembler.h"
#include "testing/vm_harness.h"
#include "testing/vm_snapshot.h"

namespace {

using script::AinDataType;
using testing_support::type;

// Globals n Int and s String (group A), pt Point, grid int[][] and f Float
// (group B); Point is { x Int, label String, row int[] }. main has a local.
std::unique_ptr<vm::Vm> make_machine() {
  testing_support::AinBuilder b(11);
  b.global_group("A");
  b.global_group("B");
  b.structure("Point")
      .member("x", AinDataType::Int)
      .member("label", AinDataType::String)
      .member("row", type(AinDataType::ArrayInt, -1, 1));
  b.global("n", type(AinDataType::Int), std::nullopt, 0);
  b.global("s", type(AinDataType::String), std::nullopt, 0);
  b.global("pt", type(AinDataType::Struct, 0), std::nullopt, 1);
  b.global("grid", type(AinDataType::ArrayInt, -1, 2), std::nullopt, 1);
  b.global("f", type(AinDataType::Float), std::nullopt, 1);
  b.function("main").local("x", AinDataType::Int).emit("PUSH", 1).emit("POP").emit("RETURN").end();
  b.set_main("main");
  auto v = testing_support::make_vm(b);
  if (!v) __builtin_trap();
  testing_support::RecordingHost host;
  if (!vm::init_globals(**v, host)) __builtin_trap();
  return std::move(*v);
}

// Two staged states hold the same slots, frames, stack and counters.
bool same_state(const vm::ResumeState& a, const vm::ResumeState& b) {
  if (a.ip != b.ip || a.next_seq != b.next_seq || a.stack != b.stack || a.frames != b.frames ||
      a.slots.size() != b.slots.size())
    return false;
  for (std::size_t i = 0; i < a.slots.size(); ++i) {
    const vm::HeapSlot &x = a.slots[i], &y = b.slots[i];
    if (x.ref_count != y.ref_count || x.seq != y.seq || x.is_string != y.is_string ||
        x.is_null_page() != y.is_null_page() || x.is_empty() != y.is_empty())
      return false;
    if ((x.string() != nullptr) != (y.string() != nullptr) || (x.string() && *x.string() != *y.string())) return false;
    const vm::Page *p = x.page(), *q = y.page();
    if ((p != nullptr) != (q != nullptr)) return false;
    if (p &&
        (p->page_type != q->page_type || p->index != q->index || p->local_struct_ptr != q->local_struct_ptr ||
         p->local_parent != q->local_parent || p->array_struct_type != q->array_struct_type ||
         p->array_rank != q->array_rank || p->v11_elem_type != q->v11_elem_type || p->values != q->values ||
         p->delegate_envs != q->delegate_envs || (p->element_layout != nullptr) != (q->element_layout != nullptr) ||
         (p->element_layout && (p->element_layout->words != q->element_layout->words ||
                                !(*p->element_layout->type == *q->element_layout->type)))))
      return false;
  }
  return true;
}

const core::VexlonString kKey = core::VexlonString::from_raw("key");
const core::VexlonString kGroup = core::VexlonString::from_raw("A");

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  if (size < 1) return 0;
  static std::unique_ptr<vm::Vm> machine = make_machine();
  static const std::string fresh = testing_support::machine_snapshot(*machine);
  const std::span<const uint8_t> rest(data + 1, size - 1);
  bool changed = false;
  switch (data[0] % 4) {
    case 0: {
      // The state staged as the file is inflated is the state its records
      // stage, or the same refusal.
      auto streamed = save::stage_image_file(*machine, rest, std::nullopt);
      auto image = save::decode_image(rest);
      if (!image) {
        if (streamed) __builtin_trap();
        return 0;
      }
      {
        auto records = save::stage_image(*machine, *image);
        if (streamed.has_value() != records.has_value()) __builtin_trap();
        if (!streamed && streamed.error().message_text() != records.error().message_text()) __builtin_trap();
        if (streamed && !same_state(*streamed, *records)) __builtin_trap();
      }
      // The key is the image's own, so that the checks past it are reached.
      image->key.assign(kKey.bytes().begin(), kKey.bytes().end());
      auto state = save::stage_image(*machine, *image);
      if (state) vm::install_resume_state(*machine, std::move(*state));
      changed = state.has_value();
      break;
    }
    case 1:
    case 2: {
      auto s = save::read_global_save(rest);
      if (!s) return 0;
      s->key = kKey;
      if (data[0] % 4 == 2) s->group = kGroup;
      auto r = save::apply_global_save(*machine, *s, kKey, data[0] % 4 == 2 ? &kGroup : nullptr);
      changed = r && r->flag == 1;
      break;
    }
    case 3: {
      auto s = save::read_json_global_save(rest);
      if (!s) return 0;
      s->key = "key";
      auto r = save::apply_json_global_save(*machine, *s, kKey, nullptr);
      changed = r && r->flag == 1;
      break;
    }
  }
  if (changed) {
    machine = make_machine();
    return 0;
  }
  if (testing_support::machine_snapshot(*machine) != fresh) __builtin_trap();
  return 0;
}
