/*
 * Turns a scene into OpenGL calls. Create compiles the shader programs and allocates fixed-size
 * buffers once, and hands back a renderer that owns them through Gpu. For each frame,
 * BuildDrawList fills the CPU-side list and sets the target size and viewport origin, then Submit
 * uploads that list and draws shapes, particles and text in that order. The two Draw overloads run
 * both steps. The buffers are never resized, so they rely on the limits DrawList keeps, and every
 * call that reaches GL needs the context current.
 */
#include "gl/SceneRenderer.h"

#include <epoxy/gl.h>
#include <glm/gtc/type_ptr.hpp>

#include <algorithm>
#include <string_view>
#include <unordered_map>

#include "gl/Shaders.inc"
#include "gl/Shapes.h"

namespace gl {

namespace {

const glm::vec4 kClearColor{0.07f, 0.08f, 0.11f, 1};
const glm::vec3 kLightDirection = glm::normalize(glm::vec3(-0.4f, 0.8f, -0.55f));  // towards the light

// The first line of a compile log names the line that failed, as in "0:12(3): error: ...".
std::string FirstLine(const std::string& log) {
  // With no newline, find gives npos and substr then returns the whole log.
  const auto end = log.find('\n');
  return log.substr(0, end);
}

// Returns a shader that the caller must delete, or 0 with the reason in error. The length is
// passed to GL because a string_view need not end in a NUL.
GLuint Compile(GLenum type, std::string_view source, const char* file, std::string& error) {
  const GLuint shader = glCreateShader(type);
  const char* text = source.data();
  const GLint length = static_cast<GLint>(source.size());
  glShaderSource(shader, 1, &text, &length);
  glCompileShader(shader);
  GLint ok = 0;
  glGetShaderiv(shader, GL_COMPILE_STATUS, &ok);
  if (ok) return shader;
  GLint logLength = 0;
  glGetShaderiv(shader, GL_INFO_LOG_LENGTH, &logLength);
  // At least one byte, so that a driver reporting an empty log still leaves a valid string to
  // read.
  std::string log(static_cast<std::size_t>(std::max(logLength, 1)), '\0');
  glGetShaderInfoLog(shader, logLength, nullptr, log.data());
  // Going through c_str() cuts the log at its first NUL, so the padding stays out of the message.
  error = std::string("shader ") + file + " does not compile: " + FirstLine(log.c_str());
  glDeleteShader(shader);
  return 0;
}

// A bare handle with no destructor, so copies are cheap and Gpu does the deleting. Uniform gives
// -1 for a name the linked program does not use, and GL ignores values set at -1.
struct Program {
  GLuint id = 0;
  GLint Uniform(const char* name) const { return glGetUniformLocation(id, name); }
};

// Gives a linked program, or nothing with error filled. Each way out on failure deletes what was
// made so far, so the caller has nothing to free.
std::optional<Program> Link(std::string_view vert, const char* vertFile, std::string_view frag, const char* fragFile,
                            std::string& error) {
  const GLuint vs = Compile(GL_VERTEX_SHADER, vert, vertFile, error);
  if (!vs) return std::nullopt;
  const GLuint fs = Compile(GL_FRAGMENT_SHADER, frag, fragFile, error);
  if (!fs) {
    glDeleteShader(vs);
    return std::nullopt;
  }
  Program p{glCreateProgram()};
  glAttachShader(p.id, vs);
  glAttachShader(p.id, fs);
  glLinkProgram(p.id);
  // A shader deleted while attached is only marked; GL frees it together with the program. Doing
  // it before the status check covers both outcomes.
  glDeleteShader(vs);
  glDeleteShader(fs);
  GLint ok = 0;
  glGetProgramiv(p.id, GL_LINK_STATUS, &ok);
  if (!ok) {
    // GL cuts a longer log to fit and ends it with a NUL; only the first line is used anyway.
    std::string log(1024, '\0');
    glGetProgramInfoLog(p.id, static_cast<GLsizei>(log.size()), nullptr, log.data());
    error = std::string("shaders ") + vertFile + " and " + fragFile + " do not link: " + FirstLine(log.c_str());
    glDeleteProgram(p.id);
    return std::nullopt;
  }
  return p;
}

// Fills the bound buffer from its start in pieces that Mesa's threaded
// dispatch can queue: it copies a small upload into its queue and carries on,
// but makes the calling thread wait for its worker to finish every earlier
// call (the whole last frame) before a large one.
void Upload(GLenum target, const void* data, std::size_t bytes) {
  // 10000 bytes go up as 4096, 4096 and 1808. With zero bytes the loop makes no call. The buffer
  // must already be large enough, since glBufferSubData cannot grow it.
  constexpr std::size_t kPiece = 4096;
  const auto* from = static_cast<const std::uint8_t*>(data);
  for (std::size_t done = 0; done < bytes; done += kPiece)
    glBufferSubData(target, static_cast<GLintptr>(done), static_cast<GLsizeiptr>(std::min(kPiece, bytes - done)),
                    from + done);
}

}  // namespace

// Owns every GL object of the renderer. All names start at 0, which the glDelete calls ignore, so
// one that Create abandoned halfway can be destroyed like a finished one.
struct SceneRenderer::Gpu {
  Program lit, particle, flat;
  struct {
    GLint viewProj, lightDir, cameraPos, texture;
  } litU{};
  struct {
    GLint viewProj, cameraRight, cameraUp;
  } particleU{};
  struct {
    GLint viewProj, model, color;
  } flatU{};
  GLuint shapeVao = 0, shapeVbo = 0, shapeIbo = 0, shapeInstanceVbo = 0;
  ShapeSet shapes;  // the ranges only: its vertices and indices live in the buffers
  GLuint particleVao = 0, cornerVbo = 0, instanceVbo = 0;
  GLuint textVao = 0, textVbo = 0, textIbo = 0;
  GLuint white = 0;
  struct CachedTexture {
    GLuint id = 0;
    std::weak_ptr<const render::Texture> source;
  };
  // Keyed by address, which can be used again once a texture is freed; the weak_ptr beside each
  // name tells whether the entry still belongs to the texture it was made from, without keeping
  // that texture alive.
  std::unordered_map<const render::Texture*, CachedTexture> textures;

