// Attribute changes of a laid-out document: which changes are refused, and what each change does
// to the records, controls and styles of its element (over the record fixture's fakes).
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "markup/tree/doc_attr.h"
#include "style/html_doc_attr_changes.h"
#include "style/html_doc_restyle.h"
#include "style/tests/record_fixture.h"

namespace records {
namespace {

struct AttrCalls {
  std::vector<std::string> calls;
  std::vector<ArenaHandle> restyled;  // layout nodes handed a new style
};
AttrCalls& A() {
  static AttrCalls calls;
  return calls;
}

const HdocAttrOps& RecordingAttrOps() {
  static const HdocAttrOps ops = {
      .setFormField =
          [](FrameRecord*, ArenaHandle, int32_t field, int32_t number, Atom atom, const char* text, int32_t length) {
            A().calls.push_back("form " + std::to_string(field) + " " + std::to_string(number) + " " +
                                AtomString(atom) + " " + Text(text, length));
            return 1;
          },
      .applyControlEvent =
          [](FrameRecord*, ArenaHandle, int32_t kind, int32_t value, int32_t index) {
            A().calls.push_back("event " + std::to_string(kind) + " " + std::to_string(value) + " " +
                                std::to_string(index));
            return 1;
          },
      .setControlState =
          [](FrameRecord*, ArenaHandle, uint32_t state, int32_t on) {
            A().calls.push_back("state " + std::to_string(state) + " " + std::to_string(on));
          },
      .setControlText =
          [](FrameRecord*, ArenaHandle, int32_t currentOnly, const char* text, int32_t length) {
            A().calls.push_back("text " + std::to_string(currentOnly) + " " + Text(text, length));
            return 1;
          },
      .setControlName = nullptr,
      .setControlSize =
          [](FrameRecord*, ArenaHandle, int32_t rows, int32_t cols) {
            A().calls.push_back("size " + std::to_string(rows) + " " + std::to_string(cols));
            return 1;
          },
      .controlKind = [](FrameRecord*, ArenaHandle control) -> int32_t { return F().controls[control].kind; },
      .optionIndex = [](FrameRecord*, ArenaHandle control) -> int32_t { return F().controls[control].optionIndex; },
      .setLinkTarget =
          [](FrameRecord*, ArenaHandle, Atom target) {
            A().calls.push_back("link target " + AtomString(target));
            return 1;
          },
      .setImageAlt = nullptr,
      .resizeCanvas = nullptr,
      .canvasSize = nullptr,
      .textAreaSize =
          [](FrameRecord*, int32_t* cols, int32_t* rows) {
            *cols = 24;
            *rows = 3;
          },
      .setOptionLabel =
          [](FrameRecord*, ArenaHandle, const char* text, int32_t length) {
            A().calls.push_back("option label " + Text(text, length));
            return 1;
          },
  };
  return ops;
}

class AttrChangeTest : public RecordTest {
 protected:
  void SetUp() override {
    RecordTest::SetUp();
    A() = AttrCalls();
    layout_ = FakeLayout();
    layout_.restyleElement = [](LayoutContext*, ArenaHandle node, ArenaHandle*, int32_t, int32_t* level) {
      A().restyled.push_back(node);
      *level = 1;
      return 1;
    };
    Hdoc_SetLayoutOps(&layout_);
    Hdoc_SetAttrOps(&RecordingAttrOps());
  }
  void TearDown() override {
    Hdoc_SetAttrOps(nullptr);
    RecordTest::TearDown();
  }
  // The element's existing entry for the attribute (the fixture's markup gives every attribute a
  // test names).
  const NameRef* Name(ArenaHandle element, const char* attribute) {
    ArenaHandle chunk = 0;
    const int32_t at = Doc_FindAttrByName(T(), Doc_ElementPayload(T(), element)->firstChunk, attribute,
                                          static_cast<int32_t>(std::strlen(attribute)), nullptr, nullptr, &chunk);
    EXPECT_GE(at, 0) << attribute;
    entry_ = Doc_ChunkPayload(T(), chunk)->entries[at];
    return &entry_.name;
  }
  int32_t May(ArenaHandle element, const char* attribute, uint32_t* mask = nullptr) {
    uint32_t bits = 0;
    const int32_t r = handler_.beforeAttr(&observer_, element, Name(element, attribute), &bits);
    if (mask) *mask = bits;
    return r;
  }
  // The changed slot as the tree calls it after storing value (null: removed).
  int32_t Changed(ArenaHandle element, const char* attribute, const char* value) {
    return handler_.attrChanged(&observer_, element, Name(element, attribute), value,
                                value ? static_cast<int32_t>(std::strlen(value)) : 0, nullptr);
  }
  std::vector<std::string> Calls() {
    std::vector<std::string> calls = A().calls;
    A().calls.clear();
    return calls;
  }
  HdocLayoutOps layout_{};
  AttrEntry entry_{};
};

// The free-change table and the refusals of elements whose records follow their attributes only
// when made.
TEST_F(AttrChangeTest, RefusesWhatALiveElementCannotFollow) {
  Add("<marquee scrollamount=\"3\" scrolldelay=\"1\" loop=\"1\" direction=\"up\" behavior=\"slide\" title=\"t\"></marquee>"
      "<input value=\"v\" type=\"text\"/><button value=\"b\" type=\"submit\"></button><option value=\"o\"></option>"
      "<textarea value=\"t\"></textarea><div value=\"d\" class=\"c\" id=\"i\" style=\"\" lang=\"en\"></div>"
      "<embed src=\"a.swf\"/><embed src=\"b.swf\"/>");
  const ArenaHandle marquee = Find("marquee");
  EXPECT_EQ(May(marquee, "scrollamount"), -10);
  for (const char* free : {"scrolldelay", "loop", "direction", "behavior"}) EXPECT_EQ(May(marquee, free), 0) << free;
  EXPECT_EQ(May(marquee, "title"), -10);
  for (const char* name : {"input", "button", "option", "textarea"}) EXPECT_EQ(May(Find(name), "value"), 0) << name;
  const ArenaHandle div = Find("div");
  EXPECT_EQ(May(div, "value"), -10);
  // The selector bits of the attribute come back whatever the answer.
  uint32_t mask = 0;
  EXPECT_EQ(May(div, "class", &mask), 0);
  EXPECT_EQ(mask & 0x3f, 4u);
  EXPECT_EQ(May(div, "id", &mask), 0);
  EXPECT_EQ(mask & 0x3f, 1u);
  EXPECT_EQ(May(div, "style", &mask), 0);
  EXPECT_EQ(mask & 0x3f, 8u);
  EXPECT_EQ(May(div, "lang", &mask), -10);
  EXPECT_EQ(mask & 0x3f, 16u);
  // An embed whose plug-in record exists keeps its source; one without may change it.
  const ArenaHandle withRecord = Find("embed", 0), without = Find("embed", 1);
  Hdoc_SetSlot(T(), withRecord, 1, 77);
  EXPECT_EQ(May(withRecord, "src"), -10);
  EXPECT_EQ(May(without, "src"), 0);
  // A button's type once it has a control.
  const ArenaHandle button = Find("button");
  EXPECT_EQ(May(button, "type"), 0);
  Hdoc_SetSlot(T(), button, 2, 1000);
  EXPECT_EQ(May(button, "type"), -10);
}

TEST_F(AttrChangeTest, FormRecordsFollowTheirAttributes) {
  ASSERT_EQ(Page("<form action=\"go\" method=\"get\" enctype=\"x\" accept-charset=\"x\" name=\"f\"></form>"), 1);
  const ArenaHandle form = Find("form");
  ASSERT_NE(Hdoc_GetSlot(T(), form, 1), 0u);
  struct Case {
    const char* attribute;
    const char* value;
    const char* call;
  } cases[] = {
      {"method", "POST", "form 2 3 - -"},
      {"method", "pOsT", "form 2 3 - -"},
      {"method", "put", "form 2 1 - -"},
      {"method", nullptr, "form 2 1 - -"},
      {"enctype", "Multipart/Form-Data", "form 3 4 - -"},
      {"enctype", "TEXT/PLAIN", "form 3 2 - -"},
      {"enctype", "text/html", "form 3 1 - -"},
      // Kept as written: the script-set action is not resolved against the base.
      {"action", "next.cgi?a=1", "form 1 0 next.cgi?a=1 -"},
      {"accept-charset", "nonsense, iso-8859-1 utf-8", "form 4 35 - -"},
      {"name", "other", "form 6 0 - other"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Changed(form, c.attribute, c.value), 0);
    EXPECT_EQ(Calls(), std::vector<std::string>{c.call}) << c.attribute << " " << (c.value ? c.value : "(removed)");
  }
}

TEST_F(AttrChangeTest, ControlsFollowTheirAttributes) {
  ASSERT_EQ(Page("<form><input type=\"text\" maxlength=\"4\" readonly value=\"a\" size=\"3\" disabled/>"
                 "<input type=\"checkbox\" checked value=\"c\"/>"
                 "<textarea cols=\"0\" rows=\"7\"></textarea>"
                 "<select size=\"2\"><option selected disabled value=\"o\">o</option></select></form>"),
            1);
  const ArenaHandle text = Find("input", 0), box = Find("input", 1), area = Find("textarea"), select = Find("select"),
                    option = Find("option");
  ASSERT_NE(ControlOf("input"), 0u);
  struct Case {
    ArenaHandle element;
    const char* attribute;
    const char* value;
    const char* call;
  } cases[] = {
      {text, "maxlength", "12", "event 12 12 0"},
      {text, "maxlength", nullptr, "event 12 -1 0"},
      {text, "maxlength", "abc", "event 12 -1 0"},
      {text, "readonly", "", "event 11 1 0"},
      {text, "readonly", nullptr, "event 11 0 0"},
      {text, "disabled", nullptr, "event 8 0 0"},
      // A text input's value is its current value only; a check box's is both.
      {text, "value", "typed", "text 1 typed"},
      {box, "value", "on", "text 0 on"},
      {box, "checked", nullptr, "state 64 0"},
      {option, "selected", "", "state 1024 1"},
      {option, "disabled", "", "event 9 1 0"},
      {text, "size", "0", "size 20 -1"},
      {text, "size", "9", "size 9 -1"},
      {select, "size", "x", "size 0 -1"},
      // A text area's zero columns take the browser's default; the rows are its own.
      {area, "cols", "0", "size 7 24"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Changed(c.element, c.attribute, c.value), 0);
    EXPECT_EQ(Calls(), std::vector<std::string>{c.call}) << c.attribute << " " << (c.value ? c.value : "(removed)");
  }
  // A check box has no size to follow.
  EXPECT_EQ(Changed(box, "value", "on"), 0);
  Calls();
}

// A link's target goes to its item once the element is laid out, an empty value giving the frame's
// default target (the fixture's "_self"); a form's goes to its record; other elements have none.
TEST_F(AttrChangeTest, TargetsReachTheLinkOrTheForm) {
  ASSERT_EQ(Page("<a href=\"x\" target=\"t\">x</a><area href=\"y\" target=\"t\"/><form target=\"t\"></form>"
                 "<p target=\"t\">p</p>"),
            1);
  struct Case {
    const char* element;
    const char* value;
    std::vector<std::string> calls;
  } cases[] = {
      {"a", "main", {"link target main"}},
      {"a", "", {"link target _self"}},
      {"form", "other", {"form 5 0 other -"}},
      {"p", "main", {}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Changed(Find(c.element), "target", c.value), 0);
    EXPECT_EQ(Calls(), c.calls) << c.element << " " << c.value;
  }
}

// A class change restyles the element and everything below it; a presentational attribute only
// the element; one that no reaction reads nothing.
TEST_F(AttrChangeTest, RestylesAsFarAsTheAttributeReaches) {
  ASSERT_EQ(Page("<div class=\"a\" align=\"left\" title=\"t\"><p>x<span>y</span></p></div>"), 1);
  const ArenaHandle div = Find("div"), p = Find("p"), span = Find("span");
  A().restyled.clear();
  EXPECT_EQ(Changed(div, "class", "b"), 0);
  EXPECT_EQ(A().restyled, (std::vector<ArenaHandle>{Made(div), Made(p), Made(span)}));
  A().restyled.clear();
  EXPECT_EQ(Changed(div, "align", "center"), 0);
  EXPECT_EQ(A().restyled, std::vector<ArenaHandle>{Made(div)});
  A().restyled.clear();
  EXPECT_EQ(Changed(div, "title", "u"), 0);
  EXPECT_TRUE(A().restyled.empty());
}

// A restyle gives an element the link state its build gave it: that of the link it is on or in.
TEST_F(AttrChangeTest, RestylesKeepTheLinkState) {
  Add("<html><body><a href=\"x\"><b>in</b></a><a name=\"n\"><i>no</i></a><area href=\"y\"/><p>p</p></body></html>");
  struct Case {
    const char* element;
    int32_t index;
    int32_t state;
  } cases[] = {{"a", 0, 2}, {"b", 0, 2}, {"a", 1, 0}, {"i", 0, 0}, {"area", 0, 2}, {"p", 0, 0}, {"body", 0, 0}};
  for (const Case& c : cases) EXPECT_EQ(Hdoc_LinkStateOf(&observer_, Find(c.element, c.index)), c.state) << c.element;
}

TEST_F(AttrChangeTest, ReadsNumbersAsControlsDo) {
  struct Case {
    const char* text;
    int32_t value;
  } cases[] = {{"12", 12}, {"  7px", 7}, {"abc", -1}, {"", -1}, {"-3", -1}, {"2147483647", 2147483647},
               {"2147483648", -1}};
  for (const Case& c : cases) {
    EXPECT_EQ(Elem_ParseUnsigned(c.text, static_cast<int32_t>(std::strlen(c.text))), c.value) << c.text;
  }
  EXPECT_EQ(Elem_ParseUnsigned(nullptr, 0), -1);
}

}  // namespace
}  // namespace records
