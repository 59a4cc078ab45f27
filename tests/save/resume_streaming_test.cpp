// Resume saves and loads in proportion to their file: the whole-machine image
// and the JSON resume save are written as the machine is walked, giving the
// text their records give at every step of the writer and the reader; a save
// holds a piece of its file at a time and a load the file and the state it
// builds; and a save past its file bound, or outside the save folder, is
// refused with a warning naming the save and why, leaving the old file.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include <fmt/format.h>
#include <fmt/ranges.h>

#include "core/zlib.h"
#include "save/gd.h"
#include "save/json_resume.h"
#include "save/legacy_resume.h"
#include "save/resume_image.h"
#include "save/resume_machine.h"
#include "save/rsm.h"
#include "save/store.h"
#include "testing/allocation_peak.h"
#include "testing/assembler.h"
#include "testing/log_capture.h"
#include "testing/temp_dir.h"
#include "testing/vm_harness.h"

namespace resume_streaming_test {

using namespace testing_support;
using namespace save;
using script::AinDataType;
using script::ain::code_of;

namespace {

core::VexlonString vs(std::string_view s) { return core::VexlonString::from_raw(s); }
std::string text_of(const std::vector<uint8_t>& b) { return {b.begin(), b.end()}; }

// How the script saves: system.ResumeSave by its name (the resume image), or
// the system call of older images writing the JSON or the RSM resume save.
enum class Form { Image, Json, Rsm };

constexpr int kMembers = 11;
constexpr std::string_view kFile = "slot.sav";

// A game whose globals are texts (string[]), items (Item[], 11 int members)
// and numbers (int[]). `save` pushes the key, the file and its result
// variable and calls the save; it answers the result when the call answered
// 1, and 77 when it comes back through a load. `load` calls the load and
// answers -2 when it goes on after it.
struct Game {
  RecordingHost host;
  std::unique_ptr<vm::Vm> vm;

  Game(Form form, const std::filesystem::path& dir, std::function<void(vm::VmOptions&)> options = {}) {
    AinBuilder b(14);
    auto item = b.structure("Item");
    for (int j = 0; j < kMembers; ++j) item.member(fmt::format("m{}", j), AinDataType::Int);
    b.global("texts", type(AinDataType::ArrayString, -1, 1));
    b.global("items", type(AinDataType::ArrayStruct, 0, 1));
    b.global("numbers", type(AinDataType::ArrayInt, -1, 1));
    const int32_t key = b.string("key");
    const int32_t file = b.string(kFile);
    int32_t system = -1, resume_save = -1, resume_load = -1;
    if (form == Form::Image) {
      system = b.library("system");
      resume_save = b.library_function(
          system, "ResumeSave", type(AinDataType::Int),
          {{"key", type(AinDataType::String)}, {"file", type(AinDataType::String)}, {"r", type(AinDataType::RefInt)}});
      resume_load = b.library_function(system, "ResumeLoad", type(AinDataType::Void),
                                       {{"key", type(AinDataType::String)}, {"file", type(AinDataType::String)}});
    }
    auto save = b.function("save").returns(AinDataType::Int).local("r", AinDataType::Int);
    save.emit("S_PUSH", key).emit("S_PUSH", file).emit("PUSHLOCALPAGE").emit("PUSH", 0);
    if (form == Form::Image)
      save.emit("CALLHLL", system, resume_save, -1);
    else
      save.emit("CALLSYS", 8);
    save.jump("IFZ", "resumed").emit("PUSHLOCALPAGE").emit("PUSH", 0).emit("REF").emit("RETURN");
    save.label("resumed").emit("PUSH", 77).emit("RETURN").end();
    auto load = b.function("load").returns(AinDataType::Int);
    load.emit("S_PUSH", key).emit("S_PUSH", file);
    if (form == Form::Image)
      load.emit("CALLHLL", system, resume_load, -1);
    else
      load.emit("CALLSYS", 9);
    load.emit("PUSH", -2).emit("RETURN").end();
    b.function("main").emit("RETURN").end();
    vm::VmOptions o;
    o.save_folder = dir.string();
    o.save_store = std::make_shared<FileSaveStore>();
    o.rsm_saves = form != Form::Json;
    if (options) options(o);

    auto made = make_vm(b, {}, o);
    EXPECT_TRUE(made.has_value()) << (made ? "" : made.error());
    vm = std::move(*made);
    EXPECT_TRUE(vm::init_globals(*vm, host).has_value());
  }