  // Must run while the context is current, as it deletes GL objects.
  ~Gpu() {
    for (auto& [key, t] : textures) glDeleteTextures(1, &t.id);
    glDeleteTextures(1, &white);
    const GLuint buffers[] = {shapeVbo, shapeIbo, shapeInstanceVbo, cornerVbo, instanceVbo, textVbo, textIbo};
    glDeleteBuffers(7, buffers);
    const GLuint arrays[] = {shapeVao, particleVao, textVao};
    glDeleteVertexArrays(3, arrays);
    for (const Program* p : {&lit, &particle, &flat})
      if (p->id) glDeleteProgram(p->id);
  }

  // Attributes 4 to 12 read ShapeInstance from the given instance on; the
  // shape instance buffer must be bound.
  static void PointInstances(std::size_t first) {
    const auto stride = static_cast<GLsizei>(sizeof(ShapeInstance));
    // OpenGL 3.3 has no draw call with a base instance, so a run starts at its first record by
    // moving the attribute pointers. With the 144-byte ShapeInstance, first = 10 gives a base of
    // 1440, and color, at offset 128, is read from 1568.
    const std::size_t base = first * sizeof(ShapeInstance);
    auto at = [base](std::size_t offset) { return reinterpret_cast<const void*>(base + offset); };
    for (GLuint c = 0; c < 4; ++c)
      glVertexAttribPointer(4 + c, 4, GL_FLOAT, GL_FALSE, stride,
                            at(offsetof(ShapeInstance, model) + c * sizeof(glm::vec4)));
    // Three floats are read from each column but the step is a whole vec4, matching the padded
    // columns of ShapeInstance.
    for (GLuint c = 0; c < 3; ++c)
      glVertexAttribPointer(8 + c, 3, GL_FLOAT, GL_FALSE, stride,
                            at(offsetof(ShapeInstance, normalColumns) + c * sizeof(glm::vec4)));
    glVertexAttribPointer(11, 4, GL_FLOAT, GL_FALSE, stride, at(offsetof(ShapeInstance, sizeTiling)));
    glVertexAttribPointer(12, 4, GL_FLOAT, GL_FALSE, stride, at(offsetof(ShapeInstance, color)));
  }

