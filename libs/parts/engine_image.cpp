// The engine image in script arrays (Save, SaveWithoutHideParts, Load), the
// back scene (a second engine loaded from such an image and drawn beneath the
// screen's parts), save-slot thumbnails, and the conditions under which Load
// hands one title's field layer to the rebuild the 3-D libraries install.
#include <algorithm>
#include <climits>

#include "core/file.h"
#include "core/log.h"
#include "core/short_quote.h"
#include "gfx/named_ops.h"
#include "gfx/save_qnt.h"
#include "gfx/scene.h"
#include "gfx/texture.h"
#include "hll/args.h"
#include "hll/field_restore.h"
#include "hll/script_array.h"
#include "libs/parts/engine_image_lib.h"
#include "libs/parts/parts_lib.h"
#include "parts/compose.h"
#include "parts/engine.h"
#include "parts/save_image.h"
#include "parts/text_settings.h"
#include "render/frame.h"
#include "vm/page.h"
#include "vm/script_paths.h"

namespace libs::parts_lib {

using vm::VmError;
using Engine = parts::PartsEngineState;

namespace {

constexpr gfx::SceneKey kBackSceneKey = {gfx::SceneKey::Variant::Tagged, gfx::scene_tag::kPartsEngine, 0};

core::TextEncoding encoding(const hll::HllState& hs) { return hs.context->encoding(); }

// The words of the page a slot holds; none for a slot without one.
std::span<const int32_t> image_words(const vm::Heap& heap, int32_t slot) {
  const vm::Page* page = slot >= 0 ? heap.live_page(slot) : nullptr;
  if (!page) return {};
  return page->values;
}

// The image words become the array's page as they are, without a copy.
VmResult<void> store_image(vm::Heap& heap, int32_t slot, std::vector<int32_t>&& words) {
  if (slot < 0) return {};
  // Only an int array or an empty slot takes the image.
  TRY(hll::script_array::writable(heap, slot, script::AinDataType::Int));
  auto page = heap.new_page_record();
  *page = vm::page::make_array(kIntArrayType, -1, 1, 0, kIntElementType);
  page->values = std::move(words);
  return vm::heap::replace_page(heap, slot, std::move(page));
}

using ImageWriter = std::vector<int32_t> (*)(Engine&, core::TextEncoding, parts::PartsLayer3dHost*);

BodyMaker save_body(ImageWriter writer, bool slot_first) {
  return maker([writer, slot_first](hll::HllState& hs, PartsLibState&, HllContext& ctx, Args a) -> VmResult<HllRet> {
    int32_t slot = -1;
    if (slot_first) slot = TRY(arg::heap_slot_at(a, 0));
    std::vector<int32_t> words = writer(hs.parts, encoding(hs), hs.parts_layer_host.get());
    if (!slot_first) slot = TRY(arg::heap_slot_at(a, 0));
    // A save into no array stores nothing and succeeds, as games expect.
    TRY(store_image(ctx.vm.heap, slot, std::move(words)));
    return ret::Bool{true};
  });
}

// Runs `fn` on the back scene with the screen's font manager lent to it.
template <typename Fn>
void with_screen_fonts(hll::HllState& hs, Engine& back, Fn fn) {
  std::swap(back.fonts, hs.parts.fonts);
  fn();
  std::swap(back.fonts, hs.parts.fonts);
}

// A setter of the back scene: with no back scene it reads nothing.
template <typename Fn>
BodyMaker back_scene_setter(Fn fn) {
  return maker([fn](hll::HllState& hs, PartsLibState&, HllContext&, Args a) -> VmResult<HllRet> {
    if (!hs.back_scene_parts) return ret::Void{};
    TRY(fn(hs, *hs.back_scene_parts, a));
    return ret::Void{};
  });
}

// --- Load and the title restore -------------------------------------------

constexpr std::string_view kRestoreFunction = "SYS_セーブ実行_ロード後復帰処理";
constexpr std::string_view kGameGlobal = "g_pfGame";

bool ascii_equal_ignoring_case(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
           return lower(x) == lower(y);
         });
}

}  // namespace

VmResult<int32_t> struct_int_member(const vm::Vm& machine, int32_t slot, std::string_view member) {
  const vm::Page* page = slot >= 0 ? machine.heap.live_page(slot) : nullptr;
  if (!page) return std::unexpected(VmError::invalid_page_index(slot));
  if (page->page_type != vm::PageType::StructPage) return std::unexpected(VmError::message("expected STRUCT_PAGE"));
  const auto& structs = machine.image.structs;
  if (page->index < 0 || static_cast<std::size_t>(page->index) >= structs.size())
    return std::unexpected(VmError::message(fmt::format("invalid struct index {}", page->index)));
  const script::AinStruct& s = structs[static_cast<std::size_t>(page->index)];
  const core::TextEncoding enc = machine.image.text_encoding;
  for (std::size_t i = 0; i < s.members.size(); ++i) {
    if (s.members[i].name.to_utf8_in(enc) != member) continue;
    if (i >= page->values.size())
      return std::unexpected(VmError::message(
          fmt::format("invalid page variable index {} (len={})", i, page->values.size())));
    return page->values[i];
  }
  return std::unexpected(
      VmError::message(fmt::format("Cannot find slot {} in struct {}", member, core::short_quote(s.name, enc))));
}

