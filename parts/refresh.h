// The component refresh: what a part's three states show, rebuilt from its
// GUI widget after every change, and the scrollbar bar-image names.
//
// A refresh works on a copy of the widget record and writes back only what
// it changes (a scrollbar's thumb length). Buttons and check boxes with a
// FLAT base name first try FLAT animations chosen by state suffixes; every
// other widget, and those whose normal state finds no FLAT, get images built
// from the record. Whatever cannot be found keeps the state's previous look.
// A refresh made without the asset manager puts the part on the engine's
// list of touched components, which `refresh_touched_components` empties
// once the archives are at hand.
//
// The refresh reaches outside the engine's own tables through a
// `ComponentSource`: the FLAT players, the CG lookup and the widget-image
// builder are behind it, so each can be replaced where the refresh is tested.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "assets/asset_manager.h"
#include "core/encoding.h"
#include "core/vexlon_string.h"
#include "formats/cg/cg_image.h"
#include "gfx/texture.h"
#include "parts/engine.h"
#include "parts/widget.h"

namespace parts::gui_api {

// The state suffixes a FLAT route tries, per state index, in order (UTF-8;
// the empty suffix stands for the base name itself).
using SuffixTable = std::array<std::vector<std::string_view>, 3>;
const SuffixTable& plain_suffixes();
const SuffixTable& checked_suffixes();
const SuffixTable& disabled_suffixes();

// The base name followed by the suffix in the game's encoding; the empty
// string when the base is empty.
core::VexlonString join_name(const core::VexlonString& base, std::string_view suffix_utf8, core::TextEncoding encoding);

class ComponentSource {
 public:
  explicit ComponentSource(const assets::AssetManager* assets) : m_assets(assets) {}
  virtual ~ComponentSource() = default;

  const assets::AssetManager* asset_manager() const { return m_assets; }

  // The FLAT that state `state_index` (0..2) of part n plays, by name; none
  // when it plays none.
  virtual std::optional<core::VexlonString> playing_flat(const PartsEngineState& e, int32_t n, int state_index) const;
  // Makes state `state_index` (0..2) of part n play the FLAT `name` (found in
  // the engine's FLAT table, then the archives), not stopped; true when it
  // now does.
  virtual bool load_flat(PartsEngineState& e, int32_t n, const core::VexlonString& name, int state_index);
  // A CG by name: the engine's table, then the archives.
  virtual std::shared_ptr<const cg::CgImage> lookup_cg(const PartsEngineState& e, const core::VexlonString& name);
  // The state images (normal, on-cursor, down) built from a widget record
  // (parts/widget_images.h); none when nothing can be built.
  virtual std::optional<std::vector<gfx::Texture>> build_widget_images(PartsEngineState& e, const GuiWidget& widget);

 private:
  const assets::AssetManager* m_assets;
};

// Rebuilds the part's state images from its widget; nothing when the part or
// its widget is missing. The engine is recomposed afterwards.
void refresh_component(PartsEngineState& e, int32_t n, ComponentSource& source);
void refresh_component(PartsEngineState& e, int32_t n, const assets::AssetManager* assets);
// Takes the whole touched-components list (leaving it empty) and refreshes
// each part in list order.
void refresh_touched_components(PartsEngineState& e, ComponentSource& source);
void refresh_touched_components(PartsEngineState& e, const assets::AssetManager* assets);

// What a FLAT route gives.
enum class FlatRoute : int32_t {
  Unchanged = 0,  // every state already played its FLAT
  Loaded = 1,     // some state got a new FLAT
  NoNormal = 2,   // nothing could be had for the normal state
};
FlatRoute apply_flat_state_names(PartsEngineState& e, int32_t n, const core::VexlonString& base,
                                 const SuffixTable& table, ComponentSource& source);

// The bar CG name of a scrollbar for state index 0..2 (above 2 counts as 2),
// with its state words in the bar's language.
core::VexlonString scrollbar_bar_cg_name(const ScrollbarWidget& s, int32_t state_index, core::TextEncoding encoding);
using CgLookup = std::function<std::shared_ptr<const cg::CgImage>(const core::VexlonString&)>;
// The bar image of that state (the disabled look first while the bar is
// disabled), or none. Empty names are not looked up.
std::shared_ptr<const cg::CgImage> load_scrollbar_bar_image(const ScrollbarWidget& s, const CgLookup& lookup,
                                                            int32_t state_index, core::TextEncoding encoding);

}  // namespace parts::gui_api
