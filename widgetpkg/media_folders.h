// The media folders of widget scripts: widget.system.imageFolder, movieFolder and musicFolder
// (class "DataFolder"), which list the files of the user's pictures, videos and music folders,
// describe one of them, and let the user pick a file through the player's file selection
// (WjsFileSelection of widgetpkg/hostext_binding.h).
//
// Paths cross to scripts as "file:///" URLs: the absolute path without its leading "/",
// percent-escaped in UTF-8 (every byte but letters, digits, "/" and "-._~!$&'()*+,;=:@"), so that
// decoding gives the path back byte for byte. A script's path is taken only when it lies inside one
// of the three folders once its links are resolved (the folders themselves resolved too); any other
// path gives undefined, a missing path inside one gives an empty listing. Listings and descriptions
// are script text whose literals escape every character that would change them
// (widgetpkg/script_text.h).
//
// A folder object's selection: selectFile requests a selection for its kind and answers -2 (the
// script calls again) until the player's answer has arrived; while another object's request is
// pending it waits too. Releasing an object with a pending request withdraws it.
//
// UI thread only.
#pragma once

#include <cstdint>

struct WjsNode;
struct WjsRegistry;

// The longest folder path a listing takes, in UTF-16 units, with the added "/" and a terminator;
// a longer one lists nothing.
constexpr int32_t WJS_LISTING_PATH_UNITS = 260;

// Registers the three folder objects below a registered widget.system: 1, or 0 at the first
// failure.
int32_t Wjs_RegisterMediaFolders(WjsRegistry *registry);
