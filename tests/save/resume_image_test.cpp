// Whole-machine resume images: the JSON form and its reading rules, Python's
// json and zlib on our files, and save and load on a machine, where every
// refused or damaged image leaves heap, frames, stack and ip as they were.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <limits>
#include <random>
#include <set>

#include <fmt/format.h>
#include <fmt/ranges.h>

#include "core/zlib.h"
#include "save/resume_image.h"
#include "save/resume_machine.h"
#include "save/store.h"
#include "testing/assembler.h"
#include "testing/log_capture.h"
#include "testing/temp_dir.h"
#include "testing/vm_harness.h"
#include "testing/vm_snapshot.h"
#include "tests/save/resume_frames.h"

namespace resume_image_test {

using namespace testing_support;
using namespace save;
using namespace save_test_support;
using script::AinDataType;

namespace {

core::VexlonString vs(std::string_view s) { return core::VexlonString::from_raw(s); }

ModernResumeImage sample() {
  ModernResumeImage im;
  im.key = {'k', 0x82, 0xA0};
  im.comments = {{'a', 'b'}};
  im.resume_ip = 4294967295u;
  im.stack = {1, -1};
  im.call_stack = {{0, 10, 4294967295u, 2, -1}};
  im.next_seq = 9;
  ModernPage global{0, 0, -1, -1, -1, 0, std::nullopt, std::nullopt, {3, 1}, {}};
  ModernPage arr{3, 79, -1, -1, -1, 1, script::ain::code_of(AinDataType::Enum2), std::nullopt, {5, 6}, {}};
  script::AinType nested(AinDataType::Array, -1, 1);
  nested.array_type = std::make_unique<script::AinType>(AinDataType::Array, -1, 1);
  nested.array_type->array_type = std::make_unique<script::AinType>(AinDataType::Int, -1, 0);
  arr.element_layout = ModernElementLayout{nested, 2};
  im.heap = {{1, 1, global},
             {1, 3, std::vector<uint8_t>{0xE3, 0x81, 0x82}},
             {0, 7, ModernHeapSlot::Empty{}},
             {2, 4, ModernHeapSlot::NullPage{}},
             {1, 5, arr},
             {1, 6, std::vector<uint8_t>{}}};
  return im;
}

std::vector<uint8_t> text_bytes(std::string_view s) { return {s.begin(), s.end()}; }

// The text with the first `from` replaced by `to`.
std::string edited(std::string text, std::string_view from, std::string_view to) {
  const auto at = text.find(from);
  EXPECT_NE(at, std::string::npos) << from;
  return at == std::string::npos ? text : text.replace(at, from.size(), to);
}

TEST(ResumeImageTest, JsonRoundTripsAndIsStable) {
  const ModernResumeImage im = sample();
  const std::string text = image_to_json(im);
  EXPECT_EQ(text.find_first_of(" \t\n\r"), std::string::npos);
  EXPECT_TRUE(text.starts_with(R"({"key":[107,130,160],"comments":[[97,98]],"resume_ip":4294967295,"stack":[1,-1],)"))
      << text;
  EXPECT_NE(text.find(R"({"ref_count":0,"seq":7,"payload":"Empty"})"), std::string::npos);
  EXPECT_NE(text.find(R"("payload":{"String":[]})"), std::string::npos);
  EXPECT_NE(text.find(R"("v11_elem_type":"Enum2")"), std::string::npos);
  auto back = image_from_json(text_bytes(text));
  ASSERT_TRUE(back.has_value()) << back.error();
  EXPECT_EQ(*back, im);
  EXPECT_EQ(encode_image(im).value(), encode_image(*back).value());
  auto file = decode_image(encode_image(im).value());
  ASSERT_TRUE(file.has_value());
  EXPECT_EQ(*file, im);
}

// Python reads our file with its own zlib and json, and its re-indented text
// with the members of every call frame reversed reads as the same image.
TEST(ResumeImageTest, PythonReadsAndRewritesOurImage) {
  TempDir dir;
  dir.write("image.bin", encode_image(sample()).value());
  const std::string script =
      "import sys, zlib, json\n"
      "d = sys.argv[1]\n"
      "raw = open(d + '/image.bin', 'rb').read()\n"
      "assert raw[:4] == b'VXRJ'\n"
      "text = zlib.decompress(raw[4:])\n"
      "j = json.loads(text)\n"
      "assert list(j) == ['key','comments','resume_ip','stack','call_stack','next_seq','heap']\n"
      "assert j['key'] == [107, 130, 160] and j['heap'][2]['payload'] == 'Empty'\n"
      "assert json.dumps(j, separators=(',', ':')).encode() == text\n"
      "j['call_stack'] = [dict(reversed(list(f.items()))) for f in j['call_stack']]\n"
      "open(d + '/indented.json', 'w').write(json.dumps(j, indent=2))\n";
  dir.write("check.py", script);
  const std::string cmd = "python3 '" + (dir.path() / "check.py").string() + "' '" + dir.path().string() + "'";
  ASSERT_EQ(std::system(cmd.c_str()), 0);
  auto back = image_from_json(read_file(dir.path() / "indented.json"));
  ASSERT_TRUE(back.has_value()) << back.error();
  EXPECT_EQ(*back, sample());
}

TEST(ResumeImageTest, ReadingRules) {
  const std::string good = image_to_json(sample());
  auto edit = [&](std::string_view from, std::string_view to) { return edited(good, from, to); };
  std::string deep = "[";
  for (int i = 0; i < 127; ++i) deep += "[";
  deep += std::string(128, ']');
  const auto nest = [](int levels) { return std::string(levels, '[') + std::string(levels, ']'); };
  struct Case {
    const char* what;
    std::string text;
    std::string error;  // empty: reads
  };
  const Case cases[] = {
      {"a lower-case type name", edit("\"Enum2\"", "\"int\""),
       "unknown variant `int`, expected one of `Void`, `Int`, `Float`, `String`, `Struct`, `ArrayInt`, "
       "`ArrayFloat`, `ArrayString`, `ArrayStruct`, `RefInt`, `RefFloat`, `RefString`, `RefStruct`, `RefArrayInt`, "
       "`RefArrayFloat`, `RefArrayString`, `RefArrayStruct`, `IMainSystem`, `FuncType`, `ArrayFuncType`, "
       "`RefFuncType`, `RefArrayFuncType`, `Bool`, `ArrayBool`, `RefBool`, `RefArrayBool`, `LongInt`, "
       "`ArrayLongInt`, `RefLongInt`, `RefArrayLongInt`, `Delegate`, `ArrayDelegate`, `RefDelegate`, "
       "`RefArrayDelegate`, `HllFunc71`, `HllParam`, `RefHllParam`, `Array`, `RefArray`, `Wrap`, `Option`, "
       "`UnknownType87`, `Iface`, `Enum2`, `Enum`, `RefEnum`, `HllFunc`, `TypeParam`, `IfaceWrap`"},
      {"a type name as an object holding a value", edit("\"Enum2\"", "{\"Enum2\":5}"), "invalid type"},
      {"a page type of -1", edit("\"page_type\":0", "\"page_type\":-1"), "invalid value: -1"},
      {"an index past 32 bits", edit("\"index\":0", "\"index\":2147483648"), "invalid value: 2147483648"},
      {"the image as an array of its fields", R"([[],[],0,[],[],0,[]])", ""},
      {"the image as an array one field short", R"([[],[],0,[],[],0])", "invalid length 6"},
      {"a page as an array without its optional fields",
       R"([[],[],0,[],[],0,[{"ref_count":1,"seq":1,"payload":{"Page":[0,0,-1,-1,-1,0,[],[]]}}]])", "invalid length 8"},
      {"an unknown member reaching level 127", edit("\"next_seq\":9", "\"x\":" + nest(126) + ",\"next_seq\":9"), ""},
      {"an unknown member reaching level 128", edit("\"next_seq\":9", "\"x\":" + nest(127) + ",\"next_seq\":9"),
       "recursion limit exceeded"},
      {"tabs and carriage returns around the value", "\t\r\n" + good + "\r\t", ""},
      {"a form feed before the value", "\f" + good, "syntax error"},
      {"a zero byte after the value", good + std::string(1, '\0'), "zero byte"},
      {"a zero byte and more after the value", good + std::string(1, '\0') + "x", "zero byte"},
      {"a type name as an object holding null", edit("\"Enum2\"", "{\"Enum2\":null}"), ""},
      {"a page without delegate_envs", edit(",\"delegate_envs\":[]}}", "}}"), "missing field `delegate_envs`"},
      {"a page without its optional members", edit(R"("v11_elem_type":null,"element_layout":null,)", ""), ""},
      {"a field given twice", edit("\"next_seq\":9", "\"next_seq\":9,\"next_seq\":9"), "duplicate field `next_seq`"},
      {"an unknown member", edit("\"next_seq\":9", "\"extra\":{\"a\":[1]},\"next_seq\":9"), ""},
      {"a page type of 256", edit("\"page_type\":0", "\"page_type\":256"), "invalid value: 256"},
      {"a seq of -1", edit("\"seq\":7", "\"seq\":-1"), "invalid value: -1"},
      {"a byte of 256", edit("[107,130,160]", "[107,130,256]"), "invalid value: 256"},
      {"a fraction", edit("\"next_seq\":9", "\"next_seq\":9.0"), "invalid value: 9.0"},
      {"a frame as an array of its fields",
       edit(R"({"fno":0,"call_address":10,"return_address":4294967295,"page_slot":2,"struct_page":-1})",
            "[0,10,4294967295,2,-1]"),
       ""},
      {"a frame array one field short",
       edit(R"({"fno":0,"call_address":10,"return_address":4294967295,"page_slot":2,"struct_page":-1})",
            "[0,10,4294967295,2]"),
       "invalid length 4, expected 5 fields"},
      {"a bare String payload", edit(R"({"String":[]})", "\"String\""), "invalid type"},
      {"an unknown payload", edit(R"("payload":"Empty")", R"("payload":"Gone")"),
       "unknown variant `Gone`, expected one of `Empty`, `String`, `NullPage`, `Page`"},
      {"text after the value", good + " x", "trailing characters"},
      {"nesting 128 deep", deep, "recursion limit exceeded"},
  };
  for (const Case& c : cases) {
    auto r = image_from_json(text_bytes(c.text));
    // The direct reading of the writer's form takes a text only when the
    // general rules (reached past a leading space) give the same image.
    if (auto fast = image_from_compact_json(text_bytes(c.text))) {
      ASSERT_TRUE(r.has_value()) << c.what;
      EXPECT_EQ(*fast, *r) << c.what;
    }
    if (c.error.empty()) {
      EXPECT_TRUE(r.has_value()) << c.what << ": " << r.error();
      continue;
    }
    ASSERT_FALSE(r.has_value()) << c.what;
    EXPECT_NE(r.error().find(c.error), std::string::npos) << c.what << ": " << r.error();
  }
  // A page type of 5 reads; the load refuses it.
  EXPECT_TRUE(image_from_json(text_bytes(edit("\"page_type\":0", "\"page_type\":5"))).has_value());
  // Enum2 is code 91 and Enum code 92.
  for (auto [name, code] : {std::pair{"Enum2", 91}, {"Enum", 92}}) {
    auto r = image_from_json(text_bytes(edit("\"Enum2\"", fmt::format("\"{}\"", name))));
    ASSERT_TRUE(r.has_value()) << name;
    EXPECT_EQ(std::get<ModernPage>(r->heap[4].payload).v11_elem_type, code) << name;
  }
}

// The writer's own text is read directly, and gives what the general rules
// give; a spelling the writer never uses (a space, another member order, a
// leading zero, "-0", an escape in a name, a type nested past the direct
// reader's depth) is left to the general rules, which read it the same or
// refuse it with their own message.
TEST(ResumeImageTest, WritersOwnTextIsReadDirectly) {
  ModernResumeImage deep_type = sample();
  {
    script::AinType& t = std::get<ModernPage>(deep_type.heap[4].payload).element_layout->type;
    script::AinType* p = &t;
    for (int i = 0; i < 80; ++i) {
      p->array_type = std::make_unique<script::AinType>(AinDataType::Array, -1, 1);
      p = p->array_type.get();
    }
  }
  ModernResumeImage extremes = sample();
  extremes.stack = {std::numeric_limits<int32_t>::min(), std::numeric_limits<int32_t>::max(), 0};
  std::get<ModernPage>(extremes.heap[4].payload).element_layout->words = std::numeric_limits<uint64_t>::max();
  for (const ModernResumeImage& im : {sample(), extremes, ModernResumeImage{}}) {
    const std::string text = image_to_json(im);
    auto fast = image_from_compact_json(text_bytes(text));
    ASSERT_TRUE(fast.has_value()) << text;
    EXPECT_EQ(*fast, im);
  }
  const std::string good = image_to_json(sample());
  auto edit = [&](std::string_view from, std::string_view to) { return edited(good, from, to); };
  struct Case {
    const char* what;
    std::string text;
    bool reads;
  };
  const Case cases[] = {
      {"a space before the text", " " + good, true},
      {"a line break after it", good + "\n", true},
      {"members in another order",
       edit(R"("resume_ip":4294967295,"stack":[1,-1])", R"("stack":[1,-1],"resume_ip":4294967295)"), true},
      {"-0", edit("\"index\":0", "\"index\":-0"), true},
      {"an escape in a type name", edit("\"Enum2\"", "\"\\u0045num2\""), true},
      {"a leading zero", edit("\"next_seq\":9", "\"next_seq\":09"), false},
      {"an exponent", edit("\"next_seq\":9", "\"next_seq\":9e0"), false},
      {"a resume address past 32 bits", edit("4294967295,\"stack\"", "4294967296,\"stack\""), false},
      {"a word past 64 bits", edit("\"stack\":[1,-1]", "\"stack\":[18446744073709551616]"), false},
      {"a type nested past the direct reader", image_to_json(deep_type), true},
      {"nothing after an open bracket", good.substr(0, good.size() - 3), false},
  };
  for (const Case& c : cases) {
    const auto bytes = text_bytes(c.text);
    EXPECT_FALSE(image_from_compact_json(bytes).has_value()) << c.what;
    auto general = image_from_json(bytes);
    EXPECT_EQ(general.has_value(), c.reads) << c.what << ": " << (general ? "" : general.error());
  }
  auto deep = image_from_json(text_bytes(image_to_json(deep_type)));
  ASSERT_TRUE(deep.has_value());
  EXPECT_EQ(*deep, deep_type);
}

TEST(ResumeImageTest, ContainerErrors) {
  const auto json_text = text_bytes(image_to_json(sample()));
  std::vector<uint8_t> plain_json = {'V', 'X', 'R', 'J'};
  plain_json.insert(plain_json.end(), json_text.begin(), json_text.end());
  std::vector<uint8_t> bad_json = {'V', 'X', 'R', 'J'};
  const auto packed = core::zlib::compress(text_bytes("{\"key\":"), 1).value();
  bad_json.insert(bad_json.end(), packed.begin(), packed.end());
  std::vector<uint8_t> zero_after = {'V', 'X', 'R', 'J'};
  auto text_and_zero = json_text;
  text_and_zero.insert(text_and_zero.end(), {0, 'x'});
  const auto packed_zero = core::zlib::compress(text_and_zero, 1).value();
  zero_after.insert(zero_after.end(), packed_zero.begin(), packed_zero.end());
  const std::pair<std::vector<uint8_t>, std::string> cases[] = {
      {zero_after, "VM error: Failed to parse modern resume image: "},
      {{'V', 'X', 'R'}, "VM error: Not a modern resume image"},
      {{'G', 'D', 1, 1, 0, 0, 0, 0}, "VM error: Not a modern resume image"},
      {plain_json, "VM error: Failed to decompress modern resume image: Zlib decompression failed"},
      {bad_json, "VM error: Failed to parse modern resume image: "},
  };
  for (const auto& [file, error] : cases) {
    auto r = decode_image(file);
    ASSERT_FALSE(r.has_value()) << error;
    EXPECT_TRUE(r.error().message_text().starts_with(error)) << r.error().message_text();
  }
}

// A machine with globals, a running frame of main with its local page, a
// struct page as the frame's method page, strings and a few free slots.
struct Machine {
  std::unique_ptr<vm::Vm> vm;
  RecordingHost host;
};

Machine make_machine(const std::filesystem::path& dir) {
  AinBuilder b(11);
  b.structure("S").member("a", AinDataType::Int);
  b.global("n", type(AinDataType::Int));
  b.global("s", type(AinDataType::String));
  b.function("main").local("x", AinDataType::Int).emit("PUSH", 1).emit("POP").emit("RETURN").end();
  b.set_main("main");
  Machine m;
  auto run = run_main(b, m.host, {}, {.save_folder = dir.string()});
  EXPECT_TRUE(run.result.has_value()) << error_text(run.result);
  m.vm = std::move(run.vm);
  return m;
}

void populate(vm::Vm& v, int32_t n) {
  v.heap.live_page(0)->values[0] = n;
  const int32_t st = vm::heap::new_struct(v.heap, 0).value();
  auto local = std::make_unique<vm::Page>(vm::page::make(vm::PageType::LocalPage, 0, 1));
  local->local_struct_ptr = st;
  const int32_t lp = vm::heap::alloc_page(v.heap, std::move(local));
  for (int i = 0; i < 5; ++i) vm::heap::unref(v.heap, vm::heap::alloc_string(v.heap, vs("gone")));
  const int32_t text = vm::heap::alloc_string(v.heap, vs(fmt::format("text {}", n)));
  v.frames.push_back({0, 0, -1, lp, st});
  v.stack.push_back(text);
  v.stack.push_back(n);
  v.ip = 2;
}

std::string snapshot(const vm::Vm& v, bool with_free_list = true) {
  std::string out = fmt::format("ip {} stack [{}] next_seq {} free_pos {} size {}\n", v.ip,
                                fmt::join(std::vector<int32_t>(v.stack.begin(), v.stack.end()), " "), v.heap.next_seq(),
                                v.heap.free_pos(), v.heap.size());
  for (const auto& f : v.frames)
    out += fmt::format("frame {} {} {} {} {}\n", f.fno, f.call_address, f.return_address, f.page_slot, f.struct_page);
  for (std::size_t i = 0; i < v.heap.size(); ++i) {
    const vm::HeapSlot& s = v.heap.slot(i);
    if (s.is_empty() && s.ref_count == 0 && s.seq == 0) continue;
    out += fmt::format("{}: r{} q{} s{}", i, s.ref_count, s.seq, s.is_string);
    if (const auto* t = s.string()) out += " \"" + std::string(t->view()) + "\"";
    if (const vm::Page* p = s.page())
      out += fmt::format(" t{} i{} r{} l{} [{}]", static_cast<int>(p->page_type), p->index, p->array_rank,
                         p->local_struct_ptr, fmt::join(p->values, " "));
    out += "\n";
  }
  if (with_free_list) out += fmt::format("free [{}]", fmt::join(v.heap.free_list(), " "));
  return out;
}

TEST(ResumeImageMachineTest, SaveThenLoadRebuildsTheMachine) {
  TempDir dir;
  FileSaveStore store;
  Machine a = make_machine(dir.path());
  populate(*a.vm, 7);
  const std::string before_save = snapshot(*a.vm);
  auto saved = store.save_modern_image(*a.vm, 3, vs("key"), vs("r.sav"));
  ASSERT_TRUE(saved.has_value()) << saved.error().message_text();
  EXPECT_EQ(*saved, 1);
  EXPECT_EQ(snapshot(*a.vm), before_save);

  Machine b = make_machine(dir.path());
  auto r = store.load_modern_image(*b.vm, vs("key"), vs("r.sav"));
  ASSERT_TRUE(r.has_value()) << r.error().message_text();
  EXPECT_EQ(r->ip, 3u);
  vm::install_resume_state(*b.vm, std::move(*r));
  b.vm->ip = a.vm->ip;
  // The free list is rebuilt in slot order; everything else is the same.
  EXPECT_EQ(snapshot(*b.vm, false), snapshot(*a.vm, false));
  // The next slot handed out is the lowest free one, with the saved counter.
  const uint32_t next_seq = b.vm->heap.next_seq();
  const int32_t s = vm::heap::alloc_string(b.vm->heap, vs("new"));
  int32_t lowest_free = 0;
  while (a.vm->heap.slot(static_cast<std::size_t>(lowest_free)).ref_count > 0) ++lowest_free;
  EXPECT_EQ(s, lowest_free);
  EXPECT_EQ(b.vm->heap.slot(static_cast<std::size_t>(s)).seq, next_seq);
}

// A save answers 1 when the file was written and 0, with no error, when no
// file can be made there; a second save to one path leaves only its own
// image, and a key is kept as the bytes the script holds.
TEST(ResumeImageMachineTest, SaveAnswersItsWriteAndReplacesTheWholeFile) {
  TempDir dir;
  FileSaveStore store;
  Machine a = make_machine(dir.path());
  populate(*a.vm, 7);
  dir.write("blocker", std::string_view("a file, not a folder"));
  struct Case {
    const char* path;
    int32_t result;
  };
  const Case cases[] = {{"blocker/r.sav", 0}, {"blocker/deeper/r.sav", 0}, {"made/r.sav", 1}, {"r.sav", 1}};
  for (const Case& c : cases) {
    auto r = store.save_modern_image(*a.vm, 3, vs("key"), vs(c.path));
    ASSERT_TRUE(r.has_value()) << c.path << ": " << r.error().message_text();
    EXPECT_EQ(*r, c.result) << c.path;
    EXPECT_EQ(std::filesystem::exists(dir.path() / c.path), c.result == 1) << c.path;
  }
  // A large image first, then a small one over it.
  const int32_t big = vm::heap::alloc_string(a.vm->heap, vs(std::string(200000, 'x')));
  ASSERT_EQ(store.save_modern_image(*a.vm, 3, vs("key"), vs("twice.sav")).value(), 1);
  const auto large = read_file(dir.path() / "twice.sav");
  vm::heap::unref(a.vm->heap, big);
  const auto sjis = core::VexlonString::from_raw("\x82\xA0k");
  ASSERT_EQ(store.save_modern_image(*a.vm, 3, sjis, vs("twice.sav")).value(), 1);
  const auto small = read_file(dir.path() / "twice.sav");
  EXPECT_LT(small.size(), large.size());
  const ModernResumeImage back = decode_image(small).value();
  EXPECT_EQ(back, capture_image(*a.vm, 3, sjis));
  EXPECT_EQ(back.key, (std::vector<uint8_t>{0x82, 0xA0, 'k'}));
}

// Takes n more slots with strings and frees them again, growing the table.
void grow_heap(vm::Vm& v, int n) {
  std::vector<int32_t> made;
  for (int i = 0; i < n; ++i) made.push_back(vm::heap::alloc_string(v.heap, vs("x")));
  for (int32_t s : made) vm::heap::unref(v.heap, s);
}

// Every slot of the table is an entry, free ones with their last sequence
// number; a load keeps the larger table, the extra slots empty and free.
TEST(ResumeImageMachineTest, SlotTableSizes) {
  TempDir dir;
  FileSaveStore store;
  Machine a = make_machine(dir.path());
  grow_heap(*a.vm, 5000);
  populate(*a.vm, 7);
  ASSERT_EQ(a.vm->heap.size(), 8192u);
  const ModernResumeImage im = capture_image(*a.vm, 3, vs("key"));
  ASSERT_EQ(im.heap.size(), 8192u);
  std::size_t live = 0;
  for (std::size_t i = 0; i < im.heap.size(); ++i) {
    const vm::HeapSlot& s = a.vm->heap.slot(i);
    EXPECT_EQ(im.heap[i].seq, s.seq) << i;
    if (s.ref_count > 0) {
      ++live;
      continue;
    }
    EXPECT_EQ(im.heap[i].ref_count, 0) << i;
    EXPECT_TRUE(std::holds_alternative<ModernHeapSlot::Empty>(im.heap[i].payload)) << i;
  }
  EXPECT_GT(live, 3u);
  EXPECT_LT(live, 20u);
  ASSERT_EQ(store.save_modern_image(*a.vm, 3, vs("key"), vs("big.sav")).value(), 1);

  Machine small = make_machine(dir.path());
  ASSERT_EQ(small.vm->heap.size(), 4096u);
  auto small_state = store.load_modern_image(*small.vm, vs("key"), vs("big.sav"));
  ASSERT_TRUE(small_state.has_value());
  vm::install_resume_state(*small.vm, std::move(*small_state));
  EXPECT_EQ(small.vm->heap.size(), 8192u);
  EXPECT_EQ(snapshot(*small.vm, false).substr(snapshot(*small.vm, false).find('\n')),
            snapshot(*a.vm, false).substr(snapshot(*a.vm, false).find('\n')));

  Machine large = make_machine(dir.path());
  grow_heap(*large.vm, 13000);
  ASSERT_EQ(large.vm->heap.size(), 16384u);
  auto large_state = store.load_modern_image(*large.vm, vs("key"), vs("big.sav"));
  ASSERT_TRUE(large_state.has_value());
  vm::install_resume_state(*large.vm, std::move(*large_state));
  EXPECT_EQ(large.vm->heap.size(), 16384u);
  const auto free = large.vm->heap.free_list();
  const std::set<int32_t> free_set(free.begin(), free.end());
  for (std::size_t i = 8192; i < 16384; ++i) {
    const vm::HeapSlot& s = large.vm->heap.slot(i);
    ASSERT_TRUE(s.is_empty() && s.ref_count == 0) << i;
    ASSERT_TRUE(free_set.contains(static_cast<int32_t>(i))) << i;
  }
}

// Through a script and the file store: f sets r = 7, saves, sets r = 8 and
// loads; the save call then answers 0 and r is 7 again. The image holds r as
// it was before the save wrote its answer, the call stack as the script had
// it, and the resume address after the saving call. A load of a missing file
// is logged and the script goes on with nothing pushed.
TEST(ResumeImageMachineTest, ScriptSavesAndLoadsThroughTheFileStore) {
  const std::string text =
      ".version 12\n.library system\n.hll ResumeSave Int key:String file:String result:RefInt\n"
      ".hll ResumeLoad Void key:String file:String\n"
      ".function f Int\n.local r Int\n"
      "PUSHLOCALPAGE\nPUSH 0\nPUSH 7\nASSIGN\nPOP\n"
      "S_PUSH \"k\"\nS_PUSH \"s.sav\"\nPUSHLOCALPAGE\nPUSH 0\nCALLHLL 0 0 -1\n"
      "IFZ loaded\n"
      "PUSHLOCALPAGE\nPUSH 0\nPUSH 8\nASSIGN\nPOP\n"
      "S_PUSH \"k\"\nS_PUSH \"s.sav\"\nCALLHLL 0 1 -1\nPUSH 99\nRETURN\n"
      "loaded:\nPUSHLOCALPAGE\nPUSH 0\nREF\nRETURN\n.end\n"
      ".function g Int\nS_PUSH \"k\"\nS_PUSH \"none.sav\"\nCALLHLL 0 1 -1\nPUSH 42\nRETURN\n.end\n";
  TempDir dir;
  RecordingHost host;
  vm::VmOptions o;
  o.save_folder = dir.path().string();
  o.save_store = std::make_shared<FileSaveStore>();
  testing_support::LogCapture logs;
  auto run = run_text(text, "f", host, {}, o);
  ASSERT_TRUE(run.result.has_value()) << error_text(run.result);
  vm::Vm& v = *run.vm;
  EXPECT_EQ(v.stack.to_vector(), std::vector<int32_t>{7});
  const ModernResumeImage image = decode_image(read_file(dir.path() / "s.sav")).value();
  EXPECT_EQ(image.key, std::vector<uint8_t>{'k'});
  EXPECT_TRUE(image.comments.empty());
  ASSERT_EQ(image.call_stack.size(), 1u);
  EXPECT_EQ(image.call_stack[0].return_address, 4294967295u);
  const auto& locals =
      std::get<ModernPage>(image.heap.at(static_cast<std::size_t>(image.call_stack[0].page_slot)).payload);
  EXPECT_EQ(locals.values[0], 7);
  EXPECT_TRUE(image.stack.empty());
  const uint32_t f_start = v.image.functions[*v.image.function_index_str("f")].address;
  EXPECT_GT(image.resume_ip, f_start);
  EXPECT_EQ(v.code.at(image.resume_ip - 14)->opcode, vm::op(vm::Opcode::CALLHLL));

  v.stack.clear();
  const std::size_t live = live_slots(v);
  auto g = vm::run_function(v, *v.image.function_index_str("g"), -1, host);
  ASSERT_TRUE(g.has_value()) << error_text(g);
  EXPECT_EQ(v.stack.to_vector(), std::vector<int32_t>{42});
  EXPECT_EQ(live_slots(v), live);
  const auto lines = logs.leveled_lines();
  ASSERT_FALSE(lines.empty());
  EXPECT_TRUE(lines.back().starts_with("1 system.ResumeLoad failed: VM error: Failed to open VM image 'none.sav': "))
      << lines.back();

  // An image of no frames and no stack loads as it is.
  ModernResumeImage bare = image;
  bare.call_stack.clear();
  dir.write("bare.sav", encode_image(bare).value());
  auto state = FileSaveStore().load_modern_image(v, vs("k"), vs("bare.sav"));
  ASSERT_TRUE(state.has_value()) << state.error().message_text();
  EXPECT_TRUE(state->frames.empty());
  EXPECT_TRUE(state->stack.empty());
}

TEST(ResumeImageMachineTest, RefusedImagesLeaveTheMachineAsItWas) {
  TempDir dir;
  FileSaveStore store;
  Machine a = make_machine(dir.path());
  populate(*a.vm, 7);
  const ModernResumeImage good = capture_image(*a.vm, 3, vs("key"));
  auto changed = [&](auto change) {
    ModernResumeImage im = good;
    change(im);
    return encode_image(im).value();
  };
  auto first_local = [](ModernResumeImage& im) -> ModernPage& {
    for (auto& s : im.heap)
      if (auto* p = std::get_if<ModernPage>(&s.payload); p && p->page_type == 1) return *p;
    return std::get<ModernPage>(im.heap[0].payload);
  };
  struct Case {
    const char* what;
    std::vector<uint8_t> file;
    std::string error;
  };
  std::vector<Case> cases = {
      {"a page type of 5", changed([&](ModernResumeImage& im) { first_local(im).page_type = 5; }),
       "VM error: invalid page type 5"},
      {"a frame of a function the script lacks", changed([](ModernResumeImage& im) { im.call_stack[0].fno = 40; }),
       "VM error: invalid resume image: function 40 of a call frame"},
      {"a frame whose page is a string", changed([&](ModernResumeImage& im) {
         for (std::size_t i = 0; i < im.heap.size(); ++i)
           if (std::holds_alternative<std::vector<uint8_t>>(im.heap[i].payload))
             im.call_stack[0].page_slot = int32_t(i);
       }),
       "VM error: invalid resume image: local page"},
      {"a method page that is no struct", changed([&](ModernResumeImage& im) { first_local(im).local_struct_ptr = 0; }),
       "VM error: invalid resume image: method page"},
      {"a struct page of a struct the script lacks", changed([&](ModernResumeImage& im) {
         for (auto& s : im.heap)
           if (auto* p = std::get_if<ModernPage>(&s.payload); p && p->page_type == 2) p->index = 9;
       }),
       "VM error: invalid resume image: page of slot"},
      {"a global page of another size",
       changed([](ModernResumeImage& im) { std::get<ModernPage>(im.heap[0].payload).values.push_back(0); }),
       "VM error: invalid resume image: page of slot 0"},
      {"a live slot holding nothing", changed([](ModernResumeImage& im) { im.heap.back().ref_count = 1; }),
       "VM error: invalid resume image: reference count 1"},
      {"a negative reference count", changed([](ModernResumeImage& im) { im.heap[1].ref_count = -3; }),
       "VM error: invalid resume image: reference count -3"},
      {"a resume address outside the code", changed([](ModernResumeImage& im) { im.resume_ip = 1u << 30; }),
       "VM error: invalid resume image: resume address"},
      {"an image holding only its key and comments", changed([](ModernResumeImage& im) {
         im.heap.clear();
         im.call_stack.clear();
       }),
       "VM error: invalid resume image: no heap"},
      {"another key", changed([](ModernResumeImage& im) { im.key.push_back('!'); }), "VM error: Key doesn't match"},
  };
  const auto good_file = encode_image(good).value();
  // A cut inside the magic is no image; any later cut ends the stream early.
  for (std::size_t cut = 0; cut < good_file.size(); cut += 11)
    cases.push_back({"a truncated file", std::vector<uint8_t>(good_file.begin(), good_file.begin() + cut),
                     cut < 4 ? "VM error: Not a modern resume image"
                             : "VM error: Failed to decompress modern resume image: Zlib decompression failed"});

  Machine b = make_machine(dir.path());
  populate(*b.vm, 1);
  const std::string before = snapshot(*b.vm);
  // The head read alone fails as the whole image does, or reads its head.
  for (const Case& c : cases) {
    const auto whole = decode_image(c.file);
    const auto head = decode_image_head(c.file);
    ASSERT_EQ(head.has_value(), whole.has_value()) << c.what;
    if (!whole) {
      EXPECT_EQ(head.error().message_text(), whole.error().message_text()) << c.what;
    } else {
      EXPECT_EQ(head->key, whole->key) << c.what;
      EXPECT_EQ(head->comments, whole->comments) << c.what;
      EXPECT_EQ(head->stack, whole->stack) << c.what;
    }
  }
  for (const Case& c : cases) {
    dir.write("bad.sav", c.file);
    auto r = store.load_modern_image(*b.vm, vs("key"), vs("bad.sav"));
    ASSERT_FALSE(r.has_value()) << c.what;
    if (c.what == std::string_view("a truncated file"))
      EXPECT_EQ(r.error().message_text(), c.error);
    else
      EXPECT_TRUE(r.error().message_text().starts_with(c.error)) << c.what << ": " << r.error().message_text();
    ASSERT_EQ(snapshot(*b.vm), before) << c.what;
  }
  auto missing = store.load_modern_image(*b.vm, vs("key"), vs("none.sav"));
  ASSERT_FALSE(missing.has_value());
  EXPECT_TRUE(missing.error().message_text().starts_with("VM error: Failed to open VM image 'none.sav': "));
  EXPECT_EQ(snapshot(*b.vm), before);

  // Seeded bit flips: refused with the machine unchanged, or loaded whole.
  std::mt19937 rng(31);
  for (int i = 0; i < 300; ++i) {
    auto flipped = good_file;
    flipped[rng() % flipped.size()] ^= static_cast<uint8_t>(1u << (rng() % 8));
    dir.write("bad.sav", flipped);
    auto r = store.load_modern_image(*b.vm, vs("key"), vs("bad.sav"));
    if (r) {
      b = make_machine(dir.path());
      populate(*b.vm, 1);
      continue;
    }
    ASSERT_EQ(snapshot(*b.vm), before);
  }
}

// Calls of every kind down to `save`, which saves and answers what the save
// call answered: 1 once the image is written, 0 when a load comes back into
// it. by_nest loads the image itself after a 1; the other entries hand the
// answer to `finish`, which does the same. After the load, each answers 77.
// The methods that call S@save by name call S@noop first, and the message
// function calls itself for message 1 before it saves for message 0, so that
// each of these callers holds a call of another function too. S@save,
// S@this_save, by_value and by_message come from the callers both save forms'
// scripts hold.
constexpr std::string_view kCallsScript = R"(.version 14
.library system
.hll ResumeSave Int key:String file:String result:RefInt
.hll ResumeLoad Void key:String file:String
.delegate Run Int
.struct S
.member x Int
.struct H
.member s Struct:0
.member inner Struct:1
.global said Int 0
.function NULL
.end
.function save Int
.local r Int
S_PUSH "k"
S_PUSH "s.sav"
PUSHLOCALPAGE
PUSH 0
CALLHLL 0 0 -1
RETURN
.end
.function nest Int
.arg n Int
SH_LOCALREF 0
IFZ base
SH_LOCALREF 0
PUSH 1
SUB
CALLFUNC &nest
RETURN
base:
CALLFUNC &save
RETURN
.end
.function H@member_save Int
SH_STRUCTREF_CALLMETHOD_NO_PARAM 0 &S@noop
POP
SH_STRUCTREF_CALLMETHOD_NO_PARAM 0 &S@save
RETURN
.end
.function H@inner_member_save Int
SH_STRUCTREF2_CALLMETHOD_NO_PARAM 1 0 &S@noop
POP
SH_STRUCTREF2_CALLMETHOD_NO_PARAM 1 0 &S@save
RETURN
.end
.function finish Int
.arg saved Int
SH_LOCALREF 0
IFZ loaded
S_PUSH "k"
S_PUSH "s.sav"
CALLHLL 0 1 -1
PUSH 99
RETURN
loaded:
PUSH 77
RETURN
.end
.function by_nest Int
PUSH 2
CALLFUNC &nest
IFZ nest_loaded
S_PUSH "k"
S_PUSH "s.sav"
CALLHLL 0 1 -1
PUSH 99
RETURN
nest_loaded:
PUSH 77
RETURN
.end
.function by_method Int
.local o Struct:0
PUSHLOCALPAGE
PUSH 0
NEW 0 -1
ASSIGN
POP
SH_LOCALREF 0
PUSH &S@save
CALLMETHOD 0
CALLFUNC &finish
RETURN
.end
.function by_delegate Int
.local o Struct:0
.local d Delegate:0
PUSHLOCALPAGE
PUSH 0
NEW 0 -1
ASSIGN
POP
PUSHLOCALPAGE
PUSH 1
DG_NEW
ASSIGN
POP
PUSHLOCALPAGE
PUSH 1
REF
SH_LOCALREF 0
PUSH &S@save
DG_ADD
PUSHLOCALPAGE
PUSH 1
REF
DG_CALLBEGIN 0
next_entry:
DG_CALL 0 entries_done
JUMP next_entry
entries_done:
CALLFUNC &finish
RETURN
.end
.function by_this Int
.local o Struct:0
PUSHLOCALPAGE
PUSH 0
NEW 0 -1
ASSIGN
POP
SH_LOCALREF 0
PUSH &S@this_save
CALLMETHOD 0
CALLFUNC &finish
RETURN
.end
.function by_member Int
.local h Struct:1
PUSHLOCALPAGE
PUSH 0
NEW 1 -1
ASSIGN
POP
SH_LOCALREF 0
PUSH 0
NEW 0 -1
ASSIGN
POP
SH_LOCALREF 0
PUSH &H@member_save
CALLMETHOD 0
CALLFUNC &finish
RETURN
.end
.function by_inner_member Int
.local h Struct:1
PUSHLOCALPAGE
PUSH 0
NEW 1 -1
ASSIGN
POP
SH_LOCALREF 0
PUSH 1
NEW 1 -1
ASSIGN
POP
SH_LOCALREF 0
PUSH 1
REF
PUSH 0
NEW 0 -1
ASSIGN
POP
SH_LOCALREF 0
PUSH &H@inner_member_save
CALLMETHOD 0
CALLFUNC &finish
RETURN
.end
.function reload Int
S_PUSH "k"
S_PUSH "s.sav"
CALLHLL 0 1 -1
PUSH 42
RETURN
.end
)";

// A machine on the builder's image, saving into dir, with its globals set.
Machine start_machine(AinBuilder& b, const TempDir& dir) {
  vm::VmOptions o;
  o.save_folder = dir.path().string();
  o.save_store = std::make_shared<FileSaveStore>();
  Machine m;
  auto made = make_vm(b, {}, o);
  EXPECT_TRUE(made.has_value()) << made.error();
  if (!made) return m;
  m.vm = std::move(*made);
  EXPECT_TRUE(vm::init_globals(*m.vm, m.host).has_value());
  return m;
}

// The script above with the callers both save forms' scripts hold, msg as its
// message function, and by_lambda, whose code holds its lambda's: the lambda's
// FUNC and ENDFUNC lie inside by_lambda's, and by_lambda calls it after them,
// so that the call is by_lambda's although the lambda's code comes before it.
Machine calls_machine(const TempDir& dir) {
  AinBuilder b(14);
  const auto assembled = assemble_into(b, kCallsScript);
  EXPECT_TRUE(assembled.has_value()) << assembled.error();
  const auto callers = assemble_into(b, kSharedCallers);
  EXPECT_TRUE(callers.has_value()) << callers.error();
  b.set_message_function("msg");
  const int32_t lambda = b.declare_function("by_lambda@0", type(AinDataType::Int));
  b.ain().functions[static_cast<std::size_t>(lambda)].is_lambda = 1;
  auto outer = b.function("by_lambda").returns(AinDataType::Int).local("x", AinDataType::Int);
  outer.jump("JUMP", "after_lambda").emit("FUNC", lambda);
  const uint32_t lambda_address = b.here();
  outer.emit("CALLFUNC", fn("save")).emit("RETURN").emit("ENDFUNC", lambda);
  outer.label("after_lambda").emit("CALLFUNC", lambda).emit("CALLFUNC", fn("finish")).emit("RETURN").end();
  b.ain().functions[static_cast<std::size_t>(lambda)].address = lambda_address;
  return start_machine(b, dir);
}

vm::VmResult<void> run(Machine& m, std::string_view function) { return run_entry(*m.vm, function, m.host); }

// The line the script's load logs when it refuses an image, for the reason.
std::string refused_load(std::string_view why) {
  return "1 system.ResumeLoad failed: VM error: invalid resume image: " + std::string(why);
}

// Saves made under calls of every kind load and go on after the save: direct
// calls, a method through a function number on the stack (the form an
// interface's method takes too), a method of `this`, of a member and of a
// member's member named in the code, a function value, a delegate's entry,
// the message function and a lambda called after its own code.
TEST(ResumeImageMachineTest, SavesUnderCallsOfEveryKindLoad) {
  const std::pair<const char*, std::size_t> cases[] = {
      {"by_nest", 5},  {"by_method", 3},   {"by_this", 4},    {"by_member", 4}, {"by_inner_member", 4},
      {"by_value", 2}, {"by_delegate", 3}, {"by_message", 3}, {"by_lambda", 3},
  };
  for (const auto& [entry, frames] : cases) {
    TempDir dir;
    Machine m = calls_machine(dir);
    ASSERT_TRUE(m.vm) << entry;
    LogCapture logs;
    auto r = run(m, entry);
    ASSERT_TRUE(r.has_value()) << entry << ": " << error_text(r);
    EXPECT_EQ(m.vm->stack.to_vector(), std::vector<int32_t>{77}) << entry;
    EXPECT_TRUE(logs.leveled_lines().empty()) << entry << ": " << logs.leveled_lines().front();
    EXPECT_EQ(decode_image(read_file(dir.path() / "s.sav")).value().call_stack.size(), frames) << entry;
    ASSERT_EQ(m.host.events.size(), 2u) << entry;
    EXPECT_TRUE(m.host.events[1].starts_with("after_resume_load k ")) << entry;
  }
}

// An image whose frames no calls made is refused as the script's load and
// leaves the machine as a load of a missing file does: an inner frame
// returning into main's load (which would load the same image without end),
// after a native call, to its own function's start (running that body again
// in its caller's frame) or after a call in another function than its
// caller's; a frame on a page of another function, two frames on one page,
// and the saving call outside the innermost frame's function.
TEST(ResumeImageMachineTest, FramesNoCallMadeAreRefused) {
  TempDir dir;
  // by_nest's frames: by_nest, nest three times (2, 1, 0), save.
  Machine first = calls_machine(dir);
  ASSERT_TRUE(first.vm);
  ASSERT_TRUE(run(first, "by_nest").has_value());
  const ModernResumeImage good = decode_image(read_file(dir.path() / "s.sav")).value();
  ASSERT_EQ(good.call_stack.size(), 5u);
  const vm::Vm& v = *first.vm;
  const auto fno = [&](std::string_view name) { return *v.image.function_index_str(name); };
  const auto& code = v.code.instructions;
  const uint32_t load_sequence = code[first_of(v, fno("by_nest"), vm::Opcode::CALLHLL) - 2].address;
  const uint32_t after_load = after_first(v, fno("by_nest"), vm::Opcode::CALLHLL);
  const uint32_t after_call = after_first(v, fno("by_nest"), vm::Opcode::CALLFUNC);
  const uint32_t save_start = v.image.functions[fno("save")].address;
  const int32_t page = good.call_stack[2].page_slot;
  const std::string refused = "1 system.ResumeLoad failed: VM error: invalid resume image: ";
  struct Case {
    const char* what;
    std::function<void(ModernResumeImage&)> change;
    std::string log;  // empty: the image loads
  };
  const Case cases[] = {
      {"the image as saved", [](ModernResumeImage&) {}, ""},
      {"an inner frame returning into main's load", [&](auto& im) { im.call_stack[3].return_address = load_sequence; },
       refused + fmt::format("call frame 3 returns to {}, after no call", load_sequence)},
      {"a frame returning after a native call", [&](auto& im) { im.call_stack[1].return_address = after_load; },
       refused + fmt::format("call frame 1 returns to {}, after no call", after_load)},
      {"a frame returning to its own function's start", [&](auto& im) { im.call_stack[4].return_address = save_start; },
       refused + fmt::format("call frame 4 returns to {}, after no call", save_start)},
      {"a frame returning after a call in another function than its caller's",
       [&](auto& im) { im.call_stack[2].return_address = after_call; },
       refused + fmt::format("call frame 2 returns into function {}, not its caller's", fno("by_nest"))},
      {"a frame on a page of another function",
       [&](auto& im) { std::get<ModernPage>(im.heap[static_cast<std::size_t>(page)].payload).index = fno("save"); },
       refused + fmt::format("call frame 2 of function {} runs on page {}, which is not its own", fno("nest"), page)},
      {"two frames on one page", [&](auto& im) { im.call_stack[3].page_slot = page; },
       refused + fmt::format("call frames 2 and 3 run on one page, {}", page)},
      {"the saving call outside the innermost frame's function", [](auto& im) { im.call_stack.pop_back(); },
       refused + fmt::format("the saving call lies in function {}, not the innermost frame's", fno("save"))},
  };
  // What a refused load leaves: a fresh machine after a load of no file.
  std::filesystem::remove(dir.path() / "s.sav");
  Machine control = calls_machine(dir);
  ASSERT_TRUE(run(control, "reload").has_value());
  const std::string untouched = machine_snapshot(*control.vm);
  for (const Case& c : cases) {
    ModernResumeImage im = good;
    c.change(im);
    Machine m = calls_machine(dir);
    dir.write("s.sav", encode_image(im).value());
    LogCapture logs;
    auto r = run(m, "reload");
    EXPECT_TRUE(r.has_value()) << c.what << ": " << error_text(r);
    const auto lines = logs.leveled_lines();
    EXPECT_EQ(lines.empty() ? std::string() : lines.back(), c.log) << c.what;
    if (c.log.empty()) {
      EXPECT_EQ(m.vm->stack.to_vector(), std::vector<int32_t>{77}) << c.what;
    } else {
      EXPECT_EQ(machine_snapshot(*m.vm), untouched) << c.what;
    }
  }
}

// A frame returning right after a call in its caller's function, but a call
// of another function than its own, would go on where that other call
// returns: the frame's function's answer taken for that function's. Where the
// call names its function (a direct call, a method named in the code, the
// message function's call), the image is refused as the script's load, the
// machine as it was and the file unchanged. Each case moves a frame of a
// real save to just after the first call of the opcode in its caller.
TEST(ResumeImageMachineTest, AFrameReturningAfterACallOfAnotherFunctionIsRefused) {
  struct Case {
    const char* entry;
    std::size_t frame;
    vm::Opcode call;
    const char* called;
  };
  const Case cases[] = {
      {"by_nest", 4, vm::Opcode::CALLFUNC, "nest"},
      {"by_this", 2, vm::Opcode::THISCALLMETHOD_NOPARAM, "S@noop"},
      {"by_member", 2, vm::Opcode::SH_STRUCTREF_CALLMETHOD_NO_PARAM, "S@noop"},
      {"by_inner_member", 2, vm::Opcode::SH_STRUCTREF2_CALLMETHOD_NO_PARAM, "S@noop"},
      {"by_message", 2, vm::Opcode::MSG, "msg"},
  };
  // What a refused load leaves: a fresh machine after a load of no file.
  std::string untouched;
  {
    TempDir empty;
    Machine control = calls_machine(empty);
    ASSERT_TRUE(control.vm);
    ASSERT_TRUE(run(control, "reload").has_value());
    untouched = machine_snapshot(*control.vm);
  }
  for (const Case& c : cases) {
    TempDir dir;
    Machine first = calls_machine(dir);
    ASSERT_TRUE(first.vm) << c.entry;
    ASSERT_TRUE(run(first, c.entry).has_value()) << c.entry;
    ModernResumeImage im = decode_image(read_file(dir.path() / "s.sav")).value();
    ASSERT_GT(im.call_stack.size(), c.frame) << c.entry;
    const vm::Vm& v = *first.vm;
    const auto fno = [&](std::string_view name) { return *v.image.function_index_str(name); };
    const int32_t own = im.call_stack[c.frame].fno;
    im.call_stack[c.frame].return_address = after_first(v, im.call_stack[c.frame - 1].fno, c.call);
    const std::vector<uint8_t> bytes = encode_image(im).value();
    dir.write("s.sav", bytes);
    Machine m = calls_machine(dir);
    LogCapture logs;
    auto r = run(m, "reload");
    ASSERT_TRUE(r.has_value()) << c.entry << ": " << error_text(r);
    EXPECT_EQ(logs.leveled_lines(),
              std::vector<std::string>{refused_load(after_another_call(c.frame, own, fno(c.called)))})
        << c.entry;
    EXPECT_EQ(machine_snapshot(*m.vm), untouched) << c.entry;
    EXPECT_TRUE(m.host.events.empty()) << c.entry << ": " << m.host.events.front();
    EXPECT_EQ(read_file(dir.path() / "s.sav"), bytes) << c.entry;
  }
}

// A game's start: main readies the game with init, goes on from the resume
// image when there is one, and plays otherwise. play saves while autosave is
// set and answers what the save call answered, or -1 when it saved nothing.
constexpr std::string_view kStartScript = R"(.version 14
.library system
.hll ResumeSave Int key:String file:String result:RefInt
.hll ResumeLoad Void key:String file:String
.global autosave Int 1
.function NULL
.end
.function init
RETURN
.end
.function play Int
.local r Int
PUSHGLOBALPAGE
PUSH 0
REF
IFZ no_save
S_PUSH "k"
S_PUSH "s.sav"
PUSHLOCALPAGE
PUSH 0
CALLHLL 0 0 -1
RETURN
no_save:
PUSH -1
RETURN
.end
.function main Int
CALLFUNC &init
S_PUSH "k"
S_PUSH "s.sav"
CALLHLL 0 1 -1
CALLFUNC &play
RETURN
.end
.main main
)";

