// The parts engine in the run's native-table budget: scripts call
// PartsEngine by name on a run whose budget the test makes small. A part the
// budget has no room for is not made (setters change nothing, getters answer
// a new part's values, IsExist says no), the tables a script grows through
// the engine (motions, command lists, construction records, numeral fonts,
// input groups, user component data, a loaded image's parts) refuse what
// would pass it, each with the budget's warning; the game goes on, and what
// goes gives its bytes back.
#include <gtest/gtest.h>

#include <fmt/format.h>

#include <bit>
#include <string>
#include <vector>

#include "core/table_budget.h"
#include "gfx/sprite.h"
#include "libs/core/core_lib.h"
#include "parts/activity.h"
#include "parts/engine.h"
#include "parts_fixture.h"
#include "testing/log_capture.h"
#include "vm/math_lib.h"
#include "vm/page.h"

namespace parts_lib_test {
namespace table_budget_test {

struct Call {
  const char* name;
  std::vector<vm::HllValue> args;
  const char* want;
};

struct BudgetFixture : PartsFixture {
  // Room for every test's tables, below the limits at which the engine's
  // lease keeps spare bytes: what a call adds to the count is what it holds.
  static constexpr uint64_t kRoomy = core::TableBudget::kMinPooledLimit - 1;

  BudgetFixture() { budget->set_limit(kRoomy); }

  std::shared_ptr<core::TableBudget> budget = hll::state::table_budget(state);
  uint64_t at_start = budget->in_use();

