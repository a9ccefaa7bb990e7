// A form page over the fake view host: the form model's host controls are real text boxes (made,
// sized and read through the control toolkit the way the view host does), the scripted editing
// hook commits typed text, the submission reads it back, and the painted page matches its golden
// picture (paint/tests/data/form_controls.png; TOBREL_WRITE_GOLDEN=1 writes it again).
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>

#include "foundation/text/str_handle.h"
#include "net/form_encoder.h"
#include "net/post_body.h"
#include "paint/controls/text_box.h"
#include "paint/forms/form_model.h"
#include "paint/tests/control_fixture.h"

namespace {

constexpr intptr_t kFont = 8;

std::string ReadAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

class FormPageTest : public ControlTest {
 protected:
  FormPageTest() : ControlTest(200, 120) {}
  void SetUp() override {
    ControlTest::SetUp();
    ops.createControl = Create;
    ops.request = Request;
    ops.query = Query;
    ASSERT_EQ(Fmod_InitStore(&store, CHARSET_UTF_8, &ops, this), 1);
    store.hostView = reinterpret_cast<intptr_t>(top);
    View_SetBeginEditHook(registry, ScriptedEdit, reinterpret_cast<intptr_t>(this));
  }
  void TearDown() override {
    for (CtlHandle c : made) Ctl_Release(c);
    Fmod_FreeStore(&store);
    ControlTest::TearDown();
  }

  // The host: a text kind becomes a text box in the description's view.
  static intptr_t Create(void* context, const HostControlInfo* info) {
    auto* self = static_cast<FormPageTest*>(context);
    if (info->words[HCI_KIND] != FORM_KIND_TEXT && info->words[HCI_KIND] != FORM_KIND_PASSWORD &&
        info->words[HCI_KIND] != FORM_KIND_TEXTAREA) {
      return 0;
    }
    CtlHandle box = Ctl_New(self->root, CTL_CLASS_TEXT_BOX);
    if (box == nullptr) return 0;
    Ctl_SetParent(box, reinterpret_cast<CtlHandle>(info->words[HCI_HOST_VIEW]));
    if (!Ctl_ApplySettings(box, info)) {
      Ctl_Release(box);
      return 0;
    }
    self->made.push_back(box);
    return reinterpret_cast<intptr_t>(box);
  }
  static int32_t Query(void*, intptr_t control, FormValue* value) {
    CtlHandle box = reinterpret_cast<CtlHandle>(control);
    if (value->kind == FVAL_NATURAL_SIZE) {
      intptr_t property[4] = {CTL_PROP_PREFERRED_SIZE, value->value, 0, 0};
      if (!Ctl_GetProperty(box, property)) return 0;
      value->aux = property[2];
      value->aux2 = property[3];
      return 1;
    }
    if (value->kind != FVAL_TEXT) return 0;
    intptr_t property[4] = {TEXTBOX_PROP_VALUE, 0, 0, 0};
    if (!Ctl_GetProperty(box, property)) return 0;
    value->value = property[1];
    return 1;
  }
  static int32_t Request(void*, intptr_t control, FormValue* value) {
    if (value->kind != FVAL_TEXT) return 0;
    intptr_t property[4] = {TEXTBOX_PROP_VALUE, value->value, value->aux, 0};
    return Ctl_SetProperty(reinterpret_cast<CtlHandle>(control), property);
  }
  // The scripted editing hook: the host "types" the next text and commits it.
  static int32_t ScriptedEdit(CtlHandle control, intptr_t context) {
    auto* self = reinterpret_cast<FormPageTest*>(context);
    if (self->typed.empty()) return 0;
    MemHandle text = Str_NewHandleFromCStr(self->typed.c_str());
    const int32_t done = Ctl_CommitAndRefresh(control, text);
    Mem_FreeHandle(text);
    self->typed.clear();
    return done;
  }

