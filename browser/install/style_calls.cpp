// Installs the document store's sheet loader into the style parser before main, in every program
// that links the browser (cmake/tobrel.cmake links a library's install/ objects into its programs),
// as a direct call would have bound it.
#include "browser/sheet_entries.h"
#include "style/style_host.h"

namespace {

[[maybe_unused]] const bool kInstalled = (Css_SetSheetImporter(Sub_ImportStyleSheet), true);

}  // namespace
