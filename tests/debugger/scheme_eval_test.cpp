// The Scheme evaluator and primitives: results checked against guile, and the error texts.
#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>

#include "debugger/scheme.h"
#include "testing/command.h"
#include "testing/temp_dir.h"

#if defined(__SANITIZE_ADDRESS__)
#define VEXLON_LEAK_CHECK 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define VEXLON_LEAK_CHECK 1
#endif
#endif
#ifdef VEXLON_LEAK_CHECK
#include <sanitizer/lsan_interface.h>
#endif

namespace scheme_eval_test {

namespace {

using namespace debugger::scm;

struct Evaluated {
  std::string value;  // write form, or "error: " and the message
  std::string output;
  bool resume = false;
};

Evaluated run(std::string_view text) {
  auto env = global_env(false);
  ScmContext ctx;
  auto r = eval_source(ctx, env->root.frame(), text);
  Evaluated e;
  e.value = r ? format_value(*r, true) : "error: " + r.error().text;
  e.output = ctx.output;
  e.resume = ctx.resume;
  return e;
}

// Programs whose printed result both languages agree on: the output of
// (write <last expression>) in guile equals our write form of its value.
// The programs travel to guile in our write form, so they hold no float
// literal with an integral value (we print 2.0 as 2).
constexpr const char* kShared[] = {
    "(+ 1 2)",
    "(- 10 1 2)",
    "(* 2 3 4)",
    "(+ 1 2.5)",
    "(list 1 2 (list 3 4))",
    "(cons 1 2)",
    "(car (cdr (list 1 2 3)))",
    "(let ((x 1) (y 2)) (+ x y))",
    "(let* ((x 1) (y x)) y)",
    "(define (fact n) (if (= n 0) 1 (* n (fact (- n 1))))) (fact 20)",
    "(define (fib n) (if (< n 2) n (+ (fib (- n 1)) (fib (- n 2))))) (fib 15)",
    "(let loop ((i 0) (acc '())) (if (= i 5) acc (loop (+ i 1) (cons i acc))))",
    "(map (lambda (x) (* x x)) (list 1 2 3))",
    "(define total 0) (for-each (lambda (x) (set! total (+ total x))) (list 1 2 3)) total",
    "(memv 2 (list 1 2 3))",
    "(memv 4 (list 1 2 3))",
    "(vector-ref (vector 1 \"a\" 'b) 1)",
    "(list->vector (list 1 2))",
    "(vector-length #(1 2 3))",
    "(string-append \"ab\" \"cd\")",
    "(number->string 42)",
    "(equal? (list 1 (vector 2)) (list 1 (vector 2)))",
    "(and 1 2 3)",
    "(and 1 #f 3)",
    "(or #f 0)",
    "(cond ((= 1 2) 'a) ((= 1 1) 'b) (else 'c))",
    "(cond (5))",
    "(when (< 1 2) 'yes)",
    "(unless #f 1 2)",
    "(begin 1 2 3)",
    "(define (f . args) args) (f 1 2 3)",
    "(define (g a . r) r) (g 1 2 3)",
    "((lambda (a b) (- a b)) 5 3)",
    "(length (list 1 2 3))",
    "(zero? 0.0)",
    "(not 0)",
    "(quote (a . b))",
    "'(1 \"two\" #(3))",
    "(let ((p (make-parameter 5))) (p))",
    "(< 1 2)",
    "(>= 2 2)",
    "(- 5)",
    "(string? \"x\")",
    "(procedure? car)",
    "(symbol? 'a)",
    "(pair? '())",
    "(null? '())",
    "(boolean? #f)",
    "(vector? #(1))",
    "(number? 1.5)",
    "(+ 0.1 0.2)",
    "(* 1.5 0.1)",
    "(- 0.5 1)",
    "(let loop ((i 0) (acc 1)) (if (= i 30) acc (loop (+ i 1) (* acc 3))))",
    "(define (compose f g) (lambda (x) (f (g x)))) ((compose car cdr) '(1 2 3))",
    "(define (make-counter) (let ((n 0)) (lambda () (set! n (+ n 1)) n))) (define c (make-counter)) (c) (c) (c)",
    "(map (lambda (p) (car p)) '((a . 1) (b . 2)))",
    "(memv 'c '(a b c d))",
    "(eqv? 'a 'a)",
    "(equal? \"ab\" \"ab\")",
    "(list \"tab\\there\" \"quote\\\"d\" \"back\\\\slash\")",
    "(cdr '(1))",
    "(vector 'a (list 1 2) \"s\")",
    "(let* ((x 2) (f (lambda (y) (* x y)))) (f 21))",
    "(/ 1 3)",
};

std::string guile_result(const std::string& program) {
  const testing_support::TempDir dir;
  const std::filesystem::path file = dir.path() / "program.scm";
  // Everything but the last datum runs first; the last is written.
  const auto data = parse_program(program);
  std::ofstream script(file);
  for (std::size_t i = 0; i + 1 < data->size(); ++i) script << format_value((*data)[i], true) << "\n";
  script << "(write " << format_value(data->back(), true) << ")";
  script.close();
  const std::string cmd = "guile --no-auto-compile -q " + file.string() + " 2>/dev/null";
  return testing_support::run_command(cmd).out;
}

TEST(SchemeEval, AgreesWithGuile) {
  if (!testing_support::run_command("guile --version > /dev/null 2>&1").ok()) GTEST_SKIP() << "guile is not installed";
  for (const char* program : kShared) {
    // (/ 1 3) is no procedure of ours: it shows that the comparison reads
    // guile's answer, and stays out of the agreement.
    if (std::string_view(program) == "(/ 1 3)") {
      EXPECT_EQ(guile_result(program), "1/3");
      continue;
    }
    EXPECT_EQ(run(program).value, guile_result(program)) << program;
  }
}

struct Case {
  const char* text;
  const char* value;
};

TEST(SchemeEval, FormsAndPrimitivesOfOurOwn) {
  const Case cases[] = {
      {"(if #f #f)", ""},
      {"(and)", "#t"},
      {"(or)", "#f"},
      {"(and 1 #f x)", "#f"},
      {"(cond (else))", "#t"},
      {"(cond (else 1) (#t 2))", "1"},
      {"(define x) x", ""},
      {"(define x 1 (car 5)) x", "1"},
      {"(define (f . args) args) (f)", "()"},
      {"(define if 1) (if #t 2 3)", "2"},
      {"(import (scheme base))", ""},
      {"(+)", "0"},
      {"(* 1.5 2)", "3"},
      {"(eqv? 2 2.0)", "#f"},
      {"(= 1 1.0)", "#t"},
      {"(*)", "1"},
      {"(- -9223372036854775808)", "-9223372036854775808"},
      {"(+ 9223372036854775807 1)", "-9223372036854775808"},
      {"(= 1 2 \"s\")", "#f"},
      {"(not)", "#f"},
      {"(show #f \"a\" 1)", "\"a1\""},
      {"(number->string \"abc\")", "\"abc\""},
      {"(let ((p (make-parameter 5))) (p 6))", ""},
      {"(let ((p (make-parameter 5))) (p 6) (p))", "6"},
      {"(eqv? car car)", "#f"},
      {"(pretty (list \"a\"))", "(\"a\")\n"},
      {"(iota 0)", "()"},
      {"(iota 3)", "(0 1 2)"},
      {"(iota -2)", "()"},
      // memv walks pairs only: an improper tail ends the walk without an error.
      {"(memv 4 (cons 1 2))", "#f"},
      // An unspecified element prints as nothing between its separators.
      {"(let ((p (make-parameter 3))) (list (p) (p 4) (p)))", "(3  4)"},
      {"(*prompt*)", "\"dbg(scm)> \""},
      {"(breakpoint-count)", "0"},
      {"(length (iota 100000))", "100000"},
      // Closures bound in the frame they capture; the leak checker sees
      // whether the environment lets go of them.
      {"(define (outer) (define (inner) 1) (inner)) (outer) (outer)", "1"},
      {"(let* ((f (lambda () 2))) (f))", "2"},
      {"(define (counter) (let loop ((i 0)) (if (< i 3) (loop (+ i 1)) loop))) (procedure? (counter))", "#t"},
      {"(let loop ((i 0)) (if (< i 200000) (loop (+ i 1)) i))", "200000"},
      // A procedure a named let hands out calls the loop by its name later.
      {"(define h (let loop ((i 0)) (if (= i 0) (lambda () (loop 5)) i))) (h)", "5"},
      {"(define (counter) (let loop ((i 0)) (if (< i 3) (loop (+ i 1)) loop))) ((counter) 2)", "#<procedure>"},
      {"(var \"x\")", "error: VM context is not attached in Scheme"},
      {"(bp \"f\" 5)", "error: Breakpoint handler must be a procedure"},
      {"(pl 1 2)", "error: Too many arguments to PRINT-LOCALS"},
  };
  for (const Case& c : cases) EXPECT_EQ(run(c.text).value, c.value) << c.text;
}

TEST(SchemeEval, ErrorTexts) {
  const Case cases[] = {
      {"y", "unbound Scheme variable: y"},
      {"(set! y (display 1))", "set! on unbound variable: y"},
      {"(5 1)", "attempt to call non-procedure: 5"},
      {"((lambda (a) a))", "wrong number of arguments to Scheme procedure: expected 1, got 0"},
      {"(define (g a . r) r) (g)", "too few arguments to Scheme procedure"},
      {"(quote)", "quote expects 1 argument"},
      {"(if 1 2 3 4)", "invalid (if ...) form"},
      {"(when)", "invalid (when ...) form"},
      {"(unless)", "invalid (unless ...) form"},
      {"(set! x)", "set! expects 2 arguments"},
      {"(set! 1 2)", "set! target must be a symbol"},
      {"(let ((x 1)) )", "invalid let"},
      {"(let loop ((i 0)))", "invalid named let"},
      {"(let ((x 1 2)) x)", "invalid let binding"},
      {"(let l ((1 2)) 3)", "let binding name must be symbol"},
      // The placeholder shows the offending value in display form: 0.0 as 0.
      {"(vector-ref (vector 1) 0.0)", "expected integer in Scheme, got 0"},
      {"(let ((1 2)) 1)", "let binding must be symbol"},
      {"(let loop ((1 2)) 1)", "let binding name must be symbol"},
      {"(let* ((x 1)))", "invalid let*"},
      {"(let* ((x)) x)", "invalid let* binding"},
      {"(let* ((1 1)) 1)", "let* binding must be symbol"},
      {"(define)", "invalid define"},
      {"(define 1 2)", "invalid define target"},
      {"(define (1 a) a)", "function name must be symbol"},
      {"(lambda)", "invalid lambda"},
      {"(lambda (1) 1)", "parameter name must be a symbol"},
      {"(lambda (a . 1) 1)", "invalid parameter list in lambda/define"},
      {"(+ 1 . 2)", "improper list in Scheme expression: 2"},
      {"(cond (#t => car))", "unbound Scheme variable: =>"},
      {"(+ 1 \"s\")", "expected integer in Scheme, got s"},
      {"(+ 1.0 \"s\")", "expected number in Scheme, got s"},
      {"(= 1 1 \"s\")", "expected number in Scheme, got s"},
      {"(< 1 2 3)", "< expects 2 args"},
      {"(vector-ref (vector 1 2) -1)", "vector-ref out of bounds"},
      {"(vector-ref (vector 1 2) 2)", "vector-ref out of bounds"},
      {"(error \"bad\" 42)", "bad"},
      {"(error)", "Scheme error"},
      {"(length (cons 1 2))", "improper list in Scheme expression: 2"},
      {"(car 1)", "car expects a pair"},
      {"(zero?)", "zero? expects 1 arg"},
      {"(-)", "- expects >= 1 arg"},
      {"(define (deep n) (+ 1 (deep n))) (deep 0)", "Scheme evaluation nested too deeply"},
  };
  for (const Case& c : cases) EXPECT_EQ(run(c.text).value, std::string("error: ") + c.value) << c.text;
}

// A named let binds its loop procedure in the frame the procedure captures;
// the form lets go of it when it returns, so evaluating it again and again
// leaves nothing behind.
TEST(SchemeEval, NamedLetLetsGoOfItsLoop) {
  constexpr const char* kLoop = "(let loop ((i 0)) (if (< i 3) (loop (+ i 1)) i))";
  auto env = global_env(false);
  // Frames holding closures, the global frame with the prelude's among them.
  auto live_frames = [&] {
    std::size_t live = 0;
    for (const auto& frame : env->root.frame()->registry->frames) live += frame.expired() ? 0 : 1;
    return live;
  };
  const std::size_t before = live_frames();
  for (int i = 0; i < 1000; ++i) {
    ScmContext ctx;
    ASSERT_TRUE(eval_source(ctx, env->root.frame(), kLoop));
  }
  EXPECT_EQ(live_frames(), before);
#ifdef VEXLON_LEAK_CHECK
  // The same in a frame that no registry watches: whatever the form left
  // behind would be unreachable once the frame goes, and the leak checker
  // would report it.
  {
    EnvRef bare = env_child(nullptr);
    for (const char* name : {"<", "+"}) env_define(bare, name, *env_lookup(env->root.frame(), name));
    for (int i = 0; i < 100; ++i) {
      ScmContext ctx;
      ASSERT_TRUE(eval_source(ctx, bare, kLoop));
    }
  }
  EXPECT_EQ(__lsan_do_recoverable_leak_check(), 0);
#endif
}

TEST(SchemeEval, OutputAndResume) {
  EXPECT_EQ(run("(show #t \"a\" nl)").output, "a\n");
  EXPECT_EQ(run("(display \"x\") (write \"x\") (newline)").output, "x\"x\"\n");
  const Evaluated e = run("(begin (continue) (display 1)) (display 2)");
  EXPECT_EQ(e.output, "");
  EXPECT_TRUE(e.resume);
  // Output written before an error stays.
  EXPECT_EQ(run("(display 1) (car 1)").output, "1");
}

TEST(SchemeEval, StartupFileOfTheWorkingFolder) {
  const testing_support::TempDir dir;
  const auto old = std::filesystem::current_path();
  std::filesystem::current_path(dir.path());
  auto lookup = [](std::string_view text, const char* name) {
    std::ofstream("debugger.scm") << text;
    auto env = global_env(true);
    return env_lookup(env->root.frame(), name).has_value();
  };
  EXPECT_TRUE(lookup("(define a 1) (define b 2) (undefined-proc) (define c 3)", "b"));
  EXPECT_FALSE(lookup("(define a 1) (define b 2) (undefined-proc) (define c 3)", "c"));
  EXPECT_FALSE(lookup("(define a 1)\n(define b (+ 1 2)", "a"));
  std::filesystem::current_path(old);
}

}  // namespace

}  // namespace scheme_eval_test
