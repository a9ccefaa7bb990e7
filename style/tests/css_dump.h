// Prints a parser's rule store: per element bucket each selector re-printed from its records with
// its summary words, then its declarations; or one line per stored selector and property.
#pragma once

#include <string>

#include "style/css_parser.h"

std::string CssDump_Selector(CssParser* parser, ArenaHandle selector);
std::string CssDump_Store(CssParser* parser, bool pairs);
// Feeds a sheet in its two passes (imports handed over in the first) as an author sheet.
void CssDump_FeedSheet(CssParser* parser, const std::string& text, CharsetId charset, const char* baseUrl);
// Walks every record the store reaches (buckets, selectors with compounds and parts, rules,
// declarations, values, atom records) and checks each once; 1 when the walk reaches exactly the
// records the store's heap holds and every link names a record.
int32_t CssDump_CheckStore(CssParser* parser);
