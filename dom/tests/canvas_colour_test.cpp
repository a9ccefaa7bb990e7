// The text form of a canvas colour: "#rrggbb" when opaque, else rgba() with the alpha in hundredths,
// rounded from thousandths as the canvas state's readers give it.
#include <gtest/gtest.h>

#include <string>

#include "dom/canvas_binding.h"
#include "script/js_string.h"

namespace {

TEST(CanvasColourText, OpaqueAndTranslucentForms) {
  struct Case {
    uint32_t argb;
    const char* text;
  } const cases[] = {
      {0xFF0A0B0C, "#0a0b0c"},          {0xFFFFFFFF, "#ffffff"},         {0x00010203, "rgba(1,2,3,0.00)"},
      {0x80FF0000, "rgba(255,0,0,0.50)"}, {0xFE000000, "rgba(0,0,0,1.00)"}, {0x01000000, "rgba(0,0,0,0.00)"},
      {0x03102030, "rgba(16,32,48,0.01)"}, {0x40FFFFFF, "rgba(255,255,255,0.25)"},
  };
  for (const Case& c : cases) {
    JsString s = Cnv_FormatColor(c.argb);
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(Js_GetStringChars(s)), static_cast<size_t>(Js_GetStringLength(s))),
              c.text)
        << std::hex << c.argb;
    Js_AddStringRef(s, -1);
  }
}

}  // namespace
