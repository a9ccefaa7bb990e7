// A form store over a fake host: host controls are numbered records that keep a text, a checked
// state, selected options, a chosen file and its contents; every call is logged. Tests build forms
// through Fmod_NewForm and Fmod_NewControl directly.
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "foundation/charsets/cs_types.h"
#include "foundation/text/str_handle.h"
#include "paint/forms/form_model.h"
#include "urlmime/url_scheme.h"

// Plays the browser side of a form store in memory, so a test can set what a user did and read
// back what the store asked for. The store calls through the table that Fill builds, and each
// callback finds its FakeFormHost again through the context pointer given to Fmod_InitStore.
// Create hands out an id, and later requests and queries use that id to reach the record. FormTest
// opens the store over this host, builds forms with its helpers, and gets from a control to its
// record through the hostControl id.
struct FakeHostControl {
  int32_t kind = 0;
  std::string text;
  int32_t checked = 0;
  // Keyed by option index, nonzero for a chosen option. Lookups through operator[] add a missing
  // index as 0, so even a query can grow the map.
  std::map<int32_t, int32_t> selected;
  std::string fileName;
  std::string contents;
  int32_t fileChosen = 0;  // the host's mark of a file name the user chose
  int32_t answers = 1;     // 0: every query fails
};

struct FakeFormHost {
  std::map<intptr_t, FakeHostControl> controls;
  std::vector<std::string> log;
  // Ids start well above 0 because Create answers 0 for a refusal: the first control is 100, the
  // second 101.
  intptr_t next = 100;
  bool refuse = false;
  bool fileCheck = false;  // install a file check that accepts every name
  std::string label;       // the host's button label, "" none
  int32_t width = 80, height = 20;
  std::vector<int32_t> notices;
  std::vector<std::string> sent;  // the requests handed to the frame: "target url"

  static FakeFormHost* Of(void* context) { return static_cast<FakeFormHost*>(context); }
  // Copies up to the first zero byte and leaves the handle with its holder; a null handle reads as
  // empty text.
  static std::string Text(MemHandle h) {
    if (h == nullptr) return "";
    std::string s(static_cast<const char*>(Mem_Lock(h)));
    Mem_Unlock(h);
    return s;
  }
  static MemHandle Handle(const std::string& s) { return Str_NewHandle(s.data(), static_cast<int32_t>(s.size()), 0); }

  // Matches the start of an entry, so "hide" finds "hide 100" whatever id the control was given.
  bool Logged(const std::string& prefix) const {
    for (const auto& l : log) {
      if (l.compare(0, prefix.size(), prefix) == 0) return true;
    }
    return false;
  }

