// The 2-D graphics layer: textures, the pixel operations over them, the scene
// draw list with the numbered sprites, screen transitions and the graphics
// context that holds them for one game run.
//
// A Texture owns its RGBA bytes (rows top to bottom, R first); whoever holds
// it (the context's screen, a sprite, a surface, a transition) owns it, and
// nothing in this layer locks: every call runs under the caller's lock on the
// shared library state. Every pixel a drawing routine writes goes through one
// of two routines: draw::blit (a destination rectangle from an optional,
// possibly stretched, source rectangle through a ShaderKind and a BlendState)
// or draw::draw_texture (a sprite's image with a draw method, blend rate and
// multiply and add colours). Both have one general per-pixel path in floats,
// kept in draw::reference; the public entry points take faster loops only
// where those give the same bytes. Every write sets the
// destination's `dirty` flag. Colours packed in a u32 hold R in the low byte.
//
// A new pixel operation is a setting of blit (kind, parameters, blend state);
// a new fast loop goes into draw.cpp beside the others, is taken only when its
// bytes equal the general path's, and gets a row in the tests that compare the
// two on random textures. Loops over packed pixels live in pixel_rows.h (one
// scalar form and vector forms chosen per CPU), loops that sample bilinearly
// along rows in float_rows.h.
//
// Fonts (font.h) turn game text into glyph images: outline faces read by
// FreeType and drawn by our own coverage rasteriser, bitmap-font slots over a
// library reader's BitmapFontSource, per-face caches of coverage textures
// with the bold and edge strokes of each texture recorded beside it
// (stroke_coverage.h); the text routines measure with fixed character metrics
// and draw every glyph through draw::blit or a kept stroke. Default faces come
// from a FontsRoot the runtime owns.
//
// The parts renderer draws through its own compositor (quad.h): textured
// quads placed by a matrix, with byte rules of their own (8-bit blend tables,
// 16.16 bilinear sampling) rather than draw::blit's; the fixed-point paths
// are held to their per-pixel rules and to the float path by the tests.
//
// Nothing here draws on a GPU: the blend codes keep their GL values, and the
// rest of a GL backend is left out. The transition kernel and the
// compositor's row bands are the parallel code; they split rows over a
// WorkerPool that the context borrows from its creator (one pool can serve
// every game in the process), and their bytes do not depend on the number of
// threads.
#pragma once

#include "gfx/blend.h"
#include "gfx/context.h"
#include "gfx/draw.h"
#include "gfx/effect.h"
#include "gfx/error.h"
#include "gfx/font.h"
#include "gfx/font_defaults.h"
#include "gfx/pool.h"
#include "gfx/quad.h"
#include "gfx/save_qnt.h"
#include "gfx/scene.h"
#include "gfx/sprite.h"
#include "gfx/texture.h"
