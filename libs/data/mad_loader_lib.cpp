// The MADLoader library: MAD animations decoded whole into numbered entries,
// the header facts of an open entry or straight from a file's header, and the
// four copy functions that put one decoded frame onto a sprite (plain,
// mirrored, grey, or both).
//
// Files are read and decoded outside every lock; the handle table's lock is
// held only to take a handle, change a slot or copy out what a call needs, and
// is always released before the shared state is locked.
#include <memory>
#include <mutex>
#include <optional>
#include <string_view>
#include <vector>

#include <fmt/format.h>

#include "core/encoding.h"
#include "core/file.h"
#include "core/image_budget.h"
#include "core/short_quote.h"
#include "core/try.h"
#include "formats/cg/cg.h"
#include "formats/data/mad.h"
#include "gfx/named_ops.h"
#include "gfx/sprite.h"
#include "gfx/texture.h"
#include "hll/args.h"
#include "libs/data/data_lib.h"
#include "libs/data/lib_support.h"
#include "vm/id_pool.h"

namespace libs::data_lib {

using data::mad::MadHeader;
using vm::HllContext;
using vm::HllRet;
using vm::HllValue;
using vm::VmError;
using vm::VmResult;
namespace arg = hll::hll_arg;

namespace {

struct MadEntry {
  MadHeader header;
  std::vector<gfx::Texture> frames;
};

// Handles count from 0; a new table has 32 free slots.
constexpr int32_t kHandleBase = 0;

struct MadState {
  std::mutex mutex;
  vm::IdPool<std::shared_ptr<const MadEntry>> entries{kHandleBase};
};
using State = std::shared_ptr<MadState>;
using Fn = vm::HllFn;

std::string path_text(const HllContext& ctx, const core::VexlonString& path) {
  return core::short_quote(path.bytes(), ctx.vm.options.encoding(), core::kQuotedPathBytes);
}

// The header of a named file, reading its first 48 bytes only.
std::optional<MadHeader> read_mad_header(const vm::Vm& machine, const core::VexlonString& name) {
  auto head = core::file::read_prefix(read_path(machine, name), data::mad::kHeaderSize);
  if (!head || head->size() < data::mad::kHeaderSize) return {};
  auto header = data::mad::read_header(*head);
  if (!header) return std::nullopt;
  return *header;
}

// What the run's budget names a MAD frame it refuses.
constexpr std::string_view kMadFrame = "MAD frame";

Fn open(State s, hll::StateHandle shared) {
  return [s, shared](HllContext& ctx, std::span<HllValue> args) -> VmResult<HllRet> {
    TRY(need("MADLoader.Open", args, 1));
    const core::VexlonString name = *TRY(arg::to_string(args[0]));
    auto bytes = core::file::read_all(read_path(ctx.vm, name), kMaxDataFileBytes);
    if (!bytes || !data::mad::matches(*bytes)) return vm::ret::Int{-1};
    // The frames count in the run's image budget while the entry holds them.
    // The budget is taken under the state lock and used after it, as the
    // frames are decoded outside every lock.
    const std::shared_ptr<core::ImageBudget> budget = shared->with(
        [](hll::HllState& hs) { return hll::state::image_budget(hs); });
    auto entry = std::make_shared<MadEntry>();
    entry->header = *data::mad::read_header(*bytes);
    auto fail = [&](std::string_view what, int32_t i) {
      return std::unexpected(
          VmError::message(fmt::format("MADLoader: failed to {} {} of {}", what, i, path_text(ctx, name))));
    };
    // Frames are taken in file order: the records before a cut one are decoded
    // first, so a frame that does not decode ahead of the cut is the failure.
    auto records = data::mad::frame_records(*bytes, entry->header);
    std::optional<data::mad::MadFrameError> cut;
    if (!records) {
      cut = records.error();
      MadHeader whole = entry->header;
      whole.frame_count = cut->index;
      // The records before the cut one read whole.
      records = data::mad::frame_records(*bytes, whole).value_or(std::vector<core::Bytes>{});
    }
    for (std::size_t i = 0; i < records->size(); ++i) {
      auto image = cg::decode((*records)[i]);
      if (!image) return fail("load cg", static_cast<int32_t>(i));
      // A frame past the budget is a want of memory, not a bad file: the
      // animation is not opened, as for a file that cannot be read, and
      // the game goes on (the frames before it go back with the entry).
      if (!cg::hold_in_budget(*image, budget.get(), kMadFrame)) return vm::ret::Int{-1};
      entry->frames.push_back(gfx::texture::from_cg(*image));
    }
    if (cut)
      return fail(cut->fault == data::mad::MadFrameFault::ImageSize ? "read image size" : "read image data",
                  cut->index);
    std::lock_guard lock(s->mutex);
    return vm::ret::Int{s->entries.alloc(std::move(entry)).value_or(-1)};
  };
}

// The entry of a handle argument, taken under the lock; nothing for an
// invalid handle.
VmResult<std::shared_ptr<const MadEntry>> entry_at(MadState& s, std::span<HllValue> args) {
  const int32_t handle = TRY(arg::int_at(args, 0));
  std::lock_guard lock(s.mutex);
  const auto* e = s.entries.get(handle);
  return e ? *e : nullptr;
}

// A handle function answering one header field, or `none` for an invalid handle.
template <typename Answer>
Fn by_handle(State s, Answer answer, HllRet none) {
  return [s, answer, none](HllContext&, std::span<HllValue> args) -> VmResult<HllRet> {
    auto e = TRY(entry_at(*s, args));
    return e ? answer(e->header) : none;
  };
}

// A header field straight from a named file.
template <typename Answer>
Fn from_file(std::string name, Answer answer, HllRet none) {
  return [name, answer, none](HllContext& ctx, std::span<HllValue> args) -> VmResult<HllRet> {
    TRY(need(name, args, 1));
    const core::VexlonString path = *TRY(arg::to_string(args[0]));
    auto header = read_mad_header(ctx.vm, path);
    return header ? answer(*header) : none;
  };
}

VmResult<HllRet> write_size(std::span<HllValue> args, const std::optional<MadHeader>& h) {
  if (!h) return vm::ret::Bool{false};
  *TRY(arg::to_ref_int(args[1])) = h->width;
  *TRY(arg::to_ref_int(args[2])) = h->height;
  return vm::ret::Bool{true};
}

Fn get_size(State s) {
  return [s](HllContext&, std::span<HllValue> args) -> VmResult<HllRet> {
    TRY(need("MADLoader.GetSize", args, 3));
    auto e = TRY(entry_at(*s, args));
    return write_size(args, e ? std::optional(e->header) : std::nullopt);
  };
}

Fn get_size_from_file() {
  return [](HllContext& ctx, std::span<HllValue> args) -> VmResult<HllRet> {
    TRY(need("MADLoader.GetSizeFromFile", args, 3));
    const core::VexlonString path = *TRY(arg::to_string(args[0]));
    return write_size(args, read_mad_header(ctx.vm, path));
  };
}

enum class CopyKind : uint8_t { Plain = 0, ReverseLR = 1, Grayscale = 2, GrayscaleReverseLR = 3 };

Fn copy(State s, hll::StateHandle shared, CopyKind kind) {
  return [s, shared, kind](HllContext&, std::span<HllValue> args) -> VmResult<HllRet> {
    if (args.size() < 3) return std::unexpected(too_few(3));
    const int32_t handle = TRY(arg::to_int(args[0]));
    const int32_t sprite = TRY(arg::to_int(args[1]));
    const int32_t frame = TRY(arg::to_int(args[2]));
    if (frame < 0) return vm::ret::Bool{false};
    // Decoded frames never change, so holding the entry is as good as a
    // private copy of the frame, without copying its pixels.
    std::shared_ptr<const MadEntry> entry;
    {
      std::lock_guard lock(s->mutex);
      const auto* e = s->entries.get(handle);
      if (!e || static_cast<std::size_t>(frame) >= (*e)->frames.size()) return vm::ret::Bool{false};
      entry = *e;
    }
    const gfx::Texture* src = &entry->frames[static_cast<std::size_t>(frame)];
    std::lock_guard lock(shared->mutex());
    hll::HllState& st = shared->unlocked();
    if (!st.gfx) return vm::ret::Bool{false};
    gfx::Sprite* sp = gfx::scene::get_sprite(st.gfx->sprites, static_cast<uint32_t>(sprite));
    if (!sp) return vm::ret::Bool{false};
    gfx::scene::update_node(st.gfx->scene, sp->node, gfx::SceneKey::table_sprite(sprite));
    gfx::Texture& dst = gfx::scene::sprite_texture(*sp);
    const gfx::draw::CopyArea area{0, 0, 0, 0, src->width, src->height};
    switch (kind) {
      case CopyKind::Plain: gfx::draw::copy_with_alpha_map(dst, 0, 0, *src, 0, 0, src->width, src->height); break;
      case CopyKind::ReverseLR: gfx::draw::copy_reverse_lr_with_amap(dst, *src, area); break;
      case CopyKind::Grayscale: gfx::draw::copy_grayscale_with_alpha_map(dst, *src, area); break;
      case CopyKind::GrayscaleReverseLR: gfx::draw::copy_grayscale_reverse_lr_with_alpha_map(dst, *src, area); break;
    }
    return vm::ret::Bool{true};
  };
}

// The copy family is entered by name straight into the function map.
void add_mad_copy(const State& s, const hll::StateHandle& shared, vm::HllLibrary& lib, std::string_view name,
                  CopyKind kind) {
  lib.functions[std::string(name)] = vm::make_hll_function(copy(s, shared, kind));
}

}  // namespace

vm::HllLibrary register_mad_loader_library(const hll::StateHandle& shared) {
  auto s = std::make_shared<MadState>();
  auto lib = vm::HllLibrary::create("MADLoader");
  auto add = [&](std::string_view name, Fn fn) { lib.add(name, vm::make_hll_function(std::move(fn))); };
  auto delete_all = [s](HllContext&, std::span<HllValue>) -> VmResult<HllRet> {
    std::lock_guard lock(s->mutex);
    s->entries.clear();
    return vm::ret::Void{};
  };
  add("_ModuleInit", [s](HllContext&, std::span<HllValue>) -> VmResult<HllRet> {
    std::lock_guard lock(s->mutex);
    s->entries = vm::IdPool<std::shared_ptr<const MadEntry>>(kHandleBase);
    return vm::ret::Void{};
  });
  add("_ModuleFini", delete_all);
  add("Delete", delete_all);
  add("Open", open(s, shared));
  add("Close", [s](HllContext&, std::span<HllValue> args) -> VmResult<HllRet> {
    const int32_t handle = TRY(arg::int_at(args, 0));
    std::shared_ptr<const MadEntry> dropped;
    std::lock_guard lock(s->mutex);
    if (auto* e = s->entries.get(handle)) dropped = std::move(*e);
    s->entries.free(handle);
    return vm::ret::Void{};
  });
  add("GetSize", get_size(s));
  const HllRet minus_one = vm::ret::Int{-1}, no = vm::ret::Bool{false};
  auto int_field = [](int32_t MadHeader::*f) {
    return [f](const MadHeader& h) -> HllRet { return vm::ret::Int{h.*f}; };
  };
  add("GetNumof", by_handle(s, int_field(&MadHeader::frame_count), minus_one));
  add("GetTotalTime", by_handle(s, int_field(&MadHeader::total_time), minus_one));
  add("GetDrawMethod", by_handle(s, int_field(&MadHeader::draw_method), minus_one));
  auto loops = [](const MadHeader& h) -> HllRet { return vm::ret::Bool{h.loops()}; };
  auto keeps = [](const MadHeader& h) -> HllRet { return vm::ret::Bool{h.keeps_last_frame()}; };
  add("IsLoop", by_handle(s, loops, no));
  add("IsKeepLastFrame", by_handle(s, keeps, no));
  add("IsLoading", [](HllContext&, std::span<HllValue> args) -> VmResult<HllRet> {
    TRY(arg::int_at(args, 0));
    return vm::ret::Bool{false};
  });
  add("GetLoadNumof", by_handle(s, int_field(&MadHeader::frame_count), vm::ret::Int{0}));
  add("GetSizeFromFile", get_size_from_file());
  add("GetNumofFromFile", from_file("MADLoader.GetNumofFromFile", int_field(&MadHeader::frame_count), minus_one));
  add("GetTotalTimeFromFile",
      from_file("MADLoader.GetTotalTimeFromFile", int_field(&MadHeader::total_time), minus_one));
  add("GetDrawMethodFromFile",
      from_file("MADLoader.GetDrawMethodFromFile", int_field(&MadHeader::draw_method), minus_one));
  add("IsLoopFromFile", from_file("MADLoader.IsLoopFromFile", loops, no));
  add("IsKeepLastFrameFromFile", from_file("MADLoader.IsKeepLastFrameFromFile", keeps, no));
  add_mad_copy(s, shared, lib, "Copy", CopyKind::Plain);
  add_mad_copy(s, shared, lib, "CopyReverseLR", CopyKind::ReverseLR);
  add_mad_copy(s, shared, lib, "CopyGrayscale", CopyKind::Grayscale);
  add_mad_copy(s, shared, lib, "CopyGrayscaleReverseLR", CopyKind::GrayscaleReverseLR);
  return lib;
}

}  // namespace libs::data_lib