  static intptr_t Create(void* c, const HostControlInfo* info) {
    FakeFormHost* h = Of(c);
    // Logged before the refusal, so a refused attempt still shows in the log; it uses up no id.
    h->log.push_back("create " + std::to_string(info->words[HCI_KIND]));
    if (h->refuse) return 0;
    const intptr_t id = h->next++;
    FakeHostControl control;
    control.kind = static_cast<int32_t>(info->words[HCI_KIND]);
    // The text is copied out, so the record does not depend on how long the handle in info lives.
    control.text = Text(reinterpret_cast<MemHandle>(info->words[HCI_VALUE]));
    control.checked = static_cast<int32_t>(info->words[HCI_CHECKED]);
    h->controls[id] = control;
    return id;
  }
  // Answers 1 for every kind, including those it merely logs. An unknown id gets a fresh record
  // from operator[].
  static int32_t Request(void* c, intptr_t control, FormValue* v) {
    FakeFormHost* h = Of(c);
    FakeHostControl& k = h->controls[control];
    switch (v->kind) {
      case FVAL_TEXT:
        k.text = Text(reinterpret_cast<MemHandle>(v->value));
        // Password values never go to a log: their length only.
        h->log.push_back("request text " +
                         (k.kind == FORM_KIND_PASSWORD ? "#" + std::to_string(k.text.size()) : k.text));
        break;
      case FVAL_CHECKED:
        k.checked = static_cast<int32_t>(v->value);
        h->log.push_back("request checked " + std::to_string(v->value));
        break;
      case FVAL_OPTION_SELECTED:
        // For an option, aux carries the index and value the new state.
        k.selected[static_cast<int32_t>(v->aux)] = static_cast<int32_t>(v->value);
        h->log.push_back("request option " + std::to_string(v->aux) + "=" + std::to_string(v->value));
        break;
      case FVAL_FILE_NAME:
        // fileChosen stays as it was: a name set by the store is not marked as one the user chose.
        k.fileName = Text(reinterpret_cast<MemHandle>(v->value));
        h->log.push_back("request file " + k.fileName);
        break;
      default:
        h->log.push_back("request kind " + std::to_string(v->kind));
        break;
    }
    return 1;
  }
  // Answers 1 with the result written into v, or 0 for failure. The query is logged first, so a
  // test can see that it was asked even when answers is 0.
  static int32_t Query(void* c, intptr_t control, FormValue* v) {
    FakeFormHost* h = Of(c);
    FakeHostControl& k = h->controls[control];
    h->log.push_back("query " + std::to_string(v->kind));
    if (!k.answers) return 0;
    switch (v->kind) {
      case FVAL_TEXT:
        v->value = reinterpret_cast<intptr_t>(Handle(k.text));
        // A null handle counts as a failed query, not as empty text.
        return v->value != 0;
      case FVAL_CHECKED:
        v->value = k.checked;
        return 1;
      case FVAL_OPTION_SELECTED:
        v->value = k.selected[static_cast<int32_t>(v->aux)];
        return 1;
      case FVAL_FILE_NAME:
        v->value = reinterpret_cast<intptr_t>(Handle(k.fileName));
        v->aux = k.fileChosen;
        return v->value != 0;
      case FVAL_FILE_CONTENTS: {
        // One byte more than the contents, so an empty file still asks for a nonzero size. The
        // length in aux leaves that byte out: contents of 3 bytes ask for 4 and report 3.
        MemHandle data = Mem_NewHandle(static_cast<int32_t>(k.contents.size()) + 1);
        if (data == nullptr) return 0;
        if (!k.contents.empty()) {
          std::memcpy(Mem_Lock(data), k.contents.data(), k.contents.size());
          Mem_Unlock(data);
        }
        v->value = reinterpret_cast<intptr_t>(data);
        v->aux = static_cast<intptr_t>(k.contents.size());
        return 1;
      }
      case FVAL_NATURAL_SIZE:
        v->aux = h->width;
        v->aux2 = h->height;
        return 1;
      default:
        return 0;
    }
  }
  static void Draw(void* c, intptr_t, intptr_t target, intptr_t control) {
    // A target of 0 means that the control is to be hidden.
    Of(c)->log.push_back((target == 0 ? "hide " : "draw ") + std::to_string(control));
  }
  static MemHandle Label(void* c, int32_t, int32_t) {
    FakeFormHost* h = Of(c);
    // Null tells the store that the host has no label, and the built-in one is used.
    return h->label.empty() ? nullptr : Handle(h->label);
  }
  static int32_t FileCheck(void* c, const char* name, int32_t length) {
    // The name comes with its length, so the copy does not look for a terminator.
    Of(c)->log.push_back("check " + std::string(name, static_cast<size_t>(length)));
    return 1;
  }
  static void Notify(void* c, int32_t code) { Of(c)->notices.push_back(code); }
  static void Send(void* c, LoadRequest* request, Atom target, ArenaHandle, int32_t) {
    // A null target is logged as empty text, so such an entry begins with the blank before the
    // address.
    std::string t = target != nullptr ? std::string(Atom_Text(target)) : "";
    Of(c)->sent.push_back(t + " " + std::string(Atom_Text(request->url)));
  }

  FormHostOps ops{};
  void Fill() {
    // Starts from an empty table, so hooks that a test added, such as addOption, are gone after
    // the next Fill.
    ops = FormHostOps{};
    ops.createControl = Create;
    ops.request = Request;
    ops.query = Query;
    ops.drawControl = Draw;
    ops.defaultLabel = Label;
    // The flag is read here, so a test must set fileCheck before Fill or Reopen for it to count.
    ops.fileCheck = fileCheck ? FileCheck : nullptr;
    ops.postNotify = Notify;
    ops.sendRequest = Send;
  }
};

