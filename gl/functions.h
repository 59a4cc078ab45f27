// The GL function table: every OpenGL ES 3.0 entry point the engine calls,
// loaded from the context's EGL implementation at creation.
//
// The engine never links a GL library itself. The table is filled through
// eglGetProcAddress once a context is current, so the calls reach the driver
// that made that context; a missing entry refuses the context. The headers
// declare the entry points only for their types (decltype below).
#pragma once

#include <GLES3/gl3.h>

namespace gl {

// One line per function, without its "gl" prefix.
#define VEXLON_GL_FUNCTIONS(X)                                                                                         \
  X(ActiveTexture)                                                                                                     \
  X(AttachShader) X(BindAttribLocation) X(BindBuffer) X(BindBufferBase) X(BindFramebuffer) X(BindRenderbuffer)         \
      X(BindTexture) X(BindVertexArray) X(BlendColor) X(BlendEquationSeparate) X(BlendFuncSeparate) X(BufferData)      \
          X(BufferSubData) X(CheckFramebufferStatus) X(Clear) X(ClearBufferuiv) X(ClearBufferfv) X(ClearColor) X(      \
              ClearDepthf) X(ColorMask) X(CompileShader) X(CreateProgram) X(CreateShader) X(CullFace) X(DeleteBuffers) \
              X(DeleteFramebuffers) X(DeleteProgram) X(DeleteRenderbuffers) X(DeleteShader) X(DeleteTextures) X(       \
                  DeleteVertexArrays) X(DepthFunc) X(DepthMask) X(DetachShader) X(Disable) X(DisableVertexAttribArray) \
                  X(DrawArrays) X(DrawBuffers) X(DrawElements) X(Enable) X(EnableVertexAttribArray) X(Finish) X(Flush) \
                      X(FramebufferRenderbuffer) X(FramebufferTexture2D) X(FrontFace) X(GenBuffers) X(GenFramebuffers) \
                          X(GenRenderbuffers) X(GenTextures) X(GenVertexArrays) X(GenerateMipmap) X(GetAttribLocation) \
                              X(GetBooleanv) X(GetError) X(GetFloatv) X(GetIntegerv) X(GetProgramInfoLog)              \
                                  X(GetProgramiv) X(GetShaderInfoLog) X(GetShaderiv) X(GetString)                      \
                                      X(GetUniformBlockIndex) X(GetUniformLocation) X(IsBuffer) X(IsEnabled)           \
                                          X(IsFramebuffer) X(IsProgram) X(IsRenderbuffer) X(IsShader) X(IsTexture)     \
                                              X(IsVertexArray) X(LinkProgram) X(PixelStorei) X(PolygonOffset) X(ReadBuffer)             \
                                                  X(ReadPixels) X(RenderbufferStorage) X(Scissor) X(ShaderSource)      \
                                                      X(TexImage2D) X(TexParameteri) X(TexSubImage2D) X(Uniform1f)     \
                                                          X(Uniform1i) X(Uniform2f) X(Uniform3f) X(Uniform3fv)         \
                                                              X(Uniform4f) X(Uniform4fv) X(UniformBlockBinding)        \
                                                                  X(UniformMatrix3fv) X(UniformMatrix4fv)              \
                                                                      X(UseProgram) X(VertexAttrib4f)                  \
                                                                          X(VertexAttribI4i) X(VertexAttribIPointer)                    \
                                                                              X(VertexAttribPointer) X(Viewport)

struct Functions {
#define X(name) decltype(&::gl##name) name = nullptr;
  VEXLON_GL_FUNCTIONS(X)
#undef X
};

}  // namespace gl
