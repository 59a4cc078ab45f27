// gl: an OpenGL ES 3 context of the engine's own on EGL, its function table,
// and the GL names made in it.
//
// Context::create opens an EGL display on the surfaceless platform (a context
// there needs no window or surface), else the default display with a 1 x 1
// pbuffer to be current on, and makes a GLES 3.0 or later context on it. The
// context is shared (ContextHandle): every GL name (Name) holds a handle of
// the context it was made in, so the name is deleted in that context and the
// context's record outlives it. Context::release ends the EGL context early
// (a plug-in being released, a test tearing down); names still held after
// that are dropped without any GL call, as their objects went with it.
//
// A context is current on at most one thread. Its owner runs all GL work on
// one thread at a time under its own lock and calls make_current first; a
// name dropped where the context cannot be made current is left to the
// context's end rather than deleted in the wrong place.
//
// The EGL display is never terminated: a display is one per process and
// platform, shared by every context (two games may run in one process).
#pragma once

#include <atomic>
#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace gl {

// The table of GL entry points (gl/functions.h, which brings the GL headers).
struct Functions;

struct GlError {
  std::string message;
  bool operator==(const GlError&) const = default;
};

template <typename T>
using GlResult = std::expected<T, GlError>;

class Context;
using ContextHandle = std::shared_ptr<Context>;

// The kinds of GL object a Name stands for: each has its own delete call.
enum class NameKind : uint8_t { Texture, Framebuffer, Renderbuffer, Buffer, VertexArray, Program, Shader };
constexpr int kNameKindCount = 7;

class Context {
 public:
  // A new context, current on the calling thread; the error says which step
  // refused (display, configuration, context, version or a missing function).
  static GlResult<ContextHandle> create();

  ~Context();
  Context(const Context&) = delete;
  Context& operator=(const Context&) = delete;

  // Makes the context current on the calling thread (nothing when it is
  // already); false when it is released or current on another thread.
  bool make_current();
  // Ends the EGL context; afterwards alive() is false and every name made in
  // it is dropped without GL calls. Idempotent.
  void release();
  bool alive() const { return m_alive.load(std::memory_order_acquire); }

  const Functions& fn() const { return *m_fn; }
  // GL_MAX_TEXTURE_SIZE: a side larger than this cannot be a GL texture.
  int32_t max_texture_size() const { return m_max_texture_size; }
  bool surfaceless() const { return m_surfaceless; }
  const std::string& version() const { return m_version; }
  const std::string& renderer_name() const { return m_renderer; }

  // Names of each kind made in this context and not yet deleted or dropped.
  int64_t live_names() const;
  int64_t live_names(NameKind kind) const { return m_live[static_cast<int>(kind)].load(); }

  // Bytes of pixel images sent to this context from memory by the 2-D back
  // end (gfx::gl_backend): what the tests and benchmarks hold the uploads of
  // a frame to.
  uint64_t pixel_bytes_sent() const { return m_pixel_bytes_sent.load(std::memory_order_relaxed); }
  void count_pixel_bytes_sent(uint64_t bytes) { m_pixel_bytes_sent.fetch_add(bytes, std::memory_order_relaxed); }

 private:
  friend class Name;
  Context();

  void* m_display = nullptr;  // EGLDisplay
  void* m_config = nullptr;   // EGLConfig
  void* m_context = nullptr;  // EGLContext
  void* m_surface = nullptr;  // EGLSurface: the 1 x 1 pbuffer, or none on the surfaceless platform
  bool m_surfaceless = false;
  std::atomic<bool> m_alive{false};
  std::unique_ptr<Functions> m_fn;
  int32_t m_max_texture_size = 0;
  std::string m_version;
  std::string m_renderer;
  std::atomic<int64_t> m_live[kNameKindCount]{};
  std::atomic<uint64_t> m_pixel_bytes_sent{0};
};

// One GL object name owned together with a handle of its context. Moving
// hands both over; dropping deletes the object in its context while that
// context lives. A default Name holds nothing.
class Name {
 public:
  Name() = default;
  Name(ContextHandle context, NameKind kind, uint32_t id);
  Name(Name&& other) noexcept;
  Name& operator=(Name&& other) noexcept;
  Name(const Name&) = delete;
  Name& operator=(const Name&) = delete;
  ~Name() { reset(); }

  uint32_t id() const { return m_id; }
  NameKind kind() const { return m_kind; }
  const ContextHandle& context() const { return m_context; }
  explicit operator bool() const { return m_id != 0; }
  // Deletes the object now (when its context lives) and holds nothing.
  void reset();

 private:
  ContextHandle m_context;
  NameKind m_kind = NameKind::Texture;
  uint32_t m_id = 0;
};

// Makes a name of the kind in the context (current on the calling thread):
// the Gen call, or CreateProgram for a program. An id of 0 from GL is an error.
GlResult<Name> make_name(const ContextHandle& context, NameKind kind);
// A shader of the given type (GL_VERTEX_SHADER, GL_FRAGMENT_SHADER).
GlResult<Name> make_shader(const ContextHandle& context, uint32_t type);

// A shader of the given type compiled from `source`. When it does not
// compile: GL's log without its trailing line ends; when no shader can be
// made: why.
std::expected<Name, std::string> compile_shader(const ContextHandle& context, uint32_t type, const std::string& source);

// Links `program` from the two compiled shaders: attaches them, binds the
// attribute locations (`attribute_names[i]` to location i), links, detaches
// them and lets go of them. Answers GL's log when the link fails.
std::optional<std::string> link_shaders(const Functions& f, uint32_t program, Name& vertex, Name& fragment,
                                        std::span<const std::string_view> attribute_names = {});

// The info log GL keeps for a shader or a program, as long as GL wrote it.
std::string shader_log(const Functions& f, uint32_t shader);
std::string program_log(const Functions& f, uint32_t program);

}  // namespace gl
