#pragma once
// What the window learns of the display before it opens: whether OpenGL is drawn on a GPU there,
// whether a window manager runs, and the size that fits.
#include <SDL.h>

namespace host {

// An X server that offers no direct rendering (DRI2, DRI3, or NVIDIA's own GLX) draws OpenGL on
// the CPU, as a virtual frame buffer or a remote display does.
bool drawsOpenGlOnTheCpu();

// Whether a window manager runs on the display; without one, nothing makes a window fullscreen.
// True where that cannot be asked (any display but X11).
bool hasWindowManager();

// SDL's drivers that show nothing: it falls back to them where no display is reachable.
bool drawsNowhere(const char* driver);

// The window's size in screen pixels: the largest whole multiple of 640x480 up to `scale` that
// fits the display's usable area less the window's frame, or the largest 4:3 size that does.
SDL_Rect fittedSize(int scale, SDL_Rect usable, int frameWidth, int frameHeight);

// Standard error sent to /dev/null while it lives.
class QuietStderr {
  public:
    QuietStderr();
    ~QuietStderr();
    QuietStderr(const QuietStderr&) = delete;
    QuietStderr& operator=(const QuietStderr&) = delete;

  private:
    int saved_;
};

} // namespace host
