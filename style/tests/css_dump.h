// Prints a parser's rule store: per element bucket each selector re-printed from its records with
// its summary words, then its declarations; or one line per stored selector and property.
#pragma once

#include <string>

#include "style/css_parser.h"

std::string CssDump_Selector(CssParser* parser, ArenaHandle selector);
std::string CssDump_Store(CssParser* parser, bool pairs);
// Feeds a sheet in its two passes (imports handed over in the first) as an author sheet.
void CssDump_FeedSheet(CssParser* parser, const std::string& text, CharsetId charset, const char* baseUrl);