  void set_global(int32_t g, int32_t word) {
    const int32_t old = vm->heap.live_page(0)->values[static_cast<std::size_t>(g)];
    if (old > 0) vm::heap::unref(vm->heap, old);
    ASSERT_TRUE(vm::heap::write_var(vm->heap, 0, g, word));
  }
  // n texts of their number, m items whose members count up, k ints.
  void fill(int32_t n, int32_t m, int32_t k) {
    vm::Heap& h = vm->heap;
    auto texts = std::make_unique<vm::Page>(
        vm::page::make_array(code_of(AinDataType::ArrayString), -1, 1, 0, code_of(AinDataType::String)));
    for (int32_t i = 0; i < n; ++i) texts->values.push_back(vm::heap::alloc_string(h, vs(std::to_string(1000000 + i))));
    set_global(0, vm::heap::alloc_page(h, std::move(texts)));
    auto items = vm::heap::new_array(h, 1, std::vector<int32_t>{m}, code_of(AinDataType::ArrayStruct), 0, -1).value();
    for (int32_t i = 0; i < m; ++i) {
      const int32_t s = vm::heap::new_struct(h, 0).value();
      for (int j = 0; j < kMembers; ++j) h.live_page(s)->values[static_cast<std::size_t>(j)] = kMembers * i + j;
      items->values[static_cast<std::size_t>(i)] = s;
    }
    set_global(1, vm::heap::alloc_page(h, std::move(items)));
    auto ints = vm::heap::new_array(h, 1, std::vector<int32_t>{k}, code_of(AinDataType::ArrayInt), -1, -1).value();
    for (int32_t i = 0; i < k; ++i) ints->values[static_cast<std::size_t>(i)] = i * 3 - 7;
    set_global(2, vm::heap::alloc_page(h, std::move(ints)));
  }
  // The script's function: its answer, or -1 with the error's text.
  int32_t call(std::string_view function, std::string* error = nullptr) {
    auto r = vm::run_function(*vm, *vm->image.function_index_str(function), -1, host);
    if (!r) {
      if (error) *error = r.error().message_text();
      return -1;
    }
    const int32_t answer = vm->stack.back();
    vm->stack.pop_back();
    return answer;
  }
};

// The arrays as fill made them, checked at their first, middle and last
// elements.
bool holds(Game& g, int32_t n, int32_t m, int32_t k) {
  const vm::Heap& h = g.vm->heap;
  auto array = [&](int g_index) { return h.live_page(h.live_page(0)->values[static_cast<std::size_t>(g_index)]); };
  const vm::Page* texts = array(0);
  const vm::Page* items = array(1);
  const vm::Page* ints = array(2);
  if (!texts || !items || !ints || texts->values.size() != std::size_t(n) || items->values.size() != std::size_t(m) ||
      ints->values.size() != std::size_t(k))
    return false;
  for (int32_t i : {0, n / 2, n - 1})
    if (n > 0 && string_at(*g.vm, texts->values[std::size_t(i)]) != std::to_string(1000000 + i)) return false;
  for (int32_t i : {0, m / 2, m - 1}) {
    if (m == 0) break;
    const vm::Page* s = h.live_page(items->values[std::size_t(i)]);
    if (!s || s->values.size() != kMembers || s->values[kMembers - 1] != kMembers * i + kMembers - 1) return false;
  }
  for (int32_t i : {0, k / 2, k - 1})
    if (k > 0 && ints->values[std::size_t(i)] != i * 3 - 7) return false;
  return true;
}

// A machine holding what the writers meet: lists of every length around the
// writer's step of 4096 words, texts beyond ASCII, a page with a declared
// element type and a recorded element type, a delegate page, a null page, a
// slot whose flag and payload disagree, free slots, frames and a stack. The
// older saves of an image without delegate types store no delegate page.
void populate(vm::Vm& v, bool with_delegate = true) {
  vm::Heap& h = v.heap;
  for (std::size_t n : {0u, 1u, 4095u, 4096u, 4097u, 8191u, 8192u, 8193u}) {
    auto page = std::make_unique<vm::Page>(vm::page::make_array(code_of(AinDataType::ArrayInt), -1, 1, n, 10));
    for (std::size_t i = 0; i < n; ++i) page->values[i] = static_cast<int32_t>(i * 2654435761u);
    vm::heap::alloc_page(h, std::move(page));
  }
  for (int i = 0; i < 300; ++i) vm::heap::alloc_string(h, vs(fmt::format("\x82\xA0 text \"{}\"\t", i)));
  for (int i = 0; i < 7; ++i) vm::heap::unref(h, vm::heap::alloc_string(h, vs("gone")));
  auto typed = std::make_unique<vm::Page>(vm::page::make_array(code_of(AinDataType::Array), -1, 1, 4, 91));
  auto layout = std::make_shared<vm::ElementLayout>();
  script::AinType t(AinDataType::Array, -1, 1);
  t.array_type = std::make_unique<script::AinType>(AinDataType::Int, -1, 0);
  layout->type = std::make_shared<const script::AinType>(t);
  layout->words = 2;
  typed->element_layout = layout;
  typed->values = {1, 2, 3, 4};
  vm::heap::alloc_page(h, std::move(typed));
  if (with_delegate) {
    auto delegate = std::make_unique<vm::Page>(vm::page::make(vm::PageType::DelegatePage, 0, 3));
    delegate->delegate_envs = {-1, 0, 5};
    vm::heap::alloc_page(h, std::move(delegate));
  }
  vm::heap::alloc_page(h, nullptr);
  const int32_t odd = vm::heap::alloc_page(h, nullptr);
  h.slot(static_cast<std::size_t>(odd)).is_string = true;
  const int32_t st = vm::heap::new_struct(h, 0).value();
  auto local = std::make_unique<vm::Page>(vm::page::make(vm::PageType::LocalPage, 0, 1));
  local->local_struct_ptr = st;
  const int32_t lp = vm::heap::alloc_page(h, std::move(local));
  v.frames.push_back({0, 0, -1, lp, st});
  for (int i = 0; i < 5000; ++i) v.stack.push_back(i - 2500);
}

// The text of a file's zlib stream after its first `skip` bytes.
std::string inflated(const std::vector<uint8_t>& file, std::size_t skip) {
  auto text = core::zlib::inflate_to_end(std::span(file).subspan(skip), 0);
  EXPECT_TRUE(text.has_value());
  return text ? text_of(*text) : std::string();
}

// A state as text, for comparing two of them.
std::string describe(const vm::ResumeState& s) {
  std::string out =
      fmt::format("ip {} next_seq {} stack [{}] slots {}\n", s.ip, s.next_seq, fmt::join(s.stack, " "), s.slots.size());
  for (const auto& f : s.frames)
    out += fmt::format("frame {} {} {} {} {}\n", f.fno, f.call_address, f.return_address, f.page_slot, f.struct_page);
  for (std::size_t i = 0; i < s.slots.size(); ++i) {
    const vm::HeapSlot& h = s.slots[i];
    out += fmt::format("{}: r{} q{} s{}", i, h.ref_count, h.seq, h.is_string);
    if (const auto* t = h.string()) out += " \"" + std::string(t->view()) + "\"";
    if (h.is_null_page()) out += " null";
    if (const vm::Page* p = h.page()) {
      out += fmt::format(" t{} i{} l{} e{} a{} r{} v{} [{}] [{}]", static_cast<int>(p->page_type), p->index,
                         p->local_struct_ptr, p->local_parent, p->array_struct_type, p->array_rank, p->v11_elem_type,
                         fmt::join(p->values, " "), fmt::join(p->delegate_envs, " "));
      if (p->element_layout)
        out += fmt::format(" layout {} {}", p->element_layout->words,
                           script::ain::data_type_name(p->element_layout->type->data));
    }
    out += "\n";
  }
  return out;
}

}  // namespace

// The image a save streams into its file holds exactly the text of the
// machine's records, across the writer's list steps and its pieces of text.
TEST(ResumeStreamingTest, AStreamedImageHoldsTheTextOfItsRecords) {
  TempDir dir;
  Game g(Form::Image, dir.path());
  populate(*g.vm);
  g.fill(2000, 200, 0);
  ASSERT_EQ(save_image_file(*g.vm, 9, vs("k\x82\xA0"), vs(kFile)), 1);
  const auto file = read_file(dir.path() / kFile);
  ASSERT_GT(file.size(), 4u);
  EXPECT_EQ(text_of({file.begin(), file.begin() + 4}), "VXRJ");
  const std::string want = image_to_json(capture_image(*g.vm, 9, vs("k\x82\xA0")));
  // Several pieces of the streamed text.
  ASSERT_GT(want.size(), 2 * TextPieces::kPieceBytes);
  EXPECT_EQ(inflated(file, 4), want);
}

// The JSON resume save a save streams is the text of its record.
TEST(ResumeStreamingTest, AStreamedJsonSaveHoldsTheTextOfItsRecord) {
  TempDir dir;
  Game g(Form::Json, dir.path());
  populate(*g.vm);
  g.fill(3000, 500, 0);
  g.vm->ip = 5;
  g.vm->stack.push_back(vm::heap::alloc_string(g.vm->heap, vs("key")));
  g.vm->stack.push_back(vm::heap::alloc_string(g.vm->heap, vs(kFile)));
  FileSaveStore store;
  ASSERT_EQ(store.save_legacy(*g.vm, vs("key"), vs(kFile)).value(), 1);
  const std::string text = text_of(read_file(dir.path() / kFile));
  ASSERT_GT(text.size(), 2 * TextPieces::kPieceBytes);
  EXPECT_EQ(text, write_json_resume_save(build_json_save(*g.vm, vs("key"))));
}

// The text handed out in pieces of 1 to 13 bytes, as a stream may.
class Pieces final : public ImageTextSource {
 public:
  explicit Pieces(std::string_view text) : m_text(text) {}
  std::size_t read(std::span<uint8_t> out) override {
    const std::size_t n = std::min({out.size(), m_text.size() - m_at, std::size_t{1} + m_calls++ % 13});
    std::memcpy(out.data(), m_text.data() + m_at, n);
    m_at += n;
    return n;
  }

