// Writes 32-bit pixels (0xAARRGGBB words, rows `stride` bytes apart) to a PNG file as 8-bit RGBA.
#pragma once

#include <cstdint>

// With opaque set the top bytes are ignored and every pixel is written with alpha 255. 1 when the
// file was written, else 0.
int32_t Gfx_WritePngArgb(const char* path, const void* pixels, int32_t width, int32_t height, int32_t stride,
                         int32_t opaque);