  // Leaves room for `bytes` more than the run holds now.
  void room(uint64_t bytes) { budget->set_limit(budget->in_use() + bytes); }
  std::string refused(std::string_view what) const {
    return fmt::format("{} is refused: the native tables of the run would pass {}", what, budget->limit_text());
  }
  void run(std::span<const Call> calls) {
    for (const Call& c : calls) EXPECT_EQ(show(c.name, c.args), c.want) << c.name;
  }
  std::size_t part_count() {
    return with([](hll::HllState& hs) { return hs.parts.parts.size(); });
  }
  const parts::Part* part(int32_t n) {
    return with([&](hll::HllState& hs) { return hs.parts.find(n); });
  }
  // Script arrays in the machine's heap.
  int32_t array(std::vector<int32_t> values, script::AinDataType type, script::AinDataType element) {
    auto page = std::make_unique<vm::Page>(
        vm::page::make_array(static_cast<int32_t>(type), -1, 1, values.size(), static_cast<int32_t>(element)));
    page->values = std::move(values);
    return vm::heap::alloc_page(machine->heap, std::move(page));
  }
  int32_t ints(std::vector<int32_t> values) {
    return array(std::move(values), script::AinDataType::ArrayInt, script::AinDataType::Int);
  }
  int32_t floats(const std::vector<float>& values) {
    std::vector<int32_t> words;
    for (float v : values) words.push_back(std::bit_cast<int32_t>(v));
    return array(std::move(words), script::AinDataType::ArrayFloat, script::AinDataType::Float);
  }
  int32_t strings(const std::vector<std::string>& values) {
    std::vector<int32_t> slots;
    for (const auto& v : values)
      slots.push_back(vm::heap::alloc_string(machine->heap, core::VexlonString::from_raw(v)));
    return array(std::move(slots), script::AinDataType::ArrayString, script::AinDataType::String);
  }
  std::vector<int32_t> words(int32_t slot) {
    const vm::Page* p = machine->heap.live_page(slot);
    return p ? p->values : std::vector<int32_t>{};
  }
};

// Room for one part more: the second new number is refused on every path
// that makes a part, and the game goes on with the parts it has.
TEST(PartsTableBudget, APartPastTheBudgetIsNotMadeAndItsCallsDoNothing) {
  BudgetFixture f;
  f.add_cg("pic", solid_cg(4, 4, 0xFF0000FFu));
  ASSERT_EQ(f.show("SetPos", {I(1), I(3), I(4)}), "Void");
  const uint64_t one = f.budget->in_use() - f.at_start;
  ASSERT_GT(one, sizeof(parts::Part));
  f.room(one + one / 2);
  testing_support::LogCapture log;
  const Call calls[] = {
      {"SetPos", {I(2), I(5), I(6)}, "Void"},
      // Number 3 finds no room: the move does nothing, the getters answer a
      // new part's values (Z 1, shown) and make nothing.
      {"SetPos", {I(3), I(9), I(9)}, "Void"},
      {"IsExist", {I(3)}, "Bool(false)"},
      {"GetPartsX", {I(3)}, "Int(0)"},
      {"GetPartsZ", {I(3)}, "Int(1)"},
      {"GetPartsShow", {I(3)}, "Bool(true)"},
      {"SetZ", {I(3), I(7)}, "Void"},
      {"SetAlpha", {I(3), I(7)}, "Void"},
      {"GetPartsAlpha", {I(3)}, "Int(255)"},
      {"SetPartsCG", {I(3), S("pic"), I(0), I(1)}, "Bool(false)"},
      {"SetText", {I(3), S("hello"), I(1)}, "Bool(false)"},
      {"SetNumeralNumber", {I(3), I(12), I(1)}, "Bool(false)"},
      {"SetClickable", {I(3), B(true)}, "Void"},
      {"IsExist", {I(3)}, "Bool(false)"},
      // A parent that cannot be made is not linked; the child stays a root.
      {"SetParentPartsNumber", {I(1), I(3)}, "Void"},
      {"Parts_GetParentPartsNumber", {I(1)}, "Int(0)"},
      // A free system number is handed out, its part not made.
      {"GetFreeSystemPartsNumber", {}, "Int(1000001000)"},
      {"IsExist", {I(1000001000)}, "Bool(false)"},
      // The parts made go on as they were.
      {"GetPartsX", {I(2)}, "Int(5)"},
      {"SetPos", {I(1), I(8), I(8)}, "Void"},
      {"GetPartsX", {I(1)}, "Int(8)"},
      // A released part's bytes come back: number 3 is made now.
      {"Release", {I(2)}, "Void"},
      {"SetPos", {I(3), I(9), I(9)}, "Void"},
      {"GetPartsX", {I(3)}, "Int(9)"},
  };
  f.run(calls);
  // Every refused call of the loop is told by one line: each a part of its
  // own, the engine tells a kind of refusal once until it has room again.
  EXPECT_EQ(testing_support::without_largest_holders(log.take()), (std::vector<std::string>{f.refused("Part 3")}));
  EXPECT_EQ(f.part_count(), 2u);
  ASSERT_EQ(f.show("ReleaseAllParts"), "Void");
  EXPECT_EQ(f.budget->in_use(), f.at_start);
  // With room again, a part made shows it, and the next refusal is told.
  ASSERT_EQ(f.show("SetPos", {I(1), I(3), I(4)}), "Void");
  f.room(one / 2);
  ASSERT_EQ(f.show("SetPos", {I(4), I(0), I(0)}), "Void");
  ASSERT_EQ(f.show("SetPos", {I(5), I(0), I(0)}), "Void");
  EXPECT_EQ(testing_support::without_largest_holders(log.take()), (std::vector<std::string>{f.refused("Part 4")}));
}

// More calls that make their part first: past the budget each makes none and
// stores nothing, told once; with room, the same calls make the part and what
// they store reads back.
TEST(PartsTableBudget, CallsThatMakeTheirPartStoreNothingPastTheBudget) {
  BudgetFixture f;
  ASSERT_EQ(f.show("SetPos", {I(1), I(0), I(0)}), "Void");
  const struct {
    Call call;
    const char* with_room;
  } rows[] = {
      {{"Parts_SetPosForRate", {I(3), B(true)}, "Void"}, "Void"},
      {{"Parts_SetResetTimerByChangeInputStatus", {I(3), B(true), I(2)}, "Void"}, "Void"},
      {{"Parts_GetResetTimerByChangeInputStatus", {I(3), I(2)}, "Bool(false)"}, "Bool(true)"},
      {{"SetPartsCG", {I(3), S(""), I(0), I(1)}, "Bool(false)"}, "Bool(true)"},
      {{"SetUserComponentData", {I(3), S("k"), S("v")}, "Void"}, "Void"},
      {{"GetUserComponentData", {I(3), S("k")}, "String(\"\")"}, "String(\"v\")"},
      {{"IsExist", {I(3)}, "Bool(false)"}, "Bool(true)"},
  };
  f.room(0);
  testing_support::LogCapture log;
  for (const auto& r : rows) f.run(std::span(&r.call, 1));
  EXPECT_EQ(testing_support::without_largest_holders(log.take()), (std::vector<std::string>{f.refused("Part 3")}));
  f.budget->set_limit(BudgetFixture::kRoomy);
  for (const auto& r : rows) EXPECT_EQ(f.show(r.call.name, r.call.args), r.with_room) << r.call.name;
  EXPECT_TRUE(log.take().empty());
}

// The tables a part grows count with it: past the budget each refuses its
// entry with its library's answer, the part and what it held before stay,
// and a released part gives back all it held.
TEST(PartsTableBudget, WhatAPartGrowsIsRefusedPastTheBudget) {
  BudgetFixture f;
  ASSERT_EQ(f.show("SetPos", {I(1), I(0), I(0)}), "Void");
  const uint64_t with_part = f.budget->in_use();
  f.room(50);
  testing_support::LogCapture log;
  // The first motion is in what the part counts already; room for a second
  // one needs more than what is left.
  ASSERT_EQ(f.show("AddMotionPos", {I(1), I(0), I(0), I(10), I(10), I(0), I(100), S("")}), "Void");
  ASSERT_EQ(f.part(1)->motions.size(), 1u);
  EXPECT_EQ(f.budget->in_use(), with_part);
  ASSERT_EQ(f.show("AddMotionPos", {I(1), I(0), I(0), I(20), I(20), I(0), I(200), S("")}), "Void");
  EXPECT_EQ(f.part(1)->motions.size(), 1u);
  // So does a command list's first entry.
  EXPECT_EQ(f.show("AddCreateToPartsConstructionProcess", {I(1), I(4), I(4), I(1)}), "Bool(false)");
  EXPECT_EQ(f.show("Parts_GetPartsConstructionProcessCount", {I(1), I(1)}), "Int(0)");
  EXPECT_EQ(testing_support::without_largest_holders(log.take()),
            (std::vector<std::string>{f.refused("A motion of part 1"),
                                      f.refused("A construction command of part 1 state 1")}));
  // User component data: a new key, and a value that grows past the budget.
  f.room(100000);
  ASSERT_EQ(f.show("SetUserComponentData", {I(1), S("k"), S("v")}), "Void");
  f.room(100);
  ASSERT_EQ(f.show("SetUserComponentData", {I(1), S("k"), S(std::string(200, 'x'))}), "Void");
  ASSERT_EQ(f.show("SetUserComponentData", {I(1), S(std::string(200, 'y')), S("w")}), "Void");
  EXPECT_EQ(f.show("GetUserComponentData", {I(1), S("k")}), "String(\"v\")");
  EXPECT_EQ(f.part(1)->user_component_data.size(), 1u);
  EXPECT_EQ(testing_support::without_largest_holders(log.take()),
            (std::vector<std::string>{f.refused("User component data of part 1")}));
  // Released, the part gives back its record and its data.
  EXPECT_GT(f.budget->in_use(), with_part);
  ASSERT_EQ(f.show("Release", {I(1)}), "Void");
  EXPECT_EQ(f.budget->in_use(), f.at_start);
}

// A cleared command list gives back what its commands held and keeps its
// storage counted, so a game that builds the same list again and again
// never creeps towards the budget.
TEST(PartsTableBudget, ACommandListBuiltAgainAndAgainHoldsWhatItHolds) {
  BudgetFixture f;
  const auto build = [&] {
    for (int i = 0; i < 20; ++i)
      ASSERT_EQ(f.show("AddDrawTextToPartsConstructionProcess",
                       {I(1), I(0), I(0), S(std::string(500, 't')), I(0), I(16), I(255), I(255), I(255), F(0), I(0),
                        I(0), I(0), F(0), I(0), I(0), I(1)}),
                "Bool(true)");
  };
  build();
  const uint64_t built = f.budget->in_use();
  EXPECT_GT(built - f.at_start, 20u * 500u);
  for (int round = 0; round < 5; ++round) {
    ASSERT_EQ(f.show("ClearPartsConstructionProcess", {I(1), I(1)}), "Bool(true)");
    EXPECT_LT(f.budget->in_use(), built - 20u * 500u + 1u);
    build();
    EXPECT_EQ(f.budget->in_use(), built);
  }
  ASSERT_EQ(f.show("ReleaseAllParts"), "Void");
  EXPECT_EQ(f.budget->in_use(), f.at_start);
}

// The engine's own tables that a script grows: construction records kept
// from script arrays, numeral fonts and input groups.
TEST(PartsTableBudget, TheEnginesTablesRefuseEntriesPastTheBudget) {
  auto run = std::make_unique<BudgetFixture>();
  BudgetFixture& f = *run;
  ASSERT_EQ(f.show("SetPos", {I(1), I(0), I(0)}), "Void");
  f.room(20000);
  testing_support::LogCapture log;
  // A record of 10,000 values does not fit: it is neither kept nor drawn.
  std::vector<int32_t> big(10000, 0);
  big[0] = 2;
  const int32_t fl = f.floats({1, 1}), st = f.strings({"", ""});
  ASSERT_EQ(f.show("AddPartsConstructionProcess",
                   {I(1), vm::cell::Array{f.ints(big)}, vm::cell::Array{fl}, vm::cell::Array{st}, I(1)}),
            "Void");
  EXPECT_TRUE(f.with([](hll::HllState& hs) { return hs.parts.cp_records.empty(); }));
  EXPECT_EQ(f.show("Parts_GetPartsConstructionProcessCount", {I(1), I(1)}), "Int(0)");
  EXPECT_EQ(testing_support::without_largest_holders(log.take()),
            (std::vector<std::string>{f.refused("A construction record of part 1 state 1")}));
  // A new numeral font does not fit; the part's numeral keeps no font.
  f.room(100);
  EXPECT_EQ(f.show("SetNumeralFont", {I(1), I(0), I(16), I(255), I(255), I(255), F(0), I(0), I(0), I(0), F(0), I(1)}),
            "Void");
  EXPECT_TRUE(f.with([](hll::HllState& hs) { return hs.parts.numeral_fonts.empty(); }));
  EXPECT_EQ(testing_support::without_largest_holders(log.take()),
            (std::vector<std::string>{f.refused("A numeral font")}));
  // An input group's entry does not fit: the group keeps its defaults.
  f.room(0);
  ASSERT_EQ(f.show("SetPartsGroupDecideClick", {I(7), B(false)}), "Void");
  EXPECT_TRUE(f.with([](hll::HllState& hs) { return hs.parts.input.groups.empty(); }));
  EXPECT_EQ(testing_support::without_largest_holders(log.take()),
            (std::vector<std::string>{f.refused("Input group 7")}));
  // With room, each is kept; the run's end gives back everything.
  f.budget->set_limit(BudgetFixture::kRoomy);
  ASSERT_EQ(f.show("AddPartsConstructionProcess",
                   {I(1), vm::cell::Array{f.ints(big)}, vm::cell::Array{fl}, vm::cell::Array{st}, I(1)}),
            "Void");
  EXPECT_EQ(f.show("SetNumeralFont", {I(1), I(0), I(16), I(255), I(255), I(255), F(0), I(0), I(0), I(0), F(0), I(1)}),
            "Void");
  EXPECT_EQ(f.with([](hll::HllState& hs) { return hs.parts.numeral_fonts.size(); }), 1u);
  ASSERT_EQ(f.show("SetPartsGroupDecideClick", {I(7), B(false)}), "Void");
  EXPECT_GT(f.budget->in_use(), f.at_start + 40000u);
  // The run's end gives back all of it.
  const std::shared_ptr<core::TableBudget> budget = f.budget;
  run.reset();
  EXPECT_EQ(budget->in_use(), 0u);
}

// Activities a script makes and fills count too: a new record or entry past
// the budget is refused, one the record has already takes nothing, and
// entries that go give their bytes back.
TEST(PartsTableBudget, ActivitiesRefuseWhatWouldPassTheBudget) {
  BudgetFixture f;
  ASSERT_EQ(f.show("CreateActivity", {S("a")}), "Bool(true)");
  f.room(0);
  testing_support::LogCapture log;
  const Call refused[] = {
      {"CreateActivity", {S("b")}, "Bool(false)"},
      {"IsExistActivity", {S("b")}, "Bool(false)"},
      {"AddActivityParts", {S("a"), S("p"), I(1)}, "Bool(false)"},
      {"NumofActivityParts", {S("a")}, "Int(0)"},
      {"AddActivityIntentDataDestination", {S("a"), S("i"), S("d")}, "Void"},
      {"NumofActivityIntentDataDestination", {S("a"), S("i")}, "Int(0)"},
      {"SetActivityEndKey", {S("a"), I(5)}, "Void"},
      {"NumofActivityEndKey", {S("a")}, "Int(0)"},
  };
  f.run(refused);
  const std::string entry = f.refused("An entry of an activity");
  EXPECT_EQ(testing_support::without_largest_holders(log.take()),
            (std::vector<std::string>{f.refused("An activity"), entry}));
  // With room, the same calls again and again hold what the record holds.
  f.room(100000);
  ASSERT_EQ(f.show("AddActivityParts", {S("a"), S("p"), I(1)}), "Bool(true)");
  ASSERT_EQ(f.show("SetActivityEndKey", {S("a"), I(5)}), "Void");
  const uint64_t held = f.budget->in_use();
  for (int i = 0; i < 50; ++i) {
    ASSERT_EQ(f.show("AddActivityParts", {S("a"), S("p"), I(1)}), "Bool(false)");
    ASSERT_EQ(f.show("SetActivityEndKey", {S("a"), I(5)}), "Void");
    ASSERT_EQ(f.show("AddActivityCloseParts", {S("a"), S("p")}), "Void");
  }
  EXPECT_LE(f.budget->in_use(), held + 64);
  // Destinations are listed again each time: past the budget the list stops.
  f.room(1000);
  for (int i = 0; i < 20; ++i)
    ASSERT_EQ(f.show("AddActivityIntentDataDestination", {S("a"), S("i"), S(std::string(100, 'd'))}), "Void");
  const std::size_t listed = f.with([](hll::HllState& hs) {
    return parts::gui_api::find_activity(hs.parts, core::VexlonString::from_raw("a"))
        ->intents.at(0)
        .destinations.size();
  });
  EXPECT_GT(listed, 0u);
  EXPECT_LT(listed, 20u);
  EXPECT_FALSE(log.take().empty());
  const uint64_t full = f.budget->in_use();
  ASSERT_EQ(f.show("RemoveAllActivityParts", {S("a")}), "Bool(true)");
  EXPECT_LT(f.budget->in_use(), full);
}

// What an activity's entry or text gives back when it goes or shrinks is
// exactly what the same entry or text takes again: with no room left beyond
// what a removal gave back, the entry comes back, and one more is refused.
TEST(PartsTableBudget, AnActivitysEntriesTakeBackWhatTheyGaveBack) {
  BudgetFixture f;
  ASSERT_EQ(f.show("CreateActivity", {S("a")}), "Bool(true)");
  const struct {
    Call add, remove, check, more, after;
  } rows[] = {
      {{"AddActivityParts", {S("a"), S("p"), I(1)}, "Bool(true)"},
       {"RemoveActivityParts", {S("a"), S("p")}, "Bool(true)"},
       {"NumofActivityParts", {S("a")}, "Int(1)"},
       {"AddActivityParts", {S("a"), S("q"), I(2)}, "Bool(false)"},
       {"NumofActivityParts", {S("a")}, "Int(1)"}},
      {{"AddActivityCloseParts", {S("a"), S("c")}, "Void"},
       {"RemoveActivityCloseParts", {S("a"), S("c")}, "Void"},
       {"IsExistActivityCloseParts", {S("a"), S("c")}, "Bool(true)"},
       {"AddActivityCloseParts", {S("a"), S("d")}, "Void"},
       {"IsExistActivityCloseParts", {S("a"), S("d")}, "Bool(false)"}},
      {{"SetActivityEndKey", {S("a"), I(5)}, "Void"},
       {"EraseActivityEndKey", {S("a"), I(5)}, "Void"},
       {"NumofActivityEndKey", {S("a")}, "Int(1)"},
       {"SetActivityEndKey", {S("a"), I(6)}, "Void"},
       {"NumofActivityEndKey", {S("a")}, "Int(1)"}},
      {{"SetActivityEXText", {S("a"), S("long text")}, "Void"},
       {"SetActivityEXText", {S("a"), S("short")}, "Void"},
       {"GetActivityEXText", {S("a")}, "String(\"long text\")"},
       {"SetActivityEXText", {S("a"), S("a longer text")}, "Void"},
       {"GetActivityEXText", {S("a")}, "String(\"long text\")"}},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.add.name);
    f.budget->set_limit(BudgetFixture::kRoomy);
    f.run(std::span(&r.add, 1));
    f.room(0);
    f.run(std::span(&r.remove, 1));
    // The first call again fits in what the second gave back.
    f.run(std::span(&r.add, 1));
    f.run(std::span(&r.check, 1));
    testing_support::LogCapture log;
    f.run(std::span(&r.more, 1));
    f.run(std::span(&r.after, 1));
    EXPECT_EQ(log.take().size(), 1u);
  }
}

// A loaded image's parts count as made ones do: an image whose parts do not
// fit beside the live ones is refused, the live parts as they were.
TEST(PartsTableBudget, AnImageWhosePartsDoNotFitIsNotLoaded) {
  BudgetFixture f;
  for (int32_t n = 1; n <= 4; ++n) ASSERT_EQ(f.show("SetPos", {I(n), I(n), I(n)}), "Void");
  const int32_t image = vm::heap::alloc_page(f.machine->heap, nullptr);
  ASSERT_EQ(f.show("Save", {vm::cell::Array{image}}), "Bool(true)");
  ASSERT_EQ(f.show("Release", {I(4)}), "Void");
  ASSERT_EQ(f.show("Release", {I(3)}), "Void");
  // Room for the image's four parts beside the two live ones is not there.
  f.room(0);
  testing_support::LogCapture log;
  const uint64_t held = f.budget->in_use();
  EXPECT_EQ(f.show("Load", {vm::cell::Array{image}}), "Bool(false)");
  EXPECT_EQ(f.part_count(), 2u);
  EXPECT_EQ(f.show("GetPartsX", {I(2)}), "Int(2)");
  // The live parts keep what they held: the budget is as it was.
  EXPECT_EQ(f.budget->in_use(), held);
  const std::vector<std::string> lines = testing_support::without_largest_holders(log.take());
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0].rfind("The engine image's part ", 0), 0u) << lines[0];
  f.budget->set_limit(BudgetFixture::kRoomy);
  EXPECT_EQ(f.show("Load", {vm::cell::Array{image}}), "Bool(true)");
  EXPECT_EQ(f.part_count(), 4u);
  EXPECT_EQ(f.show("GetPartsX", {I(4)}), "Int(4)");
  ASSERT_EQ(f.show("ReleaseAllParts"), "Void");
  EXPECT_EQ(f.budget->in_use(), f.at_start);
}