// The start script's machine; autosave off unless asked for.
Machine start_script_machine(const TempDir& dir, bool autosave) {
  AinBuilder b(14);
  const auto assembled = assemble_into(b, kStartScript);
  EXPECT_TRUE(assembled.has_value()) << assembled.error();
  Machine m = start_machine(b, dir);
  if (m.vm) m.vm->heap.live_page(0)->values[0] = autosave ? 1 : 0;
  return m;
}

// play's frame edited to return after main's call of init, which comes before
// main's load: each load would go on in main before the load and load the
// same image again, for ever, the file unchanged. The first load refuses it,
// the file stays as it was and the game plays on; the image as saved loads.
TEST(ResumeImageMachineTest, AFrameReturningBeforeTheLoadIsRefusedAtTheFirstLoad) {
  TempDir dir;
  Machine first = start_script_machine(dir, true);
  ASSERT_TRUE(first.vm);
  ASSERT_TRUE(run(first, "main").has_value());
  ASSERT_EQ(first.vm->stack.to_vector(), std::vector<int32_t>{1});
  const std::vector<uint8_t> good = read_file(dir.path() / "s.sav");
  ModernResumeImage im = decode_image(good).value();
  ASSERT_EQ(im.call_stack.size(), 2u);
  const vm::Vm& v = *first.vm;
  const auto fno = [&](std::string_view name) { return *v.image.function_index_str(name); };
  const auto& init_call = v.code.instructions[static_cast<std::size_t>(
      v.code.index_at(v.image.functions[static_cast<std::size_t>(fno("main"))].address))];
  ASSERT_EQ(init_call.opcode, vm::op(vm::Opcode::CALLFUNC));
  ASSERT_EQ(init_call.args[0], fno("init"));
  im.call_stack[1].return_address = init_call.address + init_call.length;
  const std::vector<uint8_t> hostile = encode_image(im).value();
  dir.write("s.sav", hostile);
  for (const bool as_saved : {false, true}) {
    const char* what = as_saved ? "as saved" : "edited";
    if (as_saved) dir.write("s.sav", good);
    Machine m = start_script_machine(dir, false);
    LoadCountingHost host;
    LogCapture logs;
    vm::VmResult<void> r;
    ASSERT_NO_THROW(r = run_entry(*m.vm, "main", host)) << what << ": loaded " << host.loads << " times";
    ASSERT_TRUE(r.has_value()) << what << ": " << error_text(r);
    if (as_saved) {
      EXPECT_EQ(host.loads, 1);
      EXPECT_TRUE(logs.leveled_lines().empty()) << logs.leveled_lines().front();
      EXPECT_EQ(m.vm->stack.to_vector(), std::vector<int32_t>{0});
    } else {
      EXPECT_EQ(host.loads, 0);
      EXPECT_EQ(logs.leveled_lines(),
                std::vector<std::string>{refused_load(after_another_call(1, fno("play"), fno("init")))});
      EXPECT_EQ(m.vm->stack.to_vector(), std::vector<int32_t>{-1});
      EXPECT_EQ(read_file(dir.path() / "s.sav"), hostile);
    }
  }
}

}  // namespace

}  // namespace resume_image_test
