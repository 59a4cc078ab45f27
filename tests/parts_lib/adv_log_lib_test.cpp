// The ADV message log and scene keeper through the libraries: the eighteen
// shared functions in both records over one log, the voice queries and the
// link-time variants of VarduADVEngine, VarduADVLogList, NimshoLogViewer, the
// module end, and saves and loads that never lose what was there.
#include <gtest/gtest.h>

#include "adv_fixture.h"
#include "core/encoding.h"
#include "testing/assembler.h"
#include "testing/log_capture.h"

namespace parts_lib_test {
namespace adv_log_lib_test {

using testing_support::error_text;

constexpr const char* kPlimsk = "PlimskSpriteEngine";
constexpr const char* kVardu = "VarduADVEngine";
constexpr const char* kList = "VarduADVLogList";

std::string text_of(const vm::VmResult<vm::HllRet>& r) {
  if (!r) return "error: " + r.error().message_text();
  if (const auto* s = std::get_if<vm::ret::String>(&*r)) return std::string(s->value.view());
  return testing_support::show(r);
}

// The log's pages as text: lines joined by "/", pages by "|", voices after ":".
std::string digest(AdvFixture& f) {
  return f.with([](hll::HllState& hs) {
    const auto& log = hs.adv_log;
    if (!log.pages) return std::string("<none>");
    std::string out;
    for (const auto& p : *log.pages) {
      for (const auto& l : p.lines) out += std::string(l.view()) + "/";
      out += ":";
      for (int32_t v : p.voice_numbers) out += std::to_string(v) + ",";
      for (const auto& v : p.voice_names) out += std::string(v.view()) + ",";
      out += "|";
    }
    return out;
  });
}

TEST(AdvLogLib, BothRecordsWorkOnTheOneLog) {
  AdvFixture f;
  // A fresh log: one page counted, none made until a reader needs it.
  EXPECT_EQ(f.show(kVardu, "ADVLogList_GetNumofADVLog"), "Int(1)");
  EXPECT_EQ(digest(f), "<none>");
  EXPECT_EQ(f.show(kPlimsk, "ADVLogList_GetNumofADVLogText", {I(0)}), "Int(1)");
  EXPECT_EQ(text_of(f.call(kVardu, "ADVLogList_GetADVLogText", {I(0), I(0)})), "");
  ASSERT_TRUE(f.call(kPlimsk, "ADVLogList_AddText", {Str("abc")}));
  ASSERT_TRUE(f.call(kVardu, "ADVLogList_AddText", {Str("def")}));
  ASSERT_TRUE(f.call(kPlimsk, "ADVLogList_AddNewLine"));
  ASSERT_TRUE(f.call(kList, "AddText", {Str("g")}));
  EXPECT_EQ(digest(f), "abcdef/g/:|");
  // The by-reference form of GetADVLogText fills its third argument and answers nothing.
  std::vector<vm::HllValue> args{I(0), I(1), vm::cell::RefString{-1, {}}};
  EXPECT_EQ(testing_support::show(f.call_with(kPlimsk, "ADVLogList_GetADVLogText", args)), "Void");
  EXPECT_EQ(std::get<vm::cell::RefString>(args[2]).value.view(), "g");
  EXPECT_EQ(text_of(f.call(kVardu, "ADVLogList_GetADVLogText", {I(0), I(1), I(7)})), "g");
}

TEST(AdvLogLib, ErrorsNameTheBadNumberAndLeaveTheFirstPage) {
  AdvFixture f;
  const struct {
    const char* lib;
    const char* name;
    std::vector<vm::HllValue> args;
    const char* error;
  } cases[] = {
      {kPlimsk, "ADVLogList_GetADVLogText", {I(-1), I(0)}, "VM error: Invalid log number: -1"},
      {kPlimsk, "ADVLogList_GetADVLogText", {I(0), I(1)}, "VM error: Invalid line number: 1"},
      {kVardu, "ADVLogList_GetNumofADVLogText", {I(1)}, "VM error: Invalid log number: 1"},
      {kPlimsk, "ADVLogList_GetADVLogVoice", {I(2)}, "VM error: Invalid log number: 2"},
      {kVardu, "ADVLogList_GetNumofADVLogVoice", {I(3)}, "VM error: Invalid log number: 3"},
      {kVardu, "ADVLogList_GetADVLogVoice", {I(0), I(0)}, "VM error: Invalid voice number: 0"},
      {kList, "GetADVLogVoiceFilter", {I(0), I(2)}, "VM error: Invalid voice number: 2"},
      {kVardu, "ADVLogList_AddText", {I(1)}, "VM error: expected string HLL arg, got Int(1)"},
      {kVardu, "ADVLogList_AddVoice", {}, "VM error: missing HLL argument 0"},
  };
  for (const auto& c : cases) {
    f.with([](hll::HllState& hs) { hs.adv_log.clear(); });
    EXPECT_EQ(error_text(f.call(c.lib, c.name, c.args)), c.error) << c.lib << "." << c.name;
  }
  // A reader that fails on its page number has made the first page first.
  ASSERT_TRUE(f.call(kVardu, "ADVLogList_Clear"));
  ASSERT_FALSE(f.call(kVardu, "ADVLogList_GetADVLogText", {I(4), I(0)}));
  EXPECT_EQ(digest(f), "/:|");
}

TEST(AdvLogLib, ADisabledLogAddsNothingAndMakesNoPage) {
  AdvFixture f;
  ASSERT_TRUE(f.call(kVardu, "ADVLogList_SetEnable", {B(false)}));
  for (const auto& [name, args] :
       std::vector<std::pair<const char*, std::vector<vm::HllValue>>>{{"ADVLogList_AddText", {Str("x")}},
                                                                      {"ADVLogList_AddNewLine", {}},
                                                                      {"ADVLogList_AddNewPage", {}},
                                                                      {"ADVLogList_AddVoice", {I(4)}}})
    ASSERT_TRUE(f.call(kPlimsk, name, args)) << name;
  EXPECT_EQ(digest(f), "<none>");
  EXPECT_EQ(f.show(kPlimsk, "ADVLogList_IsEnable"), "Bool(false)");
  // The log list's AddVoice still switches the record to names.
  ASSERT_TRUE(f.call(kList, "AddVoice", {Str("v")}));
  EXPECT_TRUE(f.with([](hll::HllState& hs) { return hs.adv_log.voice_names_mode; }));
}

TEST(AdvLogLib, PagesStopAt999AndVoicesAreKeptPerPage) {
  AdvFixture f;
  for (int i = 0; i < 1000; ++i) ASSERT_TRUE(f.call(kVardu, "ADVLogList_AddNewPage"));
  EXPECT_EQ(f.show(kPlimsk, "ADVLogList_GetNumofADVLog"), "Int(999)");
  ASSERT_TRUE(f.call(kPlimsk, "ADVLogList_AddVoice", {I(7)}));
  ASSERT_TRUE(f.call(kPlimsk, "ADVLogList_AddVoice", {I(9)}));
  EXPECT_EQ(f.show(kPlimsk, "ADVLogList_GetADVLogVoice", {I(998)}), "Int(9)");
  EXPECT_EQ(f.show(kPlimsk, "ADVLogList_GetADVLogVoice", {I(0)}), "Int(0)");
  EXPECT_EQ(f.show(kVardu, "ADVLogList_GetADVLogVoice", {I(998), I(0)}), "Int(7)");
  EXPECT_EQ(f.show(kVardu, "ADVLogList_GetNumofADVLogVoice", {I(998)}), "Int(2)");
}

TEST(AdvLogLib, VoiceFiltersLineUpWithTheirVoices) {
  AdvFixture f;
  ASSERT_TRUE(f.call(kList, "AddVoice", {Str("a")}));
  ASSERT_TRUE(f.call(kList, "AddVoice", {Str("b"), Str("f")}));
  EXPECT_EQ(text_of(f.call(kList, "GetADVLogVoiceFilter", {I(0), I(0)})), "");
  EXPECT_EQ(text_of(f.call(kList, "GetADVLogVoiceFilter", {I(0), I(1)})), "f");
  EXPECT_EQ(text_of(f.call(kList, "GetADVLogVoice", {I(0), I(1)})), "b");
  EXPECT_EQ(f.show(kList, "GetNumofADVLogVoice", {I(0)}), "Int(2)");
}

// The log counts in the run's budget of native tables: a text or voice past
// it is not added, with the budget's warning, and the game goes on; a
// cleared log gives its bytes back.
TEST(AdvLogLib, TextsPastTheBudgetAreNotAdded) {
  AdvFixture f;
  const std::shared_ptr<core::TableBudget> budget = hll::state::table_budget(f.state);
  ASSERT_TRUE(f.call(kPlimsk, "ADVLogList_AddText", {Str("abc")}));
  budget->set_limit(budget->in_use() + 100);
  const std::string pass = " is refused: the native tables of the run would pass " + budget->limit_text();
  testing_support::LogCapture log;
  EXPECT_EQ(f.show(kPlimsk, "ADVLogList_AddText", {Str(std::string(101, 'x'))}), "Void");
  ASSERT_TRUE(f.call(kPlimsk, "ADVLogList_AddNewLine"));
  ASSERT_TRUE(f.call(kVardu, "ADVLogList_AddText", {Str("de")}));
  ASSERT_TRUE(f.call(kList, "AddVoice", {Str(std::string(100, 'v'))}));
  EXPECT_EQ(digest(f), "abc/de/:|");
  EXPECT_EQ(testing_support::without_largest_holders(log.take()),
            (std::vector<std::string>{"The message log's text of 101 bytes" + pass,
                                      "The message log's voice of 100 bytes" + pass}));
  ASSERT_TRUE(f.call(kVardu, "ADVLogList_Clear"));
  ASSERT_TRUE(f.call(kPlimsk, "ADVLogList_AddText", {Str(std::string(101, 'x'))}));
  EXPECT_EQ(digest(f), std::string(101, 'x') + "/:|");
  EXPECT_TRUE(log.take().empty());
}

// n stored pages come back as n pages: save, load and save give the same
// words, through each of the three libraries that save the log.
TEST(AdvLogLib, SaveLoadSaveGivesTheSameWords) {
  for (const auto& [lib, save, load] :
       {std::tuple{kPlimsk, "ADVLogList_Save", "ADVLogList_Load"},
        std::tuple{kVardu, "ADVLogList_Save", "ADVLogList_Load"}, std::tuple{kList, "Save", "Load"}}) {
    AdvFixture f;
    ASSERT_TRUE(f.call(kVardu, "ADVLogList_AddText", {Str("one")}));
    ASSERT_TRUE(f.call(kVardu, "ADVLogList_AddNewPage"));
    ASSERT_TRUE(f.call(kVardu, "ADVLogList_AddText", {Str("two")}));
    // The log list's record carries voice names, the others' voice numbers.
    if (std::string_view(lib) == kList)
      ASSERT_TRUE(f.call(kList, "AddVoice", {Str("v12")}));
    else
      ASSERT_TRUE(f.call(kVardu, "ADVLogList_AddVoice", {I(12)}));
    const int32_t a = f.null_array();
    EXPECT_EQ(f.show(lib, save, {vm::cell::Array{a}}), "Bool(true)") << lib;
    const std::vector<int32_t> first = f.words(a);
    const std::string before = digest(f);
    ASSERT_TRUE(f.call(kVardu, "ADVLogList_Clear"));
    EXPECT_EQ(f.show(lib, load, {vm::cell::Array{a}}), "Bool(true)") << lib;
    EXPECT_EQ(digest(f), before) << lib;
    EXPECT_EQ(f.show(kPlimsk, "ADVLogList_GetNumofADVLog"), "Int(2)") << lib;
    const int32_t b = f.null_array();
    ASSERT_TRUE(f.call(lib, save, {vm::cell::Array{b}}));
    EXPECT_EQ(f.words(b), first) << lib;
  }
}

// Every cut of a saved log is refused and leaves the log as it was.
TEST(AdvLogLib, EveryCutOfALogRecordChangesNothing) {
  AdvFixture f;
  ASSERT_TRUE(f.call(kVardu, "ADVLogList_AddText", {Str("kept")}));
  ASSERT_TRUE(f.call(kVardu, "ADVLogList_AddNewPage"));
  ASSERT_TRUE(f.call(kVardu, "ADVLogList_AddVoice", {I(3)}));
  const int32_t a = f.null_array();
  ASSERT_TRUE(f.call(kVardu, "ADVLogList_Save", {vm::cell::Array{a}}));
  const std::vector<int32_t> whole = f.words(a);
  ASSERT_TRUE(f.call(kVardu, "ADVLogList_Clear"));
  ASSERT_TRUE(f.call(kVardu, "ADVLogList_AddText", {Str("live")}));
  const std::string live = digest(f);
  for (std::size_t cut = 0; cut < whole.size(); ++cut) {
    const int32_t slot = f.int_array({whole.begin(), whole.begin() + static_cast<std::ptrdiff_t>(cut)});
    EXPECT_EQ(f.show(kPlimsk, "ADVLogList_Load", {vm::cell::Array{slot}}), "Bool(false)") << cut;
    EXPECT_EQ(digest(f), live) << cut;
  }
}

TEST(AdvLogLib, NullArraysAndDeadSlotsFollowTheirRules) {
  AdvFixture f;
  ASSERT_TRUE(f.call(kVardu, "ADVLogList_AddText", {Str("x")}));
  f.with([](hll::HllState& hs) { hs.adv_scenes.scenes.push_back({'S', 'C', 'N', 0}); });
  const int32_t null = f.null_array();
  // The log keeps itself on a null array; the scene keeper empties.
  EXPECT_EQ(f.show(kVardu, "ADVLogList_Load", {vm::cell::Array{null}}), "Bool(false)");
  EXPECT_EQ(digest(f), "x/:|");
  EXPECT_EQ(f.show(kVardu, "ADVSceneKeeper_Load", {vm::cell::Array{null}}), "Bool(false)");
  EXPECT_EQ(f.show(kVardu, "ADVSceneKeeper_GetNumofADVScene"), "Int(0)");
  // A slot that is no live array: the loads fail, the saves store nothing and say so.
  const int32_t dead = 100000;
  EXPECT_EQ(error_text(f.call(kVardu, "ADVLogList_Load", {vm::cell::Array{dead}})), "invalid page index: 100000");
  EXPECT_EQ(error_text(f.call(kList, "Load", {vm::cell::Array{dead}})), "invalid page index: 100000");
  EXPECT_EQ(error_text(f.call(kVardu, "ADVSceneKeeper_Load", {vm::cell::Array{dead}})), "invalid page index: 100000");
  // Saves into no array store nothing and succeed.
  EXPECT_EQ(f.show(kVardu, "ADVLogList_Save", {vm::cell::Array{dead}}), "Bool(true)");
  EXPECT_EQ(f.show(kVardu, "ADVSceneKeeper_Save", {vm::cell::Array{-1}}), "Bool(true)");
  EXPECT_EQ(f.show(kList, "Save", {vm::cell::Array{dead}}), "Bool(true)");
  // A string slot is no array either: its text stays and every save succeeds.
  const int32_t text = vm::heap::alloc_string(f.machine->heap, core::VexlonString::from_raw("kept"));
  for (const auto& [lib, name] :
       {std::pair{kVardu, "ADVLogList_Save"}, std::pair{kVardu, "ADVSceneKeeper_Save"},
        std::pair{kPlimsk, "ADVLogList_Save"}, std::pair{kPlimsk, "ADVSceneKeeper_Save"}, std::pair{kList, "Save"}}) {
    EXPECT_EQ(f.show(lib, name, {vm::cell::Array{text}}), "Bool(true)") << lib << "." << name;
    EXPECT_EQ((*vm::heap::string_at(f.machine->heap, text))->view(), "kept") << lib << "." << name;
  }
  // A page of another kind is not written over, and that save fails.
  const int32_t object =
      vm::heap::alloc_page(f.machine->heap, std::make_unique<vm::Page>(vm::page::make(vm::PageType::StructPage, 0, 0)));
  EXPECT_EQ(f.show(kVardu, "ADVLogList_Save", {vm::cell::Array{object}}), "Bool(false)");
  EXPECT_EQ(f.machine->heap.live_page(object)->page_type, vm::PageType::StructPage);
}

// An image with the screen struct the scene keeper copies: {int n; int m},
// its name in Shift-JIS, for a game run in `game`.
std::unique_ptr<vm::Vm> screen_vm(core::TextEncoding game = core::TextEncoding::ShiftJis) {
  vm::VmOptions options;
  options.context = core::GameContext::make(game);
  return std::move(*testing_support::make_empty_vm(14, options, [](testing_support::AinBuilder& b) {
    const auto name = core::encoding::encode("画面保管_t", core::TextEncoding::ShiftJis);
    b.structure(std::string(name.begin(), name.end()))
        .member("n", script::AinDataType::Int)
        .member("m", script::AinDataType::Int);
    b.structure("Other").member("x", script::AinDataType::Int);
  }));
}

int32_t screen(AdvFixture& f, int32_t struct_index, std::vector<int32_t> values) {
  auto p = std::make_unique<vm::Page>(vm::page::make(vm::PageType::StructPage, struct_index, values.size()));
  p->values = std::move(values);
  return vm::heap::alloc_page(f.machine->heap, std::move(p));
}

TEST(AdvSceneLib, KeepsAtMost499ScenesAndRoundTripsThem) {
  AdvFixture f(screen_vm());
  for (int32_t i = 0; i < 500; ++i)
    ASSERT_EQ(f.show(kPlimsk, "ADVSceneKeeper_AddADVScene", {vm::cell::Struct{screen(f, 0, {i, -i})}}), "Bool(true)");
  EXPECT_EQ(f.show(kVardu, "ADVSceneKeeper_GetNumofADVScene"), "Int(499)");
  EXPECT_EQ(f.show(kVardu, "ADVSceneKeeper_AddADVScene", {vm::cell::Struct{screen(f, 1, {5})}}), "Bool(false)");
  // The oldest went: scene 0 is the second one added.
  const int32_t out = screen(f, 0, {0, 0});
  EXPECT_EQ(f.show(kVardu, "ADVSceneKeeper_GetADVScene", {I(0), vm::cell::Struct{out}}), "Bool(true)");
  EXPECT_EQ(f.machine->heap.live_page(out)->values, (std::vector<int32_t>{1, -1}));
  EXPECT_EQ(f.show(kVardu, "ADVSceneKeeper_GetADVScene", {I(499), vm::cell::Struct{out}}), "Bool(false)");

  const int32_t saved = f.null_array();
  EXPECT_EQ(f.show(kPlimsk, "ADVSceneKeeper_Save", {vm::cell::Array{saved}}), "Bool(true)");
  const std::vector<int32_t> whole = f.words(saved);
  const auto kept = f.with([](hll::HllState& hs) { return hs.adv_scenes.scenes; });
  // A record that ends with its tag or its version word is an empty history,
  // which is whole; every other cut is refused and keeps the history.
  std::vector<std::size_t> cuts = {0, 1, 2, 3, 4, 5};
  for (std::size_t cut = 6; cut < whole.size(); cut += 37) cuts.push_back(cut);
  for (std::size_t cut : cuts) {
    const int32_t slot = f.int_array({whole.begin(), whole.begin() + static_cast<std::ptrdiff_t>(cut)});
    const bool empty_history = cut >= 3 && cut <= 5;
    EXPECT_EQ(f.show(kVardu, "ADVSceneKeeper_Load", {vm::cell::Array{slot}}),
              empty_history ? "Bool(true)" : "Bool(false)")
        << cut;
    EXPECT_EQ(f.with([](hll::HllState& hs) { return hs.adv_scenes.scenes.size(); }), empty_history ? 0 : kept.size())
        << cut;
    if (empty_history) ASSERT_EQ(f.show(kVardu, "ADVSceneKeeper_Load", {vm::cell::Array{saved}}), "Bool(true)");
    EXPECT_EQ(f.with([](hll::HllState& hs) { return hs.adv_scenes.scenes; }), kept) << cut;
  }
  ASSERT_TRUE(f.call(kVardu, "ADVSceneKeeper_Clear"));
  EXPECT_EQ(f.show(kVardu, "ADVSceneKeeper_Load", {vm::cell::Array{saved}}), "Bool(true)");
  EXPECT_EQ(f.with([](hll::HllState& hs) { return hs.adv_scenes.scenes; }), kept);
}

// A scene past the run's budget of native tables is not kept: the add
// answers false with the budget's warning, and clearing gives the bytes back.
TEST(AdvSceneLib, AScenePastTheBudgetIsNotKept) {
  AdvFixture f(screen_vm());
  const std::shared_ptr<core::TableBudget> budget = hll::state::table_budget(f.state);
  ASSERT_EQ(f.show(kPlimsk, "ADVSceneKeeper_AddADVScene", {vm::cell::Struct{screen(f, 0, {1, 2})}}), "Bool(true)");
  const uint64_t one = budget->in_use();
  budget->set_limit(one + 10);
  testing_support::LogCapture log;
  EXPECT_EQ(f.show(kVardu, "ADVSceneKeeper_AddADVScene", {vm::cell::Struct{screen(f, 0, {3, 4})}}), "Bool(false)");
  EXPECT_EQ(f.show(kVardu, "ADVSceneKeeper_GetNumofADVScene"), "Int(1)");
  const std::vector<std::string> lines = testing_support::without_largest_holders(log.take());
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_TRUE(lines[0].starts_with("ADVSceneKeeper_AddADVScene of ")) << lines[0];
  EXPECT_TRUE(lines[0].ends_with(" words is refused: the native tables of the run would pass " + budget->limit_text()))
      << lines[0];
  ASSERT_TRUE(f.call(kVardu, "ADVSceneKeeper_Clear"));
  EXPECT_EQ(budget->in_use(), 0u);
  EXPECT_EQ(f.show(kVardu, "ADVSceneKeeper_AddADVScene", {vm::cell::Struct{screen(f, 0, {3, 4})}}), "Bool(true)");
  EXPECT_EQ(budget->in_use(), one);
}

// A game run in another encoding (a translated release) keeps the struct
// names its image was compiled with: the scene keeper still finds its struct.
TEST(AdvSceneLib, GamesInOtherEncodingsFindTheShiftJisScreenStruct) {
  for (auto game : {core::TextEncoding::Gbk, core::TextEncoding::Utf8, core::TextEncoding::Cp949}) {
    AdvFixture f(screen_vm(game));
    EXPECT_EQ(f.show(kPlimsk, "ADVSceneKeeper_AddADVScene", {vm::cell::Struct{screen(f, 0, {4, 5})}}), "Bool(true)")
        << static_cast<int>(game);
    const int32_t out = screen(f, 0, {0, 0});
    EXPECT_EQ(f.show(kVardu, "ADVSceneKeeper_GetADVScene", {I(0), vm::cell::Struct{out}}), "Bool(true)");
    EXPECT_EQ(f.words(out), (std::vector<int32_t>{4, 5}));
  }
}

TEST(AdvSceneLib, AnImageWithoutTheScreenStructFailsTheCall) {
  AdvFixture f;
  const auto r = f.call(kVardu, "ADVSceneKeeper_AddADVScene", {vm::cell::Struct{f.null_array()}});
  EXPECT_EQ(error_text(r), "VM error: Missing definition for struct 画面保管_t");
}

TEST(AdvModuleEnd, VarduDropsPagesAndScenesAndKeepsTheFlags) {
  AdvFixture f;
  ASSERT_TRUE(f.call(kVardu, "ADVLogList_AddText", {Str("x")}));
  ASSERT_TRUE(f.call(kVardu, "ADVLogList_SetEnable", {B(false)}));
  ASSERT_TRUE(f.call("NimshoLogViewer", "OpenViewer"));
  f.with([](hll::HllState& hs) {
    hs.adv_scenes.scenes.push_back({1});
    hs.adv_log.voice_names_mode = true;
  });
  ASSERT_TRUE(f.hook(kVardu, vm::HllHookKind::ModuleFini));
  EXPECT_EQ(digest(f), "<none>");
  EXPECT_EQ(f.show(kVardu, "ADVLogList_GetNumofADVLog"), "Int(1)");
  EXPECT_EQ(f.show(kVardu, "ADVSceneKeeper_GetNumofADVScene"), "Int(0)");
  EXPECT_EQ(f.show(kVardu, "ADVLogList_IsEnable"), "Bool(false)");
  EXPECT_EQ(f.show("NimshoLogViewer", "IsOpenedViewer"), "Bool(true)");
  EXPECT_TRUE(f.with([](hll::HllState& hs) { return hs.adv_log.voice_names_mode; }));
}

TEST(NimshoLogViewer, KeepsItsFlagAndWritesLinesThroughTheHost) {
  AdvFixture f;
  EXPECT_EQ(f.show("NimshoLogViewer", "IsOpenedViewer"), "Bool(false)");
  EXPECT_EQ(f.show("NimshoLogViewer", "OpenViewer"), "Bool(true)");
  EXPECT_EQ(f.show("NimshoLogViewer", "OpenViewer"), "Bool(true)");
  EXPECT_EQ(f.show("NimshoLogViewer", "IsOpenedViewer"), "Bool(true)");
  EXPECT_EQ(f.show("NimshoLogViewer", "CloseViewer"), "Bool(true)");
  EXPECT_EQ(f.show("NimshoLogViewer", "IsOpenedViewer"), "Bool(false)");
  // Closed or not, the line goes out; game text is decoded first.
  const auto sjis = core::encoding::encode("ログ", core::TextEncoding::ShiftJis);
  EXPECT_EQ(f.show("NimshoLogViewer", "AddText", {Str("abc")}), "Bool(true)");
  EXPECT_EQ(f.show("NimshoLogViewer", "AddText",
                   {Str(std::string_view(reinterpret_cast<const char*>(sjis.data()), sjis.size()))}),
            "Bool(true)");
  EXPECT_EQ(f.host.outputs, (std::vector<std::string>{"[Nimsho] abc\n", "[Nimsho] ログ\n"}));
  EXPECT_EQ(error_text(f.call("NimshoLogViewer", "AddText", {})), "VM error: missing HLL argument 0");
}

// VarduADVEngine's link hook: each declaration reaches its body, read from a
// script image the writer builds.
struct Linked {
  AdvFixture f;
  testing_support::RecordingHost host;
  testing_support::FunctionRun run;
  vm::HllLibrary& record() { return *run.vm->libraries.registry.get("VarduADVEngine"); }
  vm::VmResult<vm::HllRet> call(std::string_view name, std::vector<vm::HllValue> args) {
    return testing_support::call_library(*run.vm, host, record(), name, args);
  }
};

std::unique_ptr<Linked> link(std::string_view decls, std::string_view body = "PUSH 0\nRETURN\n") {
  auto l = std::make_unique<Linked>();
  vm::HllRegistry registry;
  registry.insert(libs::parts_lib::register_vardu_adv_engine(l->f.state));
  const std::string text = ".version 11\n.library VarduADVEngine\n" + std::string(decls) + "\n.function main Int\n" +
                           std::string(body) + ".end\n";
  l->run = testing_support::run_text(text, "main", l->host, std::move(registry));
  return l;
}

TEST(VarduPreLink, EachDeclarationReachesItsForm) {
  struct Case {
    const char* what;
    const char* decls;
    bool names;
  };
  // AddText: one text, or a text and an argument that is never read.
  {
    auto l = link(".hll ADVLogList_AddText Void text:String");
    ASSERT_TRUE(l->run.result) << l->run.result.error().message_text();
    EXPECT_EQ(error_text(l->call("ADVLogList_AddText", {Str("a"), I(1)})), "");
    auto two = link(".hll ADVLogList_AddText Void text:String n:Int");
    ASSERT_TRUE(two->run.result);
    EXPECT_EQ(error_text(two->call("ADVLogList_AddText", {Str("a"), Str("anything")})), "");
    EXPECT_EQ(error_text(two->call("ADVLogList_AddText", {Str("b"), F(1.5f)})), "");
    EXPECT_EQ(digest(two->f), "ab/:|");
  }
  // AddVoice: a number unless declared with one string; then names from here on.
  const Case voices[] = {
      {"int voice", ".hll ADVLogList_AddVoice Void v:Int", false},
      {"string voice", ".hll ADVLogList_AddVoice Void v:String", true},
      {"string voice and more", ".hll ADVLogList_AddVoice Void v:String w:Int", false},
      {"no declaration", ".hll ADVLogList_AddText Void text:String", false},
  };
  for (const Case& c : voices) {
    auto l = link(c.decls);
    ASSERT_TRUE(l->run.result) << c.what;
    EXPECT_EQ(l->f.with([](hll::HllState& hs) { return hs.adv_log.voice_names_mode; }), c.names) << c.what;
    if (c.names) {
      EXPECT_EQ(error_text(l->call("ADVLogList_AddVoice", {Str("v1")})), "") << c.what;
      EXPECT_EQ(testing_support::show(l->call("ADVLogList_GetNumofADVLogVoice", {I(0)})), "Int(1)") << c.what;
    } else {
      EXPECT_EQ(error_text(l->call("ADVLogList_AddVoice", {I(4)})), "") << c.what;
      EXPECT_EQ(testing_support::show(l->call("ADVLogList_GetNumofADVLogVoice", {I(0)})), "Int(1)") << c.what;
      EXPECT_EQ(testing_support::show(l->call("ADVLogList_GetADVLogVoice", {I(0), I(0)})), "Int(4)") << c.what;
    }
  }
}

TEST(VarduPreLink, TheVoiceQueryTakesTheDeclaredShape) {
  const char* add = ".hll ADVLogList_AddVoice Void v:String\n";
  {
    auto l = link(std::string(add) + ".hll ADVLogList_GetADVLogVoice Void page:Int i:Int out:RefString");
    ASSERT_TRUE(l->run.result) << l->run.result.error().message_text();
    ASSERT_TRUE(l->call("ADVLogList_AddVoice", {Str("name")}));
    std::vector<vm::HllValue> args{I(0), I(0), vm::cell::RefString{-1, {}}};
    EXPECT_EQ(testing_support::show(
                  testing_support::call_library(*l->run.vm, l->host, l->record(), "ADVLogList_GetADVLogVoice", args)),
              "Void");
    EXPECT_EQ(std::get<vm::cell::RefString>(args[2]).value.view(), "name");
    EXPECT_EQ(error_text(l->call("ADVLogList_GetADVLogVoice", {I(0), I(1), vm::cell::RefString{-1, {}}})),
              "VM error: Invalid voice number: 1");
  }
  {
    auto l = link(std::string(add) + ".hll ADVLogList_GetADVLogVoice String page:Int i:Int");
    ASSERT_TRUE(l->run.result);
    ASSERT_TRUE(l->call("ADVLogList_AddVoice", {Str("name")}));
    EXPECT_EQ(text_of(l->call("ADVLogList_GetADVLogVoice", {I(0), I(0)})), "name");
  }
  {
    auto l = link(".hll ADVLogList_GetADVLogVoice Int page:Int i:Int\n.hll ADVLogList_AddVoice Void v:Int");
    ASSERT_TRUE(l->run.result);
    ASSERT_TRUE(l->call("ADVLogList_AddVoice", {I(31)}));
    EXPECT_EQ(testing_support::show(l->call("ADVLogList_GetADVLogVoice", {I(0), I(0)})), "Int(31)");
  }
}

// A script calls the variant through its linked slot, not the registered body.
TEST(VarduPreLink, TheLinkedSlotCallsTheVariant) {
  auto l = link(".hll ADVLogList_AddText Void text:String n:Int",
                "S_PUSH \"seen\"\nPUSH 9\nCALLHLL 0 0 -1\nPUSH 1\nRETURN\n");
  ASSERT_TRUE(l->run.result) << l->run.result.error().message_text();
  EXPECT_EQ(digest(l->f), "seen/:|");
}

// A declaration that fits no variant keeps the registered voice query,
// which reads voice numbers whatever the log keeps.
TEST(VarduPreLink, AShapeThatFitsNoVariantKeepsTheNumberQuery) {
  {
    auto l = link(".hll ADVLogList_GetADVLogVoice Void page:Int i:Int out:Int\n.hll ADVLogList_AddVoice Void v:Int");
    ASSERT_TRUE(l->run.result) << l->run.result.error().message_text();
    ASSERT_TRUE(l->call("ADVLogList_AddVoice", {I(12)}));
    EXPECT_EQ(testing_support::show(l->call("ADVLogList_GetADVLogVoice", {I(0), I(0), I(5)})), "Int(12)");
  }
  {
    auto l = link(".hll ADVLogList_AddVoice Void v:String\n.hll ADVLogList_GetADVLogVoice String page:Int");
    ASSERT_TRUE(l->run.result);
    ASSERT_TRUE(l->call("ADVLogList_AddVoice", {Str("n")}));
    EXPECT_EQ(testing_support::show(l->call("ADVLogList_GetNumofADVLogVoice", {I(0)})), "Int(1)");
    EXPECT_EQ(error_text(l->call("ADVLogList_GetADVLogVoice", {I(0), I(0)})), "VM error: Invalid voice number: 0");
    EXPECT_EQ(error_text(l->call("ADVLogList_GetNumofADVLogVoice", {I(1)})), "VM error: Invalid log number: 1");
  }
}

// A record of 600 scenes loads its last 499; one with a count above 10000
// is refused before it touches the scenes kept.
TEST(AdvSceneLib, ALongRecordKeepsItsLast499Scenes) {
  AdvFixture f(screen_vm());
  // One scene's words in a saved record, after the tag, the 0 and the count.
  const auto block = [&](int32_t i) {
    ASSERT_TRUE(f.call(kVardu, "ADVSceneKeeper_Clear"));
    EXPECT_EQ(f.show(kVardu, "ADVSceneKeeper_AddADVScene", {vm::cell::Struct{screen(f, 0, {i, -i})}}), "Bool(true)");
  };
  const auto saved = [&] {
    const int32_t slot = f.null_array();
    EXPECT_EQ(f.show(kVardu, "ADVSceneKeeper_Save", {vm::cell::Array{slot}}), "Bool(true)");
    return f.words(slot);
  };
  block(0);
  const std::vector<int32_t> one = saved();
  ASSERT_GE(one.size(), 6u);
  ASSERT_EQ((std::vector<int32_t>(one.begin(), one.begin() + 6)), (std::vector<int32_t>{'S', 'C', 'S', 0, 0, 1}));
  std::vector<int32_t> record{'S', 'C', 'S', 0, 0, 600};
  for (int32_t i = 0; i < 600; ++i) {
    block(i);
    const std::vector<int32_t> w = saved();
    record.insert(record.end(), w.begin() + 6, w.end());
  }
  EXPECT_EQ(f.show(kVardu, "ADVSceneKeeper_Load", {vm::cell::Array{f.int_array(record)}}), "Bool(true)");
  EXPECT_EQ(f.show(kVardu, "ADVSceneKeeper_GetNumofADVScene"), "Int(499)");
  const int32_t out = screen(f, 0, {0, 0});
  EXPECT_EQ(f.show(kPlimsk, "ADVSceneKeeper_GetADVScene", {I(0), vm::cell::Struct{out}}), "Bool(true)");
  EXPECT_EQ(f.machine->heap.live_page(out)->values, (std::vector<int32_t>{101, -101}));
  EXPECT_EQ(f.show(kPlimsk, "ADVSceneKeeper_GetADVScene", {I(498), vm::cell::Struct{out}}), "Bool(true)");
  EXPECT_EQ(f.machine->heap.live_page(out)->values, (std::vector<int32_t>{599, -599}));
  record[5] = 10001;
  EXPECT_EQ(f.show(kVardu, "ADVSceneKeeper_Load", {vm::cell::Array{f.int_array(record)}}), "Bool(false)");
  EXPECT_EQ(f.show(kVardu, "ADVSceneKeeper_GetNumofADVScene"), "Int(499)");
}

}  // namespace adv_log_lib_test
}  // namespace parts_lib_test