 private:
  std::string_view m_text;
  std::size_t m_at = 0;
  std::size_t m_calls = 0;
};

// Gathers the parts into records; refuses the slot numbered `refuse_at`.
struct Gathered final : WholeImage {
  std::size_t refuse_at = SIZE_MAX;
  bool slot(ModernHeapSlot& s) override { return image.heap.size() != refuse_at && WholeImage::slot(s); }
};

// The RSM resume save a save streams is its record's image in the scrambled
// GD container, byte for byte.
TEST(ResumeStreamingTest, AStreamedRsmSaveHoldsTheBytesOfItsRecord) {
  TempDir dir;
  Game g(Form::Rsm, dir.path());
  populate(*g.vm, false);
  g.fill(8000, 2000, 0);
  g.vm->ip = 5;
  g.vm->stack.push_back(vm::heap::alloc_string(g.vm->heap, vs("key")));
  g.vm->stack.push_back(vm::heap::alloc_string(g.vm->heap, vs(kFile)));
  FileSaveStore store;
  ASSERT_EQ(store.save_legacy(*g.vm, vs("key"), vs(kFile)).value(), 1);
  const auto file = read_file(dir.path() / kFile);
  const auto payload = write_rsm_resume_save(build_rsm_save(*g.vm, vs("key")).value()).value();
  ASSERT_GT(payload.size(), 2 * TextPieces::kPieceBytes);
  EXPECT_EQ(file, GdBlob(payload, 1, true).encode().value());
}

// The reader of the writer's text takes it piece by piece into a window:
// wherever the window ends, inside any token, it reads the image the text
// was written from. A refused part stops the keeping, not the reading: the
// rest of the text is read through, and a fault after the refusal still
// makes the text no writer's text; lists past the room stop it the same way.
TEST(ResumeStreamingTest, TheStreamingReaderReadsAcrossEveryWindowBoundary) {
  ModernResumeImage im;
  im.key = {'k', 0x82, 0xA0};
  im.comments = {{'a'}, {}};
  im.resume_ip = 4294967295u;
  im.stack = {1, -1, 2147483647, -2147483647 - 1};
  im.call_stack = {{0, 10, 4294967295u, 2, -1}, {3, 7, 9, 4, 5}};
  im.next_seq = 9;
  script::AinType nested(AinDataType::Array, -1, 1);
  nested.array_type = std::make_unique<script::AinType>(AinDataType::Enum2, 3, 0);
  for (int i = 0; i < 40; ++i) {
    ModernPage p{static_cast<uint8_t>(i % 5), i, -1, i - 1, 7, i % 3, std::nullopt, std::nullopt, {}, {}};
    for (int j = 0; j < i; ++j) p.values.push_back(j * 1000003 - 40000);
    if (i % 4 == 1) p.v11_elem_type = code_of(AinDataType::LongInt);
    if (i % 6 == 2) p.element_layout = ModernElementLayout{nested, 3};
    if (i % 7 == 3) p.delegate_envs = {i, -1};
    im.heap.push_back({1, static_cast<uint32_t>(i), p});
    im.heap.push_back({0, 4000000000u, ModernHeapSlot::Empty{}});
    im.heap.push_back({2, 5, std::vector<uint8_t>(static_cast<std::size_t>(i % 9), static_cast<uint8_t>(200 + i))});
    im.heap.push_back({1, 6, ModernHeapSlot::NullPage{}});
  }
  const std::string text = image_to_json(im);
  ASSERT_GT(text.size(), 8u << 10);
  for (std::size_t window = 128; window < 128 + 90; ++window) {
    Pieces source(text);
    Gathered got;
    std::size_t room = SIZE_MAX;
    ASSERT_EQ(read_compact_image(source, got, room, window), CompactRead::Read) << window;
    ASSERT_EQ(got.image, im) << window;
  }
  {
    Pieces source(text);
    Gathered got;
    got.refuse_at = 17;
    std::size_t room = SIZE_MAX;
    EXPECT_EQ(read_compact_image(source, got, room, 200), CompactRead::Refused);
    EXPECT_EQ(got.image.heap.size(), 17u);
  }
  {
    const std::string broken = text.substr(0, text.size() - 2) + ",]}";
    Pieces source(broken);
    Gathered got;
    got.refuse_at = 17;
    std::size_t room = SIZE_MAX;
    EXPECT_EQ(read_compact_image(source, got, room, 200), CompactRead::NotCompact);
  }
  {
    Pieces source(text);
    Gathered got;
    std::size_t room = 100;
    EXPECT_EQ(read_compact_image(source, got, room, 200), CompactRead::OutOfRoom);
  }
  // A machine's file, over the reader's own window, stages what its records
  // stage.
  TempDir dir;
  Game g(Form::Image, dir.path());
  g.fill(2500, 200, 0);
  const int32_t save_fn = *g.vm->image.function_index_str("save");
  auto local = std::make_unique<vm::Page>(vm::page::make(vm::PageType::LocalPage, save_fn, 1));
  g.vm->frames.push_back({save_fn, 0, -1, vm::heap::alloc_page(g.vm->heap, std::move(local)), -1});
  const ModernResumeImage machine = capture_image(*g.vm, 3, vs("key"));
  ASSERT_GT(image_to_json(machine).size(), 2 * kImageReadWindowBytes);
  const auto file = encode_image(machine).value();
  auto staged = stage_image_file(*g.vm, file, std::span<const uint8_t>(machine.key));
  ASSERT_TRUE(staged.has_value()) << staged.error().message_text();
  EXPECT_EQ(describe(*staged), describe(stage_image(*g.vm, machine).value()));
}

// A save holds a piece of its file at a time: not a copy of the heap, nor
// the text, nor the compressed file.
TEST(ResumeStreamingTest, ASaveHoldsAPieceOfItsFileAtATime) {
  if (!AllocationPeak::kAvailable) GTEST_SKIP() << "no allocation hooks in this build";
  for (Form form : {Form::Image, Form::Json, Form::Rsm}) {
    TempDir dir;
    Game g(form, dir.path());
    g.fill(20000, 5000, 0);
    const std::size_t heap_bytes = g.vm->heap.measure();
    ASSERT_GT(heap_bytes, 2u << 20);
    int32_t answer = 0;
    std::string error;
    const int64_t peak = AllocationPeak::of([&] { answer = g.call("save", &error); });
    EXPECT_EQ(answer, 1) << error;
    EXPECT_GT(std::filesystem::file_size(dir.path() / kFile), 128u << 10);
    EXPECT_LT(peak, int64_t{1536} << 10) << static_cast<int>(form) << ": heap " << heap_bytes;
  }
}

// A load on a fresh machine holds the file and the state it builds, which the
// machine holds once it is in place, and little more; the game goes on after
// its save with what it saved.
TEST(ResumeStreamingTest, ALoadHoldsTheFileAndTheStateItBuilds) {
  if (!AllocationPeak::kAvailable) GTEST_SKIP() << "no allocation hooks in this build";
  for (Form form : {Form::Image, Form::Rsm, Form::Json}) {
    TempDir dir;
    {
      Game g(form, dir.path());
      g.fill(20000, 5000, 0);
      ASSERT_EQ(g.call("save"), 1);
    }
    Game fresh(form, dir.path());
    const auto file_bytes = static_cast<int64_t>(std::filesystem::file_size(dir.path() / kFile));
    FileSaveStore store;
    std::optional<vm::ResumeState> state;
    const int64_t peak = AllocationPeak::of([&] {
      auto r = form == Form::Image ? store.load_modern_image(*fresh.vm, vs("key"), vs(kFile))
                                   : store.load_legacy(*fresh.vm, vs("key"), vs(kFile));
      ASSERT_TRUE(r.has_value()) << r.error().message_text();
      state = std::move(*r);
    });
    ASSERT_TRUE(state.has_value());
    vm::install_resume_state(*fresh.vm, std::move(*state));
    const auto held = static_cast<int64_t>(fresh.vm->heap.measure());
    EXPECT_LT(peak, held + file_bytes + (int64_t{1} << 20))
        << static_cast<int>(form) << ": state " << held << ", file " << file_bytes;

    Game again(form, dir.path());
    EXPECT_EQ(again.call("load"), 77);
    EXPECT_TRUE(holds(again, 20000, 5000, 0));
  }
}

// Reading a save's comments holds its head and reads the rest through:
// the same lines as a whole read, for a file of a large heap, in each form.
TEST(ResumeStreamingTest, ReadingCommentsHoldsTheHeadAlone) {
  if (!AllocationPeak::kAvailable) GTEST_SKIP() << "no allocation hooks in this build";
  for (Form form : {Form::Image, Form::Rsm, Form::Json}) {
    TempDir dir;
    Game g(form, dir.path());
    g.fill(20000, 5000, 0);
    ASSERT_EQ(g.call("save"), 1);
    FileSaveStore store;
    auto lines = std::make_unique<vm::Page>(
        vm::page::make_array(code_of(AinDataType::ArrayString), -1, 1, 0, code_of(AinDataType::String)));
    lines->values = {vm::heap::alloc_string(g.vm->heap, vs("slot one")),
                     vm::heap::alloc_string(g.vm->heap, vs("\x82\xA0"))};
    ASSERT_EQ(store.write_comments(*g.vm, vs("key"), vs(kFile), std::move(lines)).value(), 1);
    const auto file_bytes = static_cast<int64_t>(std::filesystem::file_size(dir.path() / kFile));
    vm::SaveComments read;
    const int64_t peak = AllocationPeak::of([&] { read = store.read_comments(*g.vm, vs("key"), vs(kFile)).value(); });
    EXPECT_EQ(read.flag, 1);
    ASSERT_TRUE(read.page);
    ASSERT_EQ(read.page->values.size(), 2u);
    EXPECT_EQ(string_at(*g.vm, read.page->values[1]), "\x82\xA0");
    EXPECT_LT(peak, file_bytes + (int64_t{1} << 20)) << static_cast<int>(form);
  }
}

// Writing a save's comments copies the rest of the save past its comments
// as it is inflated: the file is the one its records give with the new
// lines (an RSM save of version 6 raised to 7), however many lines it had,
// and the rewrite holds a piece of the file at a time beside the file.
TEST(ResumeStreamingTest, WritingCommentsCopiesTheRestOfTheSave) {
  for (Form form : {Form::Image, Form::Rsm}) {
    TempDir dir;
    Game g(form, dir.path());
    g.fill(12000, 3000, 0);
    ASSERT_EQ(g.call("save"), 1);
    FileSaveStore store;
    for (const std::vector<std::string>& lines :
         std::vector<std::vector<std::string>>{{"one", "two \x82\xA0"}, {std::string(300, 'c'), "", "d"}}) {
      const auto before = read_file(dir.path() / kFile);
      auto page = std::make_unique<vm::Page>(
          vm::page::make_array(code_of(AinDataType::ArrayString), -1, 1, 0, code_of(AinDataType::String)));
      for (const auto& line : lines) page->values.push_back(vm::heap::alloc_string(g.vm->heap, vs(line)));
      int32_t answer = -1;
      const int64_t peak = AllocationPeak::of(
          [&] { answer = store.write_comments(*g.vm, vs("key"), vs(kFile), std::move(page)).value(); });
      ASSERT_EQ(answer, 1);
      const auto after = read_file(dir.path() / kFile);
      std::vector<uint8_t> want;
      if (form == Form::Image) {
        ModernResumeImage im = decode_image(before).value();
        im.comments.clear();
        for (const auto& line : lines) im.comments.emplace_back(line.begin(), line.end());
        want = encode_image(im).value();
      } else {
        RsmResumeSave save = read_rsm_resume_file(before, false).value();
        save.version = std::max(save.version, kRsmCommentVersion);
        save.comments.clear();
        for (const auto& line : lines) save.comments.push_back(vs(line));
        want = GdBlob(write_rsm_resume_save(save).value(), 1, true).encode().value();
      }
      EXPECT_EQ(after, want) << static_cast<int>(form) << " " << lines.size();
      if (AllocationPeak::kAvailable)
        EXPECT_LT(peak, static_cast<int64_t>(before.size()) + (int64_t{1} << 20)) << static_cast<int>(form);
    }
  }
}

// Every save form past its file bound answers 0 with a warning naming the
// save and the bound, leaving the old file and no temporary file; at the
// bound it is written. A path outside the save folder is refused and told.
TEST(ResumeStreamingTest, SavesPastTheFileBoundAreRefusedAndTold) {
  for (Form form : {Form::Image, Form::Json, Form::Rsm}) {
    const char* name = form == Form::Image ? "image" : form == Form::Json ? "json" : "rsm";
    TempDir dir;
    uint64_t size = 0;
    {
      Game g(form, dir.path());
      g.fill(300, 40, 100);
      ASSERT_EQ(g.call("save"), 1) << name;
      size = std::filesystem::file_size(dir.path() / kFile);
    }
    const auto written = read_file(dir.path() / kFile);
    dir.write(std::string(kFile), std::string("old"));
    for (uint64_t limit : {size, size - 1, uint64_t{3}}) {
      Game g(form, dir.path(), [&](vm::VmOptions& o) { o.save_file_limit = limit; });
      g.fill(300, 40, 100);
      LogCapture logs;
      const int32_t answer = g.call("save");
      const auto lines = logs.leveled_lines();
      if (limit == size) {
        EXPECT_EQ(answer, 1) << name;
        EXPECT_EQ(read_file(dir.path() / kFile), written) << name;
        EXPECT_TRUE(lines.empty()) << name << ": " << fmt::format("{}", fmt::join(lines, " | "));
        dir.write(std::string(kFile), std::string("old"));
        continue;
      }
      EXPECT_EQ(answer, 0) << name << " " << limit;
      EXPECT_EQ(text_of(read_file(dir.path() / kFile)), "old") << name << " " << limit;
      EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()), std::filesystem::directory_iterator()),
                1)
          << name << " " << limit;
      EXPECT_EQ(lines,
                std::vector<std::string>{fmt::format(
                    "1 system.ResumeSave: 'slot.sav' not written: the file would pass its limit of {} bytes", limit)})
          << name;
    }
  }
  TempDir dir;
  for (Form form : {Form::Image, Form::Json, Form::Rsm}) {
    Game g(form, dir.path());
    FileSaveStore store;
    LogCapture logs;
    g.vm->frames.push_back({0, 0, -1, 0, -1});
    const auto answer = form == Form::Image ? store.save_modern_image(*g.vm, 0, vs("key"), vs("../out.sav"))
                                            : store.save_legacy(*g.vm, vs("key"), vs("../out.sav"));
    ASSERT_TRUE(answer.has_value()) << answer.error().message_text();
    EXPECT_EQ(*answer, 0);
    EXPECT_EQ(logs.leveled_lines(), std::vector<std::string>{"1 system.ResumeSave: '../out.sav' is no file in the "
                                                             "save folder; nothing written"});
  }
}

