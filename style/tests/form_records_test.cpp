// Form, control, label and image-map records of the document handler's build walk, over a
// hand-built page with recording fakes of the form model and the layout.
#include "foundation/charsets/cs_table.h"
#include "style/tests/record_fixture.h"

namespace records {
namespace {

// Runs the build walk over small hand-written pages and compares the records it leaves with what
// the markup asks for. Most tests build a page to its end, find an element by name and index, and
// follow its slot 1 to the record kept by the fakes. A few call the start or end handlers
// directly, to repeat one step on an existing element. Walk and checks share the fakes' state, so
// it is read after the walk.
class form_records : public RecordTest {};

TEST_F(form_records, FormDescriptionFollowsTheAttributeTables) {
  struct Case {
    const char* attributes;
    int32_t method, encoding;
  };
  // The encoding counts only together with post: the first row asks for multipart with get and
  // still gets the URL encoding. An unknown method such as put falls back to get and so loses its
  // text/plain as well.
  const Case cases[] = {
      {"method=\"get\" enctype=\"multipart/form-data\"", FORM_METHOD_GET, FORM_ENCODING_URL},
      {"method=\"POST\" enctype=\"Multipart/Form-Data\"", FORM_METHOD_POST, FORM_ENCODING_MULTIPART},
      {"method=\"post\" enctype=\"text/plain\"", FORM_METHOD_POST, FORM_ENCODING_PLAIN},
      {"method=\"post\" enctype=\"application/json\"", FORM_METHOD_POST, FORM_ENCODING_URL},
      {"method=\"put\" enctype=\"text/plain\"", FORM_METHOD_GET, FORM_ENCODING_URL},
      {"enctype=\"text/plain\"", FORM_METHOD_GET, FORM_ENCODING_URL},
  };
  std::string page;
  for (const Case& c : cases) page += std::string("<form ") + c.attributes + "></form>";
  ASSERT_EQ(Page(page), 1);
  for (int32_t i = 0; i < static_cast<int32_t>(std::size(cases)); i++) {
    SCOPED_TRACE(cases[i].attributes);
    const ArenaHandle form = Hdoc_GetSlot(T(), Find("form", i), 1);
    ASSERT_NE(form, 0u);
    EXPECT_EQ(F().forms[form].method, cases[i].method);
    EXPECT_EQ(F().forms[form].encoding, cases[i].encoding);
  }
}

TEST_F(form_records, FormTextsTargetActionAndCharset) {
  // The charset list starts with a name that is not known; it is passed over and the next one,
  // iso-8859-1, is taken.
  ASSERT_EQ(Page("<form action=\"go.cgi\" name=\"n\" id=\"i\" accept=\"text/*\" accept-charset=\"bogus, iso-8859-1\">"
                 "</form><form target=\"t\"></form>"),
            1);
  const FakeForm& first = F().forms[Hdoc_GetSlot(T(), Find("form"), 1)];
  EXPECT_EQ(first.action, "http://host/dir/go.cgi");
  EXPECT_EQ(first.target, "_self");  // the document's default target
  EXPECT_EQ(first.name, "n");
  EXPECT_EQ(first.id, "i");
  EXPECT_EQ(first.accept, "text/*");
  EXPECT_EQ(first.charset, Cs_RowId(Cs_FindByName("iso-8859-1", 10)));
  const FakeForm& second = F().forms[Hdoc_GetSlot(T(), Find("form", 1), 1)];
  EXPECT_EQ(second.action, "");  // no action: an empty address
  EXPECT_EQ(second.target, "t");
  EXPECT_EQ(second.charset, CHARSET_UTF_8);
  // An absent text is recorded as a dash, which keeps it apart from one that is present but empty.
  EXPECT_EQ(second.name, "-");
}

TEST_F(form_records, ControlsFindTheirOpenFormAndThePrecedingControl) {
  // The parser leaves form contents after the form element up to its end marker.
  ASSERT_EQ(Page("<form></form><input name=\"a\"/><p><input name=\"b\"/></p><_end-form/><input name=\"c\"/>"
                 "<form></form><select name=\"d\"></select>"),
            1);
  const ArenaHandle form = Hdoc_GetSlot(T(), Find("form"), 1);
  EXPECT_EQ(Control("input", 0).form, form);
  EXPECT_EQ(Control("input", 0).before, 0u);
  EXPECT_EQ(Control("input", 1).form, form);
  EXPECT_EQ(Control("input", 1).before, ControlOf("input", 0));
  EXPECT_EQ(Control("input", 2).form, 0u);  // after the end marker
  EXPECT_EQ(Control("select").form, Hdoc_GetSlot(T(), Find("form", 1), 1));
  // The chain of preceding controls starts anew with each form. Three inputs come earlier in the
  // page, but none of them belongs to the second form.
  EXPECT_EQ(Control("select").before, 0u);
}

TEST_F(form_records, WithoutAnOpenFormTheCurrentFormOfAPrecedingControlIsTaken) {
  Add("<html><head></head><body><form></form><input name=\"a\"/><_end-form/><input name=\"b\"/></body></html>");
  // Must be set before the first update, since the walk asks for the current form while it builds;
  // so the page is added and stepped by hand.
  F().formsCurrent = 700;  // the first form made
  record_.flags |= DOC_FINISHED;
  for (int32_t n = 0; n < 100 && handler_.update(&observer_) != 1; n++) {
  }
  // This input follows the end marker, where the previous test got no form at all. With a current
  // form set and a control before it, it takes form 700.
  EXPECT_EQ(Control("input", 1).form, 700u);
  EXPECT_EQ(Control("input", 1).before, ControlOf("input", 0));
}

TEST_F(form_records, ControlDescriptionsTakeKindsDefaultsAndAttributes) {
  ASSERT_EQ(Page("<input type=\"hidden\" name=\"h\"/><input/><input type=\"password\" size=\"5\" maxlength=\"9\"/>"
                 "<input type=\"checkbox\" checked tabindex=\"-3\"/><input type=\"radio\" checked/>"
                 "<button type=\"reset\"></button><button type=\"text\"></button><button type=\"button\"></button>"
                 "<textarea wrap=\"Virtual\" inputmode=\"latin\"></textarea><textarea inputmode=\"x\" wrap=\"hard\" "
                 "cols=\"40\"></textarea><select multiple size=\"4\" disabled></select>"),
            1);
  EXPECT_EQ(Control("input", 0).kind, FORM_KIND_HIDDEN);
  EXPECT_EQ(Control("input", 0).value, "");  // a hidden input always has a value
  EXPECT_EQ(Control("input", 0).size, 0);
  EXPECT_EQ(Control("input", 1).kind, FORM_KIND_TEXT);
  EXPECT_EQ(Control("input", 1).size, 20);
  EXPECT_EQ(Control("input", 1).value, "-");
  EXPECT_EQ(Control("input", 2).size, 5);
  EXPECT_EQ(Control("input", 2).maxLength, 9);
  EXPECT_EQ(Control("input", 3).kind, FORM_KIND_CHECKBOX);
  EXPECT_EQ(Control("input", 3).checked, 1);
  EXPECT_EQ(Control("input", 3).tabIndex, 0);  // only positive tab indexes count
  EXPECT_EQ(Control("button", 0).kind, FORM_KIND_RESET);
  EXPECT_EQ(Control("button", 1).kind, FORM_KIND_SUBMIT);
  EXPECT_EQ(Control("button", 2).kind, FORM_KIND_BUTTON);
  EXPECT_EQ(Control("textarea", 0).kind, FORM_KIND_TEXTAREA);
  // For a textarea the size field carries the wrap mode: virtual gives 2, in any letter case, and
  // hard gives 3 further down.
  EXPECT_EQ(Control("textarea", 0).size, 2);  // the wrap code
  EXPECT_EQ(Control("textarea", 0).inputMode, "latin");
  EXPECT_EQ(Control("textarea", 0).cols, 24);  // the engine's preferences
  EXPECT_EQ(Control("textarea", 0).rows, 3);
  EXPECT_EQ(Control("textarea", 1).size, 3);
  // wrap and inputmode end up in the same field, so attribute order decides: wrap then inputmode
  // left latin above, inputmode then wrap leaves hard.
  EXPECT_EQ(Control("textarea", 1).inputMode, "hard");  // the later of the two
  EXPECT_EQ(Control("textarea", 1).cols, 40);
  EXPECT_EQ(Control("select").kind, FORM_KIND_SELECT);
  EXPECT_EQ(Control("select").multiple, 1);
  EXPECT_EQ(Control("select").size, 4);
  // Items: checkboxes and radios get their records and a label target, a checked radio unchecks
  // the others, disabled controls are flagged, the hidden input has no box item.
  const FakeItem& checkbox = F().items[Made(Find("input", 3)) + 50000];
  EXPECT_EQ(checkbox.records, (std::vector<int32_t>{ITEM_RECORD_CHECKBOX, ITEM_RECORD_LABEL_TARGET}));
  EXPECT_EQ(checkbox.pseudo, static_cast<int32_t>(HDOC_PSEUDO_CONTROL));
  const FakeItem& radio = F().items[Made(Find("input", 4)) + 50000];
  EXPECT_EQ(radio.records, (std::vector<int32_t>{ITEM_RECORD_RADIO, ITEM_RECORD_LABEL_TARGET}));
  EXPECT_NE(std::find(F().calls.begin(), F().calls.end(), "check " + std::to_string(ControlOf("input", 4))),
            F().calls.end());
  EXPECT_EQ(F().items[Made(Find("select")) + 50000].flags & HDOC_ITEM_DISABLED, HDOC_ITEM_DISABLED);
  // count looks the item up without creating it, which indexing the map would do. The control box
  // on the next line is recorded even for a hidden input.
  EXPECT_EQ(F().items.count(Made(Find("input", 0)) + 50000), 0u);
  EXPECT_EQ(F().controlBoxes[Made(Find("input", 0))], HDOC_CONTROL_HIDDEN);
  EXPECT_EQ(F().controlBoxes[Made(Find("button"))], HDOC_CONTROL_BUTTON);
  EXPECT_EQ(F().items[Made(Find("button")) + 50000].flags, HDOC_ITEM_BUTTON);
  EXPECT_EQ(F().items[Made(Find("button")) + 50000].pseudo, static_cast<int32_t>(HDOC_PSEUDO_BUTTON));
}

TEST_F(form_records, OptionsBelongToTheirSelectOnly) {
  ASSERT_EQ(Page("<option value=\"x\">lost</option><select><option>One</option><optgroup label=\"G\">"
                 "<option value=\"v\" selected>Two</option></optgroup></select>"),
            1);
  // Outside a select an option has neither a box nor a control.
  EXPECT_EQ(Hdoc_LayoutNode(T(), Find("option", 0)), 0u);
  EXPECT_EQ(ControlOf("option", 0), 0u);
  const ArenaHandle select = ControlOf("select");
  const FakeControl& one = Control("option", 1);
  EXPECT_EQ(one.kind, FORM_KIND_OPTION);
  EXPECT_EQ(one.select, select);
  EXPECT_EQ(one.text, "One");
  EXPECT_EQ(one.value, "");
  // Options and groups share one running index within the select: One is 0, the group G is 1 and
  // Two, inside the group, is 2.
  EXPECT_EQ(one.optionIndex, 0);
  EXPECT_EQ(F().controlBoxes[Made(Find("option", 1))], HDOC_CONTROL_OPTION);
  const FakeControl& group = Control("optgroup");
  EXPECT_EQ(group.kind, FORM_KIND_OPTGROUP);
  EXPECT_EQ(group.label, "G");
  EXPECT_EQ(group.optionIndex, 1);
  const FakeControl& two = Control("option", 2);
  EXPECT_EQ(two.group, ControlOf("optgroup"));
  EXPECT_EQ(two.value, "v");
  EXPECT_EQ(two.selected, 1);
  EXPECT_EQ(two.optionIndex, 2);
  // The select's end completes and resets it; the option text is not shown as text.
  EXPECT_EQ(F().controls[select].flags & FORM_CONTROL_OPTIONS_DONE, FORM_CONTROL_OPTIONS_DONE);
  EXPECT_EQ(F().controls[select].resets, 1);
}

TEST_F(form_records, AnUntouchedTextareaTakesItsNewDefaultOnARebuild) {
  ASSERT_EQ(Page("<textarea>a\r\nb\rc</textarea><textarea>keep</textarea>"), 1);
  FakeControl& first = Control("textarea", 0);
  // Both line break forms are reduced to a single newline: the CR LF after a and the lone CR after
  // b.
  EXPECT_EQ(first.defaultValue, "a\nb\nc");
  EXPECT_EQ(first.resets, 1);
  // Set by hand on the second textarea alone; the same steps then run on both, so this flag is
  // what sets their results apart.
  Control("textarea", 1).flags |= FORM_CONTROL_TOUCHED;
  // The end is reached again after the text changed: the untouched one resets, the touched one not.
  for (int32_t i = 0; i < 2; i++) {
    const ArenaHandle area = Find("textarea", i);
    ASSERT_NE(Doc_AppendText(T(), area, "!", 1, TEXT_POOL_PRE, -1), 0u);
    const HdocInsertHint hint{0, 0, 0};
    EXPECT_EQ(Elem_EndTextarea(&observer_, &hint, area), 1);
  }
  EXPECT_EQ(Control("textarea", 0).defaultValue, "a\nb\nc!");
  // One reset came from the build and one from the repeated end. The touched textarea also takes
  // its new default but stays at the single reset from the build.
  EXPECT_EQ(Control("textarea", 0).resets, 2);
  EXPECT_EQ(Control("textarea", 1).defaultValue, "keep!");
  EXPECT_EQ(Control("textarea", 1).resets, 1);
  EXPECT_EQ(Doc_ActiveWalk(&observer_)->flags & BUILD_WALK_TEXT_HIDDEN, 0u);
}

TEST_F(form_records, ALabelWithoutForAdoptsItsFirstControlOnly) {
  ASSERT_EQ(Page("<label accesskey=\"k\"><input name=\"a\"/><input name=\"b\"/></label>"
                 "<label for=\"x\"><input name=\"c\"/></label><input name=\"d\"/>"),
            1);
  const FakeItem& open = F().items[Made(Find("label", 0)) + 50000];
  EXPECT_TRUE(open.label);
  EXPECT_EQ(open.forId, "");
  EXPECT_EQ(open.shortcut, 'k');
  EXPECT_EQ(open.adopted, Made(Find("input", 0)));
  const FakeItem& named = F().items[Made(Find("label", 1)) + 50000];
  EXPECT_EQ(named.forId, "x");
  // A label with a for attribute names its target by id, so the input nested in it is not adopted.
  EXPECT_EQ(named.adopted, 0u);
  EXPECT_EQ(Doc_ActiveWalk(&observer_)->flags & BUILD_WALK_OPEN_LABEL, 0u);
}

TEST_F(form_records, AMapCollectsItsAreasAtItsEnd) {
  ASSERT_EQ(Page("<map name=\"m\"><area shape=\"rect\" coords=\"0,0,5,5\" href=\"a\"/><p><area nohref/></p>"
                 "<a href=\"x\">text</a></map><map id=\"n\"><a shape=\"circle\" coords=\"1,1,1\" href=\"b\">b</a>"
                 "<area href=\"c\"/></map><map></map>"),
            1);
  // The third map has neither name nor id and is not recorded. The size is checked before the
  // lookups because indexing the map would add missing entries.
  ASSERT_EQ(F().maps.size(), 2u);
  const std::vector<FakeArea>& m = F().maps["m"];
  // The area nested in the paragraph is found as well, while the a element without a shape does
  // not count.
  ASSERT_EQ(m.size(), 2u);
  EXPECT_EQ(m[0].shape, "rect");
  EXPECT_EQ(m[0].coords, "0,0,5,5");
  EXPECT_EQ(m[0].hasHref, 1);
  EXPECT_EQ(m[1].shape, "");
  EXPECT_EQ(m[1].noHref, 1);
  // An "a" with a shape makes the anchors the areas.
  const std::vector<FakeArea>& n = F().maps["n"];
  // The shaped anchor shuts out the area element after it, so this map, known by its id, has one
  // entry and not two.
  ASSERT_EQ(n.size(), 1u);
  EXPECT_EQ(n[0].shape, "circle");
  EXPECT_EQ(n[0].element, Find("a", 1));
  EXPECT_EQ(F().mapBindings, 2);
}

TEST_F(form_records, OutOfMemoryFailsTheFormAndLeavesNothingHalfMade) {
  Add("<html><head></head><body><form action=\"x\" name=\"n\" id=\"i\" accept=\"a\" target=\"t\"></form>"
      "<input name=\"a\" value=\"v\" accept=\"x\" alt=\"y\"/></body></html>");
  // The atoms the fake frame answers exist already, as a real frame's would.
  const Atom kept[] = {Atom_InternCStr("_self"), Atom_InternCStr("http://host/dir/x"), Atom_InternCStr("t")};
  const HdocInsertHint hint{0, 0, 0};
  const ArenaHandle body = Find("body");
  Hdoc_SetLayoutNode(T(), body, Made(body));
  for (const char* element : {"form", "input"}) {
    SCOPED_TRACE(element);
    const ArenaHandle node = Find(element);
    // A limit far beyond what the handler reaches: nothing fails, but the allocations are counted.
    Mem_SetDebugFailAt(1 << 30, 0);
    ASSERT_EQ(Hdoc_ElementId(T(), node) == Hdoc_Ids().form ? Elem_StartForm(&observer_, body, &hint, node, 0)
                                                           : Elem_StartInput(&observer_, body, &hint, node, 0),
              1);
    const int32_t calls = Mem_GetDebugAllocCalls();
    ASSERT_GT(calls, 3);
    // Each pass lets a different allocation fail. With five allocations n would run from 1 to 5,
    // trying each point of failure once.
    for (int32_t n = 1; n <= calls; n++) {
      // Both slots are emptied before the failure is armed, so the handler starts as on a fresh
      // element and does not meet the record of an earlier pass.
      Hdoc_SetSlot(T(), node, 1, 0);
      Hdoc_SetSlot(T(), node, 2, 0);
      const size_t before = F().forms.size() + F().controls.size();
      Mem_SetDebugFailAt(n, 0);
      const int32_t ok = Hdoc_ElementId(T(), node) == Hdoc_Ids().form ? Elem_StartForm(&observer_, body, &hint, node, 0)
                                                                      : Elem_StartInput(&observer_, body, &hint, node, 0);
      // Switched off before the checks, which may allocate memory themselves.
      Mem_SetDebugFailAt(0, 0);
      EXPECT_EQ(ok, 0) << n;
      // An unchanged sum shows that no record made before the failure is left behind.
      EXPECT_EQ(F().forms.size() + F().controls.size(), before) << n;
    }
  }
  for (Atom atom : kept) Atom_Release(atom);
}

}  // namespace
}  // namespace records
