// A machine with globals of every display kind, a struct, arrays and one call frame, for the debugger's tests.
#pragma once

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "debugger/debugger.h"
#include "testing/vm_harness.h"
#include "vm/page.h"

namespace debugger_test {

using script::AinDataType;
using testing_support::type;

// Globals s (struct S {a, b, v}), x, f, str, arr, structs, dlg, flag; main's
// frame holds x = 5, r referring to global x, and s as `this`.
struct Machine {
  std::unique_ptr<vm::Vm> vm;
  testing_support::RecordingHost host;
  int32_t main = -1;

  int32_t page(vm::PageType kind, int32_t index, std::vector<int32_t> words) {
    auto p = std::make_unique<vm::Page>(vm::page::make(kind, index, words.size()));
    p->values = std::move(words);
    return vm::heap::alloc_page(vm->heap, std::move(p));
  }
  int32_t array(int32_t data_type, std::vector<int32_t> words) {
    const int32_t s = page(vm::PageType::ArrayPage, data_type, std::move(words));
    vm->heap.slot(static_cast<std::size_t>(s)).page()->array_rank = 1;
    return s;
  }
  int32_t string(std::string_view text) { return vm::heap::alloc_string(vm->heap, core::VexlonString::from_raw(text)); }

  Machine() {
    testing_support::AinBuilder b(11);
    b.structure("S")
        .member("a", AinDataType::Int)
        .member("b", type(AinDataType::ArrayInt))
        .member("v", AinDataType::Void);
    b.global("s", type(AinDataType::Struct, 0));
    b.global("x", type(AinDataType::Int));
    b.global("f", type(AinDataType::Float));
    b.global("str", type(AinDataType::String));
    b.global("arr", type(AinDataType::ArrayInt));
    b.global("structs", type(AinDataType::ArrayStruct, 0));
    b.global("dlg", type(AinDataType::Delegate));
    b.global("flag", type(AinDataType::Bool));
    b.function("main")
        .returns(AinDataType::Int)
        .local("x", AinDataType::Int)
        .local("r", AinDataType::RefInt)
        .local("pad", AinDataType::Int)
        .emit("PUSH", 0)
        .emit("RETURN");
    b.set_main("main");
    vm = std::move(*testing_support::make_vm(b));
    main = *vm->image.function_index_str("main");
    (void)vm::init_globals(*vm, host);
    const int32_t b_arr = array(14, {1, 2});
    const int32_t s = page(vm::PageType::StructPage, 0, {1, b_arr, 0});
    float fv = 1.5f;
    int32_t fw;
    std::memcpy(&fw, &fv, 4);
    const int32_t empty_struct = page(vm::PageType::StructPage, 0, {});
    auto& g = vm->heap.slot(0).page()->values;
    g = {s, 42, fw, string("hi"), array(14, {10, 20, 30}), array(17, {s, empty_struct}), 0, 3};
    // main's frame: local x = 5, r refers to global word 1.
    const int32_t lp = page(vm::PageType::LocalPage, main, {5, 0, 1});
    vm->frames = {vm::CallFrame{main, 0, -1, lp, s}};
  }

  std::string show(std::string_view text, int32_t depth = 2) {
    auto v = debugger::evaluate(*vm, text, 0);
    if (!v) return "error: " + v.error();
    return debugger::format_value(*vm, static_cast<int32_t>(v->type.data), v->word, depth, 0);
  }
};

}  // namespace debugger_test