// Parts `from` to `to`, four motions each: x and y are the number.
void make_parts(BudgetFixture& f, int32_t from, int32_t to) {
  for (int32_t n = from; n <= to; ++n) {
    ASSERT_EQ(f.show("SetPos", {I(n), I(n), I(n)}), "Void");
    for (int32_t m = 0; m < 4; ++m)
      ASSERT_EQ(f.show("AddMotionPos", {I(n), I(0), I(0), I(100), I(0), I(m * 100), I(m * 100 + 99), S("")}), "Void");
  }
}

// An image loads in place of the parts it replaces: it counts what it adds
// beyond them, so that what a save wrote loads back however full the
// budget is (a budget with room for a quarter of the parts more), a moved
// part back where it was saved, again and again.
TEST(PartsTableBudget, AnImageLoadsBackInPlaceOfThePartsItReplaces) {
  for (const char* save : {"Save", "SaveWithoutHideParts"}) {
    SCOPED_TRACE(save);
    BudgetFixture f;
    constexpr int32_t kParts = 40;
    make_parts(f, 1, kParts);
    const uint64_t held = f.budget->in_use() - f.at_start;
    f.room(held / 4);
    const int32_t image = vm::heap::alloc_page(f.machine->heap, nullptr);
    ASSERT_EQ(f.show(save, {vm::cell::Array{image}}), "Bool(true)");
    testing_support::LogCapture log;
    for (int32_t round = 0; round < 3; ++round) {
      ASSERT_EQ(f.show("SetPos", {I(5), I(99), I(98)}), "Void");
      ASSERT_EQ(f.show("Release", {I(7)}), "Void");
      EXPECT_EQ(f.show("Load", {vm::cell::Array{image}}), "Bool(true)") << round;
      EXPECT_EQ(f.part_count(), std::size_t{kParts});
      EXPECT_EQ(f.show("GetPartsX", {I(5)}), "Int(5)");
      EXPECT_EQ(f.show("GetPartsY", {I(7)}), "Int(7)");
      EXPECT_LE(f.budget->in_use(), f.budget->limit());
    }
    EXPECT_TRUE(log.take().empty());
    ASSERT_EQ(f.show("ReleaseAllParts"), "Void");
    EXPECT_EQ(f.budget->in_use(), f.at_start);
  }
}

