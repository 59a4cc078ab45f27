// The Scheme primitives over a machine, and the prelude procedures built on them.
#include <gtest/gtest.h>

#include "tests/debugger/machine_fixture.h"

namespace scheme_vm_test {

namespace {

using debugger_test::Machine;

// Evaluates Scheme text against a live machine and compares the written value or error text. The
// struct attaches a debugger session to the fixture's machine, and run gives each evaluation a
// fresh context pointing at that machine, its host and the session. The session's root environment
// is shared between runs, so a definition made by one text stays visible to the next. The test
// walks a table of texts on one machine, then checks the breakpoints left over and the printed
// output of the prelude's procedures.
struct SchemeOnMachine : Machine {
  std::shared_ptr<debugger::Session> session;
  SchemeOnMachine() {
    debugger::SessionOptions o;
    // A debugger.scm in the working folder could define names of its own and change the results
    // below.
    o.read_startup_file = false;
    session = debugger::attach(*vm, std::move(o));
  }
  std::string run(std::string_view text, std::string* output = nullptr) {
    debugger::scm::ScmContext ctx;
    ctx.vm = vm.get();
    ctx.host = &host;
    ctx.session = session.get();
    auto r = debugger::scm::eval_source(ctx, session->scheme->root.frame(), text);
    // Assigned before the error check, so the caller also gets what a failing text printed; it
    // replaces the string's earlier content.
    if (output) *output = ctx.output;
    if (!r) return "error: " + r.error().message_text();
    return debugger::scm::format_value(*r, true);
  }
};

struct Case {
  const char* text;
  const char* value;
};

TEST(SchemeVm, PrimitivesAndPrelude) {
  SchemeOnMachine m;
  // Both scopes have an x: the plain lookup finds the frame's 5 before the global 42. The globals
  // page holds eight words, so index 8 is the first one past its end.
  const Case cases[] = {
      {"(get-global-variable \"x\")", "#<variable x=42>"},
      {"(get-global-variable \"none\")", "#f"},
      {"(get-local-variable \"x\")", "#<variable x=5>"},
      {"(variable-data-type (get-global-variable \"f\"))", "11"},
      {"(vm-value-float (variable-vm-value (get-global-variable \"f\")))", "1.5"},
      {"(vm-value-int (variable-vm-value (get-global-variable \"x\")))", "42"},
      {"(global \"x\")", "42"},
      {"(var \"x\")", "5"},
      {"(var \"flag\")", "#t"},
      {"(var \"str\")", "\"hi\""},
      {"(var \"arr\")", "#(10 20 30)"},
      {"(var \"s\")", "((\"a\" . 1) (\"b\" . #(1 2)) (\"v\" . unsupported-data-type))"},
      {"(var \"nothing\")", "no-such-variable"},
      {"(page-type (get-page 0))", "0"},
      {"(get-page -1)", "#f"},
      {"(page-type (frame-page 0))", "1"},
      {"(frame-page 1)", "#f"},
      {"(page-nr-vars (frame-page 0))", "3"},
      {"(variable-name (page-ref (get-page (vm-value-int (variable-vm-value (get-global-variable \"arr\")))) 0))",
       "\"array member\""},
      {"(page-ref (get-page 0) 8)", "#f"},
      {"(page-ref (get-page 0) -1)", "#f"},
      {"(variable-name (page-ref (frame-page 0) 1))", "\"r\""},
      // Slot numbers are the low 32 bits of the integer.
      {"(page-type (get-page 4294967296))", "0"},
      {"(frame-page 1.5)", "error: VM error: expected integer in Scheme, got 1.5"},
      {"(set-function-breakpoint 1 #t)", "error: VM error: expected string in Scheme, got 1"},
      {"(vm-value-string (variable-vm-value (get-global-variable \"x\")))", "error: invalid string index: 42"},
      {"(get-page (vm-value-int (variable-vm-value (get-global-variable \"str\"))))", "#f"},
      {"(page-type 1)", "error: VM error: page-type expects page"},
      {"(set-address-breakpoint 7 #t)", "error: VM error: Breakpoint handler must be a procedure or #f"},
      {"(set-address-breakpoint 7 #f)", ""},
      {"(quit)", "error: exit"},
  };
  for (const Case& c : cases) {
    std::string value = m.run(c.text);
    // For this row only the error prefix is compared, not the wording.
    if (std::string_view(c.value) == "error: exit") {
      EXPECT_TRUE(value.starts_with("error: ")) << value;
      continue;
    }
    EXPECT_EQ(value, c.value) << c.text;
  }
  EXPECT_TRUE(m.vm->debugger.breakpoints.empty());  // address 7 is odd
  std::string output;
  m.run("(print-locals)", &output);
  // The reference r takes two words of the page {5, 0, 1}, so pad, at word 2, shows 1.
  EXPECT_EQ(output, "x\t = 5\nr\t = unsupported-data-type\npad\t = 1\n");
  m.run("(bt)", &output);
  EXPECT_EQ(output, "* #0 0x00000000 in main\n");
  EXPECT_EQ(m.run("(pl 1 2)"), "error: VM error: Too many arguments to PRINT-LOCALS");
}

}  // namespace

}  // namespace scheme_vm_test
