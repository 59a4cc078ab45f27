// One GL frame of a plugin: the same picture as the CPU frame, drawn with
// the 3-D programs into the target's GPU copy.
#pragma once

#include "gfx/gl_backend.h"
#include "gfx/texture.h"
#include "scene3d/cpu_renderer.h"

namespace scene3d::renderer {

// Draws the frame with GL when a back end is given and everything the frame
// needs can be had on its context (the renderer, the target's copy, every
// mesh's index list within its vertices); otherwise, and on any failure
// before the first draw, on the CPU. The back CGs are pasted on the CPU
// before the GPU copy is made. Afterwards the target's GPU copy is the
// newer one (gpu_dirty) and GL state is back to its defaults: no program,
// no framebuffer, no depth test or culling, default blending. A renderer
// that fails to build is noted on the back end (the first failure is logged
// with GL's text) and not built again for that context and variant.
void draw_frame_gl(crestor::CrPlugin& plugin, gfx::Texture& target, gfx::GlBackend* backend,
                   gfx::WorkerPool* pool);

}  // namespace scene3d::renderer
