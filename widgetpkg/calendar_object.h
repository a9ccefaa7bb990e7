// widget.calendar (class "Calendar"): the device's appointments through the extension library's
// calendar exports (widgetpkg/hostext_binding.h): getEvents lists the appointments of a time range,
// setEvent creates or changes one, getEventRepeat and setEventRepeat read and set its recurrence,
// removeEvent removes it, and 36 read-only numbers name the frequencies, classes and the month, day
// and week masks. Lists and records come back as script text (widgetpkg/script_text.h), texts
// between double quotes with every character that would change them escaped, times as dates of the
// local time. Without the library every method gives undefined (setEventRepeat false).
//
// UI thread only.
#pragma once

#include <cstdint>

struct PlayerApp;
struct WjsRegistry;

// The number of constants widget.calendar carries.
constexpr int32_t WJS_CALENDAR_CONSTANTS = 36;

// Registers widget.calendar (its user word the application object): 1, or 0 when it fails.
int32_t Wjs_RegisterCalendar(WjsRegistry *registry, PlayerApp *app);
