// Style records from declarations written as CSS text, for the sizing tests and tools/boxsolve:
// "width: 50%; margin-left: auto; border-left-style: solid". Longhand properties and the margin,
// padding, border-width and border-style shorthands; values are keywords, numbers with px (or no
// unit), %, em, ex or pt (relative values kept in thousandths), rect(...), url(N) (N the image
// reference) and #rrggbb colours; "#91: 5px" sets the internal property of that id. Numbers beyond the 32-bit range saturate.
#pragma once

#include <string>

#include "style/style_record.h"

class StyleSnippet {
 public:
  StyleSnippet();
  ~StyleSnippet();
  StyleSnippet(const StyleSnippet&) = delete;
  StyleSnippet& operator=(const StyleSnippet&) = delete;

  // Replaces the record with the declarations; "" or what could not be read.
  std::string Build(const std::string& declarations);
  // A reader over the record (valid until the next Build).
  const StyleReader* Reader();
  StyleStore* Store() { return &store_; }
  ArenaHandle* Slot() { return &record_; }

 private:
  StyleStore store_{};
  ArenaHandle record_ = 0;
  StyleReader reader_{};
  bool open_ = false;
};