// A save past its bound stops at the bound, long before the whole file: it
// holds no more than a save that is written does.
TEST(ResumeStreamingTest, ASavePastItsBoundStopsAtTheBound) {
  if (!AllocationPeak::kAvailable) GTEST_SKIP() << "no allocation hooks in this build";
  for (Form form : {Form::Image, Form::Json, Form::Rsm}) {
    TempDir dir;
    Game g(form, dir.path(), [](vm::VmOptions& o) { o.save_file_limit = 64 << 10; });
    g.fill(20000, 5000, 0);
    int32_t answer = -1;
    const int64_t peak = AllocationPeak::of([&] { answer = g.call("save"); });
    EXPECT_EQ(answer, 0);
    EXPECT_LT(peak, int64_t{1536} << 10) << static_cast<int>(form);
  }
}

// An image whose state would pass the heap's room is refused while it is
// read, the machine as it was; within the room it loads.
TEST(ResumeStreamingTest, ALoadPastTheHeapsRoomIsRefused) {
  TempDir dir;
  {
    Game g(Form::Image, dir.path());
    g.fill(2000, 100, 30000);
    ASSERT_EQ(g.call("save"), 1);
  }
  for (std::size_t room : {std::size_t{64} << 10, std::size_t{16} << 20}) {
    Game fresh(Form::Image, dir.path(), [](vm::VmOptions&) {});
    fresh.vm->load_heap_room = room;
    LogCapture logs;
    const std::size_t live_before = fresh.vm->heap.size() - fresh.vm->heap.free_count();
    const int32_t answer = fresh.call("load");
    if (room > (1u << 20)) {
      EXPECT_EQ(answer, 77);
      EXPECT_TRUE(holds(fresh, 2000, 100, 30000));
      continue;
    }
    EXPECT_EQ(answer, -2);
    EXPECT_EQ(fresh.vm->heap.size() - fresh.vm->heap.free_count(), live_before);
    EXPECT_EQ(logs.leveled_lines(),
              std::vector<std::string>{fmt::format("1 system.ResumeLoad failed: VM error: invalid resume image: the "
                                                   "heap would pass its limit of {} bytes",
                                                   room)});
  }
}