VmResult<std::optional<hll::FieldRestoreRequest>> field_restore_request(const vm::Vm& machine,
                                                                       const hll::StateHandle& state) {
  const script::Ain& image = machine.image;
  const std::string code_name = machine.options.code_name.to_utf8_in(image.text_encoding);
  const std::string_view base = std::string_view(code_name).substr(code_name.find_last_of("/\\") + 1);
  if (!ascii_equal_ignoring_case(base, "sorvane.ain")) return std::nullopt;
  const auto restore_fn = image.function_index_str(kRestoreFunction);
  if (!restore_fn) return std::nullopt;
  bool inside = false;
  for (std::size_t i = 0; i < machine.frames.size() && !inside; ++i) inside = machine.frames[i].fno == *restore_fn;
  if (!inside) return std::nullopt;
  const auto global = image.global_index(core::VexlonString::from_str_in(kGameGlobal, image.text_encoding).bytes());
  if (!global) return std::nullopt;
  const vm::Page* globals = machine.heap.live_page(0);
  if (!globals || *global < 0 || static_cast<std::size_t>(*global) >= globals->values.size())
    return std::unexpected(VmError::out_of_bounds_page_access(0, *global));
  hll::FieldRestoreRequest req;
  req.game_slot = globals->values[static_cast<std::size_t>(*global)];
  if (req.game_slot < 0) return std::nullopt;
  if (TRY(struct_int_member(machine, req.game_slot, "m_bMapMode")) == 0) return std::nullopt;
  if (TRY(struct_int_member(machine, req.game_slot, "m_IsShow")) == 0) return std::nullopt;
  req.layer_slot = TRY(struct_int_member(machine, req.game_slot, "m_Layer"));
  if (req.layer_slot < 0) return std::nullopt;
  const int32_t layer_parts = TRY(struct_int_member(machine, req.layer_slot, "m_3DLayerParts"));
  req.layer_part = TRY(struct_int_member(machine, layer_parts, "m_PartsNumber"));
  if (req.layer_part < 0) return std::nullopt;
  const bool exists = state->with([&](hll::HllState& hs) { return hs.parts.find(req.layer_part) != nullptr; });
  if (exists) return std::nullopt;
  return req;
}

namespace {

vm::HllFunction load_body(const Frame& frame) {
  return vm::make_hll_function([frame](HllContext& ctx, std::span<HllValue> a) -> VmResult<HllRet> {
    const VmResult<bool> loaded = frame.locked([&](hll::HllState& hs, PartsLibState&) -> VmResult<bool> {
      const int32_t slot = TRY(arg::heap_slot_at(a, 0));
      const std::span<const int32_t> words = image_words(ctx.vm.heap, slot);
      if (words.empty()) return false;
      return parts::load_image(hs.parts, words, hs.assets.get(), encoding(hs), hs.parts_layer_host.get());
    });
    // The lock is given back here: the restore runs script methods that take it.
    if (!loaded) return std::unexpected(loaded.error());
    if (!*loaded) return ret::Bool{false};
    const auto request = TRY(field_restore_request(ctx.vm, frame.hll));
    if (!request) return ret::Bool{true};
    std::shared_ptr<hll::FieldRestore> restore;
    bool log_missing = false;
    TRY(frame.locked([&](hll::HllState& hs, PartsLibState& ls) -> VmResult<void> {
      restore = hs.field_restore;
      log_missing = !restore && !ls.field_restore_missing_logged;
      if (log_missing) ls.field_restore_missing_logged = true;
      return {};
    }));
    if (!restore) {
      if (log_missing)
        core::logging::warn("PartsEngine.Load: the field layer of the loaded screen was not rebuilt (no 3-D field "
                            "support in this run)");
      return ret::Bool{true};
    }
    TRY(restore->restore(ctx.vm, ctx.host, *request));
    return ret::Bool{true};
  });
}

}  // namespace

// --- Back scene -------------------------------------------------------------

void drop_back_scene(hll::HllState& hs) {
  if (hs.gfx) gfx::scene::remove_owner(hs.gfx->scene, kBackSceneKey);
  if (!hs.back_scene_parts) return;
  Engine back = std::move(*hs.back_scene_parts);
  hs.back_scene_parts.reset();
  parts::release_all_parts(back);
  if (hs.parts_layer_host) parts::release_queued_3d_plugins(back, *hs.parts_layer_host);
}