// Opens a UTF-8 store for each test. The scheme tree and registry are set up first and stay in
// place across Reopen.
class FormTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(Tree_Init(&schemeTree), 1);
    ASSERT_EQ(Url_InitSchemes(&schemes, &schemeTree), 1);
    Open(CHARSET_UTF_8);
  }
  void TearDown() override {
    // The store goes first, because its schemes pointer leads to the registry that was set up on
    // this tree.
    Fmod_FreeStore(&store);
    Arena_Destroy(&schemeTree);
  }
  void Open(int32_t charset) {
    host.Fill();
    ASSERT_EQ(Fmod_InitStore(&store, charset, &host.ops, &host), 1);
    store.schemes = &schemes;
  }
  // Ends every form and control made so far, so handles from before must not be used again. The
  // host keeps its log and records, and its ids go on counting.
  void Reopen(int32_t charset) {
    Fmod_FreeStore(&store);
    Open(charset);
  }

  // Borrows the characters without copying them. The string must not be null and must outlive the
  // use of the FormText.
  static FormText T(const char* s) { return FormText{const_cast<char*>(s), static_cast<int32_t>(std::strlen(s))}; }

  // A form with method, encoding and an action (the action is taken as given).
  ArenaHandle Form(int32_t method = FORM_METHOD_GET, int32_t encoding = FORM_ENCODING_URL,
                   const char* action = "http://example.test/go", int32_t charset = -1) {
    FormDescription d{};
    d.action = Atom_InternCStr(action);
    d.method = method;
    d.encoding = encoding;
    // A negative charset stands for the store's own.
    d.charset = charset >= 0 ? charset : store.charset;
    const ArenaHandle form = Fmod_NewForm(&store, &d);
    // Gives back the reference taken by Atom_InternCStr, whether or not the form was made.
    Atom_Release(d.action);
    if (FormRecord* f = Fmod_Form(&store, form)) f->element = 1;
    return form;
  }
  // A control of a kind in the form, inserted and (show) given its host control.
  ArenaHandle Control(ArenaHandle form, int32_t kind, const char* name, const char* value = nullptr,
                      bool show = true, int32_t checked = 0) {
    FormControlInit init;
    Fmod_InitControlState(&init, 0, store.charset);
    init.form = form;
    init.kind = kind;
    if (name != nullptr) init.name = T(name);
    if (value != nullptr) init.value = T(value);
    init.checked = checked;
    const ArenaHandle control = Fmod_NewControl(&store, &init);
    if (control == 0) return 0;
    Fmod_InsertControl(&store, control, &init, 0);
    // Without this step the control stays a bare record until the test calls Fmod_SyncFromHost
    // itself, so Host is of no use for it yet.
    if (show) Fmod_SyncFromHost(&store, control, &init);
    return control;
  }
  ArenaHandle Option(ArenaHandle select, const char* text, const char* value, int32_t selected = 0,
                     ArenaHandle before = 0) {
    FormControlInit init;
    Fmod_InitControlState(&init, 0, store.charset);
    init.select = select;
    // The form comes from the select's record, so select must be a live control. No group is set;
    // a test that needs a grouped option fills in its own FormControlInit.
    init.form = Fmod_Control(&store, select)->form;
    init.kind = FORM_KIND_OPTION;
    init.text = T(text);
    if (value != nullptr) init.value = T(value);
    init.selected = selected;
    init.before = before;
    const ArenaHandle option = Fmod_NewOption(&store, &init);
    if (option != 0) Fmod_InsertControl(&store, option, &init, 0);
    return option;
  }
  FormControlRecord* C(ArenaHandle control) { return Fmod_Control(&store, control); }
  FakeHostControl& Host(ArenaHandle control) { return host.controls[C(control)->hostControl]; }
  std::string Value(ArenaHandle control) { return FakeFormHost::Text(C(control)->value); }

  FakeFormHost host;
  FormStore store{};
  Tree schemeTree{};
  SchemeRegistry schemes{};
};
