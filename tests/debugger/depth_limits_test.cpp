// Deep data and runaway recursion in the debugger's Scheme and expressions end in an error or a bounded text,
// never in an overflowed stack, on a thread with the engine thread's stack.
#include <gtest/gtest.h>
#include <pthread.h>

#include <functional>
#include <string>

#include "debugger/debugger.h"
#include "debugger/scheme.h"
#include "tests/debugger/machine_fixture.h"

namespace depth_limits_test {

namespace {

using namespace debugger::scm;

// The engine thread's stack (engine/thread.cpp).
constexpr std::size_t kEngineStackBytes = std::size_t{64} << 20;

// Runs `fn` on a thread of its own with the given stack size.
void run_on_thread(std::size_t stack_bytes, std::function<void()> fn) {
  pthread_attr_t attr;
  ASSERT_EQ(pthread_attr_init(&attr), 0);
  ASSERT_EQ(pthread_attr_setstacksize(&attr, stack_bytes), 0);
  pthread_t thread;
  auto body = [](void* p) -> void* {
    (*static_cast<std::function<void()>*>(p))();
    return nullptr;
  };
  ASSERT_EQ(pthread_create(&thread, &attr, body, &fn), 0);
  pthread_join(thread, nullptr);
  pthread_attr_destroy(&attr);
}

struct Deep {
  const char* what;
  std::string program;
  // The write form's length, or the error text.
  std::string expected;
};

// A Scheme loop that wraps a value `n` times with `wrap` (the loop runs in
// constant stack; the data it builds does not).
std::string nested(const char* wrap, int n) {
  return "(let loop ((i 0) (v 1)) (if (< i " + std::to_string(n) + ") (loop (+ i 1) (" + wrap + " v)) v))";
}

std::vector<Deep> deep_cases() {
  const int n = 20000;
  const std::string procedure = std::to_string(std::string_view("#<procedure>").size());
  return {
      {"runaway recursion", "(define (deep k) (+ 1 (deep k))) (deep 0)", "error: Scheme evaluation nested too deeply"},
      {"mutual runaway recursion", "(define (a k) (+ 1 (b k))) (define (b k) (+ 1 (a k))) (a 0)",
       "error: Scheme evaluation nested too deeply"},
      {"runaway recursion through map", "(define (deep k) (map deep (list k))) (deep 0)",
       "error: Scheme evaluation nested too deeply"},
      {"a text nested past the reader's bound", std::string(200000, '(') + std::string(200000, ')'),
       "error: Scheme data nested too deeply"},
      {"a quote chain past the reader's bound", std::string(200000, '\'') + "a",
       "error: Scheme data nested too deeply"},
      // (list (list ... 1)): "(" n times, "1", ")" n times.
      {"lists nested in cars", nested("list", n), std::to_string(2 * n + 1)},
      // #(#(... 1)): "#(" n times, "1", ")" n times.
      {"vectors nested in vectors", nested("vector", n), std::to_string(3 * n + 1)},
      // Each pretty adds a line feed after its content.
      {"pretty values nested in pretty values", nested("pretty", n), std::to_string(n + 1)},
      {"parameters holding parameters", nested("make-parameter", n), procedure},
      {"closures capturing closures", nested("lambda ()", n), procedure},
  };
}

// The evaluation's write form length, or its error.
std::string evaluate(const std::string& program) {
  auto env = global_env(false);
  ScmContext ctx;
  auto r = eval_source(ctx, env->root.frame(), program);
  if (!r) return "error: " + r.error().text;
  return std::to_string(format_value(*r, true).size());
}

// Data nested 200000 levels deep, made directly: printed, compared and
// released without one native call per level.
void expect_deep_data() {
  constexpr int kLevels = 200000;
  using Wrap = ScmValue (*)(ScmValue);
  struct Kind {
    const char* what;
    Wrap wrap;
    std::size_t written;  // length of the write form
  };
  const Kind kinds[] = {
      {"list", [](ScmValue v) { return ScmValue::cons(std::move(v), Nil{}); }, 2u * kLevels + 1},
      {"vector",
       [](ScmValue v) {
         auto vec = std::make_shared<ScmVector>();
         vec->items.push_back(std::move(v));
         return ScmValue(std::move(vec));
       },
       3u * kLevels + 1},
      {"pretty", [](ScmValue v) { return ScmValue(Pretty{std::make_shared<ScmValue>(std::move(v))}); }, kLevels + 1u},
      {"parameter", [](ScmValue v) { return ScmValue(std::make_shared<ScmValue>(std::move(v))); }, 12},
      {"closure",
       [](ScmValue v) {
         auto frame = env_child(nullptr);
         env_define(frame, "f", std::move(v));
         return ScmValue(std::make_shared<ScmClosure>(ScmClosure{{}, std::nullopt, {}, frame}));
       },
       12},
  };
  for (const Kind& k : kinds) {
    ScmValue a = ScmValue::integer(1);
    ScmValue b = ScmValue::integer(1);
    for (int i = 0; i < kLevels; ++i) {
      a = k.wrap(std::move(a));
      b = k.wrap(std::move(b));
    }
    EXPECT_EQ(format_value(a, true).size(), k.written) << k.what;
    const bool structural = std::string_view(k.what) == "list" || std::string_view(k.what) == "vector";
    EXPECT_EQ(equal(a, b), structural) << k.what;
    a = Unspecified{};
    b = Unspecified{};
  }
}

void expect_deep_cases() {
  for (const Deep& c : deep_cases()) EXPECT_EQ(evaluate(c.program), c.expected) << c.what;
  expect_deep_data();
  // Subscripts of a path expression nest once per '['.
  debugger_test::Machine m;
  std::string deep_subscript;
  for (int i = 0; i < 100000; ++i) deep_subscript += "arr[";
  deep_subscript += "0" + std::string(100000, ']');
  const auto v = debugger::evaluate(*m.vm, deep_subscript, 0);
  ASSERT_FALSE(v.has_value());
  EXPECT_EQ(v.error(), "Expression nested too deeply");
  // Value display of a struct that holds itself, asked for at any depth.
  auto& g = m.vm->heap.slot(0).page()->values;
  const int32_t self = g[0];
  const int32_t loop = m.array(17, {self});
  m.vm->heap.slot(static_cast<std::size_t>(self)).page()->values[1] = loop;
  m.vm->image.structs[0].members[1].type = testing_support::type(script::AinDataType::ArrayStruct, 0);
  const std::string text = debugger::format_value(*m.vm, 13, self, 1 << 30, 0);
  EXPECT_LT(text.size(), 2 * debugger::kMaxDisplayBytes);
  EXPECT_NE(text.find("<...>"), std::string::npos);
}

TEST(DepthLimits, DeepDataAndRunawayRecursionOnAnEngineSizedThread) {
  run_on_thread(kEngineStackBytes, expect_deep_cases);
}

}  // namespace

}  // namespace depth_limits_test
