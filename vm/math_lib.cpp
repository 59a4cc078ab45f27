// The built-in Math library.
#include "vm/math_lib.h"

#include <bit>
#include <chrono>
#include <cmath>
#include <cstring>
#include <numeric>

#include <fmt/format.h>

#include "core/numeric.h"
#include "vm/heap.h"
#include "vm/vm.h"

namespace vm::math {

// Expands one 32-bit seed into the 521-word state: 17 words come from a linear congruential
// sequence, a recurrence fills the rest, and three refreshes mix the result. The same seed always
// gives the same draws, so changing any constant or the order of steps changes every sequence the
// scripts see.
void Gfsr521::seed(uint32_t s) {
  uint32_t u = s;
  for (std::size_t i = 0; i < 17; ++i) {
    uint32_t w = 0;
    for (int k = 0; k < 32; ++k) {
      // Unsigned arithmetic wraps modulo 2^32, which the sequence relies on. Only the top bit of
      // each step is kept, so the 17 words take 544 steps; the first bit drawn for a word ends up
      // as its bit 0.
      u = u * 1566083941u + 1u;
      w = (w >> 1) | (u & 0x80000000u);
    }
    m_x[i] = w;
  }
  // Word 16 is done apart because the general formula would read index -1 here; its own old value
  // takes that place.
  m_x[16] = (m_x[16] << 23) ^ (m_x[0] >> 9) ^ m_x[15];
  for (std::size_t i = 17; i < 521; ++i) m_x[i] = (m_x[i - 17] << 23) ^ (m_x[i - 16] >> 9) ^ m_x[i - 1];
  refresh();
  refresh();
  refresh();
  // The last index, so the first step() moves past the end and refreshes once more before handing
  // out word 0.
  m_j = 520;
}

// Advances the whole state in place. The first loop needs the old words 489 to 520, so it must run
// before the second overwrites them. The second must go upwards, since each word from 64 on
// combines with one this loop has already renewed.
void Gfsr521::refresh() {
  for (std::size_t i = 0; i < 32; ++i) m_x[i] ^= m_x[i + 489];
  for (std::size_t i = 32; i < 521; ++i) m_x[i] ^= m_x[i - 32];
}

// m_j is the index of the word last handed out; after word 520 the block is renewed and counting
// restarts at 0.
uint32_t Gfsr521::step() {
  if (++m_j >= 521) {
    refresh();
    m_j = 0;
  }
  return m_x[m_j];
}

// Dropping the top bit keeps the result from 0 to 2147483647, so it never turns negative as an
// int32_t.
uint32_t Gfsr521::next_int31() { return step() & 0x7FFFFFFFu; }
// Scaling happens in double and is then rounded to float, so the largest draws give exactly 1.0:
// 0xFFFFFFFF times 2^-32 is too close to 1 for a float to tell apart.
float Gfsr521::next_f32() { return static_cast<float>(static_cast<double>(step()) * 0x1p-32); }

namespace {

using State = std::shared_ptr<MathRandomState>;
using Args = std::span<HllValue>;

// RandTableInit asks for n words. A table beyond this many values is no game's
// and would only exhaust memory.
constexpr int32_t kMaxRandTable = 1 << 24;
// Pi over 180, rounded to single precision as the scripts expect.
constexpr float kDegree = 0.017453292f;

VmError err(std::string text) { return VmError::message(std::move(text)); }

// A LongInt keeps its low 32 bits, so 0x100000005 becomes 5. A Float is refused, not converted.
VmResult<int32_t> to_int(const HllValue& v) {
  if (auto* c = std::get_if<cell::Int>(&v)) return c->value;
  if (auto* c = std::get_if<cell::LongInt>(&v)) return static_cast<int32_t>(static_cast<uint32_t>(c->value));
  if (auto* c = std::get_if<cell::FuncType>(&v)) return c->value;
  if (auto* c = std::get_if<cell::Raw>(&v)) return c->value;
  if (auto* c = std::get_if<cell::Bool>(&v)) return c->value ? 1 : 0;
  return std::unexpected(err("expected int HLL arg, got " + debug(v)));
}

VmResult<float> to_float(const HllValue& v) {
  if (auto* c = std::get_if<cell::Float>(&v)) return c->value;
  // A raw cell holds the bits of the float, not an integer to convert: 0x3F800000 gives 1.0.
  if (auto* c = std::get_if<cell::Raw>(&v)) return std::bit_cast<float>(c->value);
  return std::unexpected(err("expected float HLL arg, got " + debug(v)));
}

// Points into the argument cell itself, so a write through it changes the argument; it must not be
// kept beyond the call.
VmResult<int32_t*> to_ref_int(HllValue& v) {
  if (auto* c = std::get_if<cell::RefInt>(&v)) return &c->value;
  if (auto* c = std::get_if<cell::RefFuncType>(&v)) return &c->value;
  return std::unexpected(err("expected ref int HLL arg, got " + debug(v)));
}

VmResult<float*> to_ref_float(HllValue& v) {
  if (auto* c = std::get_if<cell::RefFloat>(&v)) return &c->value;
  return std::unexpected(err("expected ref float HLL arg, got " + debug(v)));
}

// Only extracts the slot number; whether a page lives there is for the caller to check, as bezier
// does through heap::page_at.
VmResult<int32_t> to_slot(const HllValue& v) {
  return std::visit(
      [&](const auto& c) -> VmResult<int32_t> {
        using T = std::decay_t<decltype(c)>;
        if constexpr (std::is_same_v<T, cell::String> || std::is_same_v<T, cell::Struct> ||
                      std::is_same_v<T, cell::Array> || std::is_same_v<T, cell::Delegate> ||
                      std::is_same_v<T, cell::RefString> || std::is_same_v<T, cell::RefStruct> ||
                      std::is_same_v<T, cell::RefArray> || std::is_same_v<T, cell::RefDelegate>)
          return c.slot;
        else if constexpr (std::is_same_v<T, cell::Raw>)
          return c.value;
        else
          return std::unexpected(err("expected heap-slot HLL arg, got " + debug(v)));
      },
      v);
}

// Extra arguments are accepted and ignored. Callers must run this before indexing the span.
VmResult<void> need(Args a, std::size_t n) {
  if (a.size() >= n) return {};
  if (n == 1) return std::unexpected(err("missing HLL argument 0"));
  return std::unexpected(err(fmt::format("expected at least {} HLL arguments", n)));
}

HllFunction fn(HllFn f) { return make_hll_function(std::move(f)); }

// With degrees set, the argument is turned into radians before op sees it, so 180 arrives as about
// 3.14159. op is a plain function pointer, so only lambdas without captures fit.
HllFunction unary_float(float (*op)(float), bool degrees) {
  return fn([op, degrees](HllContext&, Args a) -> VmResult<HllRet> {
    TRY(need(a, 1));
    const float x = TRY(to_float(a[0]));
    return ret::Float{op(degrees ? x * kDegree : x)};
  });
}

HllFunction binary_float(float (*op)(float, float)) {
  return fn([op](HllContext&, Args a) -> VmResult<HllRet> {
    TRY(need(a, 2));
    const float x = TRY(to_float(a[0]));
    const float y = TRY(to_float(a[1]));
    return ret::Float{op(x, y)};
  });
}

HllFunction rounding(float (*op)(float)) {
  return fn([op](HllContext&, Args a) -> VmResult<HllRet> {
    TRY(need(a, 1));
    const float x = TRY(to_float(a[0]));
    // Casting a float outside the int32_t range directly would be undefined behaviour, hence the
    // saturating conversion.
    return ret::Int{core::saturating_i32(static_cast<double>(op(x)))};
  });
}

// Works on the bits, so -0.0 becomes 0.0 and a NaN stays a NaN.
float clear_sign(float x) { return std::bit_cast<float>(std::bit_cast<uint32_t>(x) & 0x7FFFFFFFu); }

// The first argument picks the type for the whole call. An Int there lets the rest be whatever
// to_int takes; a Float there requires Float or Raw after it; any other first cell, Raw included,
// is an error.
HllFunction min_max(bool is_max) {
  return fn([is_max](HllContext&, Args a) -> VmResult<HllRet> {
    if (a.size() < 2 || a.size() > 4) return std::unexpected(err("Min/Max requires two to four arguments"));
    if (auto* first = std::get_if<cell::Int>(&a[0])) {
      int32_t acc = first->value;
      for (std::size_t i = 1; i < a.size(); ++i) {
        const int32_t v = TRY(to_int(a[i]));
        acc = is_max ? std::max(acc, v) : std::min(acc, v);
      }
      return ret::Int{acc};
    }
    if (auto* first = std::get_if<cell::Float>(&a[0])) {
      float acc = first->value;
      for (std::size_t i = 1; i < a.size(); ++i) {
        if (!std::holds_alternative<cell::Float>(a[i]) && !std::holds_alternative<cell::Raw>(a[i]))
          return std::unexpected(err("expected float HLL arg, got " + debug(a[i])));
        const float v = TRY(to_float(a[i]));
        // A comparison with NaN is false, so the later value is taken: Max(NaN, 1) is 1, while
        // Max(1, NaN) is NaN.
        if (is_max)
          acc = v < acc ? acc : v;
        else
          acc = acc < v ? acc : v;
      }
      return ret::Float{acc};
    }
    return std::unexpected(err("Invalid Min/Max argument"));
  });
}

// Draws under the caller's lock.
uint32_t draw_u32(MathRandomState& s) {
  // std::get throws if the generator is a Gfsr521, so callers rule that out first. A generator
  // nobody seeded gets the fixed seed 4357 on its first draw, which makes unseeded runs
  // repeatable.
  auto& mt = std::get<MathRandomState::Mt>(s.generator);
  if (!mt.seeded) {
    mt.gen = core::Mt19937(4357);
    mt.seeded = true;
  }
  return mt.gen.next_u32();
}

uint32_t draw_int31(MathRandomState& s) {
  if (auto* g = std::get_if<std::unique_ptr<Gfsr521>>(&s.generator)) return (*g)->next_int31();
  return draw_u32(s) & 0x7FFFFFFFu;
}

float draw_float(MathRandomState& s) {
  if (auto* g = std::get_if<std::unique_ptr<Gfsr521>>(&s.generator)) return (*g)->next_f32();
  return static_cast<float>(static_cast<double>(draw_u32(s)) * 0x1p-32);
}

// Setting seeded keeps draw_u32 from replacing this seed with its default on the next draw.
void seed(MathRandomState& s, uint32_t v) {
  if (auto* g = std::get_if<std::unique_ptr<Gfsr521>>(&s.generator)) {
    (*g)->seed(v);
    return;
  }
  auto& mt = std::get<MathRandomState::Mt>(s.generator);
  mt.gen.seed(v);
  mt.seeded = true;
}

// Walks down from the last element, swapping each with one picked at or below it, and uses one
// draw per step, size - 1 in all. With 4 values and a first draw of 0.5, p is 1.5 and values[3]
// swaps with values[1]. The early return also keeps size() - 1 from wrapping on an empty table.
void shuffle(MathRandomState& s, std::vector<int32_t>& values) {
  if (values.size() <= 1) return;
  for (std::size_t i = values.size() - 1; i >= 1; --i) {
    const float f = draw_float(s);
    const float p = f * static_cast<float>(i);
    // Clamps before the cast and again to i, so rounding in the float product can never index past
    // the current element.
    const auto t = p > 0 ? static_cast<std::size_t>(std::min<double>(p, 4294967295.0)) : std::size_t{0};
    std::swap(values[i], values[std::min(i, t)]);
  }
}

// Evaluates a curve over n control points whose coordinates are integers in two arrays. A count of
// zero or less, or arrays shorter than n, answer false and leave the outputs alone; a bad slot is
// an error.
VmResult<HllRet> bezier(HllContext& ctx, Args a) {
  if (a.size() < 6) return std::unexpected(err("Math.BezierCurve expects 6 arguments"));
  const int32_t xs = TRY(to_slot(a[0]));
  const int32_t ys = TRY(to_slot(a[1]));
  const int32_t n = TRY(to_int(a[2]));
  const float t = TRY(to_float(a[3]));
  if (n <= 0) return ret::Bool{false};
  const Page* px = TRY(heap::page_at(ctx.vm.heap, xs));
  if (!px) return std::unexpected(VmError::invalid_page_index(xs));
  const Page* py = TRY(heap::page_at(ctx.vm.heap, ys));
  if (!py) return std::unexpected(VmError::invalid_page_index(ys));
  const auto count = static_cast<std::size_t>(n);
  // Tested before the buffer is allocated, so a huge n cannot ask for more points than the arrays
  // really hold.
  if (px->values.size() < count || py->values.size() < count) return ret::Bool{false};
  std::vector<std::pair<float, float>> p(count);
  for (std::size_t k = 0; k < count; ++k) p[k] = {static_cast<float>(px->values[k]), static_cast<float>(py->values[k])};
  // De Casteljau's scheme: each level replaces neighbours by their blend at t until p[0] is the
  // point. For x values 0, 10, 20 and t = 0.5, level 0 leaves 5, 15 and level 1 leaves 10. k must
  // rise, because p[k] is read before its own turn to be overwritten.
  for (std::size_t level = 0; level + 1 < count; ++level)
    for (std::size_t k = 1; k < count - level; ++k) {
      p[k - 1].first = (p[k].first - p[k - 1].first) * t + p[k - 1].first;
      p[k - 1].second = (p[k].second - p[k - 1].second) * t + p[k - 1].second;
    }
  *TRY(to_ref_int(a[4])) = core::saturating_i32(static_cast<double>(p[0].first));
  *TRY(to_ref_int(a[5])) = core::saturating_i32(static_cast<double>(p[0].second));
  return ret::Bool{true};
}

// A clock set before the epoch gives 0. Two calls within one second give the same seed.
uint32_t now_seconds() {
  const auto s =
      std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch()).count();
  return s < 0 ? 0u : static_cast<uint32_t>(static_cast<uint64_t>(s));
}

}  // namespace