// An image spelled otherwise than the writer spells it is read whole by the
// general rules within the save budget: past it, "document too large"; a
// damaged stream is told as such first, whatever its size.
TEST(ResumeStreamingTest, OtherSpellingsAreReadWithinTheSaveBudget) {
  TempDir dir;
  Game g(Form::Image, dir.path());
  g.fill(200, 20, 0);
  const int32_t save_fn = *g.vm->image.function_index_str("save");
  auto local = std::make_unique<vm::Page>(vm::page::make(vm::PageType::LocalPage, save_fn, 1));
  g.vm->frames.push_back({save_fn, 0, -1, vm::heap::alloc_page(g.vm->heap, std::move(local)), -1});
  const ModernResumeImage im = capture_image(*g.vm, 3, vs("key"));
  const std::string spaced = " " + image_to_json(im);
  auto packed =
      core::zlib::compress(std::span(reinterpret_cast<const uint8_t*>(spaced.data()), spaced.size()), 1).value();
  std::vector<uint8_t> file{'V', 'X', 'R', 'J'};
  file.insert(file.end(), packed.begin(), packed.end());
  std::vector<uint8_t> cut(file.begin(), file.end() - 3);
  struct Case {
    const char* what;
    std::size_t budget;
    const std::vector<uint8_t>* file;
    std::string error;  // empty: loads
  };
  const Case cases[] = {
      {"within the budget", 8u << 20, &file, ""},
      {"past the budget", 4u << 10, &file, "VM error: Failed to parse modern resume image: document too large"},
      {"a cut stream past the budget", 4u << 10, &cut,
       "VM error: Failed to decompress modern resume image: Zlib decompression failed"},
      {"a cut stream within it", 8u << 20, &cut,
       "VM error: Failed to decompress modern resume image: Zlib decompression failed"},
  };
  for (const Case& c : cases) {
    g.vm->save_budget = c.budget;
    auto r = stage_image_file(*g.vm, *c.file, std::span<const uint8_t>(im.key));
    if (c.error.empty()) {
      ASSERT_TRUE(r.has_value()) << c.what << ": " << r.error().message_text();
      EXPECT_EQ(describe(*r), describe(stage_image(*g.vm, im).value())) << c.what;
    } else {
      ASSERT_FALSE(r.has_value()) << c.what;
      EXPECT_EQ(r.error().message_text(), c.error) << c.what;
    }
  }
}

