// The banner strip: a non-activating strip the desktop dialog owns, shown above a maximised widget
// window while the advertising mode is on.
#pragma once

#include <cstdint>

struct BannerRecord;

// With on and an advertising mode other than 0: moves the strip to its rectangle, shows it without
// activating it and updates it; otherwise hides it. A null banner does nothing.
void Banner_Show(BannerRecord* banner, int32_t on);