bool load_back_scene(hll::HllState& hs, std::span<const int32_t> words) {
  Engine fresh = parts::new_engine(hs.parts.screen_width, hs.parts.screen_height);
  fresh.table_budget = hs.parts.table_budget;
  fresh.controller_mode = hs.parts.controller_mode;
  std::swap(fresh.fonts, hs.parts.fonts);
  std::swap(fresh.cg_name_table, hs.parts.cg_name_table);
  std::swap(fresh.cg_image_table, hs.parts.cg_image_table);
  // The old back scene goes once the image is known to read whole, before
  // the new one is read in its place: the screen, the old back scene and the
  // new one are never held at once, and a game that loads its back scene
  // again and again holds two engines, not three. It also goes before the
  // new layers take their plugins: the plugin slots are few, and the old
  // layers would otherwise hold the ones the new layers need. In the run's
  // budget the image is read with the old parts' bytes lent to it, so a
  // screen and its back scene count twice, never three times.
  Engine* old = hs.back_scene_parts ? &*hs.back_scene_parts : nullptr;
  const bool ok = !words.empty() && parts::load_image(
                                        fresh, words, hs.assets.get(), encoding(hs), hs.parts_layer_host.get(),
                                        [&] { drop_back_scene(hs); }, old);
  std::swap(fresh.fonts, hs.parts.fonts);
  std::swap(fresh.cg_name_table, hs.parts.cg_name_table);
  std::swap(fresh.cg_image_table, hs.parts.cg_image_table);
  if (!ok) {
    parts::release_all_parts(fresh);
    if (hs.parts_layer_host) parts::release_queued_3d_plugins(fresh, *hs.parts_layer_host);
    return false;
  }
  hs.back_scene_parts.emplace(std::move(fresh));
  if (hs.gfx) {
    gfx::SceneNode node;
    node.z = hs.parts.active_controller;
    node.sub_order = INT_MIN;
    node.shown = true;
    gfx::scene::insert_node(hs.gfx->scene, node, kBackSceneKey);
  }
  return true;
}

// --- Thumbnails -----------------------------------------------------------

std::pair<int32_t, int32_t> thumbnail_size(int32_t screen_w, int32_t screen_h, int32_t width) {
  const int32_t w = screen_w < 2 ? 1 : screen_w;
  const int32_t tw = width <= 0 ? 1 : std::min(width, w);
  const int64_t th = int64_t{screen_h} * tw / w;
  return {tw, static_cast<int32_t>(std::clamp<int64_t>(th, 1, INT32_MAX))};
}

std::vector<std::pair<int32_t, int32_t>> thumbnail_steps(int32_t w, int32_t h, int32_t tw, int32_t th) {
  std::vector<std::pair<int32_t, int32_t>> steps;
  while (w / 2 > tw && h / 2 > th) {
    w = std::max(w / 2, 1);
    h = std::max(h / 2, 1);
    steps.emplace_back(w, h);
  }
  steps.emplace_back(tw, th);
  return steps;
}

gfx::Texture reduced_screenshot(const gfx::Texture& screen, int32_t tw, int32_t th) {
  gfx::Texture work = gfx::texture::clone(screen);
  for (auto [w, h] : thumbnail_steps(work.width, work.height, tw, th)) {
    gfx::Texture next = gfx::texture::new_filled(w, h, 0xFF000000u);
    gfx::draw::copy_stretch_with_alpha_map(next, {0, 0, w, h}, work, {0, 0, work.width, work.height});
    work = std::move(next);
  }
  gfx::draw::fill_amap(work, {0, 0, work.width, work.height}, 255);
  return work;
}

bool save_thumbnail(hll::HllState& hs, PartsLibState& ls, const vm::Vm& machine, const core::VexlonString& name,
                    int32_t width, int32_t height) {
  if (!hs.gfx) return false;
  const gfx::Texture picture = reduced_screenshot(hs.gfx->screen, width, height);
  // Only inside the save folder: a name that would leave it resolves to "".
  const std::string path = vm::resolve_save_path(machine.options, name);
  if (path.empty()) return false;
  // Missing folders are made through the run's write gate, so a run whose
  // writes were shut off makes none; a picture that is not written takes the
  // folders made for it away again.
  std::vector<std::string> made;
  const std::string parent = core::file::parent_of(path);
  if (!parent.empty() && !core::file::create_folders(parent, &made)) return false;
  const bool ok =
      ls.thumbnail_writer ? ls.thumbnail_writer(picture, path) : gfx::save_texture_qnt(picture, path).has_value();
  if (!ok) core::file::remove_made_folders(made);
  // A picture that could not be written answers false, without a word.
  return ok;
}

