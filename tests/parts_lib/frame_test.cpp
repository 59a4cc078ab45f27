// The call frame: what each argument reader takes from each cell kind, a
// poisoned state lock refused before anything changes, and the small bodies
// (Init, the module start, the string form of AddMotionSound, answer-true).
#include <gtest/gtest.h>

#include "hll/args.h"
#include "parts_fixture.h"
#include "testing/log_capture.h"

namespace parts_lib_test {
namespace frame_test {

// Each helper puts one cell into a list, reads it at index 0 and returns either the value or the
// error message as text, so accepted and refused kinds are checked in the same way.
TEST(PartsFrame, ReadersTakeTheirCellKindsOrSayWhatTheyGot) {
  namespace arg = hll::hll_arg;
  auto show_int = [](vm::HllValue v) {
    std::vector<vm::HllValue> a{std::move(v)};
    auto r = arg::int_at(a, 0);
    return r ? std::to_string(*r) : r.error().message_text();
  };
  auto show_bool = [](vm::HllValue v) {
    std::vector<vm::HllValue> a{std::move(v)};
    auto r = arg::bool_at(a, 0);
    return r ? std::string(*r ? "true" : "false") : r.error().message_text();
  };
  auto show_float = [](vm::HllValue v) {
    std::vector<vm::HllValue> a{std::move(v)};
    auto r = arg::float_at(a, 0);
    return r ? fmt::format("{}", *r) : r.error().message_text();
  };
  auto show_slot = [](vm::HllValue v) {
    std::vector<vm::HllValue> a{std::move(v)};
    auto r = arg::heap_slot_at(a, 0);
    return r ? std::to_string(*r) : r.error().message_text();
  };
  EXPECT_EQ(show_int(I(-7)), "-7");
  // The int reader keeps the low 32 bits of a LongInt: the 5 in the upper half is dropped and 9
  // remains.
  EXPECT_EQ(show_int(cell::LongInt{(int64_t{5} << 32) | 9}), "9");
  EXPECT_EQ(show_int(cell::FuncType{4}), "4");
  EXPECT_EQ(show_int(cell::Raw{11}), "11");
  EXPECT_EQ(show_int(B(true)), "1");
  // A float is refused and not rounded, while a bool reads as 0 or 1.
  EXPECT_EQ(show_int(F(1.5f)), "VM error: expected int HLL arg, got Float(1.5)");
  // Any value but zero counts as true, so 2 reads as true.
  EXPECT_EQ(show_bool(I(2)), "true");
  EXPECT_EQ(show_bool(I(0)), "false");
  EXPECT_EQ(show_bool(cell::Raw{3}), "true");
  EXPECT_EQ(show_bool(F(1.0f)), "VM error: expected bool HLL arg, got Float(1.0)");
  EXPECT_EQ(show_float(F(2.25f)), "2.25");
  // A raw cell is taken as the bits of a float, and 0x3f800000 is 1.0. An int cell is refused
  // instead, as the next check shows.
  EXPECT_EQ(show_float(cell::Raw{0x3f800000}), "1");
  EXPECT_EQ(show_float(I(1)), "VM error: expected float HLL arg, got Int(1)");
  // For strings and arrays the reader returns the heap slot the cell carries, not its contents.
  EXPECT_EQ(show_slot(cell::String{6, core::VexlonString::from_raw("x")}), "6");
  EXPECT_EQ(show_slot(cell::Array{8}), "8");
  std::vector<vm::HllValue> none;
  EXPECT_EQ(arg::int_at(none, 0).error().message_text(), "VM error: missing HLL argument 0");
  std::vector<vm::HllValue> one{I(1)};
  // An index equal to the list's length is already past its end.
  EXPECT_EQ(arg::int_at(one, 1).error().message_text(), "VM error: missing HLL argument 1");
}

TEST(PartsFrame, PoisonedStateLockEndsTheCallAndChangesNothing) {
  PartsFixture f;
  try {
    // An exception that leaves the callback while the lock is held poisons the state. The test
    // catches it here, since only the later calls matter.
    f.state->with([](hll::HllState&) -> int { throw std::runtime_error("failed half way"); });
  } catch (const std::runtime_error&) {
  }
  for (const char* name : {"CreateUserPartsNumber", "GetFreeNumber", "Init"})
    EXPECT_EQ(f.show(name), "VM error: " + std::string(libs::parts_lib::kPoisonedState)) << name;
  // The setters that take the lock in their own bodies refuse alike.
  for (const char* name : {"SetPos", "SetZ", "SetAlpha"})
    EXPECT_EQ(f.show(name, {I(1), I(2), I(3)}), "VM error: " + std::string(libs::parts_lib::kPoisonedState)) << name;
  // The locked access would refuse a poisoned state, so the checks look at it through unlocked().
  EXPECT_EQ(f.state->unlocked().parts.parts.size(), 0u);
  EXPECT_EQ(f.state->unlocked().user_part_numbers.get(1), nullptr);
  // Init sets this flag when it succeeds, so false shows that the refused Init stopped before
  // doing its work.
  EXPECT_FALSE(f.frame.lib->parts_mode);
}

TEST(PartsFrame, SmallBodiesAnswerWhatTheySay) {
  PartsFixture f;
  EXPECT_FALSE(f.frame.lib->parts_mode);
  EXPECT_EQ(f.show("Init", {I(99)}), "Bool(true)");
  EXPECT_TRUE(f.frame.lib->parts_mode);

  // A second fixture is needed because Init has already set the flag on the first, which would
  // hide a module start that did nothing.
  PartsFixture g;
  vm::HllContext ctx{*g.machine, g.host};
  ASSERT_TRUE((*g.lib.module_init)(ctx));
  EXPECT_TRUE(g.frame.lib->parts_mode);

  testing_support::LogCapture log;
  std::vector<vm::HllValue> args{cell::String{1, core::VexlonString::from_raw("se")}, I(3)};
  EXPECT_EQ(testing_support::show((*libs::parts_lib::add_motion_sound_string_warning())(ctx, args)), "Void");
  // The whole list is compared, so the call must log exactly this one warning. The capture has to
  // exist before the call.
  EXPECT_EQ(log.take(),
            std::vector<std::string>{"WARNING: Unimplemented HLL function: PartsEngine.AddMotionSound(string)"});
  EXPECT_EQ(testing_support::show((*libs::parts_lib::answer_true())(ctx, args)), "Bool(true)");
}

// The kinds each reader refuses, and the three writers: what they take, what
// they write and what they say about a missing or wrong cell.
TEST(PartsFrame, WritersAndTheKindsReadersRefuse) {
  namespace arg = hll::hll_arg;
  // Generic because the readers and writers return different result types; only success or the
  // message matters here.
  auto error_of = [](auto r) { return r ? std::string("ok") : r.error().message_text(); };
  {
    // The int reader takes a LongInt, but the bool and float readers do not.
    std::vector<vm::HllValue> a{cell::LongInt{1}};
    EXPECT_EQ(error_of(arg::bool_at(a, 0)), "VM error: expected bool HLL arg, got LongInt(1)");
    EXPECT_EQ(error_of(arg::float_at(a, 0)), "VM error: expected float HLL arg, got LongInt(1)");
  }
  {
    // Four cells at indexes 0 to 3 serve all the checks below, so index 4 is the missing one.
    std::vector<vm::HllValue> a{cell::RefString{4, core::VexlonString::from_raw("t")}, cell::Raw{12}, I(3),
                                cell::RefStruct{9}};
    EXPECT_EQ(arg::string_at(a, 0)->view(), "t");
    EXPECT_EQ(*arg::heap_slot_at(a, 0), 4);
    EXPECT_EQ(*arg::heap_slot_at(a, 1), 12);
    EXPECT_EQ(*arg::heap_slot_at(a, 3), 9);
    EXPECT_EQ(error_of(arg::string_at(a, 2)), "VM error: expected string HLL arg, got Int(3)");
    EXPECT_EQ(error_of(arg::heap_slot_at(a, 2)), "VM error: expected heap-slot HLL arg, got Int(3)");
    EXPECT_EQ(error_of(arg::string_at(a, 4)), "VM error: missing HLL argument 4");
  }
  std::vector<vm::HllValue> refs{cell::RefInt{}, cell::RefFuncType{}, cell::RefFloat{},
                                 cell::RefString{2, core::VexlonString::from_raw("old")}, I(0)};
  ASSERT_TRUE(arg::set_ref_int_at(refs, 0, -5));
  // The int writer also accepts a function reference cell.
  ASSERT_TRUE(arg::set_ref_int_at(refs, 1, 6));
  ASSERT_TRUE(arg::set_ref_float_at(refs, 2, 0.5f));
  ASSERT_TRUE(arg::set_ref_string_at(refs, 3, core::VexlonString::from_raw("new")));
  EXPECT_EQ(std::get<cell::RefInt>(refs[0]).value, -5);
  EXPECT_EQ(std::get<cell::RefFuncType>(refs[1]).value, 6);
  EXPECT_EQ(std::get<cell::RefFloat>(refs[2]).value, 0.5f);
  EXPECT_EQ(std::get<cell::RefString>(refs[3]).value.view(), "new");
  // Writing replaces the text only; the cell keeps its slot, 2.
  EXPECT_EQ(std::get<cell::RefString>(refs[3]).slot, 2);
  // The message prints the cell as it stands, with the 0.5 written above, so these checks depend
  // on the earlier writes.
  EXPECT_EQ(error_of(arg::set_ref_int_at(refs, 2, 1)),
            "VM error: expected ref int HLL arg, got RefFloat { pageno: -1, varno: 0, value: 0.5 }");
  EXPECT_EQ(error_of(arg::set_ref_float_at(refs, 0, 1)),
            "VM error: expected ref float HLL arg, got RefInt { pageno: -1, varno: 0, value: -5 }");
  EXPECT_EQ(error_of(arg::set_ref_string_at(refs, 4, core::VexlonString::from_raw("x"))),
            "VM error: expected ref string HLL arg, got Int(0)");
  // The list holds five cells, so index 5 is just past the end. The writers say "mutable" here,
  // unlike the readers.
  for (auto r : {arg::set_ref_int_at(refs, 5, 1), arg::set_ref_float_at(refs, 5, 1),
                 arg::set_ref_string_at(refs, 5, core::VexlonString::from_raw("x"))})
    EXPECT_EQ(error_of(r), "VM error: missing mutable HLL argument 5");
}

}  // namespace frame_test
}  // namespace parts_lib_test
