// The constant tables of the HTML element properties and methods: the insertAdjacent position words
// and the classes that keep an on* name as a plain property.
#include <gtest/gtest.h>

#include <cstring>

#include "dom/html_methods.h"
#include "dom/html_properties.h"
#include "markup/html/doc_edit.h"
#include "markup/tree/dom_event_kind.h"
#include "markup/tree/host_class_id.h"

namespace {

// Letter case is ignored, but the whole word has to match: "BEFOREBEGIN" gives DOC_POS_BEFORE,
// while the prefix "before", a trailing space, "afterEnds" and the empty word all give -1.
TEST(HtmlMethods, AdjacentPositions) {
  const struct {
    const char* word;
    int32_t code;
  } cases[] = {
      {"beforeBegin", DOC_POS_BEFORE}, {"afterBegin", DOC_POS_FIRST_CHILD}, {"beforeEnd", DOC_POS_LAST_CHILD},
      {"afterEnd", DOC_POS_AFTER},     {"BEFOREBEGIN", DOC_POS_BEFORE},     {"afterend", DOC_POS_AFTER},
      {"AfTeRbEgIn", DOC_POS_FIRST_CHILD}, {"", -1}, {"before", -1}, {"beforeBegin ", -1}, {"afterEnds", -1},
      {"beforeBegın", -1},
  };
  // The length is passed in bytes: in UTF-8 the dotless i of "beforeBegın" takes two, so that row
  // passes 12 where "beforeBegin" passes 11, and it must not fold to a plain i.
  for (const auto& c : cases)
    EXPECT_EQ(Dom_ParseAdjacentPosition(c.word, static_cast<int32_t>(strlen(c.word))), c.code) << c.word;
}

// The result depends on class and name together: "onclick" is DOM_EVENT_CLICK on a div but -1 on
// an iframe, which still maps "onload".
TEST(HtmlProperties, HandlerKinds) {
  const struct {
    HostClassId classId;
    const char* name;
    int32_t kind;
  } cases[] = {
      {HOST_CLASS_HTMLDivElement, "onclick", DOM_EVENT_CLICK},
      {HOST_CLASS_HTMLInputElement, "onchange", DOM_EVENT_CHANGE},
      {HOST_CLASS_HTMLFormElement, "onsubmit", DOM_EVENT_SUBMIT},
      {HOST_CLASS_HTMLBodyElement, "onunload", DOM_EVENT_UNLOAD},
      {HOST_CLASS_HTMLAnchorElement, "onmousewheel", DOM_EVENT_MOUSEWHEEL},
      {HOST_CLASS_HTMLElement, "oncontextmenu", DOM_EVENT_CONTEXTMENU},
      {HOST_CLASS_HTMLIFrameElement, "onload", DOM_EVENT_LOAD},
      {HOST_CLASS_HTMLIFrameElement, "onclick", -1},
      {HOST_CLASS_HTMLScriptElement, "onclick", -1},
      {HOST_CLASS_HTMLHeadElement, "onload", -1},
      {HOST_CLASS_HTMLFrameSetElement, "onload", -1},
      {HOST_CLASS_HTMLFrameElement, "onfocus", -1},
      {HOST_CLASS_HTMLBRElement, "onclick", -1},
      {HOST_CLASS_HTMLDivElement, "onabort", -1},
      {HOST_CLASS_HTMLDivElement, "click", -1},
  };
  // The class id is printed too, since "onclick" and "onload" occur in several rows and the name
  // alone would not tell which failed.
  for (const auto& c : cases) EXPECT_EQ(Dom_HandlerPropertyKind(c.classId, c.name), c.kind) << c.name << " " << c.classId;
}

}  // namespace
