// The Scheme evaluator: environments, the special forms, procedure calls.
#include <utility>

#include "core/short_quote.h"
#include "debugger/scheme.h"

namespace debugger::scm {

// --- Environments -------------------------------------------------------------

void FrameRegistry::note(const EnvRef& frame) {
  // Forget frames that are gone whenever the list has doubled, so a long
  // session that keeps making closures keeps a list of the live ones only.
  if (frames.size() >= 64 && (frames.size() & (frames.size() - 1)) == 0) {
    std::erase_if(frames, [](const std::weak_ptr<ScmEnvFrame>& w) { return w.expired(); });
  }
  frames.push_back(frame);
}

void FrameRegistry::clear_all() {
  // Emptying a frame can drop the last closure of another frame; take the
  // maps out first so no frame is emptied while its map is being walked.
  std::vector<std::unordered_map<std::string, ScmValue>> dropped;
  for (const auto& w : frames)
    if (auto f = w.lock()) {
      dropped.push_back(std::move(f->vars));
      f->vars.clear();
      f->parent.reset();
    }
  frames.clear();
}

RootEnv::RootEnv() : m_registry(std::make_unique<FrameRegistry>()), m_frame(std::make_shared<ScmEnvFrame>()) {
  m_frame->registry = m_registry.get();
}

RootEnv::~RootEnv() {
  m_registry->clear_all();
  std::unordered_map<std::string, ScmValue> vars = std::move(m_frame->vars);
  m_frame->vars.clear();
  vars.clear();
  // Frames registered while the root's own bindings went away.
  m_registry->clear_all();
}

EnvRef env_child(const EnvRef& parent) {
  auto f = std::make_shared<ScmEnvFrame>();
  f->parent = parent;
  f->registry = parent ? parent->registry : nullptr;
  return f;
}

std::optional<ScmValue> env_lookup(const EnvRef& env, const std::string& name) {
  for (const ScmEnvFrame* f = env.get(); f; f = f->parent.get()) {
    auto it = f->vars.find(name);
    if (it != f->vars.end()) return it->second;
  }
  return std::nullopt;
}

namespace {
void note_closure(const EnvRef& frame, const ScmValue& value) {
  if (value.is(Kind::Closure) && frame->registry) frame->registry->note(frame);
}
}  // namespace

bool env_set(const EnvRef& env, const std::string& name, ScmValue value) {
  for (ScmEnvFrame* f = env.get(); f; f = f->parent.get()) {
    auto it = f->vars.find(name);
    if (it != f->vars.end()) {
      if (value.is(Kind::Closure) && f->registry) f->registry->note(f->shared_from_this());
      it->second = std::move(value);
      return true;
    }
  }
  return false;
}

void env_define(const EnvRef& env, const std::string& name, ScmValue value) {
  note_closure(env, value);
  env->vars.insert_or_assign(name, std::move(value));
}

// --- Evaluation -----------------------------------------------------------------

namespace {

enum class Form : uint8_t {
  None,
  Quote,
  If,
  And,
  Or,
  When,
  Unless,
  Cond,
  Begin,
  Let,
  LetStar,
  Set,
  Define,
  Lambda,
  Import
};

Form form_of(const std::string& n) {
  switch (n.size()) {
    case 2:
      if (n == "if") return Form::If;
      return n == "or" ? Form::Or : Form::None;
    case 2 + 1:
      if (n == "and") return Form::And;
      if (n == "let") return Form::Let;
      return Form::None;
    case 4:
      if (n == "when") return Form::When;
      if (n == "cond") return Form::Cond;
      if (n == "let*") return Form::LetStar;
      if (n == "set!") return Form::Set;
      return Form::None;
    case 5:
      if (n == "quote") return Form::Quote;
      if (n == "begin") return Form::Begin;
      return Form::None;
    case 6:
      if (n == "unless") return Form::Unless;
      if (n == "define") return Form::Define;
      if (n == "lambda") return Form::Lambda;
      if (n == "import") return Form::Import;
      return Form::None;
    default: return Form::None;
  }
}

const std::string& symbol_name(const ScmValue& v) { return std::get<Symbol>(v.data).name; }

struct Params {
  std::vector<std::string> names;
  std::optional<std::string> rest;
};

VmResult<Params> parse_params(const ScmValue& v) {
  Params p;
  const ScmValue* cur = &v;
  while (cur->is(Kind::Pair)) {
    const ScmPair& pair = *std::get<PairRef>(cur->data);
    if (!pair.car.is(Kind::Symbol)) return std::unexpected(error("parameter name must be a symbol"));
    p.names.push_back(symbol_name(pair.car));
    cur = &pair.cdr;
  }
  if (cur->is(Kind::Symbol))
    p.rest = symbol_name(*cur);
  else if (!cur->is(Kind::Nil))
    return std::unexpected(error("invalid parameter list in lambda/define"));
  return p;
}

ScmValue make_closure(Params params, std::vector<ScmValue> body, const EnvRef& env) {
  auto c = std::make_shared<ScmClosure>();
  c->params = std::move(params.names);
  c->rest = std::move(params.rest);
  c->body = std::move(body);
  c->env = env;
  return ScmValue(ScmValue::Data(std::move(c)));
}

// The frame of a closure call with its arguments bound.
VmResult<EnvRef> bind_call(const ScmClosure& c, std::span<const ScmValue> args) {
  EnvRef f = env_child(c.env);
  if (!c.rest) {
    if (args.size() != c.params.size())
      return std::unexpected(error("wrong number of arguments to Scheme procedure: expected " +
                                   std::to_string(c.params.size()) + ", got " + std::to_string(args.size())));
  } else if (args.size() < c.params.size()) {
    return std::unexpected(error("too few arguments to Scheme procedure"));
  }
  for (std::size_t i = 0; i < c.params.size(); ++i) env_define(f, c.params[i], args[i]);
  if (c.rest) env_define(f, *c.rest, clone_values(args.subspan(c.params.size())));
  return f;
}

// Marks where the outermost evaluation of a context began, and answers
// whether the nesting since then has used up its share of the stack.
struct StackGuard {
  ScmContext& ctx;
  bool outermost;
  explicit StackGuard(ScmContext& c) : ctx(c), outermost(c.stack_base == nullptr) {
    if (outermost) ctx.stack_base = stack_mark();
  }
  ~StackGuard() {
    if (outermost) ctx.stack_base = nullptr;
  }
  bool exhausted() const { return stack_exhausted(ctx.stack_base); }
};

// A list's elements, with the improper-list error.
VmResult<std::vector<ScmValue>> args_of(const ScmValue& v) { return list_to_vec(v); }

// Evaluates every expression of a body but the last; the last comes back in
// `tail` for the caller to evaluate in tail position. Answers true when the
// body is finished (empty, or cut short by the resume flag) with `result`.
VmResult<bool> body_prefix(ScmContext& ctx, const EnvRef& env, std::span<const ScmValue> body, ScmValue& result,
                           ScmValue& tail) {
  result = Unspecified{};
  if (body.empty()) return true;
  for (std::size_t i = 0; i + 1 < body.size(); ++i) {
    result = TRY(eval(ctx, env, body[i]));
    if (ctx.resume) return true;
  }
  tail = body.back();
  return false;
}

// Binding lists of let and named let: (name expr) pairs evaluated in `env`.
VmResult<std::vector<std::pair<std::string, ScmValue>>> let_bindings(ScmContext& ctx, const EnvRef& env,
                                                                     const ScmValue& list, const char* symbol_error) {
  std::vector<std::pair<std::string, ScmValue>> out;
  const std::vector<ScmValue> bindings = TRY(args_of(list));
  std::vector<std::vector<ScmValue>> parts;
  for (const ScmValue& b : bindings) {
    auto items = list_to_vec(b);
    if (!items || items->size() != 2) return std::unexpected(error("invalid let binding"));
    if (!(*items)[0].is(Kind::Symbol)) return std::unexpected(error(symbol_error));
    parts.push_back(std::move(*items));
  }
  for (const auto& p : parts) out.emplace_back(symbol_name(p[0]), TRY(eval(ctx, env, p[1])));
  return out;
}

}  // namespace

VmResult<ScmValue> eval(ScmContext& ctx, const EnvRef& env_in, const ScmValue& expr_in) {
  StackGuard guard(ctx);
  if (guard.exhausted()) return std::unexpected(error("Scheme evaluation nested too deeply"));
  ScmValue x = expr_in;
  EnvRef env = env_in;
  for (;;) {
    if (x.is(Kind::Symbol)) {
      auto v = env_lookup(env, symbol_name(x));
      if (!v) return std::unexpected(error("unbound Scheme variable: " + core::short_quote(symbol_name(x))));
      return std::move(*v);
    }
    if (!x.is(Kind::Pair)) return x;
    const PairRef pair = std::get<PairRef>(x.data);
    const Form form = pair->car.is(Kind::Symbol) ? form_of(symbol_name(pair->car)) : Form::None;
    switch (form) {
      case Form::Quote: {
        const std::vector<ScmValue> a = TRY(args_of(pair->cdr));
        if (a.empty()) return std::unexpected(error("quote expects 1 argument"));
        return a[0];
      }
      case Form::If: {
        const std::vector<ScmValue> a = TRY(args_of(pair->cdr));
        if (a.size() != 2 && a.size() != 3) return std::unexpected(error("invalid (if ...) form"));
        const ScmValue test = TRY(eval(ctx, env, a[0]));
        if (test.truthy()) {
          x = a[1];
        } else if (a.size() == 3) {
          x = a[2];
        } else {
          return ScmValue(Unspecified{});
        }
        continue;
      }
      case Form::And:
      case Form::Or: {
        const std::vector<ScmValue> a = TRY(args_of(pair->cdr));
        if (a.empty()) return ScmValue::boolean(form == Form::And);
        bool done = false;
        ScmValue last;
        for (std::size_t i = 0; i + 1 < a.size(); ++i) {
          last = TRY(eval(ctx, env, a[i]));
          if ((form == Form::And) != last.truthy()) {
            done = true;
            break;
          }
        }
        if (done) return last;
        x = a.back();
        continue;
      }
      case Form::When:
      case Form::Unless: {
        const std::vector<ScmValue> a = TRY(args_of(pair->cdr));
        if (a.empty())
          return std::unexpected(error(form == Form::When ? "invalid (when ...) form" : "invalid (unless ...) form"));
        const ScmValue test = TRY(eval(ctx, env, a[0]));
        if (test.truthy() != (form == Form::When)) return ScmValue(Unspecified{});
        ScmValue result, tail;
        if (TRY(body_prefix(ctx, env, std::span(a).subspan(1), result, tail))) return result;
        x = std::move(tail);
        continue;
      }
      case Form::Cond: {
        const std::vector<ScmValue> clauses = TRY(args_of(pair->cdr));
        bool taken = false;
        for (const ScmValue& c : clauses) {
          const std::vector<ScmValue> parts = TRY(args_of(c));
          if (parts.empty()) continue;
          ScmValue test;
          if (parts[0].is(Kind::Symbol) && symbol_name(parts[0]) == "else")
            test = ScmValue::boolean(true);
          else
            test = TRY(eval(ctx, env, parts[0]));
          if (!test.truthy()) continue;
          if (parts.size() == 1) return test;
          ScmValue result, tail;
          if (TRY(body_prefix(ctx, env, std::span(parts).subspan(1), result, tail))) return result;
          x = std::move(tail);
          taken = true;
          break;
        }
        if (!taken) return ScmValue(Unspecified{});
        continue;
      }
      case Form::Begin: {
        const std::vector<ScmValue> a = TRY(args_of(pair->cdr));
        ScmValue result, tail;
        if (TRY(body_prefix(ctx, env, a, result, tail))) return result;
        x = std::move(tail);
        continue;
      }
      case Form::Let: {
        const std::vector<ScmValue> a = TRY(args_of(pair->cdr));
        if (a.size() < 2) return std::unexpected(error("invalid let"));
        if (a[0].is(Kind::Symbol)) {
          if (a.size() == 2) return std::unexpected(error("invalid named let"));
          const std::string& name = symbol_name(a[0]);
          auto bindings = TRY(let_bindings(ctx, env, a[1], "let binding name must be symbol"));
          EnvRef f = env_child(env);
          Params params;
          std::vector<ScmValue> values;
          for (auto& [n, v] : bindings) {
            params.names.push_back(n);
            values.push_back(std::move(v));
          }
          env_define(f, name, make_closure(std::move(params), std::vector<ScmValue>(a.begin() + 2, a.end()), f));
          auto result = apply(ctx, *env_lookup(f, name), values);
          // The loop procedure and its frame hold each other. When nothing
          // else refers to either (the frame is held here and by the
          // procedure alone), the form is done with them: break the cycle
          // now. A procedure the body handed out still calls the loop by
          // its name, so then both stay.
          const auto it = f->vars.find(name);
          if (it != f->vars.end() && it->second.is(Kind::Closure) &&
              std::get<ClosureRef>(it->second.data).use_count() == 1 && f.use_count() == 2)
            f->vars.erase(it);
          return result;
        }
        auto bindings = TRY(let_bindings(ctx, env, a[0], "let binding must be symbol"));
        EnvRef f = env_child(env);
        for (auto& [n, v] : bindings) env_define(f, n, std::move(v));
        ScmValue result, tail;
        if (TRY(body_prefix(ctx, f, std::span(a).subspan(1), result, tail))) return result;
        env = std::move(f);
        x = std::move(tail);
        continue;
      }
      case Form::LetStar: {
        const std::vector<ScmValue> a = TRY(args_of(pair->cdr));
        if (a.size() < 2) return std::unexpected(error("invalid let*"));
        EnvRef f = env_child(env);
        const std::vector<ScmValue> bindings = TRY(args_of(a[0]));
        for (const ScmValue& b : bindings) {
          auto items = list_to_vec(b);
          if (!items || items->size() != 2) return std::unexpected(error("invalid let* binding"));
          if (!(*items)[0].is(Kind::Symbol)) return std::unexpected(error("let* binding must be symbol"));
          ScmValue v = TRY(eval(ctx, f, (*items)[1]));
          env_define(f, symbol_name((*items)[0]), std::move(v));
        }
        ScmValue result, tail;
        if (TRY(body_prefix(ctx, f, std::span(a).subspan(1), result, tail))) return result;
        env = std::move(f);
        x = std::move(tail);
        continue;
      }
      case Form::Set: {
        const std::vector<ScmValue> a = TRY(args_of(pair->cdr));
        if (a.size() != 2) return std::unexpected(error("set! expects 2 arguments"));
        if (!a[0].is(Kind::Symbol)) return std::unexpected(error("set! target must be a symbol"));
        ScmValue v = TRY(eval(ctx, env, a[1]));
        if (!env_set(env, symbol_name(a[0]), std::move(v)))
          return std::unexpected(error("set! on unbound variable: " + core::short_quote(symbol_name(a[0]))));
        return ScmValue(Unspecified{});
      }
      case Form::Define: {
        if (!pair->cdr.is(Kind::Pair)) return std::unexpected(error("invalid define"));
        const ScmPair& rest = *std::get<PairRef>(pair->cdr.data);
        const ScmValue& target = rest.car;
        const std::vector<ScmValue> a = TRY(args_of(rest.cdr));
        if (target.is(Kind::Symbol)) {
          ScmValue v = Unspecified{};
          if (!a.empty()) v = TRY(eval(ctx, env, a[0]));
          env_define(env, symbol_name(target), std::move(v));
          return ScmValue(Unspecified{});
        }
        if (!target.is(Kind::Pair)) return std::unexpected(error("invalid define target"));
        const ScmPair& sig = *std::get<PairRef>(target.data);
        if (!sig.car.is(Kind::Symbol)) return std::unexpected(error("function name must be symbol"));
        Params params = TRY(parse_params(sig.cdr));
        env_define(env, symbol_name(sig.car), make_closure(std::move(params), a, env));
        return ScmValue(Unspecified{});
      }
      case Form::Lambda: {
        if (!pair->cdr.is(Kind::Pair)) return std::unexpected(error("invalid lambda"));
        const ScmPair& rest = *std::get<PairRef>(pair->cdr.data);
        std::vector<ScmValue> body = TRY(args_of(rest.cdr));
        Params params = TRY(parse_params(rest.car));
        return make_closure(std::move(params), std::move(body), env);
      }
      case Form::Import: return ScmValue(Unspecified{});
      case Form::None: break;
    }
    // A procedure call.
    const ScmValue op = TRY(eval(ctx, env, pair->car));
    const std::vector<ScmValue> arg_exprs = TRY(args_of(pair->cdr));
    std::vector<ScmValue> args;
    args.reserve(arg_exprs.size());
    for (const ScmValue& e : arg_exprs) args.push_back(TRY(eval(ctx, env, e)));
    if (!op.is(Kind::Closure)) return apply(ctx, op, args);
    const ScmClosure& c = *std::get<ClosureRef>(op.data);
    EnvRef f = TRY(bind_call(c, args));
    ScmValue result, tail;
    if (TRY(body_prefix(ctx, f, c.body, result, tail))) return result;
    env = std::move(f);
    x = std::move(tail);
  }
}

VmResult<ScmValue> eval_body(ScmContext& ctx, const EnvRef& env, std::span<const ScmValue> body) {
  ScmValue result = Unspecified{};
  for (const ScmValue& e : body) {
    result = TRY(eval(ctx, env, e));
    if (ctx.resume) break;
  }
  return result;
}

VmResult<ScmValue> apply(ScmContext& ctx, const ScmValue& fn, std::span<const ScmValue> args) {
  switch (fn.kind()) {
    case Kind::Primitive: {
      StackGuard guard(ctx);
      if (guard.exhausted()) return std::unexpected(error("Scheme evaluation nested too deeply"));
      return std::get<Primitive>(fn.data)(ctx, args);
    }
    case Kind::Closure: {
      const ScmClosure& c = *std::get<ClosureRef>(fn.data);
      const EnvRef f = TRY(bind_call(c, args));
      return eval_body(ctx, f, c.body);
    }
    case Kind::Parameter: {
      const ParamRef& cell = std::get<ParamRef>(fn.data);
      if (args.empty()) return *cell;
      *cell = args[0];
      return ScmValue(Unspecified{});
    }
    default: return std::unexpected(error("attempt to call non-procedure: " + core::short_quote(display(fn))));
  }
}

VmResult<ScmValue> eval_source(ScmContext& ctx, const EnvRef& env, std::string_view text) {
  const std::vector<ScmValue> data = TRY(parse_program(text));
  ScmValue result = Unspecified{};
  for (const ScmValue& d : data) {
    result = TRY(eval(ctx, env, d));
    if (ctx.resume) break;
  }
  return result;
}

}  // namespace debugger::scm
