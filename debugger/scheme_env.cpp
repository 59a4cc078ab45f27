// The Scheme global environment: constants, primitives, special values and the prelude.

#include "core/utf8.h"
#include "debugger/scheme.h"
#include "debugger/text.h"

namespace debugger::scm {

namespace {

struct Constant {
  const char* name;
  int64_t value;
};

// Data-type codes of the script image, in binding order.
constexpr Constant kTypes[] = {
    {"type/void", 0},
    {"type/int", 10},
    {"type/float", 11},
    {"type/string", 12},
    {"type/struct", 13},
    {"type/array-int", 14},
    {"type/array-float", 15},
    {"type/array-string", 16},
    {"type/array-struct", 17},
    {"type/ref-int", 18},
    {"type/ref-float", 19},
    {"type/ref-string", 20},
    {"type/ref-struct", 21},
    {"type/ref-array-int", 22},
    {"type/ref-array-float", 23},
    {"type/ref-array-string", 24},
    {"type/ref-array-struct", 25},
    {"type/imain-system", 26},
    {"type/func-type", 27},
    {"type/array-func-type", 30},
    {"type/ref-func-type", 31},
    {"type/ref-array-func-type", 32},
    {"type/bool", 47},
    {"type/array-bool", 50},
    {"type/ref-bool", 51},
    {"type/ref-array-bool", 52},
    {"type/long", 55},
    {"type/array-long", 58},
    {"type/ref-long", 59},
    {"type/ref-array-long", 60},
    {"type/delegate", 63},
    {"type/array-delegate", 66},
    {"type/ref-array-delegate", 69},
};

constexpr Constant kPageTypes[] = {
    {"page-type/global", 0}, {"page-type/local", 1},    {"page-type/struct", 2},
    {"page-type/array", 3},  {"page-type/delegate", 4},
};

// Procedures written in the debugger's own Scheme on top of the primitives.
constexpr std::string_view kPrelude = R"scm(
(import (scheme base))
(import (srfi 28))
(import (srfi 48))

(define (void) (when #f))

(define type/array-types
  (list type/array-int type/array-float type/array-string type/array-struct
        type/array-func-type type/array-bool type/array-long type/array-delegate))
(define type/ref-array-types
  (list type/ref-array-int type/ref-array-float type/ref-array-string type/ref-array-struct
        type/ref-array-func-type type/ref-array-bool type/ref-array-long type/ref-array-delegate))

(define (vm-value->scheme val type)
  (cond ((= type type/int) (vm-value-int val))
        ((= type type/bool) (not (zero? (vm-value-int val))))
        ((= type type/long) (vm-value-long val))
        ((= type type/float) (vm-value-float val))
        ((= type type/string) (vm-value-string val))
        ((= type type/struct) (get-page (vm-value-int val)))
        ((memv type type/array-types) (get-page (vm-value-int val)))
        ((memv type type/ref-array-types) (get-page (vm-value-int val)))
        (else 'unsupported-data-type)))

(define (iota n)
  (let loop ((i (- n 1)) (result '()))
    (if (< i 0)
        result
        (loop (- i 1) (cons i result)))))

(define (page->vector page)
  (list->vector
   (map (lambda (i)
          (let ((v (page-ref page i)))
            (vm-value->scheme/recursive (variable-vm-value v) (variable-data-type v))))
        (iota (page-nr-vars page)))))

(define (page->alist page)
  (map (lambda (i)
         (let ((v (page-ref page i)))
           (cons (variable-name v)
                 (vm-value->scheme/recursive (variable-vm-value v) (variable-data-type v)))))
       (iota (page-nr-vars page))))

(define (vm-value->scheme/recursive val type)
  (let ((v (vm-value->scheme val type)))
    (if (page? v)
        (if (= (page-type v) page-type/array)
            (page->vector v)
            (page->alist v))
        v)))

(define (variable-value v)
  (vm-value->scheme/recursive (variable-vm-value v) (variable-data-type v)))

(define (global name)
  (let ((v (get-global-variable name)))
    (if v (variable-value v) 'no-such-variable)))

(define (local name)
  (let ((v (get-local-variable name)))
    (if v (variable-value v) 'no-such-variable)))

(define (var name)
  (let ((v (local name)))
    (if (eqv? v 'no-such-variable) (global name) v)))
(define variable var)

(define (print-page page)
  (for-each (lambda (i)
              (let ((v (page-ref page i)))
                (show #t (variable-name v) "\t = " (variable-value v) nl)))
            (iota (page-nr-vars page))))

(define (_dbg-optional args default fname)
  (cond ((null? args) default)
        ((not (null? (cdr args)))
         (error (string-append "Too many arguments to " fname) (+ (length args) 1)))
        (else (car args))))

(define (print-locals . rest)
  (print-page (frame-page (_dbg-optional rest 0 "PRINT-LOCALS"))))

(define (print-variable name)
  (show #t (pretty (var name)))
  (void))

(define (set-breakpoint fun-or-addr . rest)
  (let ((handler (_dbg-optional rest #f "SET-BREAKPOINT")))
    (when (and handler (not (procedure? handler)))
      (error "Breakpoint handler must be a procedure"))
    (if (string? fun-or-addr)
        (set-function-breakpoint fun-or-addr handler)
        (set-address-breakpoint fun-or-addr handler))))

(define g global)
(define l local)
(define v variable)
(define bt backtrace)
(define pl print-locals)
(define p print-variable)
(define bp set-breakpoint)
)scm";

// The start-up file's text, when it exists and is UTF-8.
std::optional<std::string> read_startup_file() {
  auto read = text_util::read_file("./debugger.scm", text_util::kMaxCommandFileBytes);
  if (!read) return std::nullopt;
  std::string text = std::move(*read);
  if (!core::utf8::is_valid(text)) return std::nullopt;
  return text;
}

}  // namespace

std::string_view prelude_text() { return kPrelude; }

std::unique_ptr<GlobalEnv> global_env(bool read_startup) {
  auto g = std::make_unique<GlobalEnv>();
  const EnvRef& env = g->root.frame();
  g->breakpoint_count = std::make_shared<ScmValue>(ScmValue::integer(0));
  for (const Constant& c : kTypes) env_define(env, c.name, ScmValue::integer(c.value));
  for (const Constant& c : kPageTypes) env_define(env, c.name, ScmValue::integer(c.value));
  bind_general_primitives(env);
  bind_vm_primitives(env);
  env_define(env, "*prompt*", ScmValue(ScmValue::Data(std::make_shared<ScmValue>(ScmValue::string("dbg(scm)> ")))));
  env_define(env, "breakpoint-count", ScmValue(ScmValue::Data(g->breakpoint_count)));
  env_define(env, "nl", ScmValue(Newline{}));
  {
    ScmContext ctx;
    (void)eval_source(ctx, env, kPrelude);
  }
  if (read_startup) {
    if (auto text = read_startup_file()) {
      ScmContext ctx;
      (void)eval_source(ctx, env, *text);
    }
  }
  return g;
}

}  // namespace debugger::scm