// A back scene loaded again takes the old one's place in the run's budget:
// the screen and its back scene count twice, never three times. A reload
// that would not fit in the old one's place is refused, and the old back
// scene stays with what it held.
TEST(PartsTableBudget, ABackSceneLoadedAgainCountsInPlaceOfTheOldOne) {
  BudgetFixture f;
  constexpr int32_t kParts = 30;
  make_parts(f, 1, kParts);
  const uint64_t screen = f.budget->in_use() - f.at_start;
  const int32_t scene = vm::heap::alloc_page(f.machine->heap, nullptr);
  ASSERT_EQ(f.show("SaveBackScene", {vm::cell::Array{scene}}), "Bool(true)");
  make_parts(f, kParts + 1, kParts + 10);
  const int32_t larger = vm::heap::alloc_page(f.machine->heap, nullptr);
  ASSERT_EQ(f.show("SaveBackScene", {vm::cell::Array{larger}}), "Bool(true)");
  for (int32_t n = kParts + 1; n <= kParts + 10; ++n) ASSERT_EQ(f.show("Release", {I(n)}), "Void");
  // Room for the screen's parts once more and half of them besides.
  f.room(screen + screen / 2);
  const auto back_parts = [&] {
    return f.with([](hll::HllState& hs) { return hs.back_scene_parts ? hs.back_scene_parts->parts.size() : 0; });
  };
  testing_support::LogCapture log;
  for (int32_t round = 0; round < 3; ++round) {
    EXPECT_EQ(f.show("LoadBackScene", {vm::cell::Array{scene}}), "Bool(true)") << round;
    EXPECT_EQ(back_parts(), std::size_t{kParts});
    EXPECT_LE(f.budget->in_use(), f.budget->limit());
  }
  EXPECT_TRUE(log.take().empty());
  ASSERT_EQ(f.show("SetAlphaForBackScene", {I(3), I(40)}), "Void");
  f.room(0);
  const uint64_t held = f.budget->in_use();
  EXPECT_EQ(f.show("LoadBackScene", {vm::cell::Array{larger}}), "Bool(false)");
  EXPECT_EQ(back_parts(), std::size_t{kParts});
  EXPECT_EQ(f.with([](hll::HllState& hs) { return hs.back_scene_parts->find(3)->own.alpha; }), 40);
  EXPECT_EQ(f.budget->in_use(), held);
  EXPECT_EQ(f.show("LoadBackScene", {vm::cell::Array{scene}}), "Bool(true)");
  ASSERT_EQ(f.show("ClearBackScene"), "Void");
  EXPECT_EQ(f.budget->in_use() - f.at_start, screen);
}

