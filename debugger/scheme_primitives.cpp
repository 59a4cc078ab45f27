// The general Scheme primitives: kind tests, numbers, lists, vectors, strings, output.
#include <cmath>
#include <utility>

#include "core/short_quote.h"
#include "debugger/scheme.h"

namespace debugger::scm {

namespace {

using Args = std::span<const ScmValue>;
using Result = VmResult<ScmValue>;

ScmValue unspecified() { return ScmValue(Unspecified{}); }
std::unexpected<VmError> fail(std::string text) { return std::unexpected(error(std::move(text))); }
std::unexpected<VmError> expected_number(const ScmValue& v) {
  return fail("expected number in Scheme, got " + display(v));
}
std::unexpected<VmError> expected_integer(const ScmValue& v) {
  return fail("expected integer in Scheme, got " + display(v));
}

template <Kind K>
Result kind_test(ScmContext&, Args a) {
  return ScmValue::boolean(!a.empty() && a[0].is(K));
}

Result p_number_p(ScmContext&, Args a) {
  return ScmValue::boolean(!a.empty() && (a[0].is(Kind::Int) || a[0].is(Kind::Float)));
}
Result p_procedure_p(ScmContext&, Args a) { return ScmValue::boolean(!a.empty() && a[0].is_procedure()); }
Result p_not(ScmContext&, Args a) { return ScmValue::boolean(!a.empty() && !a[0].truthy()); }

std::optional<double> as_double(const ScmValue& v) {
  if (v.is(Kind::Int)) return static_cast<double>(std::get<int64_t>(v.data));
  if (v.is(Kind::Float)) return std::get<double>(v.data);
  return std::nullopt;
}

Result p_zero_p(ScmContext&, Args a) {
  if (a.empty()) return fail("zero? expects 1 arg");
  const auto d = as_double(a[0]);
  if (!d) return expected_number(a[0]);
  return ScmValue::boolean(*d == 0);
}

Result p_eq(ScmContext&, Args a) {
  if (a.size() != 2) return fail("eq? expects 2 args");
  return ScmValue::boolean(eqv(a[0], a[1]));
}
Result p_eqv(ScmContext&, Args a) {
  if (a.size() != 2) return fail("eqv? expects 2 args");
  return ScmValue::boolean(eqv(a[0], a[1]));
}
Result p_equal(ScmContext&, Args a) {
  if (a.size() != 2) return fail("equal? expects 2 args");
  return ScmValue::boolean(equal(a[0], a[1]));
}

bool any_float(Args a) {
  for (const ScmValue& v : a)
    if (v.is(Kind::Float)) return true;
  return false;
}

template <bool Multiply>
Result fold_numbers(Args a) {
  if (any_float(a)) {
    double acc = Multiply ? 1.0 : 0.0;
    for (const ScmValue& v : a) {
      const auto d = as_double(v);
      if (!d) return expected_number(v);
      acc = Multiply ? acc * *d : acc + *d;
    }
    return ScmValue::real(acc);
  }
  uint64_t acc = Multiply ? 1 : 0;
  for (const ScmValue& v : a) {
    if (!v.is(Kind::Int)) return expected_integer(v);
    const auto x = static_cast<uint64_t>(std::get<int64_t>(v.data));
    acc = Multiply ? acc * x : acc + x;
  }
  return ScmValue::integer(static_cast<int64_t>(acc));
}

Result p_add(ScmContext&, Args a) { return fold_numbers<false>(a); }
Result p_mul(ScmContext&, Args a) { return fold_numbers<true>(a); }

Result p_sub(ScmContext&, Args a) {
  if (a.empty()) return fail("- expects >= 1 arg");
  if (any_float(a)) {
    const auto first = as_double(a[0]);
    if (!first) return expected_number(a[0]);
    if (a.size() == 1) return ScmValue::real(-*first);
    double acc = *first;
    for (const ScmValue& v : a.subspan(1)) {
      const auto d = as_double(v);
      if (!d) return expected_number(v);
      acc -= *d;
    }
    return ScmValue::real(acc);
  }
  if (!a[0].is(Kind::Int)) return expected_integer(a[0]);
  uint64_t acc = static_cast<uint64_t>(std::get<int64_t>(a[0].data));
  if (a.size() == 1) return ScmValue::integer(static_cast<int64_t>(0 - acc));
  for (const ScmValue& v : a.subspan(1)) {
    if (!v.is(Kind::Int)) return expected_integer(v);
    acc -= static_cast<uint64_t>(std::get<int64_t>(v.data));
  }
  return ScmValue::integer(static_cast<int64_t>(acc));
}

Result p_num_eq(ScmContext&, Args a) {
  if (a.size() < 2) return fail("= expects >= 2 args");
  const auto first = as_double(a[0]);
  if (!first) return expected_number(a[0]);
  for (const ScmValue& v : a.subspan(1)) {
    const auto d = as_double(v);
    if (!d) return expected_number(v);
    if (!(*d == *first)) return ScmValue::boolean(false);
  }
  return ScmValue::boolean(true);
}

enum class Cmp { Lt, Gt, Le, Ge };
template <Cmp C>
Result compare(ScmContext&, Args a) {
  static constexpr const char* kNames[] = {"< expects 2 args", "> expects 2 args", "<= expects 2 args",
                                           ">= expects 2 args"};
  if (a.size() != 2) return fail(kNames[static_cast<int>(C)]);
  const auto x = as_double(a[0]);
  if (!x) return expected_number(a[0]);
  const auto y = as_double(a[1]);
  if (!y) return expected_number(a[1]);
  switch (C) {
    case Cmp::Lt: return ScmValue::boolean(*x < *y);
    case Cmp::Gt: return ScmValue::boolean(*x > *y);
    case Cmp::Le: return ScmValue::boolean(*x <= *y);
    case Cmp::Ge: return ScmValue::boolean(*x >= *y);
  }
  return ScmValue::boolean(false);
}

Result p_number_to_string(ScmContext&, Args a) {
  if (a.empty()) return fail("number->string expects 1 arg");
  return ScmValue::string(display(a[0]));
}

Result p_cons(ScmContext&, Args a) {
  if (a.size() != 2) return fail("cons expects 2 args");
  return ScmValue::cons(a[0], a[1]);
}
Result p_car(ScmContext&, Args a) {
  if (a.empty() || !a[0].is(Kind::Pair)) return fail("car expects a pair");
  return std::get<PairRef>(a[0].data)->car;
}
Result p_cdr(ScmContext&, Args a) {
  if (a.empty() || !a[0].is(Kind::Pair)) return fail("cdr expects a pair");
  return std::get<PairRef>(a[0].data)->cdr;
}
Result p_list(ScmContext&, Args a) { return clone_values(a); }

Result p_length(ScmContext&, Args a) {
  if (a.empty()) return fail("length expects 1 arg");
  const auto items = TRY(list_to_vec(a[0]));
  return ScmValue::integer(static_cast<int64_t>(items.size()));
}

Result p_memv(ScmContext&, Args a) {
  if (a.size() != 2) return fail("memv expects 2 args");
  const ScmValue* cur = &a[1];
  while (cur->is(Kind::Pair)) {
    const ScmPair& p = *std::get<PairRef>(cur->data);
    if (eqv(p.car, a[0])) return *cur;
    cur = &p.cdr;
  }
  return ScmValue::boolean(false);
}

Result p_map(ScmContext& ctx, Args a) {
  if (a.size() != 2) return fail("map expects 2 args");
  const auto items = TRY(list_to_vec(a[1]));
  std::vector<ScmValue> results;
  results.reserve(items.size());
  for (const ScmValue& item : items) results.push_back(TRY(apply(ctx, a[0], std::span(&item, 1))));
  return clone_values(results);
}

Result p_for_each(ScmContext& ctx, Args a) {
  if (a.size() != 2) return fail("for-each expects 2 args");
  const auto items = TRY(list_to_vec(a[1]));
  for (const ScmValue& item : items) TRY(apply(ctx, a[0], std::span(&item, 1)));
  return unspecified();
}

Result p_list_to_vector(ScmContext&, Args a) {
  if (a.empty()) return fail("list->vector expects 1 arg");
  auto vec = std::make_shared<ScmVector>();
  vec->items = TRY(list_to_vec(a[0]));
  return ScmValue(ScmValue::Data(std::move(vec)));
}
Result p_vector(ScmContext&, Args a) {
  auto vec = std::make_shared<ScmVector>();
  vec->items.assign(a.begin(), a.end());
  return ScmValue(ScmValue::Data(std::move(vec)));
}
Result p_vector_length(ScmContext&, Args a) {
  if (a.empty() || !a[0].is(Kind::Vector)) return fail("vector-length expects vector");
  return ScmValue::integer(static_cast<int64_t>(std::get<VectorRef>(a[0].data)->items.size()));
}
Result p_vector_ref(ScmContext&, Args a) {
  if (a.size() != 2) return fail("vector-ref expects 2 args");
  if (!a[0].is(Kind::Vector)) return fail("vector-ref expects vector");
  if (!a[1].is(Kind::Int)) return expected_integer(a[1]);
  const auto& items = std::get<VectorRef>(a[0].data)->items;
  const int64_t i = std::get<int64_t>(a[1].data);
  if (i < 0 || static_cast<uint64_t>(i) >= items.size()) return fail("vector-ref out of bounds");
  return items[static_cast<std::size_t>(i)];
}

Result p_string_append(ScmContext&, Args a) {
  std::string out;
  for (const ScmValue& v : a) {
    if (!v.is(Kind::String)) return fail("expected string in Scheme, got " + display(v));
    out += std::get<std::string>(v.data);
  }
  return ScmValue::string(std::move(out));
}

Result p_display(ScmContext& ctx, Args a) {
  if (!a.empty()) ctx.output += format_value(a[0], false);
  return unspecified();
}
Result p_write(ScmContext& ctx, Args a) {
  if (!a.empty()) ctx.output += format_value(a[0], true);
  return unspecified();
}
Result p_newline(ScmContext& ctx, Args) {
  ctx.output += '\n';
  return unspecified();
}
Result p_show(ScmContext& ctx, Args a) {
  if (a.empty()) return fail("show expects >= 1 arg");
  std::string text;
  for (const ScmValue& v : a.subspan(1)) text += display(v);
  if (a[0].is(Kind::Bool) && !std::get<bool>(a[0].data)) return ScmValue::string(std::move(text));
  ctx.output += text;
  return unspecified();
}
Result p_pretty(ScmContext&, Args a) {
  return ScmValue(ScmValue::Data(Pretty{std::make_shared<ScmValue>(a.empty() ? unspecified() : a[0])}));
}
Result p_make_parameter(ScmContext&, Args a) {
  return ScmValue(ScmValue::Data(std::make_shared<ScmValue>(a.empty() ? unspecified() : a[0])));
}
Result p_error(ScmContext&, Args a) {
  return fail(a.empty() ? std::string("Scheme error") : core::short_quote(display(a[0])));
}

struct Entry {
  const char* name;
  Primitive fn;
};

// In the order the global environment binds them.
constexpr Entry kGeneral[] = {
    {"not", p_not},
    {"null?", kind_test<Kind::Nil>},
    {"pair?", kind_test<Kind::Pair>},
    {"string?", kind_test<Kind::String>},
    {"number?", p_number_p},
    {"boolean?", kind_test<Kind::Bool>},
    {"symbol?", kind_test<Kind::Symbol>},
    {"vector?", kind_test<Kind::Vector>},
    {"procedure?", p_procedure_p},
    {"zero?", p_zero_p},
    {"eq?", p_eq},
    {"eqv?", p_eqv},
    {"equal?", p_equal},
    {"cons", p_cons},
    {"car", p_car},
    {"cdr", p_cdr},
    {"list", p_list},
    {"length", p_length},
    {"memv", p_memv},
    {"map", p_map},
    {"for-each", p_for_each},
    {"list->vector", p_list_to_vector},
    {"vector", p_vector},
    {"vector-length", p_vector_length},
    {"vector-ref", p_vector_ref},
    {"+", p_add},
    {"-", p_sub},
    {"*", p_mul},
    {"=", p_num_eq},
    {"<", compare<Cmp::Lt>},
    {">", compare<Cmp::Gt>},
    {"<=", compare<Cmp::Le>},
    {">=", compare<Cmp::Ge>},
    {"string-append", p_string_append},
    {"number->string", p_number_to_string},
    {"make-parameter", p_make_parameter},
    {"error", p_error},
    {"pretty", p_pretty},
    {"show", p_show},
    {"display", p_display},
    {"write", p_write},
    {"newline", p_newline},
};

}  // namespace

void bind_general_primitives(const EnvRef& env) {
  for (const Entry& e : kGeneral) env_define(env, e.name, ScmValue(ScmValue::Data(e.fn)));
}

}  // namespace debugger::scm
