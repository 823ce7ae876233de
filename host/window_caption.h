#pragma once
// A short line of text over the picture (paused, muted, a look, a chapter), drawn into the frame
// in the video BIOS's 8x16 characters before the look, so that both of the window's paths and
// fullscreen, where there is no title bar, show it alike.
#include "pc/vga.h"

#include <string_view>

namespace host {

// Draws `text` into the frame's top left corner, light on a dark box; characters past the frame's
// width are left out.
void drawCaption(pc::Frame& frame, std::string_view text);

} // namespace host
