// A writer-built game of the older engine generation run headless: its script
// loads a CG, makes and fills surfaces, shows sprites and a message and
// composes the screen through vmSprite.Draw; the frame it leaves, the main
// surface's mirror of it and the next frame the composer draws all match one
// committed picture.
#include "hll/registry.h"
#include "legacy_fixture.h"
#include "picture.h"
#include "render/frame.h"

namespace legacy_test {
namespace game_test {

// Handles are those of a fresh run: surfaces from 0x100000 (the main surface
// first), sprites and messages from 0x100000 in their own tables.
constexpr const char* kGame = R"(
.version 11
.library vmSurface
.hll New Void
.hll Create Int w:Int h:Int unused:Int
.library vmCG
.hll Load Int cg:Int
.library vmGraph
.hll Fill Void dst:Int x:Int y:Int w:Int h:Int r:Int g:Int b:Int a:Int
.library vmSprite
.hll Open Int surface:Int type:Int w:Int h:Int
.hll SetPos Void sp:Int x:Int y:Int
.hll SetShow Int sp:Int show:Int
.hll Draw Void present:Int
.library vmDrawMsg
.hll Open Int w:Int h:Int
.hll AddMsg Int msg:Int text:String
.hll Draw Int msg:Int

; Opens a sprite of surface s and type t, w x h, at (x, y), shown.
.function sprite
.arg s Int
.arg t Int
.arg w Int
.arg h Int
.arg x Int
.arg y Int
.local sp Int
PUSHLOCALPAGE
PUSH 6
PUSHLOCALPAGE
PUSH 0
REF
PUSHLOCALPAGE
PUSH 1
REF
PUSHLOCALPAGE
PUSH 2
REF
PUSHLOCALPAGE
PUSH 3
REF
CALLHLL 3 0 -1        ; vmSprite.Open
ASSIGN
POP
PUSHLOCALPAGE
PUSH 6
REF
PUSHLOCALPAGE
PUSH 4
REF
PUSHLOCALPAGE
PUSH 5
REF
CALLHLL 3 1 -1        ; vmSprite.SetPos
PUSHLOCALPAGE
PUSH 6
REF
PUSH 1
CALLHLL 3 2 -1        ; vmSprite.SetShow
POP
RETURN
.end

.function main Int
CALLHLL 0 0 -1        ; vmSurface.New: the main surface 0x100000
PUSH 1
CALLHLL 1 0 -1        ; vmCG.Load 1 -> 0x100001
POP
PUSH 12
PUSH 12
PUSH 0
CALLHLL 0 1 -1        ; vmSurface.Create -> 0x100002
POP
PUSH 1048578
PUSH 0
PUSH 0
PUSH 12
PUSH 12
PUSH 0
PUSH 128
PUSH 255
PUSH 160
CALLHLL 2 0 -1        ; vmGraph.Fill: blue at alpha 160
PUSH 1048577
PUSH 0
PUSH 16
PUSH 16
PUSH 4
PUSH 4
CALLFUNC &sprite
PUSH 1048578
PUSH 1
PUSH 12
PUSH 12
PUSH 12
PUSH 12
CALLFUNC &sprite
PUSH 40
PUSH 14
CALLHLL 4 0 -1        ; vmDrawMsg.Open -> message 0x100000, surfaces 0x100003..5
POP
PUSH 1048576
S_PUSH "<C255,255,0>Hi"
CALLHLL 4 1 -1        ; vmDrawMsg.AddMsg
POP
PUSH 1048576
CALLHLL 4 2 -1        ; vmDrawMsg.Draw
POP
PUSH 1048581
PUSH 1
PUSH 40
PUSH 14
PUSH 26
PUSH 2
CALLFUNC &sprite
PUSH 1
CALLHLL 3 3 -1        ; vmSprite.Draw
PUSH 0
RETURN
.end
)";

TEST(LegacyGame, AHeadlessGameComposesItsFrame) {
  LegacyFixture f(64, 32);
  f.use_fonts();
  testing_support::TempDir dir;
  std::vector<uint8_t> checker(16 * 16 * 4);
  for (int32_t y = 0; y < 16; ++y)
    for (int32_t x = 0; x < 16; ++x) {
      uint8_t* p = &checker[(static_cast<std::size_t>(y) * 16 + static_cast<std::size_t>(x)) * 4];
      const bool on = (x / 4 + y / 4) % 2 == 0;
      p[0] = on ? 230 : 40, p[1] = on ? 60 : 40, p[2] = 40, p[3] = 255;
    }
  f.use_assets(cg_assets(dir, {testing_support::qnt_file(16, 16, checker)}));
  auto run = testing_support::run_text(kGame, "main", f.host,
                                       hll::registry::new_registry(f.state, nullptr, nullptr, nullptr, nullptr, nullptr,
                                                                   nullptr, libs::legacy::build_legacy_vm_libraries));
  ASSERT_TRUE(run.result.has_value()) << run.result.error().message_text();
  const gfx::Texture drawn = f.with([](hll::HllState& hs) { return gfx::texture::clone(hs.gfx->screen); });
  expect_matches_picture(drawn, "legacy_game.png");
  f.with([&](hll::HllState& hs) {
    EXPECT_EQ(hs.surfaces.legacy_main()->texture.pixels, drawn.pixels);  // the mirror
    hs.gfx->scene.dirty = true;
    render::compose_state_frame(hs);
    EXPECT_EQ(hs.gfx->screen.pixels, drawn.pixels);
  });
}

}  // namespace game_test
}  // namespace legacy_test
