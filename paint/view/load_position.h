// Load-time positioning of a view: saved positions, address fragments and focus targets.
#pragma once

#include <cstdint>

struct ViewRecord;

// 1 when the load-time positioning of the view is settled (nothing more to wait for).
int32_t View_CheckLoadSettled(ViewRecord* view);