  // Expects tightly packed RGBA rows, bottom row first. The new texture is left bound to
  // GL_TEXTURE_2D on the active unit, which callers must allow for.
  static GLuint MakeTexture(int width, int height, const std::uint8_t* rgba) {
    GLuint id = 0;
    glGenTextures(1, &id);
    glBindTexture(GL_TEXTURE_2D, id);
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, width, height, 0, GL_RGBA, GL_UNSIGNED_BYTE, rgba);
    glGenerateMipmap(GL_TEXTURE_2D);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR_MIPMAP_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_REPEAT);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_REPEAT);
    return id;
  }

  // A texture is uploaded the first time it is drawn; one whose pixels are
  // missing or do not fit its size draws as its colour alone.
  GLuint TextureFor(const render::TexturePtr& texture) {
    if (!texture) return white;
    auto it = textures.find(texture.get());
    // A hit does not look at the pixels again, so changes made to a texture after its upload are
    // not picked up.
    if (it != textures.end() && !it->second.source.expired()) return it->second.id;
    if (it != textures.end()) {  // freed, and a new texture took its address
      glDeleteTextures(1, &it->second.id);
      textures.erase(it);
    }
    // Names of freed textures are given back here, on a miss, and not at the moment the texture
    // dies. A miss is rare in steady play, so the walk over the whole cache costs little.
    for (auto old = textures.begin(); old != textures.end();) {
      if (old->second.source.expired()) {
        glDeleteTextures(1, &old->second.id);
        old = textures.erase(old);
      } else {
        ++old;
      }
    }
    // A 64 by 32 picture must hold 8192 bytes. A negative size wraps to a huge number here, but
    // the sign checks below turn it away before it is used.
    const auto expected = static_cast<std::size_t>(texture->width) * static_cast<std::size_t>(texture->height) * 4;
    if (texture->pixels.empty() || texture->width <= 0 || texture->height <= 0 || texture->pixels.size() != expected)
      return white;
    // Pictures are stored top row first; GL's first row is the bottom one.
    const auto row = static_cast<std::size_t>(texture->width) * 4;
    // With four rows, row 0 is copied to row 3 and row 3 to row 0.
    std::vector<std::uint8_t> flipped(texture->pixels.size());
    for (std::size_t y = 0; y < static_cast<std::size_t>(texture->height); ++y)
      std::copy_n(texture->pixels.data() + y * row, row,
                  flipped.data() + (static_cast<std::size_t>(texture->height) - 1 - y) * row);
    const GLuint id = MakeTexture(texture->width, texture->height, flipped.data());
    textures[texture.get()] = {id, texture};
    return id;
  }
};