// A movie's sprite counts as every numbered sprite does: past the budget
// the state takes no movie and the sprite table stays as it was.
TEST(PartsTableBudget, AMovieSpritePastTheBudgetIsNotMade) {
  BudgetFixture f;
  ASSERT_EQ(f.show("SetPos", {I(5), I(0), I(0)}), "Void");
  const std::size_t sprites = f.with([](hll::HllState& hs) { return hs.gfx->sprites.size(); });
  const int32_t next =
      f.with([](hll::HllState& hs) { return gfx::scene::first_free_sprite_number(hs.gfx->sprites, 1); });
  f.room(0);
  testing_support::LogCapture log;
  EXPECT_EQ(f.show("CreatePartsMovie", {I(5), S("none.mpg"), I(0), I(0), I(16), I(128), I(128), I(1)}), "Bool(false)");
  EXPECT_EQ(f.with([](hll::HllState& hs) { return hs.gfx->sprites.size(); }), sprites);
  EXPECT_NE(f.part(5)->states[0].kind, parts::PartContentKind::Movie);
  const std::vector<std::string> lines = testing_support::without_largest_holders(log.take());
  ASSERT_FALSE(lines.empty());
  EXPECT_EQ(lines.back(), f.refused(fmt::format("Sprite {}", next)));
}

