#include "host/window_display.h"

#include "host/picture/picture.h"

#if defined(VELQUIST_HAVE_X11)
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#endif

#include <algorithm>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

namespace host {

bool drawsOpenGlOnTheCpu() {
#if defined(VELQUIST_HAVE_X11)
    if (std::strcmp(SDL_GetCurrentVideoDriver(), "x11") != 0) return false;
    Display* display = XOpenDisplay(nullptr);
    if (!display) return false;
    bool direct = false;
    for (const char* extension : {"DRI3", "DRI2", "NV-GLX"}) {
        int opcode = 0, event = 0, error = 0;
        direct = direct || XQueryExtension(display, extension, &opcode, &event, &error);
    }
    XCloseDisplay(display);
    return !direct;
#else
    return false;
#endif
}

// A window manager that follows the desktop's conventions names its own window on the root
// window; fullscreen is a request to it.
bool hasWindowManager() {
#if defined(VELQUIST_HAVE_X11)
    if (std::strcmp(SDL_GetCurrentVideoDriver(), "x11") != 0) return true;
    Display* display = XOpenDisplay(nullptr);
    if (!display) return true;
    bool found = false;
    Atom check = XInternAtom(display, "_NET_SUPPORTING_WM_CHECK", True);
    if (check != None) {
        Atom type = None;
        int format = 0;
        unsigned long items = 0, after = 0;
        unsigned char* data = nullptr;
        if (XGetWindowProperty(display, DefaultRootWindow(display), check, 0, 1, False, XA_WINDOW, &type, &format,
                               &items, &after, &data) == Success) {
            found = type == XA_WINDOW && items == 1;
            if (data) XFree(data);
        }
    }
    XCloseDisplay(display);
    return found;
#else
    return true;
#endif
}

bool drawsNowhere(const char* driver) {
    return std::strcmp(driver, "offscreen") == 0 || std::strcmp(driver, "dummy") == 0;
}

SDL_Rect fittedSize(int scale, SDL_Rect usable, int frameWidth, int frameHeight) {
    int w = usable.w - frameWidth, h = usable.h - frameHeight;
    for (int k = scale; k >= 1; --k)
        if (640 * k <= w && 480 * k <= h) return {0, 0, 640 * k, 480 * k};
    Rect r = fourByThreeIn(std::max(w, 4), std::max(h, 3));
    return {0, 0, r.width, r.height};
}

QuietStderr::QuietStderr() : saved_(::dup(2)) {
    int null = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
    if (null >= 0) {
        ::dup2(null, 2);
        ::close(null);
    }
}

QuietStderr::~QuietStderr() {
    if (saved_ < 0) return;
    ::dup2(saved_, 2);
    ::close(saved_);
}

} // namespace host