// All random functions capture the same state, which lives as long as any of them does. Its mutex
// covers both the generator and the tables, so every use of either takes the lock first.
HllLibrary resolve(const std::shared_ptr<core::TableBudget>& budget) {
  HllLibrary lib = HllLibrary::create("Math");
  State state = std::make_shared<MathRandomState>(budget);

  lib.add("_PreLink", fn([state](HllContext& ctx, Args) -> VmResult<HllRet> {
            std::lock_guard lock(state->mutex);
            // Chooses the generator by VM version and puts a new one in place, which discards any
            // earlier seed.
            if (ctx.vm.version() == 6)
              state->generator = std::make_unique<Gfsr521>();
            else
              state->generator = MathRandomState::Mt{};
            return ret::Void{};
          }));

  lib.add("Sin", unary_float([](float x) { return std::sin(x); }, true));
  lib.add("Cos", unary_float([](float x) { return std::cos(x); }, true));
  lib.add("Tan", unary_float([](float x) { return std::tan(x); }, true));
  // The inverse functions pass false, and their results stay in radians although Sin, Cos and Tan
  // take degrees.
  lib.add("Asin", unary_float([](float x) { return std::asin(x); }, false));
  lib.add("Acos", unary_float([](float x) { return std::acos(x); }, false));
  lib.add("Atan", unary_float([](float x) { return std::atan(x); }, false));
  lib.add("Sqrt", unary_float([](float x) { return std::sqrt(x); }, false));
  lib.add("Log", unary_float([](float x) { return std::log(x); }, false));
  lib.add("Log10", unary_float([](float x) { return std::log10(x); }, false));
  lib.add("AbsF", unary_float(clear_sign, false));
  lib.add("Atan2", binary_float([](float y, float x) { return std::atan2(y, x); }));
  lib.add("Pow", binary_float([](float x, float y) { return std::pow(x, y); }));
  lib.add("MinF", binary_float([](float x, float y) { return x < y ? x : y; }));
  lib.add("MaxF", binary_float([](float x, float y) { return x > y ? x : y; }));
  lib.add("Ceil", rounding([](float x) { return std::ceil(x); }));
  lib.add("Floor", rounding([](float x) { return std::floor(x); }));
  lib.add("Round", rounding([](float x) { return std::round(x); }));
  lib.add("Abs", fn([](HllContext&, Args a) -> VmResult<HllRet> {
            if (a.size() != 1) return std::unexpected(err("Invalid Math.Abs overload"));
            if (auto* f = std::get_if<cell::Float>(&a[0])) return ret::Float{clear_sign(f->value)};
            const int32_t v = TRY(to_int(a[0]));
            // Negating as unsigned avoids signed overflow; -2147483648 has no positive counterpart
            // and comes back unchanged.
            return ret::Int{v < 0 ? static_cast<int32_t>(0u - static_cast<uint32_t>(v)) : v};
          }));
  lib.add("Min", min_max(false));
  lib.add("Max", min_max(true));
  // All three must be Int or all three Float; mixtures are refused. The upper bound is applied
  // last and wins when the bounds are crossed: Clamp(5, 10, 3) gives 3. In the float form a NaN
  // value yields the lower bound when the bounds are in order.
  lib.add("Clamp", fn([](HllContext&, Args a) -> VmResult<HllRet> {
            if (a.size() == 3) {
              auto* x = std::get_if<cell::Int>(&a[0]);
              auto* lo = std::get_if<cell::Int>(&a[1]);
              auto* hi = std::get_if<cell::Int>(&a[2]);
              if (x && lo && hi) return ret::Int{std::min(std::max(x->value, lo->value), hi->value)};
              auto* fx = std::get_if<cell::Float>(&a[0]);
              auto* flo = std::get_if<cell::Float>(&a[1]);
              auto* fhi = std::get_if<cell::Float>(&a[2]);
              if (fx && flo && fhi) return ret::Float{std::fmin(std::fmax(fx->value, flo->value), fhi->value)};
            }
            return std::unexpected(err("Invalid Math.Clamp overload"));
          }));
  lib.add("Swap", fn([](HllContext&, Args a) -> VmResult<HllRet> {
            if (a.size() < 2) return std::unexpected(err("Math.Swap expects 2 arguments"));
            int32_t* x = TRY(to_ref_int(a[0]));
            // Both references are resolved before the swap, so a bad second argument leaves the
            // first unchanged.
            int32_t* y = TRY(to_ref_int(a[1]));
            std::swap(*x, *y);
            return ret::Void{};
          }));
  lib.add("SwapF", fn([](HllContext&, Args a) -> VmResult<HllRet> {
            if (a.size() < 2) return std::unexpected(err("Math.SwapF expects 2 arguments"));
            float* x = TRY(to_ref_float(a[0]));
            float* y = TRY(to_ref_float(a[1]));
            std::swap(*x, *y);
            return ret::Void{};
          }));
  lib.add("BezierCurve", fn(bezier));

  const auto set_seed = fn([state](HllContext&, Args a) -> VmResult<HllRet> {
    TRY(need(a, 1));
    const int32_t v = TRY(to_int(a[0]));
    std::lock_guard lock(state->mutex);
    // A negative seed is taken by its bits: -1 seeds with 4294967295.
    seed(*state, static_cast<uint32_t>(v));
    return ret::Void{};
  });
  const auto seed_by_time = fn([state](HllContext&, Args) -> VmResult<HllRet> {
    std::lock_guard lock(state->mutex);
    seed(*state, now_seconds());
    return ret::Void{};
  });
  const auto rand = fn([state](HllContext&, Args) -> VmResult<HllRet> {
    std::lock_guard lock(state->mutex);
    return ret::Int{static_cast<int32_t>(draw_int31(*state))};
  });
  const auto rand_f = fn([state](HllContext&, Args) -> VmResult<HllRet> {
    std::lock_guard lock(state->mutex);
    return ret::Float{draw_float(*state)};
  });
  // The same function objects go under both prefixes and share one generator, so seeding or
  // drawing through one name also moves the sequence of the other.
  for (const char* p : {"", "MT"}) {
    lib.add(fmt::format("{}SetSeed", p), set_seed);
    lib.add(fmt::format("{}SetSeedByCurrentTime", p), seed_by_time);
    lib.add(fmt::format("{}Rand", p), rand);
    lib.add(fmt::format("{}RandF", p), rand_f);
  }
  lib.add("MTRandFInclude1", fn([state](HllContext&, Args) -> VmResult<HllRet> {
            std::lock_guard lock(state->mutex);
            // 31 bits scaled by 2^-31 and rounded to float: draws from 2147483584 upwards come out
            // as exactly 1.0.
            return ret::Float{static_cast<float>(static_cast<double>(draw_int31(*state)) * 0x1p-31)};
          }));
  lib.add("RandTableInit", fn([state](HllContext&, Args a) -> VmResult<HllRet> {
            TRY(need(a, 2));
            const int32_t id = TRY(to_int(a[0]));
            const int32_t n = TRY(to_int(a[1]));
            if (n > kMaxRandTable)
              return std::unexpected(err(fmt::format("Math.RandTableInit: table of {} values is too large", n)));
            // A negative n makes an empty table, for which RandTable answers 0.
            const auto count = static_cast<std::size_t>(std::max(n, 0));
            std::lock_guard lock(state->mutex);
            // The new table counts before it is made: what it adds beyond
            // the table of that number it replaces, so that a table made
            // again at its size always fits where it was.
            const uint64_t bytes = uint64_t{count} * sizeof(int32_t) + kRandTableOverhead;
            const auto old = state->tables.find(id);
            const uint64_t replaced = old == state->tables.end() ? 0 : table_bytes(old->second);
            // A refusal only warns: the script goes on, the old table under this id stays usable,
            // and the generator has not been advanced.
            if (!state->table_lease.replace(replaced, bytes)) {
              state->table_lease.warn_refused("Math.RandTableInit of {} values", n);
              return ret::Void{};
            }
            RandTable t;
            t.values.resize(count);
            // The table holds 0 to n - 1 once each; shuffling takes draws from the shared
            // generator and so shifts later Rand results.
            std::iota(t.values.begin(), t.values.end(), 0);
            shuffle(*state, t.values);
            state->tables[id] = std::move(t);
            return ret::Void{};
          }));
  // Deals the values like a deck of cards: with 3 values, three calls from a fresh shuffle return
  // 0, 1 and 2 in some order, and the fourth call reshuffles. An unknown id gives 0, the same as a
  // real value can.
  lib.add("RandTable", fn([state](HllContext&, Args a) -> VmResult<HllRet> {
            TRY(need(a, 1));
            const int32_t id = TRY(to_int(a[0]));
            std::lock_guard lock(state->mutex);
            auto it = state->tables.find(id);
            if (it == state->tables.end() || it->second.values.empty()) return ret::Int{0};
            RandTable& t = it->second;
            if (t.pos >= t.values.size()) {
              // Starts from the current order, not from a sorted table, so the result depends on
              // earlier rounds too.
              shuffle(*state, t.values);
              t.pos = 0;
            }
            return ret::Int{t.values[t.pos++]};
          }));
  return lib;
}

}  // namespace vm::math