  // A control laid out at y in the top view with the host's natural size.
  ArenaHandle Place(ArenaHandle form, int32_t kind, const char* name, const char* value, int32_t y,
                    int32_t rows = 0) {
    FormControlInit init;
    Fmod_InitControlState(&init, 0, store.charset);
    init.form = form;
    init.kind = kind;
    init.name = FormText{const_cast<char*>(name), static_cast<int32_t>(std::strlen(name))};
    init.value = FormText{const_cast<char*>(value), static_cast<int32_t>(std::strlen(value))};
    init.size = 20;
    init.rows = rows;
    init.cols = 24;
    init.font = kFont;
    const ArenaHandle control = Fmod_NewControl(&store, &init);
    Fmod_InsertControl(&store, control, &init, 0);
    Fmod_SyncFromHost(&store, control, &init);
    const FormControlRecord* r = Fmod_Control(&store, control);
    CtlHandle box = reinterpret_cast<CtlHandle>(r->hostControl);
    EXPECT_NE(box, nullptr);
    if (box == nullptr) return control;
    Ctl_SetPosition(box, 8, y);
    Ctl_SetSize(box, r->hostWidth, r->hostHeight);
    Ctl_SetStateDeep(box, 1);
    Fmod_Control(&store, control)->flags |= FCTL_SHOWN;
    return control;
  }
  CtlHandle Box(ArenaHandle control) { return reinterpret_cast<CtlHandle>(Fmod_Control(&store, control)->hostControl); }
  void PaintAll() {
    const Rect all{0, 0, 200, 120};
    const intptr_t context = View_GetHostCalls()->setOriginAndClip(top, &all);
    host.Fill(all, 0xFFFFFFFFu);
    for (CtlHandle c : made) Ctl_Paint(top, context, c);
    View_GetHostCalls()->endPaint(top, context);
  }

  FormHostOps ops{};
  FormStore store{};
  std::vector<CtlHandle> made;
  std::string typed;
};

TEST_F(FormPageTest, TextPasswordAndTextAreaPaintAndSubmit) {
  FormDescription d{};
  d.action = Atom_InternCStr("http://example.test/send");
  d.method = FORM_METHOD_POST;
  d.encoding = FORM_ENCODING_URL;
  d.charset = CHARSET_UTF_8;
  const ArenaHandle form = Fmod_NewForm(&store, &d);
  Atom_Release(d.action);
  const ArenaHandle name = Place(form, FORM_KIND_TEXT, "name", "Ada", 8);
  const ArenaHandle secret = Place(form, FORM_KIND_PASSWORD, "pw", "hunter2", 32);
  const ArenaHandle notes = Place(form, FORM_KIND_TEXTAREA, "notes", "one\ntwo\nthree", 56, 3);
  // The host's natural sizes: 20 columns of 4.5 pixels and the 8-pixel line, plus the insets.
  EXPECT_EQ(Fmod_Control(&store, name)->hostWidth, (9 * 20) / 2 + 8);
  EXPECT_EQ(Fmod_Control(&store, name)->hostHeight, 8 + 8);
  EXPECT_EQ(Fmod_Control(&store, notes)->hostHeight, 3 * 8 + 8);

  // The user edits the name through the host's editor.
  Fmod_SnapshotValue(&store, name);
  typed = "Grace";
  Ctl_Focus(Box(name));
  Ctl_Activate(Box(name), 0);
  EXPECT_EQ(Fmod_ValueChanged(&store, name), 1);

  PostBody* body = Fmod_BuildDataSet(&store, form, 0, FORM_ENCODING_URL, 0, 0, 0);
  ASSERT_NE(body, nullptr);
  MemHandle text = nullptr;
  int32_t length = 0;
  ASSERT_EQ(Fenc_EncodeAll(body, &text, &length), 0);
  EXPECT_EQ(std::string(static_cast<const char*>(Mem_Lock(text)), static_cast<size_t>(length)),
            "name=Grace&pw=hunter2&notes=one%0D%0Atwo%0D%0Athree");
  Mem_Unlock(text);
  Mem_FreeHandle(text);
  Fenc_ReleasePostBody(body);
  (void)secret;

  Ctl_Blur(Box(name));
  PaintAll();
  const std::string golden = std::string(TOBREL_TEST_DATA) + "/form_controls.png";
  if (const char* write = std::getenv("TOBREL_WRITE_GOLDEN"); write != nullptr && std::string(write) == "1") {
    ASSERT_TRUE(host.WritePng(golden.c_str()));
  }
  char out[] = "/tmp/form_controls_XXXXXX";
  const int fd = mkstemp(out);
  ASSERT_GE(fd, 0);
  close(fd);
  ASSERT_TRUE(host.WritePng(out));
  // The PNG writer is deterministic: the same picture gives the same bytes.
  EXPECT_EQ(ReadAll(out), ReadAll(golden)) << "the page differs from " << golden;
  unlink(out);
}

}  // namespace