// The budget's size beside what a large game holds, scaled down 64 times: a
// 64th of 20,000 parts with four motions each and of 5,000 sprites, then
// beside them a 64th of each library's largest table (a map of 1,000,000
// keys of 11 bytes, a bit array of 2^29 bits, a random table of 2^24
// values), each made whole in a 64th of the run's limit. A refusal then
// names the holders that fill the budget, the largest first.
TEST(PartsTableBudget, ALargeGameLeavesRoomForEachLibrarysLargestTable) {
  BudgetFixture f;
  f.budget->set_limit(core::kMaxNativeTableBytes / 64);
  make_parts(f, 1, 20000 / 64);
  ASSERT_EQ(f.part_count(), 20000u / 64);
  f.with([](hll::HllState& hs) {
    for (int32_t n = 1; n <= 5000 / 64; ++n) ASSERT_NE(hll::state::make_sprite(hs, 1000 + n), nullptr);
  });
  const uint64_t game = f.budget->in_use();
  auto call = [&](const vm::HllLibrary& lib, std::string_view name, std::vector<vm::HllValue> args) {
    return testing_support::show(testing_support::call_library(*f.machine, f.host, lib, name, args));
  };
  const vm::HllLibrary maps = libs::core_lib::register_hashmap_library(f.budget);
  ASSERT_EQ(call(maps, "Create", {}), "Int(1)");
  const int32_t keys = 1000000 / 64;
  for (int32_t k = 0; k < keys; ++k)
    ASSERT_EQ(call(maps, "Add", {I(1), S(fmt::format("key{:08}", k)), I(k)}), "Bool(true)") << k;
  EXPECT_EQ(call(maps, "Numof", {I(1)}), fmt::format("Int({})", keys));
  ASSERT_EQ(call(maps, "Release", {I(1)}), "Void");
  EXPECT_EQ(f.budget->in_use(), game);

  const vm::HllLibrary bits = libs::core_lib::register_bitarray_library(f.budget);
  ASSERT_EQ(call(bits, "Create", {I((1 << 29) / 64)}), "Int(0)");
  EXPECT_EQ(call(bits, "Numof", {I(0)}), fmt::format("Int({})", (1 << 29) / 64));
  ASSERT_EQ(call(bits, "Free", {I(0)}), "Void");

  const vm::HllLibrary math = vm::math::resolve(f.budget);
  ASSERT_EQ(call(math, "RandTableInit", {I(1), I((1 << 24) / 64)}), "Void");
  EXPECT_GE(f.budget->in_use(), game + (1 << 24) / 64 * sizeof(int32_t));

  // Past the budget, the warning names who holds it: the parts first.
  f.room(0);
  testing_support::LogCapture log;
  EXPECT_EQ(call(bits, "Create", {I(1 << 20)}), "Int(-1)");
  const std::vector<std::string> lines = log.take();
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_TRUE(
      lines[0].starts_with(f.refused("Bitarray.Create of 1048576 bits") + "; the most are held by PartsEngine ("))
      << lines[0];
  EXPECT_NE(lines[0].find("), Math (1.0 MiB) and sprites ("), std::string::npos) << lines[0];
}

}  // namespace table_budget_test
}  // namespace parts_lib_test
