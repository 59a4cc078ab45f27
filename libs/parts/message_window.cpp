// The message-window functions: activation and tint, the window's CG and FLAT
// with its frame questions, the three mode marks, the text layout settings
// and fonts, and reading, fixing and asking about the text.
//
// Every body looks the window up without creating a part or a window: a
// setter reads its values first and the part number last and then does
// nothing without a window; a getter reads the part number first, answers
// the default without a window and then writes its outputs in order. Setters
// store through the parts engine, which compares first and asks for a
// rebuild only on a change. Setting the text lives in message_window_text.cpp.
#include <algorithm>

#include "hll/args.h"
#include "libs/parts/message_window_lib.h"
#include "parts/message_window.h"

namespace libs::parts_lib {

using parts::MessageWindowFont;
using parts::MessageWindowWidget;

namespace {

// A setter: `read` takes the values from the arguments (part number aside),
// then the part number is read, and `apply` stores them into the window.
template <typename Read, typename Apply>
BodyMaker setter(Read read, Apply apply) {
  return maker([read, apply](hll::HllState& hs, PartsLibState&, HllContext&, Args a) -> VmResult<HllRet> {
    auto values = TRY(read(a));
    const int32_t n = TRY(arg::int_at(a, 0));
    if (MessageWindowWidget* w = parts::message_window_mut(hs.parts, n)) apply(*w, values);
    return ret::Void{};
  });
}

// A setter of one int argument at index 1.
template <typename Apply>
BodyMaker int_setter(Apply apply) {
  return setter([](Args a) { return arg::int_at(a, 1); }, apply);
}

// A getter answering an Int: `get` of the window, or `fallback` without one.
template <typename Get>
BodyMaker int_getter(Get get, int32_t fallback = 0) {
  return maker([get, fallback](hll::HllState& hs, PartsLibState&, HllContext&, Args a) -> VmResult<HllRet> {
    const int32_t n = TRY(arg::int_at(a, 0));
    const MessageWindowWidget* w = parts::message_window(hs.parts, n);
    return ret::Int{w ? get(*w) : fallback};
  });
}

template <typename Get>
BodyMaker bool_getter(Get get, bool fallback) {
  return maker([get, fallback](hll::HllState& hs, PartsLibState&, HllContext&, Args a) -> VmResult<HllRet> {
    const int32_t n = TRY(arg::int_at(a, 0));
    const MessageWindowWidget* w = parts::message_window(hs.parts, n);
    return ret::Bool{w ? get(*w) : fallback};
  });
}

// A string getter in its two forms: with the part number alone it answers
// the string; with more arguments it writes it into argument 1.
template <typename Get>
BodyMaker string_getter(Get get) {
  return maker([get](hll::HllState& hs, PartsLibState&, HllContext&, Args a) -> VmResult<HllRet> {
    const int32_t n = TRY(arg::int_at(a, 0));
    const MessageWindowWidget* w = parts::message_window(hs.parts, n);
    core::VexlonString text = w ? get(*w) : core::VexlonString();
    if (a.size() < 2) return ret::String{std::move(text)};
    TRY(arg::set_ref_string_at(a, 1, std::move(text)));
    return ret::Void{};
  });
}

// Writes several int outputs from index `first` on.
VmResult<void> write_ints(Args a, std::size_t first, std::initializer_list<int32_t> values) {
  std::size_t i = first;
  for (int32_t v : values) TRY(arg::set_ref_int_at(a, i++, v));
  return {};
}

// The ten font arguments from index 1 on: face, size, r, g, b, bold, edge
// colour, edge width. The parts engine clamps the colours when it stores.
VmResult<MessageWindowFont> read_font(Args a) {
  MessageWindowFont f;
  f.face = TRY(arg::int_at(a, 1));
  f.size = TRY(arg::int_at(a, 2));
  f.rgb.r = TRY(arg::int_at(a, 3));
  f.rgb.g = TRY(arg::int_at(a, 4));
  f.rgb.b = TRY(arg::int_at(a, 5));
  f.bold = TRY(arg::float_at(a, 6));
  f.edge_rgb.r = TRY(arg::int_at(a, 7));
  f.edge_rgb.g = TRY(arg::int_at(a, 8));
  f.edge_rgb.b = TRY(arg::int_at(a, 9));
  f.edge = TRY(arg::float_at(a, 10));
  return f;
}

VmResult<void> write_font(Args a, const MessageWindowFont& f) {
  TRY(write_ints(a, 1, {f.face, f.size, f.rgb.r, f.rgb.g, f.rgb.b}));
  TRY(arg::set_ref_float_at(a, 6, f.bold));
  TRY(write_ints(a, 7, {f.edge_rgb.r, f.edge_rgb.g, f.edge_rgb.b}));
  return arg::set_ref_float_at(a, 10, f.edge);
}

// A getter of the ten font outputs.
template <typename Get>
BodyMaker font_getter(Get get) {
  return maker([get](hll::HllState& hs, PartsLibState&, HllContext&, Args a) -> VmResult<HllRet> {
    const int32_t n = TRY(arg::int_at(a, 0));
    const MessageWindowWidget* w = parts::message_window(hs.parts, n);
    TRY(write_font(a, w ? get(*w) : MessageWindowFont{}));
    return ret::Void{};
  });
}

// The ruby font falls back to the text font at size 10 until it is set.
constexpr int32_t kRubyFallbackSize = 10;

// --- Mode marks ---------------------------------------------------------
//
// Each mark body captures its mark (from argument 1, or the key-wait mark)
// and the index of its first value or output, or for a position getter the
// axis. The mark argument is clamped to the three marks.

struct MarkAt {
  int32_t mark;   // a mark slot, or kSlotFromArgument
  int32_t first;  // first value or output index; the axis of a position getter
};

VmResult<int32_t> read_mark(Args a, int32_t mark) {
  if (mark != kSlotFromArgument) return mark;
  return std::clamp(TRY(arg::int_at(a, 1)), 0, 2);
}

std::size_t at(int32_t first, int32_t k) { return static_cast<std::size_t>(first + k); }

// A mark setter: the mark, then `read` from the first value index, then the
// part number; `apply` (window, mark, values) stores.
template <typename Read, typename Apply>
BodyMaker mark_setter(Read read, Apply apply) {
  return [read, apply](const Frame& f, const Member& m) {
    const MarkAt c{m.c0, m.c1};
    return body(f, [c, read, apply](hll::HllState& hs, PartsLibState&, HllContext&, Args a) -> VmResult<HllRet> {
      const int32_t mark = TRY(read_mark(a, c.mark));
      auto values = TRY(read(a, c.first));
      const int32_t n = TRY(arg::int_at(a, 0));
      if (MessageWindowWidget* w = parts::message_window_mut(hs.parts, n)) apply(*w, mark, values);
      return ret::Void{};
    });
  };
}

// A mark getter: the mark, the part number, then `answer` (args, mark copy,
// captured index) gives the result or writes the outputs.
template <typename Answer>
BodyMaker mark_getter(Answer answer) {
  return [answer](const Frame& f, const Member& m) {
    const MarkAt c{m.c0, m.c1};
    return body(f, [c, answer](hll::HllState& hs, PartsLibState&, HllContext&, Args a) -> VmResult<HllRet> {
      const int32_t mark = TRY(read_mark(a, c.mark));
      const int32_t n = TRY(arg::int_at(a, 0));
      const MessageWindowWidget* w = parts::message_window(hs.parts, n);
      return answer(a, w ? parts::mode_mark(*w, mark) : parts::ModeMark{}, c.first);
    });
  };
}

struct MarkCg {
  core::VexlonString name;
  int32_t start_no, nr_cg, time_per_cg;
};

void add_mark_bodies(BodyTable& t) {
  t["Set{}CGName"] = mark_setter(
      [](Args a, int32_t first) -> VmResult<MarkCg> {
        MarkCg v;
        v.name = TRY(arg::string_at(a, at(first, 0)));
        v.start_no = TRY(arg::int_at(a, at(first, 1)));
        v.nr_cg = TRY(arg::int_at(a, at(first, 2)));
        v.time_per_cg = TRY(arg::int_at(a, at(first, 3)));
        return v;
      },
      [](MessageWindowWidget& w, int32_t mark, const MarkCg& v) {
        parts::set_mode_mark_cg(w, mark, v.name, v.start_no, v.nr_cg, v.time_per_cg);
      });
  t["Get{}CGName"] = mark_getter([](Args a, const parts::ModeMark& m, int32_t first) -> VmResult<HllRet> {
    TRY(arg::set_ref_string_at(a, at(first, 0), m.cg_name));
    TRY(write_ints(a, at(first, 1), {m.start_no, m.nr_cg, m.time_per_cg}));
    return ret::Void{};
  });
  t["Set{}FlatName"] = mark_setter([](Args a, int32_t first) { return arg::string_at(a, at(first, 0)); },
                                   [](MessageWindowWidget& w, int32_t mark, const core::VexlonString& name) {
                                     parts::set_mode_mark_flat_name(w, mark, name);
                                   });
  t["Get{}FlatName"] = mark_getter([](Args a, const parts::ModeMark& m, int32_t first) -> VmResult<HllRet> {
    TRY(arg::set_ref_string_at(a, at(first, 0), m.flat_name));
    return ret::Void{};
  });
  t["Set{}Pos"] = mark_setter(
      [](Args a, int32_t first) -> VmResult<std::array<int32_t, 3>> {
        std::array<int32_t, 3> p{};
        for (int32_t k = 0; k < 3; ++k) p[static_cast<std::size_t>(k)] = TRY(arg::int_at(a, at(first, k)));
        return p;
      },
      [](MessageWindowWidget& w, int32_t mark, const std::array<int32_t, 3>& p) {
        parts::set_mode_mark_pos(w, mark, p[0], p[1], p[2]);
      });
  t["Get{}Pos{}"] = mark_getter([](Args, const parts::ModeMark& m, int32_t axis) -> VmResult<HllRet> {
    return ret::Int{m.pos[static_cast<std::size_t>(std::clamp(axis, 0, 2))]};
  });
  t["Set{}Show"] =
      mark_setter([](Args a, int32_t first) { return arg::bool_at(a, at(first, 0)); },
                  [](MessageWindowWidget& w, int32_t mark, bool show) { parts::set_mode_mark_show(w, mark, show); });
  t["Is{}Show"] =
      mark_getter([](Args, const parts::ModeMark& m, int32_t) -> VmResult<HllRet> { return ret::Bool{m.show}; });
  // The key-wait mark's FLAT name has a getter of its own beside the mark family.
  t["GetKeyWaitFlatName"] = maker([](hll::HllState& hs, PartsLibState&, HllContext&, Args a) -> VmResult<HllRet> {
    const int32_t n = TRY(arg::int_at(a, 0));
    const MessageWindowWidget* w = parts::message_window(hs.parts, n);
    TRY(arg::set_ref_string_at(a, 1, w ? w->marks[2].flat_name : core::VexlonString()));
    return ret::Void{};
  });
}

// --- Activation, tint, CG and FLAT --------------------------------------

void add_image_bodies(BodyTable& t) {
  // Reads the part number first and the flag only when there is a window.
  t["SetMessageWindowActive"] = maker([](hll::HllState& hs, PartsLibState&, HllContext&, Args a) -> VmResult<HllRet> {
    const int32_t n = TRY(arg::int_at(a, 0));
    MessageWindowWidget* w = parts::message_window_mut(hs.parts, n);
    if (!w) return ret::Void{};
    parts::set_message_window_active(*w, TRY(arg::bool_at(a, 1)));
    return ret::Void{};
  });
  t["SetMessageWindowInactiveMultipleColor"] = setter(
      [](Args a) -> VmResult<parts::Rgb> {
        parts::Rgb c;
        c.r = TRY(arg::int_at(a, 1));
        c.g = TRY(arg::int_at(a, 2));
        c.b = TRY(arg::int_at(a, 3));
        return c;
      },
      [](MessageWindowWidget& w, parts::Rgb c) { parts::set_message_window_inactive_color(w, c); });
  t["GetMessageWindowInactiveMultipleColorR"] = [](const Frame& f, const Member& m) {
    const int32_t channel = std::clamp(m.c0, 0, 2);
    return body(f, [channel](hll::HllState& hs, PartsLibState&, HllContext&, Args a) -> VmResult<HllRet> {
      const int32_t n = TRY(arg::int_at(a, 0));
      const MessageWindowWidget* w = parts::message_window(hs.parts, n);
      if (!w) return ret::Int{0};
      const parts::Rgb& c = w->inactive_color;
      return ret::Int{channel == 0 ? c.r : channel == 1 ? c.g : c.b};
    });
  };
  const auto read_name = [](Args a) { return arg::string_at(a, 1); };
  t["SetMessageWindowCGName"] = setter(read_name, [](MessageWindowWidget& w, const core::VexlonString& name) {
    parts::set_message_window_cg_name(w, name);
  });
  t["SetMessageWindowFlatName"] = setter(read_name, [](MessageWindowWidget& w, const core::VexlonString& name) {
    parts::set_message_window_flat_name(w, name);
  });
  t["GetMessageWindowCGName"] = string_getter([](const MessageWindowWidget& w) { return w.cg_name; });
  t["GetMessageWindowFlatName"] = string_getter([](const MessageWindowWidget& w) { return w.flat_name; });
  // The wait frame is stored as given: it is no drawing input.
  t["SetMessageWindowFlatShowWaitFrameNumber"] =
      int_setter([](MessageWindowWidget& w, int32_t frame) { w.flat_show_wait_frame = frame; });
  t["GetMessageWindowFlatShowWaitFrameNumber"] =
      int_getter([](const MessageWindowWidget& w) { return w.flat_show_wait_frame; });
  t["IsOverMessageWindowFlatShowWaitFrame"] =
      maker([](hll::HllState& hs, PartsLibState&, HllContext&, Args a) -> VmResult<HllRet> {
        const int32_t n = TRY(arg::int_at(a, 0));
        return ret::Bool{parts::message_windows::is_over_flat_wait_frame(hs.parts, n)};
      });
  t["BackMessageWindowFlatBeginFrame"] =
      maker([](hll::HllState& hs, PartsLibState&, HllContext&, Args a) -> VmResult<HllRet> {
        const int32_t n = TRY(arg::int_at(a, 0));
        parts::message_windows::rewind_flat(hs.parts, n);
        return ret::Bool{true};
      });
  t["StepMessageWindowFlatFinalFrame"] =
      maker([](hll::HllState& hs, PartsLibState&, HllContext&, Args a) -> VmResult<HllRet> {
        const int32_t n = TRY(arg::int_at(a, 0));
        return ret::Bool{parts::message_windows::flat_to_final_frame(hs.parts, n)};
      });
}

// --- The text and its layout --------------------------------------------

void add_window_text_bodies(BodyTable& t) {
  t["GetMessageWindowText"] = string_getter([](const MessageWindowWidget& w) { return w.text; });
  // The layout shows whole at the next drawing, which draws it anew.
  t["FixMessageWindowText"] = maker([](hll::HllState& hs, PartsLibState&, HllContext&, Args a) -> VmResult<HllRet> {
    const int32_t n = TRY(arg::int_at(a, 0));
    if (MessageWindowWidget* w = parts::message_window_mut(hs.parts, n)) {
      parts::fix_message_window_text(*w);
      w->text_complete = false;
    }
    return ret::Void{};
  });
  t["IsFixedMessageWindowText"] = maker([](hll::HllState& hs, PartsLibState&, HllContext&, Args a) -> VmResult<HllRet> {
    const int32_t n = TRY(arg::int_at(a, 0));
    return ret::Bool{parts::is_message_window_text_fixed(parts::message_window(hs.parts, n))};
  });

  t["SetMessageWindowTextArea"] = setter(
      [](Args a) -> VmResult<std::array<int32_t, 4>> {
        std::array<int32_t, 4> r{};
        for (std::size_t k = 0; k < 4; ++k) r[k] = TRY(arg::int_at(a, k + 1));
        return r;
      },
      [](MessageWindowWidget& w, const std::array<int32_t, 4>& r) {
        parts::set_message_window_text_area(w, r[0], r[1], r[2], r[3]);
      });
  t["GetMessageWindowTextArea"] = maker([](hll::HllState& hs, PartsLibState&, HllContext&, Args a) -> VmResult<HllRet> {
    const int32_t n = TRY(arg::int_at(a, 0));
    const MessageWindowWidget* w = parts::message_window(hs.parts, n);
    const std::array<int32_t, 4> r = w ? w->text_area : std::array<int32_t, 4>{};
    TRY(write_ints(a, 1, {r[0], r[1], r[2], r[3]}));
    return ret::Void{};
  });
  t["SetMessageWindowTextOriginPosMode"] = int_setter(parts::set_message_window_origin_mode);
  t["GetMessageWindowTextOriginPosMode"] = int_getter([](const MessageWindowWidget& w) { return w.origin_mode; });
  t["SetMessageWindowTextFont"] = setter(read_font, parts::set_message_window_text_font);
  t["GetMessageWindowTextFont"] = font_getter([](const MessageWindowWidget& w) { return w.font; });
  t["SetMessageWindowRubyFont"] = setter(read_font, parts::set_message_window_ruby_font);
  t["GetMessageWindowRubyFont"] = font_getter([](const MessageWindowWidget& w) {
    if (w.ruby_font) return *w.ruby_font;
    MessageWindowFont f = w.font;
    f.size = kRubyFallbackSize;
    return f;
  });
  t["SetMessageWindowTextSpeed"] = int_setter(parts::set_message_window_text_speed);
  t["GetMessageWindowTextSpeed"] = int_getter([](const MessageWindowWidget& w) { return w.speed; });
  t["SetMessageWindowTextSpace"] = setter(
      [](Args a) -> VmResult<std::pair<int32_t, int32_t>> {
        const int32_t letter = TRY(arg::int_at(a, 1));
        const int32_t line = TRY(arg::int_at(a, 2));
        return std::pair{letter, line};
      },
      [](MessageWindowWidget& w, std::pair<int32_t, int32_t> s) {
        parts::set_message_window_text_space(w, s.first, s.second);
      });
  t["GetMessageWindowTextSpace"] =
      maker([](hll::HllState& hs, PartsLibState&, HllContext&, Args a) -> VmResult<HllRet> {
        const int32_t n = TRY(arg::int_at(a, 0));
        const MessageWindowWidget* w = parts::message_window(hs.parts, n);
        TRY(write_ints(a, 1, {w ? w->letter_space : 0, w ? w->line_space : 0}));
        return ret::Void{};
      });
  t["SetMessageWindowRubyCharSpace"] = int_setter(parts::set_message_window_ruby_char_space);
  t["GetMessageWindowRubyCharSpace"] = int_getter([](const MessageWindowWidget& w) { return w.ruby_char_space; });
  t["SetMessageWindowRubyLineSpace"] = int_setter(parts::set_message_window_ruby_line_space);
  t["GetMessageWindowRubyLineSpace"] = int_getter([](const MessageWindowWidget& w) { return w.ruby_line_space; });
  t["SetEnableMessageWindowTextWrapping"] =
      setter([](Args a) { return arg::bool_at(a, 1); }, parts::set_message_window_text_wrapping);
  t["IsEnableMessageWindowTextWrapping"] =
      bool_getter([](const MessageWindowWidget& w) { return w.text_wrapping; }, false);
}

}  // namespace

void add_message_window_bodies(BodyTable& table) {
  add_image_bodies(table);
  add_mark_bodies(table);
  add_window_text_bodies(table);
  add_set_message_window_text_body(table);
}

}  // namespace libs::parts_lib
