// The device's position from the GPS daemon, read without a thread and without ever blocking.
//
// Opening connects to the daemon (HOSTEXT_GPSD "host:port", else 127.0.0.1:2947) and starts a JSON
// watch. Every later call drains what has arrived (a bounded number of messages, never waiting) and
// keeps the latest report with a 2D or 3D fix together with the tick it arrived at; a report is
// taken as the current position only within EXT_LOCATION_MAX_AGE_MS of its arrival. The device
// state fails when the connection is gone (it is then closed, and the next call opens it again) or
// when the daemon reports no device.
#pragma once

#include <cstdint>

constexpr uint32_t EXT_LOCATION_MAX_AGE_MS = 3000;
