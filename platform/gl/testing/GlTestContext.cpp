/*
 * Sets up SDL video, a hidden window and its OpenGL context, and tears them down in reverse. The
 * constructor stops at the first failure and keeps the reason in error_, so ok() has to be checked
 * before drawing or calling Swap().
 */
#include "gl/testing/GlTestContext.h"
#include "gl/DriverOptions.h"
#include "gl/DriverPin.h"

#include <SDL.h>

namespace gl::testing {

GlTestContext::GlTestContext(glm::ivec2 size, bool vsync) : size_(size) {
  gl::PreferThreadedDriver();  // as the game's window does
  if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) {
    error_ = std::string("no video: ") + SDL_GetError();
    return;
  }
  // SDL applies these when the window and context are created, so they come first.
  SDL_GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, 3);
  SDL_GL_SetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, 3);
  SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, SDL_GL_CONTEXT_PROFILE_CORE);
  SDL_GL_SetAttribute(SDL_GL_DOUBLEBUFFER, 1);
  SDL_GL_SetAttribute(SDL_GL_DEPTH_SIZE, 24);
  SDL_Window* window = SDL_CreateWindow("test", 0, 0, size.x, size.y, SDL_WINDOW_OPENGL | SDL_WINDOW_HIDDEN);
  if (!window) {
    error_ = std::string("no window: ") + SDL_GetError();
    gl::KeepDriversLoaded();
    // Without a window the destructor leaves the video subsystem alone, so it is released here.
    SDL_QuitSubSystem(SDL_INIT_VIDEO);
    return;
  }
  window_ = window;
  context_ = SDL_GL_CreateContext(window);
  // window_ is already set, so the destructor still cleans up the window and video.
  if (!context_) {
    error_ = std::string("no OpenGL 3.3 context: ") + SDL_GetError();
    return;
  }
  SDL_GL_SetSwapInterval(vsync ? 1 : 0);
}

GlTestContext::~GlTestContext() {
  gl::KeepDriversLoaded();
  if (context_) SDL_GL_DeleteContext(static_cast<SDL_GLContext>(context_));
  if (window_) {
    SDL_DestroyWindow(static_cast<SDL_Window*>(window_));
    SDL_QuitSubSystem(SDL_INIT_VIDEO);
  }
}

void GlTestContext::Swap() { SDL_GL_SwapWindow(static_cast<SDL_Window*>(window_)); }

}  // namespace gl::testing
