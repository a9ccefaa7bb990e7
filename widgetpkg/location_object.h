// widget.location (class "Location"): the device's position from the extension library's GPS
// exports (widgetpkg/hostext_binding.h). A script calls update(); five seconds later, on a one-shot
// of the player's engine timers (WjsPlayerHost.setTimer), the latest position is read, stored in
// the widget.location object of the last caller of update (found by its instance number in the
// documents the task services walk, WjsTaskOps.forEachDocument), and that object's onupdate
// function, when it has one, is queued as a script of its document; getInfo() then gives the
// position as script text {timeStamp, altitude, latitude, longitude} with the fields the fix has.
// measurable asks the library whether a position can be read at all.
//
// Only the last caller of update within the five seconds is told. Releasing that caller's object
// stops the timer; releasing another object leaves it running.
//
// UI thread only.
#pragma once

#include <cstdint>

struct PlayerApp;
struct WjsRegistry;

// The delay between update() and the position read, in milliseconds.
constexpr int32_t WJS_LOCATION_UPDATE_MS = 5000;

// Registers widget.location (its user word the runtime's location context over the application
// object): 1, or 0 when it fails.
int32_t Wjs_RegisterLocation(WjsRegistry *registry, PlayerApp *app);
