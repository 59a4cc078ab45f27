// The screen transition's life (begin, update, end) and the effect frame
// drawn between an old and a new picture: a few kinds are composed from
// blits, affine draws and perspective turns; every other kind goes to the
// per-pixel kernel of effect.h.
#pragma once

#include <cstdint>

#include "gfx/effect.h"
#include "gfx/pool.h"
#include "gfx/texture.h"

namespace gfx::effect {

// Starts the transition numbered `number` (1..60; numbers without an effect
// of their own give the default kind) with the old and output pictures as
// clones of the screen. False, and nothing changed, for other numbers.
bool begin_transition(Transition& transition, uint32_t number, const Texture& screen);
// Draws the frame at `progress` from the old picture to the screen, which
// holds the new scene. False when no transition runs.
bool update_transition(Transition& transition, const Texture& screen, float progress, WorkerPool& pool);
// Stops the transition and drops its pictures.
bool end_transition(Transition& transition);

// Draws effect `kind` at `progress` (clamped into 0..1) from `from` to `to`
// into `dst`. Nothing is drawn when any of the three is empty.
void run_effect(uint32_t kind, Texture& dst, const Texture& from, const Texture& to, float progress,
                WorkerPool& pool);
// The same for a script's transition number; numbers without a kind draw the default kind.
void run_numbered_effect(uint32_t number, Texture& dst, const Texture& from, const Texture& to, float progress,
                         WorkerPool& pool);
// The picture of a switched-off tube at x in 0..1 on black: squeezed towards
// the middle line until x = 0.5, then that line shrinking to a point.
void tv_switch(Texture& dst, const Texture& src, float x);

}  // namespace gfx::effect
