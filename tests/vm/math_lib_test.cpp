// The built-in Math library: results and failure texts per function, the two
// generators, seeding and the random tables.
#include <bit>
#include <cmath>
#include <limits>
#include <set>

#include <gtest/gtest.h>

#include "testing/vm_harness.h"
#include "vm/math_lib.h"

namespace math_lib_test {

using namespace testing_support;
using namespace vm;

namespace {

struct Lib {
  std::unique_ptr<Vm> machine;
  RecordingHost host;
  std::shared_ptr<core::TableBudget> budget = core::TableBudget::create();
  HllLibrary lib = math::resolve(budget);

  explicit Lib(int32_t version = 11) {
    auto m = make_empty_vm(version);
    EXPECT_TRUE(m.has_value());
    machine = std::move(*m);
    HllContext ctx{*machine, host};
    EXPECT_TRUE((*lib.hook(HllHookKind::PreLink))(ctx).has_value());
  }

  VmResult<HllRet> call(const std::string& name, std::vector<HllValue> args = {}) {
    EXPECT_TRUE(lib.functions.contains(name)) << name;
    return call_library(*machine, host, lib, name, args);
  }
};

cell::Float F(float v) { return cell::Float{v}; }
cell::Int I(int32_t v) { return cell::Int{v}; }
cell::Raw R(int32_t v) { return cell::Raw{v}; }
std::string show_float(float v) { return vm::debug(HllRet{ret::Float{v}}); }

TEST(MathLibTest, FunctionTable) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  struct Case {
    const char* name;
    std::vector<HllValue> args;
    std::string expect;  // debug form of the result, or the error text
  };
  const Case cases[] = {
      {"Sin", {F(90)}, "Float(1.0)"},
      {"Cos", {F(0)}, "Float(1.0)"},
      {"Asin", {F(1)}, "Float(1.5707964)"},
      {"Sqrt", {}, "VM error: missing HLL argument 0"},
      {"Sqrt", {I(4)}, "VM error: expected float HLL arg, got Int(4)"},
      {"Pow", {F(2)}, "VM error: expected at least 2 HLL arguments"},
      {"Pow", {F(2), F(10)}, "Float(1024.0)"},
      {"Round", {F(2.5f)}, "Int(3)"},
      {"Round", {F(-2.5f)}, "Int(-3)"},
      {"Floor", {F(nan)}, "Int(0)"},
      {"Ceil", {F(3e9f)}, "Int(2147483647)"},
      {"Floor", {F(-1.5f)}, "Int(-2)"},
      {"Abs", {I(-5)}, "Int(5)"},
      {"Abs", {F(-1.5f)}, "Float(1.5)"},
      {"Abs", {I(INT32_MIN)}, "Int(-2147483648)"},
      {"Abs", {I(1), I(2)}, "VM error: Invalid Math.Abs overload"},
      {"AbsF", {F(-0.0f)}, "Float(0.0)"},
      {"Min", {I(3), I(-1), I(2)}, "Int(-1)"},
      {"Max", {I(3), cell::Bool{true}, I(9), I(4)}, "Int(9)"},
      {"Min", {I(3), F(1.5f)}, "VM error: expected int HLL arg, got Float(1.5)"},
      {"Max", {F(1), I(2)}, "VM error: expected float HLL arg, got Int(2)"},
      {"Min", {I(1)}, "VM error: Min/Max requires two to four arguments"},
      {"Min", {cell::Bool{true}, I(1)}, "VM error: Invalid Min/Max argument"},
      {"Max", {F(1), F(2.5f)}, "Float(2.5)"},
      {"MinF", {F(1), F(2.5f)}, "Float(1.0)"},
      {"Clamp", {I(5), I(10), I(0)}, "Int(0)"},
      {"Clamp", {I(-5), I(0), I(10)}, "Int(0)"},
      {"Clamp", {F(nan), F(1), F(2)}, "Float(1.0)"},
      {"Clamp", {I(5), I(0), F(9)}, "VM error: Invalid Math.Clamp overload"},
      {"Swap", {I(1)}, "VM error: Math.Swap expects 2 arguments"},
      {"Swap", {I(1), I(2)}, "VM error: expected ref int HLL arg, got Int(1)"},
      {"RandTable", {I(99)}, "Int(0)"},
      // Degrees become radians in single precision before the function runs:
      // 90 degrees is a little short of pi/2, so its tangent is large and negative.
      {"Tan", {F(90)}, show_float(std::tan(90.0f * 0.017453292f))},
      {"Sin", {F(180)}, show_float(std::sin(180.0f * 0.017453292f))},
      {"Sin", {R(std::bit_cast<int32_t>(30.0f))}, show_float(std::sin(30.0f * 0.017453292f))},
      {"Sin", {I(30)}, "VM error: expected float HLL arg, got Int(30)"},
      {"Atan2", {F(1), F(0)}, "Float(1.5707964)"},
      {"Atan2", {F(0), F(1)}, "Float(0.0)"},
      {"Atan2", {F(1)}, "VM error: expected at least 2 HLL arguments"},
      {"Log10", {F(1000)}, "Float(3.0)"},
      // Rounding is of the single-precision value itself: just below one half
      // rounds down, and the halves go away from zero.
      {"Round", {F(0.49999997f)}, "Int(0)"},
      {"Round", {F(-0.5f)}, "Int(-1)"},
      {"Round", {F(2147483648.0f)}, "Int(2147483647)"},
      {"Round", {F(-3e9f)}, "Int(-2147483648)"},
      {"Ceil", {F(-0.5f)}, "Int(0)"},
      {"Floor", {F(-std::numeric_limits<float>::infinity())}, "Int(-2147483648)"},
      {"Abs", {R(-3)}, "Int(3)"},
      {"Abs", {cell::LongInt{-4294967297LL}}, "Int(1)"},
      {"Abs", {}, "VM error: Invalid Math.Abs overload"},
      {"Abs", {cell::Array{3}}, "VM error: expected int HLL arg, got Array { slot: 3 }"},
      {"Min", {I(3), R(1)}, "Int(1)"},
      {"Min", {I(1), I(2), I(3), I(4), I(5)}, "VM error: Min/Max requires two to four arguments"},
      {"Min", {R(1), I(2)}, "VM error: Invalid Min/Max argument"},
      {"Min", {F(2), R(std::bit_cast<int32_t>(1.0f))}, "Float(1.0)"},
      // A NaN accumulator gives way to the next value; a NaN next value is taken.
      {"Max", {F(nan), F(1)}, "Float(1.0)"},
      {"Min", {F(nan), F(1)}, "Float(1.0)"},
      {"Min", {F(1), F(nan)}, show_float(nan)},
      {"MinF", {F(nan), F(1)}, "Float(1.0)"},
      {"MaxF", {F(1), F(nan)}, show_float(nan)},
      {"MinF", {I(1), F(2)}, "VM error: expected float HLL arg, got Int(1)"},
      {"Clamp", {F(5), F(nan), F(2)}, "Float(2.0)"},
      {"Clamp", {F(5), F(0), F(nan)}, "Float(5.0)"},
      {"Clamp", {F(5), F(10), F(0)}, "Float(0.0)"},
      {"Clamp", {R(5), R(0), R(10)}, "VM error: Invalid Math.Clamp overload"},
      {"Clamp", {I(5), I(0), I(10), I(1)}, "VM error: Invalid Math.Clamp overload"},
      {"SwapF", {F(1)}, "VM error: Math.SwapF expects 2 arguments"},
      {"SwapF",
       {cell::RefInt{1, 0, 4}, cell::RefFloat{1, 0, 1}},
       "VM error: expected ref float HLL arg, got RefInt { pageno: 1, varno: 0, value: 4 }"},
      {"Swap",
       {cell::RefInt{1, 0, 4}, cell::RefFloat{1, 0, 1}},
       "VM error: expected ref int HLL arg, got RefFloat { pageno: 1, varno: 0, value: 1.0 }"},
      {"BezierCurve", {I(1), I(2), I(3), I(4), I(5)}, "VM error: Math.BezierCurve expects 6 arguments"},
      {"BezierCurve", {I(1), I(2), I(3), I(4), I(5), I(6)}, "VM error: expected heap-slot HLL arg, got Int(1)"},
      {"BezierCurve",
       {cell::Array{99}, cell::Array{98}, F(0), F(0), I(0), I(0)},
       "VM error: expected int HLL arg, got Float(0.0)"},
      // No count: no point and no look at the arrays.
      {"BezierCurve", {cell::Array{99}, cell::Array{98}, I(0), F(0), I(0), I(0)}, "Bool(false)"},
      {"SetSeed", {}, "VM error: missing HLL argument 0"},
  };
  Lib m;
  for (const auto& c : cases) {
    std::vector<HllValue> args = c.args;
    EXPECT_EQ(show(m.call(c.name, args)), c.expect) << c.name << " " << debug(c.args);
  }
  EXPECT_EQ(m.lib.functions.size(), 35u);
  // Taken in double precision, 90 degrees would fall short of pi/2 and give a
  // positive tangent.
  EXPECT_LT(std::get<ret::Float>(*m.call("Tan", {F(90)})).value, -1e7f);
}

TEST(MathLibTest, SwapWritesBothCells) {
  Lib m;
  std::vector<HllValue> args{cell::RefInt{1, 0, 4}, cell::RefInt{1, 1, 9}};
  HllContext ctx{*m.machine, m.host};
  ASSERT_TRUE((*m.lib.functions.at("Swap"))(ctx, args).has_value());
  EXPECT_EQ(std::get<cell::RefInt>(args[0]).value, 9);
  EXPECT_EQ(std::get<cell::RefInt>(args[1]).value, 4);
}

TEST(MathLibTest, BezierCurve) {
  Lib m;
  auto array = [&](std::vector<int32_t> v) {
    auto p = std::make_unique<Page>(page::make_array(14, -1, 1, 0, -1));
    p->values = std::move(v);
    return heap::alloc_page(m.machine->heap, std::move(p));
  };
  const int32_t xs = array({0, 10}), ys = array({0, 20});
  struct Case {
    int32_t n;
    float t;
    const char* result;
    int32_t x, y;
  };
  for (const Case c : {Case{2, 0.5f, "Bool(true)", 5, 10}, Case{0, 0.5f, "Bool(false)", -7, -7},
                       Case{3, 0.5f, "Bool(false)", -7, -7}, Case{1, 0.9f, "Bool(true)", 0, 0}}) {
    std::vector<HllValue> args{cell::Array{xs}, cell::Array{ys},        I(c.n),
                               F(c.t),          cell::RefInt{0, 0, -7}, cell::RefInt{0, 1, -7}};
    HllContext ctx{*m.machine, m.host};
    EXPECT_EQ(show((*m.lib.functions.at("BezierCurve"))(ctx, args)), c.result) << c.n;
    EXPECT_EQ(std::get<cell::RefInt>(args[4]).value, c.x) << c.n;
    EXPECT_EQ(std::get<cell::RefInt>(args[5]).value, c.y) << c.n;
  }
  EXPECT_EQ(
      show(m.call("BezierCurve", {cell::Array{999}, cell::Array{ys}, I(1), F(0), cell::RefInt{}, cell::RefInt{}})),
      "invalid page index: 999");
  // Three points at t = 0.55, in single precision, give about (-2.83, -8.99),
  // truncated toward zero; y's failure comes after x was stored.
  const int32_t xs3 = array({0, -10, 7}), ys3 = array({0, -20, 3});
  float px[3] = {0, -10, 7}, py[3] = {0, -20, 3};
  for (int level = 0; level < 2; ++level)
    for (int k = 1; k < 3 - level; ++k) {
      px[k - 1] = (px[k] - px[k - 1]) * 0.55f + px[k - 1];
      py[k - 1] = (py[k] - py[k - 1]) * 0.55f + py[k - 1];
    }
  ASSERT_EQ(static_cast<int32_t>(px[0]), -2);
  ASSERT_EQ(static_cast<int32_t>(py[0]), -8);
  std::vector<HllValue> three{cell::Array{xs3}, cell::Array{ys3}, I(3), F(0.55f), cell::RefInt{0, 0, 0}, I(0)};
  HllContext ctx{*m.machine, m.host};
  EXPECT_EQ(show((*m.lib.functions.at("BezierCurve"))(ctx, three)), "VM error: expected ref int HLL arg, got Int(0)");
  EXPECT_EQ(std::get<cell::RefInt>(three[4]).value, -2);
  three[5] = cell::RefInt{0, 1, 0};
  EXPECT_EQ(show((*m.lib.functions.at("BezierCurve"))(ctx, three)), "Bool(true)");
  EXPECT_EQ(std::get<cell::RefInt>(three[5]).value, -8);
  const int32_t null_page = heap::alloc_page(m.machine->heap, nullptr);
  EXPECT_EQ(show(m.call("BezierCurve",
                        {cell::Array{null_page}, cell::Array{ys}, I(1), F(0), cell::RefInt{}, cell::RefInt{}})),
            fmt::format("invalid page index: {}", null_page));
}

std::vector<int32_t> draws(Lib& m, int n, const char* fn = "Rand", std::vector<HllValue> args = {}) {
  std::vector<int32_t> out;
  for (int i = 0; i < n; ++i) {
    auto r = m.call(fn, args);
    EXPECT_TRUE(r.has_value()) << show(r);
    out.push_back(r && std::holds_alternative<ret::Int>(*r) ? std::get<ret::Int>(*r).value : -1);
  }
  return out;
}

TEST(MathLibTest, GeneratorsAndSeeds) {
  // Expected words from Python's twister with its state set to the
  // multiplier-69069 fill of the seed. Unseeded: the fill of 4357, nothing
  // dropped; its first word is 3510405877.
  {
    Lib m;
    EXPECT_EQ(draws(m, 1), std::vector<int32_t>{3510405877u & 0x7FFFFFFF});
  }
  // An even seed is made odd and one word is dropped: 0 and 1 both give the
  // fill of 1 from its second word on.
  {
    Lib a, b;
    ASSERT_TRUE(a.call("SetSeed", {I(0)}).has_value());
    ASSERT_TRUE(b.call("MTSetSeed", {I(1)}).has_value());
    const std::vector<int32_t> expect{2035046138, 32566959, 1661896824};
    EXPECT_EQ(draws(a, 3), expect);
    EXPECT_EQ(draws(b, 3, "MTRand"), expect);
  }
  // Version 6 uses the shift register, where 0 and 1 differ, and the first
  // draw after linking is word 0 after the fourth refresh.
  {
    Lib a(6), b(6);
    math::Gfsr521 g;
    g.refresh();
    EXPECT_EQ(draws(a, 1)[0], static_cast<int32_t>(g.words()[0] & 0x7FFFFFFFu));
    ASSERT_TRUE(a.call("SetSeed", {I(0)}).has_value());
    ASSERT_TRUE(b.call("SetSeed", {I(1)}).has_value());
    EXPECT_NE(draws(a, 5), draws(b, 5));
  }
  // Relinking resets the generator: the same run gives the same numbers.
  {
    Lib m;
    const auto first = draws(m, 3);
    HllContext ctx{*m.machine, m.host};
    ASSERT_TRUE((*m.lib.hook(HllHookKind::PreLink))(ctx).has_value());
    EXPECT_EQ(draws(m, 3), first);
  }
}

// Floats and shuffles from the generator, against values worked out with
// Python from the generator's definition: the word as a double times 2^-32
// rounded to single precision, and one float per shuffle step from the top
// index down.
TEST(MathLibTest, FloatsAndShufflesFollowTheGenerator) {
  {
    Lib m;
    EXPECT_EQ(show(m.call("RandF")), "Float(0.81733006)");
    EXPECT_EQ(show(m.call("MTRandF")), "Float(0.9990609)");
    EXPECT_EQ(show(m.call("MTRandFInclude1")), "Float(0.020708745)");
  }
  {
    Lib m;
    ASSERT_TRUE(m.call("RandTableInit", {I(1), I(6)}).has_value());
    // The second pass reshuffles the first pass's order.
    EXPECT_EQ(draws(m, 6, "RandTable", {I(1)}), (std::vector<int32_t>{5, 2, 0, 1, 3, 4}));
    EXPECT_EQ(draws(m, 6, "RandTable", {I(1)}), (std::vector<int32_t>{2, 4, 1, 5, 0, 3}));
    ASSERT_TRUE(m.call("RandTableInit", {I(2), I(-3)}).has_value());
    EXPECT_EQ(draws(m, 1, "RandTable", {I(2)}), std::vector<int32_t>{0});
  }
  {
    // An even seed is made odd (6 gives the fill of 7) and one word dropped.
    Lib m;
    ASSERT_TRUE(m.call("SetSeed", {I(6)}).has_value());
    EXPECT_EQ(draws(m, 1), std::vector<int32_t>{487953911});
  }
  {
    // The shift register from its seed, across its refresh after 521 words.
    Lib m(6);
    EXPECT_EQ(draws(m, 3), (std::vector<int32_t>{658119067, 1197358342, 1913192518}));
    EXPECT_EQ(show(m.call("RandF")), "Float(0.24623284)");
    ASSERT_TRUE(m.call("SetSeed", {I(12345)}).has_value());
    const auto d = draws(m, 600);
    EXPECT_EQ((std::vector<int32_t>{d[0], d[519], d[520], d[521], d[599]}),
              (std::vector<int32_t>{824270963, 580414100, 1444788245, 159532220, 419737450}));
  }
}

TEST(MathLibTest, RandTablesHandOutEachValueOncePerPass) {
  Lib m;
  ASSERT_TRUE(m.call("RandTableInit", {I(7), I(5)}).has_value());
  for (int pass = 0; pass < 2; ++pass) {
    const auto got = draws(m, 5, "RandTable", {I(7)});
    EXPECT_EQ(std::set<int32_t>(got.begin(), got.end()), (std::set<int32_t>{0, 1, 2, 3, 4})) << pass;
  }
  EXPECT_EQ(show(m.call("RandTableInit", {I(1), I(2000000000)})),
            "VM error: Math.RandTableInit: table of 2000000000 values is too large");
  EXPECT_EQ(show(m.call("RandTableInit", {I(7)})), "VM error: expected at least 2 HLL arguments");
}

}  // namespace

}  // namespace math_lib_test
