#pragma once
// The window's GPU path: the picture drawn by the shaders of host/picture through an OpenGL 2.1
// context that SDL creates on the window.
#include "host/picture/picture.h"

#include <SDL.h>

#include <memory>
#include <string>

namespace host {

class GlPicture {
  public:
    // A context on `window` (made with SDL_WINDOW_OPENGL) and the compiled shaders; nullptr, with
    // the reason in `error`, when the driver offers no OpenGL 2.1 or the shaders do not build.
    static std::unique_ptr<GlPicture> create(SDL_Window* window, std::string& error);
    ~GlPicture();

    // Draws `frame` in `look` into the window's 4:3 rectangle, black around it, and shows it.
    void draw(const pc::Frame& frame, Look look);

  private:
    struct Gl;
    GlPicture() = default;
    bool build(std::string& error);
    unsigned compile(unsigned kind, const char* source, std::string& error);
    bool link(std::string& error);
    void makeQuadAndTexture();

    SDL_Window* window_ = nullptr;
    SDL_GLContext context_ = nullptr;
    std::unique_ptr<Gl> gl_;
    unsigned program_ = 0, texture_ = 0, buffer_ = 0;
    int frameSizeAt_ = -1, outputSizeAt_ = -1, lookAt_ = -1;
    int textureWidth_ = 0, textureHeight_ = 0;
};

} // namespace host