// A JSON resume save spelled otherwise than the writer spells it is read by
// the general rules within the save budget: past it the load is refused as
// the call's failure, the machine as it was; within it, it loads.
TEST(ResumeStreamingTest, OtherJsonSpellingsAreReadWithinTheSaveBudget) {
  TempDir dir;
  {
    Game g(Form::Json, dir.path());
    g.fill(2000, 100, 3000);
    ASSERT_EQ(g.call("save"), 1);
  }
  // The same record with its first member named by an escape the writer
  // never writes.
  std::string text = text_of(read_file(dir.path() / kFile));
  const std::size_t at = text.find("\"key\"");
  ASSERT_NE(at, std::string::npos);
  text.replace(at, 5, "\"\\u006bey\"");
  dir.write(std::string(kFile), text);
  struct Refuse final : JsonResumeParts {
    bool head(std::string&&, std::optional<std::vector<std::string>>&&) override { return false; }
    bool heap_slot(JsonHeapSlot&) override { return false; }
    bool tail(bool, std::optional<std::vector<JsonCallFrame>>&&, std::optional<std::vector<int32_t>>&&,
              std::optional<int32_t>, std::optional<int32_t>) override {
      return false;
    }
  } refuse;
  ASSERT_EQ(read_json_resume_parts(std::span(reinterpret_cast<const uint8_t*>(text.data()), text.size()), refuse),
            JsonResumeRead::NotWriters);
  for (std::size_t budget : {std::size_t{64} << 20, std::size_t{16} << 10}) {
    Game fresh(Form::Json, dir.path());
    fresh.vm->save_budget = budget;
    const std::vector<int32_t> globals = fresh.vm->heap.live_page(0)->values;
    std::string error;
    const int32_t answer = fresh.call("load", &error);
    if (budget > text.size()) {
      EXPECT_EQ(answer, 77) << error;
      EXPECT_TRUE(holds(fresh, 2000, 100, 3000));
      continue;
    }
    // The older load has no failure answer: its failure is the call's error.
    EXPECT_EQ(answer, -1);
    EXPECT_EQ(error, "VM error: Failed to read VM image 'slot.sav': Invalid save file");
    EXPECT_EQ(fresh.vm->heap.live_page(0)->values, globals);
  }
}

}  // namespace resume_streaming_test
