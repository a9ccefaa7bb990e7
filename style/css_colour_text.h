// Colour texts for script bindings: a CSS colour text (#rgb, #rrggbb, rgb(), rgba(), hsl(),
// hsla(), transparent or a colour name) read into a 32-bit ARGB colour, without a parser object.
// Pure function over the bytes given; any thread.
#pragma once

#include <cstdint>

// 1 with *colour (0xAARRGGBB), or 0 when the text is no colour (*colour is left as it was).
// Function names match in lower case only; transparent and colour names ignore ASCII case.
int32_t Css_ParseColor(const char* text, int32_t length, uint32_t* colour);
