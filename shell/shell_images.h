// The shell's built-in pictures: PNG files compiled into the program (shell/shell_images.cpp, made
// by tools/gen_shell_images.py), found by their resource id, and decoded by the browser's image
// decoders into 32-bit pixels.
#pragma once

#include <cstdint>

struct BrowserInstance;
struct OsDib;

struct ShellImageResource {
  int32_t id;
  const uint8_t* data;  // the PNG file
  int32_t length;
};

// The picture of a resource id, or null.
const ShellImageResource* App_FindImageResource(int32_t id);

// A resource decoded into a new 32-bit DIB section (alpha dropped), or null when there is no such
// picture, it cannot be decoded or there is no memory. The caller deletes it (Os_DeleteDib).
OsDib* App_LoadBitmapResource(BrowserInstance* browser, int32_t id);
// A resource decoded into a new block of width x height 0xAARRGGBB rows (free with std::free), or
// null; its size in *width and *height.
uint32_t* App_LoadImagePixels(BrowserInstance* browser, int32_t id, int32_t* width, int32_t* height);
