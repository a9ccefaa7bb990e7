// Attribute changes of a shown page that reach the frame's records: a link's target set, emptied
// (the document's base target, as a link without the attribute has) and set on an element that is
// no link.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <iterator>
#include <string>
#include <vector>

#include "browser/frame_events.h"
#include "browser/tests/page/frame_page_fixture.h"
#include "foundation/text/str_handle.h"
#include "layout/image_resources.h"
#include "markup/html/doc_edit.h"
#include "markup/html/doc_observer.h"
#include "markup/items/item_store.h"
#include "paint/forms/form_doc_ops.h"
#include "paint/forms/form_model.h"
#include "paint/input/input_hooks.h"
#include "style/html_doc_internal.h"

namespace {

class AttrReactionPageTest : public FramePageTest {
 protected:
  // Elements get their items as in the player, where the input code's host half is installed.
  void SetUp() override {
    FramePageTest::SetUp();
    Frm_FillInputHostOps(&ops_);
    Inp_SetHostOps(&ops_);
  }
  void TearDown() override {
    Inp_SetHostOps(nullptr);
    FramePageTest::TearDown();
  }
  int32_t Set(const char* id, const char* name, const char* value) {
    const NameText attribute = {name, static_cast<int32_t>(std::strlen(name))};
    InitiatorInfo initiator{};
    return Doc_SetAttribute(Top()->docSet.current, ById(id), nullptr, nullptr, &attribute, value,
                            static_cast<int32_t>(std::strlen(value)), &initiator);
  }
  // The target of the element's link record in the frame's event store ("#none" without one).
  std::string LinkTarget(const char* id) {
    DocItemStore* docStore = nullptr;
    DocItem* item = nullptr;
    Doc_GetRenderItem(Top()->docSet.current, ById(id), &docStore, &item);
    ItemStore* items = docStore != nullptr ? Node_ItemStoreOf(docStore) : nullptr;
    const ArenaHandle handle = items != nullptr && item != nullptr ? Node_ItemHandle(items, item) : 0;
    const ArenaHandle link = handle != 0 ? Node_FindChildByTag(items, handle, 0, BEHAVIOUR_LINK) : 0;
    if (link == 0) return "#none";
    const Atom target = reinterpret_cast<Atom>(Node_Behaviour(items, link)->second);
    return target != nullptr ? std::string(Atom_Text(target), static_cast<size_t>(Atom_Length(target))) : "";
  }
  InputHostOps ops_{};
};

TEST_F(AttrReactionPageTest, ALinksTargetFollowsItsAttribute) {
  ASSERT_TRUE(Show("<html><head><base target=\"main\"></head><body><a id=\"a\" href=\"x.html\" target=\"one\">x</a><a id=\"b\" href=\"x.html\" target=\"one\" style=\"display:block\">x</a>"
                   "<a id=\"c\" href=\"x.html\">x</a>"
                   " <span id=\"s\">y</span></body></html>"));
  EXPECT_EQ(LinkTarget("b"), "one");
  ASSERT_EQ(LinkTarget("a"), "one");
  // A link without a target takes the base element's.
  const std::string base = LinkTarget("c");
  EXPECT_EQ(base, "main");
  struct Case {
    const char* value;
    std::string target;
  };
  for (const Case& c : {Case{"two", "two"}, Case{"", base}, Case{"_blank", "_blank"}}) {
    for (const char* id : {"a", "b"}) {
      ASSERT_EQ(Set(id, "target", c.value), 0) << c.value;
      ASSERT_TRUE(Settle());
      EXPECT_EQ(LinkTarget(id), c.target) << id << " " << c.value;
    }
  }
  // An element without a link record has none to change.
  EXPECT_EQ(Set("s", "target", "two"), 0);
  ASSERT_TRUE(Settle());
  EXPECT_EQ(LinkTarget("s"), "#none");
}

// A text area that gives no size of its own takes the engine's preferences, when it is built and
// when a script's change leaves it without one.
TEST_F(AttrReactionPageTest, ATextAreaWithoutASizeTakesThePreferences) {
  browser_->prefs.values[PREF_TEXTAREA_COLUMNS] = 31;
  browser_->prefs.values[PREF_TEXTAREA_ROWS] = 4;
  ASSERT_TRUE(Show("<html><body><form><textarea id=\"a\"></textarea><textarea id=\"b\" cols=\"9\" rows=\"3\">"
                   "</textarea></form></body></html>"));
  FormStore* store = Fmod_FrameStore(Top());
  ASSERT_NE(store, nullptr);
  auto size = [&](const char* id) {
    const FormControlRecord* r = Fmod_Control(store, Fmod_ControlOfElement(store, ById(id)));
    return r != nullptr ? std::to_string(r->cols) + "x" + std::to_string(r->rows) : std::string("none");
  };
  EXPECT_EQ(size("a"), "31x4");
  EXPECT_EQ(size("b"), "9x3");
  for (const char* value : {"0", "abc"}) {
    ASSERT_EQ(Set("b", "cols", value), 0);
    ASSERT_TRUE(Settle());
    EXPECT_EQ(size("b"), "31x3") << value;
  }
}

// An image that does not load shows its alternative text: a script's new "alt" (set, emptied,
// removed) becomes its image item's text and measures the placeholder as a page loaded with that
// "alt" does.
TEST_F(AttrReactionPageTest, AnImagesAltTextFollowsItsAttribute) {
  const std::string page = "<!DOCTYPE html><body style=\"margin:0\"><img id=i src=\"missing.png\"%s>"
                           "<div id=after style=\"height:5px\"></div></body>";
  auto with = [&](const char* alt) {
    char text[256];
    std::snprintf(text, sizeof text, page.c_str(), alt);
    return std::string(text);
  };
  // The image item's text ("#none" without one) and the placeholder's size.
  auto shown = [&] {
    const ArenaHandle record = Hdoc_GetSlot(&Top()->docSet.current->tree, ById("i"), 1);
    const ImageItem* item = record != 0 ? Rgeo_Item(Top()->itemStore, record) : nullptr;
    std::string text = "#none";
    if (item != nullptr && item->text != nullptr)
      text.assign(static_cast<const char*>(item->text->block), static_cast<size_t>(Str_HandleLength(item->text)));
    const Rect box = ElementRect(ById("i"));
    return text + " " + std::to_string(box.width) + "x" + std::to_string(box.height);
  };
  struct Case {
    const char* attribute;  // as the fresh page writes it
    const char* value;      // what the script sets (null: removes the attribute)
  };
  const Case cases[] = {{" alt=\"a much longer text\"", "a much longer text"}, {" alt=\"go\"", "go"},
                        {" alt=\"\"", ""}, {"", nullptr}};
  std::vector<std::string> fresh;
  for (const Case& c : cases) {
    ASSERT_TRUE(ShowFile("attr_alt" + std::to_string(fresh.size()) + ".html", with(c.attribute))) << c.attribute;
    fresh.push_back(shown());
  }
  // The texts measure apart, so that the comparison below tells them apart.
  EXPECT_EQ(fresh[0].substr(0, 19), "a much longer text ");
  EXPECT_NE(fresh[0], fresh[1]);
  EXPECT_NE(fresh[1], fresh[3]);
  ASSERT_TRUE(ShowFile("attr_alt_script.html", with(" alt=\"first\"")));
  for (size_t i = 0; i < std::size(cases); ++i) {
    const Case& c = cases[i];
    if (c.value != nullptr) {
      ASSERT_EQ(Set("i", "alt", c.value), 0) << c.value;
    } else {
      const NameText attribute = {"alt", 3};
      InitiatorInfo initiator{};
      ASSERT_EQ(Doc_RemoveAttribute(Top()->docSet.current, ById("i"), nullptr, &attribute, &initiator), 0);
    }
    ASSERT_TRUE(Settle());
    EXPECT_EQ(shown(), fresh[i]) << c.attribute;
  }
}

}  // namespace