// Needs a current context. On failure it returns null with the reason in error, and the local gpu
// frees whatever had been made by then.
std::unique_ptr<SceneRenderer> SceneRenderer::Create(std::string& error) {
  // Null when no context is current, so this comes before the version queries, which need one.
  const auto* version = reinterpret_cast<const char*>(glGetString(GL_VERSION));
  if (!version) {
    error = "no current OpenGL context";
    return nullptr;
  }
  // epoxy gives the version as ten times the major number plus the minor: 3.3 is 33, 3.2 is 32 and
  // refused. OpenGL ES is refused whatever its number.
  if (epoxy_gl_version() < 33 || epoxy_is_desktop_gl() == 0) {
    error = std::string("OpenGL 3.3 is needed, the context has ") + version;
    return nullptr;
  }
  auto gpu = std::make_unique<Gpu>();
  using namespace shaders;
  auto lit = Link(k_lit_vert, "lit.vert", k_lit_frag, "lit.frag", error);
  if (!lit) return nullptr;
  gpu->lit = *lit;
  auto particle = Link(k_particle_vert, "particle.vert", k_particle_frag, "particle.frag", error);
  if (!particle) return nullptr;
  gpu->particle = *particle;
  auto flat = Link(k_flat_vert, "flat.vert", k_flat_frag, "flat.frag", error);
  if (!flat) return nullptr;
  gpu->flat = *flat;
  // Locations stay fixed once a program is linked, so they are looked up here once and not in each
  // frame.
  gpu->litU = {gpu->lit.Uniform("uViewProj"), gpu->lit.Uniform("uLightDir"), gpu->lit.Uniform("uCameraPos"),
               gpu->lit.Uniform("uTexture")};
  gpu->particleU = {gpu->particle.Uniform("uViewProj"), gpu->particle.Uniform("uCameraRight"),
                    gpu->particle.Uniform("uCameraUp")};
  gpu->flatU = {gpu->flat.Uniform("uViewProj"), gpu->flat.Uniform("uModel"), gpu->flat.Uniform("uColor")};

  // The shapes.
  ShapeSet shapes = BuildShapes();
  glGenVertexArrays(1, &gpu->shapeVao);
  glBindVertexArray(gpu->shapeVao);
  glGenBuffers(1, &gpu->shapeVbo);
  glBindBuffer(GL_ARRAY_BUFFER, gpu->shapeVbo);
  glBufferData(GL_ARRAY_BUFFER, static_cast<GLsizeiptr>(shapes.vertices.size() * sizeof(ShapeVertex)),
               shapes.vertices.data(), GL_STATIC_DRAW);
  glGenBuffers(1, &gpu->shapeIbo);
  // The index buffer binding is part of the vertex array's state, so shapeVao must be bound at
  // this point; binding it alone then brings the indices back in Submit.
  glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, gpu->shapeIbo);
  glBufferData(GL_ELEMENT_ARRAY_BUFFER, static_cast<GLsizeiptr>(shapes.indices.size() * sizeof(std::uint32_t)),
               shapes.indices.data(), GL_STATIC_DRAW);
  const auto stride = static_cast<GLsizei>(sizeof(ShapeVertex));
  glEnableVertexAttribArray(0);
  glVertexAttribPointer(0, 3, GL_FLOAT, GL_FALSE, stride,
                        reinterpret_cast<const void*>(offsetof(ShapeVertex, position)));
  glEnableVertexAttribArray(1);
  glVertexAttribPointer(1, 3, GL_FLOAT, GL_FALSE, stride, reinterpret_cast<const void*>(offsetof(ShapeVertex, normal)));
  glEnableVertexAttribArray(2);
  glVertexAttribPointer(2, 2, GL_FLOAT, GL_FALSE, stride, reinterpret_cast<const void*>(offsetof(ShapeVertex, uv)));
  glEnableVertexAttribArray(3);
  glVertexAttribPointer(3, 1, GL_FLOAT, GL_FALSE, stride, reinterpret_cast<const void*>(offsetof(ShapeVertex, cap)));
  // Per drawn part: placement, normals, size and colour (see lit.vert); pointed at each run's first instance when
  // drawn.
  glGenBuffers(1, &gpu->shapeInstanceVbo);
  glBindBuffer(GL_ARRAY_BUFFER, gpu->shapeInstanceVbo);
  // Storage only, for the most items a list can hold: 4096 records of 144 bytes. Submit fills the
  // front of it each frame.
  glBufferData(GL_ARRAY_BUFFER, static_cast<GLsizeiptr>(DrawList::kMaxItems * sizeof(ShapeInstance)), nullptr,
               GL_STREAM_DRAW);
  for (GLuint a = 4; a <= 12; ++a) {
    // A divisor of 1 moves these attributes on once per instance, while 0 to 3 move on per vertex.
    glEnableVertexAttribArray(a);
    glVertexAttribDivisor(a, 1);
  }
  Gpu::PointInstances(0);

  // Particles: one quad, drawn once per instance.
  glGenVertexArrays(1, &gpu->particleVao);
  glBindVertexArray(gpu->particleVao);
  // Two triangles making a unit square centred on the origin: six corners, drawn without an index
  // buffer.
  const float corners[] = {-0.5f, -0.5f, 0.5f, -0.5f, 0.5f, 0.5f, -0.5f, -0.5f, 0.5f, 0.5f, -0.5f, 0.5f};
  glGenBuffers(1, &gpu->cornerVbo);
  glBindBuffer(GL_ARRAY_BUFFER, gpu->cornerVbo);
  glBufferData(GL_ARRAY_BUFFER, sizeof(corners), corners, GL_STATIC_DRAW);
  glEnableVertexAttribArray(0);
  glVertexAttribPointer(0, 2, GL_FLOAT, GL_FALSE, 0, nullptr);
  glGenBuffers(1, &gpu->instanceVbo);
  glBindBuffer(GL_ARRAY_BUFFER, gpu->instanceVbo);
  glBufferData(GL_ARRAY_BUFFER, static_cast<GLsizeiptr>(DrawList::kMaxParticles * sizeof(ParticleInstance)), nullptr,
               GL_STREAM_DRAW);
  const auto istride = static_cast<GLsizei>(sizeof(ParticleInstance));
  // Attribute settings belong to the bound vertex array, so using 4 and 5 again does not disturb
  // those of the shapes.
  glEnableVertexAttribArray(4);
  glVertexAttribPointer(4, 4, GL_FLOAT, GL_FALSE, istride,
                        reinterpret_cast<const void*>(offsetof(ParticleInstance, positionSize)));
  glVertexAttribDivisor(4, 1);
  glEnableVertexAttribArray(5);
  glVertexAttribPointer(5, 4, GL_FLOAT, GL_FALSE, istride,
                        reinterpret_cast<const void*>(offsetof(ParticleInstance, color)));
  glVertexAttribDivisor(5, 1);

  // Text: stb_easy_font's quads, joined by one shared index buffer.
  glGenVertexArrays(1, &gpu->textVao);
  glBindVertexArray(gpu->textVao);
  glGenBuffers(1, &gpu->textVbo);
  glBindBuffer(GL_ARRAY_BUFFER, gpu->textVbo);
  // Sixteen floats per quad: four vertices of x, y, z and one float's worth of colour bytes.
  glBufferData(GL_ARRAY_BUFFER, static_cast<GLsizeiptr>(DrawList::kMaxTextQuads * 16 * sizeof(float)), nullptr,
               GL_STREAM_DRAW);
  glEnableVertexAttribArray(0);
  // Only x and y are read; the stride steps over z and the colour bytes, and the colour comes from
  // a uniform for each batch instead.
  glVertexAttribPointer(0, 2, GL_FLOAT, GL_FALSE, 4 * sizeof(float), nullptr);
  // Quad q owns vertices 4q to 4q + 3, so quad 2 gets 8, 9, 10 and 8, 10, 11. The pattern never
  // changes, so it is built once for the largest possible text.
  std::vector<std::uint32_t> quadIndices;
  quadIndices.reserve(DrawList::kMaxTextQuads * 6);
  for (std::uint32_t q = 0; q < DrawList::kMaxTextQuads; ++q)
    for (std::uint32_t i : {0u, 1u, 2u, 0u, 2u, 3u}) quadIndices.push_back(q * 4 + i);
  glGenBuffers(1, &gpu->textIbo);
  glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, gpu->textIbo);
  glBufferData(GL_ELEMENT_ARRAY_BUFFER, static_cast<GLsizeiptr>(quadIndices.size() * sizeof(std::uint32_t)),
               quadIndices.data(), GL_STATIC_DRAW);
  glBindVertexArray(0);
  // The vertices and indices in the local set are freed on return; drawing needs only the ranges.
  gpu->shapes.ranges = shapes.ranges;

  const std::uint8_t white[4] = {255, 255, 255, 255};
  gpu->white = Gpu::MakeTexture(1, 1, white);
  glBindTexture(GL_TEXTURE_2D, 0);
  // GL keeps an error flagged until it is read, so this one check stands for all the calls above.
  // An error left pending from before Create is reported here too.
  if (glGetError() != GL_NO_ERROR) {
    error = "the renderer's buffers could not be made";
    return nullptr;
  }
  return std::unique_ptr<SceneRenderer>(new SceneRenderer(std::move(gpu)));
}