bool save_reduced_screenshot(hll::HllState& hs, PartsLibState& ls, const vm::Vm& machine,
                             const core::VexlonString& name, int32_t divisor) {
  render::compose_state_frame(hs);
  if (divisor < 2) divisor = 1;
  const int32_t w = std::max(hs.screen_width / divisor, 1);
  const int32_t h = std::max(hs.screen_height / divisor, 1);
  return save_thumbnail(hs, ls, machine, name, w, h);
}

void add_engine_image_bodies(BodyTable& t) {
  t["Save"] = save_body(parts::save_image, true);
  t["SaveWithoutHideParts"] = save_body(parts::save_image_without_hidden, true);
  t["SaveBackScene"] = save_body(parts::save_back_scene_image, false);
  t["Load"] = [](const Frame& f, const Member&) { return load_body(f); };
  t["SetWantSaveBackScene"] = maker([](hll::HllState& hs, PartsLibState&, HllContext&, Args a) -> VmResult<HllRet> {
    const int32_t n = TRY(arg::int_at(a, 0));
    const bool want = TRY(arg::bool_at(a, 1));
    parts::set_want_save_back_scene(hs.parts, n, want);
    return ret::Void{};
  });
  t["IsWantSaveBackScene"] = maker([](hll::HllState& hs, PartsLibState&, HllContext&, Args a) -> VmResult<HllRet> {
    return ret::Bool{parts::is_want_save_back_scene(hs.parts, TRY(arg::int_at(a, 0)))};
  });
  t["LoadBackScene"] = maker([](hll::HllState& hs, PartsLibState&, HllContext& ctx, Args a) -> VmResult<HllRet> {
    const int32_t slot = TRY(arg::heap_slot_at(a, 0));
    return ret::Bool{load_back_scene(hs, image_words(ctx.vm.heap, slot))};
  });
  t["ClearBackScene"] = maker([](hll::HllState& hs, PartsLibState&, HllContext&, Args) -> VmResult<HllRet> {
    drop_back_scene(hs);
    return ret::Void{};
  });
  t["SetShowForBackScene"] = back_scene_setter([](hll::HllState&, Engine& b, Args a) -> VmResult<void> {
    const int32_t n = TRY(arg::int_at(a, 0));
    const bool show = TRY(arg::bool_at(a, 1));
    parts::set_show(b, n, show);
    return {};
  });
  t["SetAlphaForBackScene"] = back_scene_setter([](hll::HllState&, Engine& b, Args a) -> VmResult<void> {
    const int32_t n = TRY(arg::int_at(a, 0));
    const int32_t alpha = TRY(arg::int_at(a, 1));
    parts::set_alpha(b, n, std::clamp(alpha, 0, 255));
    return {};
  });
  t["SetMulColorForBackScene"] = back_scene_setter([](hll::HllState&, Engine& b, Args a) -> VmResult<void> {
    std::array<int32_t, 4> v{};
    for (std::size_t i = 0; i < 4; ++i) v[i] = TRY(arg::int_at(a, i));
    parts::set_multiply_color(b, v[0], std::clamp(v[1], 0, 255), std::clamp(v[2], 0, 255), std::clamp(v[3], 0, 255));
    return {};
  });
  t["SetFontColorForBackScene"] = back_scene_setter([](hll::HllState& hs, Engine& b, Args a) -> VmResult<void> {
    std::array<int32_t, 5> v{};
    for (std::size_t i = 0; i < 5; ++i) v[i] = TRY(arg::int_at(a, i));
    with_screen_fonts(hs, b, [&] { parts::set_font_color(b, v[0], v[1], v[2], v[3], v[4]); });
    return {};
  });
  // The engine keeps no thumbnail setting; like every body of the library
  // these wait for the shared state, which the thumbnail writer holds.
  const auto no_setting =
      maker([](hll::HllState&, PartsLibState&, HllContext&, Args) -> VmResult<HllRet> { return ret::Bool{true}; });
  t["SetThumbnailReductionSize"] = no_setting;
  t["SetThumbnailMode"] = no_setting;
  t["SaveThumbnail"] = [](const Frame& f, const Member&) {
    return body(f, [](hll::HllState& hs, PartsLibState& ls, HllContext& ctx, Args a) -> VmResult<HllRet> {
      render::compose_state_frame(hs);
      const int32_t width = TRY(arg::int_at(a, 1));
      const core::VexlonString name = TRY(arg::string_at(a, 0));
      const auto [w, h] = thumbnail_size(hs.screen_width, hs.screen_height, width);
      return ret::Bool{save_thumbnail(hs, ls, ctx.vm, name, w, h)};
    });
  };
}

}  // namespace libs::parts_lib
