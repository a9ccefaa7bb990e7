// The HTML tree builder over the fakes: implied elements, text, references, attributes, doctypes,
// fragments and the slots of the handler record.
#include <gtest/gtest.h>

#include "markup/tests/builder/builder_harness.h"

namespace {

TEST(HtmlBuilderTest, ImpliedElementsAroundText) {
  BuilderDocument doc;
  ASSERT_EQ(doc.Build("  hello"), 1);
  EXPECT_EQ(doc.Dump(), "| <html>\n|   <head>\n|   <body>\n|     \" hello\"\n");
}

}  // namespace