SceneRenderer::SceneRenderer(std::unique_ptr<Gpu> gpu) : gpu_(std::move(gpu)) {}
// Defaulted here, after Gpu is defined, because destroying gpu_ needs the complete type.
SceneRenderer::~SceneRenderer() = default;

void SceneRenderer::Draw(engine::Scene& scene, glm::ivec2 framebufferPixels) {
  BuildDrawList(scene, framebufferPixels);
  Submit();
}

// Draws into a part of the framebuffer. The list is built for the viewport's size, so the camera's
// aspect follows the viewport. target_ and viewportOrigin_ must be set after BuildDrawList, which
// resets both.
void SceneRenderer::Draw(engine::Scene& scene, glm::ivec2 framebufferPixels, glm::ivec2 viewportOrigin,
                         glm::ivec2 viewportPixels) {
  BuildDrawList(scene, viewportPixels);
  target_ = glm::max(framebufferPixels, glm::ivec2(1, 1));
  viewportOrigin_ = viewportOrigin;
  Submit();
}

void SceneRenderer::BuildDrawList(engine::Scene& scene, glm::ivec2 framebufferPixels) {
  list_.Build(scene, framebufferPixels);
  target_ = list_.framebuffer();
  viewportOrigin_ = {0, 0};
}

// The name stays the renderer's property, so callers must not delete it. A first request uploads
// the texture and so changes the current texture binding; no texture gives the white one.
unsigned SceneRenderer::TextureHandle(const render::TexturePtr& texture) { return gpu_->TextureFor(texture); }

