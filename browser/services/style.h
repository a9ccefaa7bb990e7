// What the browser core needs of style: the HTML document handler records; the style callback
// handed to the sub-resource manager for its style defaults is the sheet parser's property-name
// lookup (Css_LookupProperty, style/css_parser.h).
#pragma once

#include <cstdint>

#include "markup/html/doc_observer.h"
#include "style/html_doc_handler.h"
#include "style/html_doc_viewer.h"

struct BrowserInstance;

// The handler record is the document observer's (markup/html/doc_observer.h); the HTML handler
// itself, its fill and the document kind's hooks are style's (style/html_doc_handler.h).
