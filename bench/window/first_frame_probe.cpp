// A preloaded probe for the window show's start-up: it passes SDL_RenderPresent through and, at
// the present of the show's first frame (the window's first present is its black clear), prints
// the wall clock in nanoseconds on standard error and ends the process. The caller takes the
// clock just before it starts the program: the difference is the start-up to the first frame.
//   LD_PRELOAD=libfirst_frame_probe.so velquist
#include <dlfcn.h>

#include <cstdio>
#include <ctime>
#include <unistd.h>

struct SDL_Renderer;

extern "C" void SDL_RenderPresent(SDL_Renderer* renderer) {
    using Present = void (*)(SDL_Renderer*);
    static auto real = reinterpret_cast<Present>(dlsym(RTLD_NEXT, "SDL_RenderPresent"));
    static int presents = 0;
    real(renderer);
    if (++presents == 2) {
        timespec now{};
        clock_gettime(CLOCK_REALTIME, &now);
        std::fprintf(stderr, "first-frame-ns %lld\n", static_cast<long long>(now.tv_sec) * 1'000'000'000 + now.tv_nsec);
        _exit(0);
    }
}