// Draws the list as last built and sets the GL state it depends on, since other drawing may have
// run in between. Needs the context current.
void SceneRenderer::Submit() {
  Gpu& g = *gpu_;
  stats_ = {};
  glViewport(0, 0, target_.x, target_.y);
  // glClear obeys the depth mask, so writing must be on or the old depths would stay.
  glDepthMask(GL_TRUE);
  glClearColor(kClearColor.r, kClearColor.g, kClearColor.b, kClearColor.a);
  glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
  const glm::ivec2 view = list_.framebuffer();
  glViewport(viewportOrigin_.x, viewportOrigin_.y, view.x, view.y);
  // Without a camera the frame is just the clear colour, and the counters stay at zero.
  if (!list_.hasCamera()) return;
  const CameraView& cam = list_.camera();
  glEnable(GL_DEPTH_TEST);
  glDepthFunc(GL_LEQUAL);
  glDisable(GL_BLEND);

  const auto& items = list_.items();
  if (!items.empty()) {
    // Every shape but the two-sided plane is closed, so opaque ones show only
    // their front faces; mirrored parts are drawn with their winding turned
    // round. Particles and text after them are not culled.
    glEnable(GL_CULL_FACE);
    glCullFace(GL_BACK);
    // A mirroring view reverses the winding seen on screen, so front faces are then the clockwise
    // ones.
    glFrontFace(cam.mirrors ? GL_CW : GL_CCW);
    glUseProgram(g.lit.id);
    glBindVertexArray(g.shapeVao);
    stats_.stateChanges += 2;
    glUniformMatrix4fv(g.litU.viewProj, 1, GL_FALSE, glm::value_ptr(cam.viewProjection));
    glUniform3fv(g.litU.lightDir, 1, glm::value_ptr(kLightDirection));
    glUniform3fv(g.litU.cameraPos, 1, glm::value_ptr(cam.position));
    glUniform1i(g.litU.texture, 0);
    glActiveTexture(GL_TEXTURE0);
    glBindBuffer(GL_ARRAY_BUFFER, g.shapeInstanceVbo);
    const auto& instances = list_.instances();
    // Instance i belongs to item i, so the indices of a run below serve both arrays.
    Upload(GL_ARRAY_BUFFER, instances.data(), instances.size() * sizeof(ShapeInstance));
    // 0 is never a name TextureFor returns, so the first item binds its texture whatever was bound
    // before.
    GLuint bound = 0;
    Pass pass = Pass::Opaque;
    // Items in a row with the same pass, texture, shape, detail and facing are one instanced call.
    for (std::size_t first = 0; first < items.size();) {
      const DrawItem& item = items[first];
      // A run is the half-open range from first to end. Three like items followed by a different
      // one give the runs 0 to 3 and 3 to 4, so two calls. Only neighbours are compared, so the
      // list's sorting is what makes runs long.
      std::size_t end = first + 1;
      while (end < items.size() && items[end].pass == item.pass && items[end].shape == item.shape &&
             items[end].detail == item.detail && items[end].turnedRound == item.turnedRound &&
             items[end].texture == item.texture)
        ++end;
      // Nothing here switches back to opaque drawing, so the list must hold its passes in rising
      // order. The whole block is set again at each change, so a list going straight from Opaque
      // to Overlay works too.
      if (item.pass != pass) {
        pass = item.pass;
        // Through a blended part its far side shows, as through glass.
        glDisable(GL_CULL_FACE);
        glEnable(GL_BLEND);
        glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
        // Blended parts are still tested against the opaque depths but write none, so they cannot
        // hide one another.
        glDepthMask(GL_FALSE);
        if (pass == Pass::Overlay) glDisable(GL_DEPTH_TEST);
        ++stats_.stateChanges;
      }
      // A first use uploads in the middle of the frame and moves the binding to the new texture.
      // Its name differs from bound, so the check below stays correct.
      const GLuint texture = g.TextureFor(item.texture);
      if (texture != bound) {
        glBindTexture(GL_TEXTURE_2D, texture);
        bound = texture;
        ++stats_.stateChanges;
      }
      // Relies on shapeInstanceVbo still being bound from above; the texture calls in between
      // leave the buffer binding alone.
      Gpu::PointInstances(first);
      const ShapeRange& range = g.shapes.Range(item.shape, item.detail, item.turnedRound);
      glDrawElementsInstanced(
          GL_TRIANGLES, static_cast<GLsizei>(range.indexCount), GL_UNSIGNED_INT,
          reinterpret_cast<const void*>(static_cast<std::uintptr_t>(range.firstIndex) * sizeof(std::uint32_t)),
          static_cast<GLsizei>(end - first));
      ++stats_.drawCalls;
      // A shape of 36 indices drawn 5 times counts 12 * 5 = 60 triangles.
      stats_.triangles += static_cast<int>(range.indexCount / 3 * (end - first));
      first = end;
    }
    // Particles and text are tested against the scene's depth again. Blending and the depth mask
    // need no reset here, as each block below sets its own.
    if (pass == Pass::Overlay) glEnable(GL_DEPTH_TEST);
    stats_.items = static_cast<int>(items.size());
    glDisable(GL_CULL_FACE);
    glFrontFace(GL_CCW);
  }

  const auto& particles = list_.particles();
  if (!particles.empty()) {
    glUseProgram(g.particle.id);
    glBindVertexArray(g.particleVao);
    glEnable(GL_BLEND);
    // Each particle adds its colour times its alpha to what is there. With no depth written, the
    // sum is the same in any order, so particles need no sorting.
    glBlendFunc(GL_SRC_ALPHA, GL_ONE);  // sparks and auras glow
    glDepthMask(GL_FALSE);
    stats_.stateChanges += 3;
    glUniformMatrix4fv(g.particleU.viewProj, 1, GL_FALSE, glm::value_ptr(cam.viewProjection));
    glUniform3fv(g.particleU.cameraRight, 1, glm::value_ptr(cam.right));
    glUniform3fv(g.particleU.cameraUp, 1, glm::value_ptr(cam.up));
    glBindBuffer(GL_ARRAY_BUFFER, g.instanceVbo);
    Upload(GL_ARRAY_BUFFER, particles.data(), particles.size() * sizeof(ParticleInstance));
    glDrawArraysInstanced(GL_TRIANGLES, 0, 6, static_cast<GLsizei>(particles.size()));
    ++stats_.drawCalls;
    stats_.particles = static_cast<int>(particles.size());
  }

  const auto& texts = list_.textBatches();
  if (!texts.empty()) {
    glUseProgram(g.flat.id);
    glBindVertexArray(g.textVao);
    // Text is drawn solid and writes depth, so it has to undo the blending and depth mask that the
    // blocks above may have left.
    glDisable(GL_BLEND);
    glDepthMask(GL_TRUE);
    stats_.stateChanges += 3;
    glUniformMatrix4fv(g.flatU.viewProj, 1, GL_FALSE, glm::value_ptr(cam.viewProjection));
    glBindBuffer(GL_ARRAY_BUFFER, g.textVbo);
    // Only this frame's floats go up; textFloats() says how many, as the array behind
    // textVertices() may hold more.
    Upload(GL_ARRAY_BUFFER, list_.textVertices(), list_.textFloats() * sizeof(float));
    // Placement and colour are uniforms, so each batch takes a call of its own.
    for (const TextBatch& t : texts) {
      glUniformMatrix4fv(g.flatU.model, 1, GL_FALSE, glm::value_ptr(t.model));
      glUniform4fv(g.flatU.color, 1, glm::value_ptr(t.color));
      // Six indices per quad: a batch starting at quad 10 begins at index 60, byte 240. Those
      // indices already point at vertices 40 onwards, so no vertex offset is needed.
      glDrawElements(
          GL_TRIANGLES, t.quadCount * 6, GL_UNSIGNED_INT,
          reinterpret_cast<const void*>(static_cast<std::uintptr_t>(t.firstQuad) * 6 * sizeof(std::uint32_t)));
      ++stats_.drawCalls;
    }
  }

  // Leave the state as the UI drawing after us expects to find it.
  glDepthMask(GL_TRUE);
  glDisable(GL_DEPTH_TEST);
  glDisable(GL_BLEND);
  glBindVertexArray(0);
  glUseProgram(0);
}

}  // namespace gl
