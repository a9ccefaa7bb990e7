// form_submit PAGE.html --activate ID [--at X,Y] [--set ID=TEXT]... [--charset NAME]: parses the page
// with the document handler's form records going to the form model (the page's address is
// http://example.test/PAGE.html), gives every control that has a box a host control of a scripted
// host, sets values through that host as its editing hook would commit them, activates the control
// and prints the request the submission would send: the method, the URL, the content type (empty
// for GET) on three lines, then the body bytes.
//
// --set on a text field, password or text area commits TEXT as typed text; on a check box or radio
// button "on" or "off"; on a select the comma-separated indexes of its selected options; on a file
// chooser TEXT is the file the user chose (its contents are the file's bytes when it can be read):
// the field's host control is a real file selection control, and the name reaches it as a user's
// choice does, through the registry's hooks 2 to 4 (begin, the file name's display, end).
// --activate names a submit or image button (--at the point in the image; a point outside the
// image's width and height sends no coordinates), or a form, which is then submitted as a script
// submits it (no button).
// Exit codes: 0 a request was built, 1 unreadable page, 2 bad arguments, 3 the engine could not
// start, 4 no control or form of that id, 5 no request (the submission failed or was refused).
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "foundation/charsets/cs_table.h"
#include "foundation/text/str_handle.h"
#include "graphics/tests/test_font_table.h"
#include "layout/box_insert.h"
#include "layout/lay_build.h"
#include "markup/items/attr_value.h"
#include "net/form_encoder.h"
#include "net/load_records.h"
#include "net/post_body.h"
#include "paint/controls/control_classes.h"
#include "paint/controls/control_manager.h"
#include "paint/controls/file_select.h"
#include "paint/forms/form_doc_ops.h"
#include "paint/tests/fake_view_host.h"
#include "platform/os_memory.h"
#include "style/html_doc_handler.h"
#include "style/html_doc_internal.h"
#include "style/html_style.h"
#include "style/tests/css_dump.h"
#include "style/tests/fake_host.h"
#include "tools/fixed_frame.h"
#include "tools/html_dump.h"
#include "tools/read_file.h"

namespace {

int Usage() {
  std::fprintf(stderr,
               "usage: form_submit PAGE.html --activate ID [--at X,Y] [--set ID=TEXT]... [--charset NAME]\n");
  return 2;
}

// ---- The scripted host ----

struct HostControl {
  int32_t kind = 0;
  std::string text;
  int32_t checked = 0;
  CtlHandle fileControl = nullptr;  // a file field's file selection control
  std::string contents;             // the chosen file's bytes
  ArenaHandle record = 0;
};

// The file fields' controls: a control registry and root over the controls' test view host (no
// picture, the fixed-metric test font). The choice is the tool's: the begin hook takes it, the
// user's answer is the name --set gives, the display hook shows its last path part, the end hook
// closes the choice.
struct FileControls {
  FakeViewHost host;
  intptr_t browserWord = 0;
  ControlRegistry* registry = nullptr;
  ControlRegistry* holder = nullptr;
  ControlRoot* root = nullptr;
  CtlHandle choosing = nullptr;  // the control whose choice the begin hook took

  bool Start() {
    BrowserInstance* browser = reinterpret_cast<BrowserInstance*>(&browserWord);
    registry = static_cast<ControlRegistry*>(Mem_AllocZeroed(sizeof(ControlRegistry)));
    if (registry == nullptr || !View_InitControlRegistry(registry, browser, &holder)) {
      Mem_Free(registry);
      registry = nullptr;
      return false;
    }
    holder = registry;
    root = static_cast<ControlRoot*>(Mem_AllocZeroed(sizeof(ControlRoot)));
    WindowRecord* window = host.NewWindow();
    if (root == nullptr || !View_InitControlRoot(root, browser, window)) {
      Mem_Free(root);
      root = nullptr;
      return false;
    }
    host.Window(window).root = root;
    const intptr_t self = reinterpret_cast<intptr_t>(this);
    View_SetBeginActivateHook(registry, Begin, self);
    View_SetEndActivateHook(registry, End, self);
    registry->hooks.valueChange = Display;
    registry->hookContexts[CTL_HOOK_VALUE_CHANGE] = self;
    return true;
  }
  void Stop() {
    if (root != nullptr) {
      View_FreeControlRoot(root);
      Mem_Free(root);
    }
    if (registry != nullptr) {
      View_FreeControlRegistry(registry);
      Mem_Free(registry);
    }
    root = nullptr;
    registry = nullptr;
  }

  // A file selection control with the field's settings, measured in the test font.
  CtlHandle New(const HostControlInfo* info) {
    CtlHandle control = root != nullptr ? Ctl_New(root, CTL_CLASS_FILE_SELECT) : nullptr;
    if (control == nullptr) return nullptr;
    HostControlInfo settings = *info;
    settings.words[HCI_FONT] = 10;
    if (Ctl_ApplySettings(control, &settings) == 0) {
      Ctl_Release(control);
      return nullptr;
    }
    return control;
  }

  // The user chooses the file: begin (hook 2), the answer while the choice is open (named through
  // hook 4), end (hook 3). False when the control took no choice.
  bool Choose(CtlHandle control, const std::string& name) {
    Ctl_Activate(control, 0);
    if (choosing != control || FileSel_IsActive(control) == 0) return false;
    MemHandle text = Str_NewHandle(name.data(), static_cast<int32_t>(name.size()), 0);
    intptr_t property[3] = {FILESEL_PROP_FILE_NAME, reinterpret_cast<intptr_t>(text), 0};
    const bool taken = text != nullptr && Ctl_SetProperty(control, property) != 0;
    if (text != nullptr) Mem_FreeHandle(text);
    Ctl_Deactivate(control, 0);
    return taken && FileSel_IsActive(control) == 0;
  }

  static int32_t Begin(CtlHandle control, intptr_t context) {
    reinterpret_cast<FileControls*>(context)->choosing = control;
    return 1;
  }
  static int32_t End(CtlHandle control, intptr_t context) {
    auto* self = reinterpret_cast<FileControls*>(context);
    if (self->choosing == control) self->choosing = nullptr;
    return 1;
  }
  static MemHandle Display(CtlHandle, MemHandle name, intptr_t) {
    if (name == nullptr) return nullptr;
    const char* text = static_cast<const char*>(Mem_Lock(name));
    const std::string path(text, static_cast<size_t>(Str_HandleLength(name)));
    Mem_Unlock(name);
    const std::string shown = path.substr(path.rfind('/') == std::string::npos ? 0 : path.rfind('/') + 1);
    return Str_NewHandle(shown.data(), static_cast<int32_t>(shown.size()), 0);
  }
};

struct Driver {
  FormStore store{};
  FileControls files;
  std::map<intptr_t, HostControl> controls;
  intptr_t next = 1;
  std::string url;
  Atom base = nullptr;
};
Driver* g_driver = nullptr;

MemHandle Handle(const std::string& s) { return Str_NewHandle(s.data(), static_cast<int32_t>(s.size()), 0); }
std::string Text(MemHandle h) {
  if (h == nullptr) return "";
  std::string s(static_cast<const char*>(Mem_Lock(h)));
  Mem_Unlock(h);
  return s;
}

intptr_t Create(void* context, const HostControlInfo* info) {
  auto* d = static_cast<Driver*>(context);
  HostControl c;
  c.kind = static_cast<int32_t>(info->words[HCI_KIND]);
  c.text = Text(reinterpret_cast<MemHandle>(info->words[HCI_VALUE]));
  c.checked = static_cast<int32_t>(info->words[HCI_CHECKED]);
  c.record = static_cast<ArenaHandle>(info->words[HCI_CONTROL]);
  if (c.kind == FORM_KIND_FILE && (c.fileControl = d->files.New(info)) == nullptr) return 0;
  const intptr_t id = d->next++;
  d->controls[id] = c;
  return id;
}

int32_t Request(void* context, intptr_t control, FormValue* v) {
  HostControl& c = static_cast<Driver*>(context)->controls[control];
  if (v->kind == FVAL_TEXT) c.text = Text(reinterpret_cast<MemHandle>(v->value));
  if (v->kind == FVAL_CHECKED) c.checked = static_cast<int32_t>(v->value);
  if (v->kind == FVAL_FILE_NAME) {
    // A name the model or a page sets arrives outside a choice: the control does not mark it as
    // the user's.
    if (c.fileControl == nullptr) return 0;
    intptr_t property[3] = {FILESEL_PROP_FILE_NAME, v->value, 0};
    return Ctl_SetProperty(c.fileControl, property) != 0 ? 1 : 0;
  }
  return 1;
}

int32_t Query(void* context, intptr_t control, FormValue* v) {
  auto* d = static_cast<Driver*>(context);
  HostControl& c = d->controls[control];
  switch (v->kind) {
    case FVAL_TEXT:
      v->value = reinterpret_cast<intptr_t>(Handle(c.text));
      return v->value != 0;
    case FVAL_CHECKED:
      v->value = c.checked;
      return 1;
    case FVAL_OPTION_SELECTED: {
      // The list shows the options' own selected state.
      const ArenaHandle option = Fmod_NthOption(&d->store, c.record, 0, static_cast<int32_t>(v->aux));
      const FormControlRecord* o = Fmod_Control(&d->store, option);
      v->value = o != nullptr && (o->flags & FCTL_SELECTED) != 0 ? 1 : 0;
      return o != nullptr;
    }
    case FVAL_FILE_NAME: {
      if (c.fileControl == nullptr) return 0;
      intptr_t name[2] = {FILESEL_PROP_FILE_NAME, 0};
      intptr_t chosen[2] = {FILESEL_PROP_CHOSEN, 0};
      if (Ctl_GetProperty(c.fileControl, name) == 0 || Ctl_GetProperty(c.fileControl, chosen) == 0) {
        if (name[1] != 0) Mem_FreeHandle(reinterpret_cast<MemHandle>(name[1]));
        return 0;
      }
      v->value = name[1];
      v->aux = chosen[1];
      return 1;
    }
    case FVAL_FILE_CONTENTS: {
      MemHandle data = Mem_NewHandle(static_cast<int32_t>(c.contents.size()) + 1);
      if (data == nullptr) return 0;
      std::memcpy(Mem_Lock(data), c.contents.data(), c.contents.size());
      Mem_Unlock(data);
      v->value = reinterpret_cast<intptr_t>(data);
      v->aux = static_cast<intptr_t>(c.contents.size());
      return 1;
    }
    case FVAL_NATURAL_SIZE:
      v->aux = 80;
      v->aux2 = 20;
      return 1;
    default:
      return 0;
  }
}

int32_t FileCheck(void*, const char*, int32_t) { return 1; }
Atom BaseAddress(void* context) { return static_cast<Driver*>(context)->base; }

const FormHostOps kHost = {
    .createControl = Create,
    .request = Request,
    .query = Query,
    .drawControl = nullptr,
    .addOption = nullptr,
    .addOptionGroup = nullptr,
    .removeOption = nullptr,
    .removeOptionGroup = nullptr,
    .defaultLabel = nullptr,
    .fileCheck = FileCheck,
    .uploadFile = nullptr,
    .postNotify = nullptr,
    .inputFormatError = nullptr,
    .restoreState = nullptr,
    .resetHitState = nullptr,
    .boxVisible = nullptr,
    .inDocument = nullptr,
    .baseAddress = BaseAddress,
    .sizeChanged = nullptr,
    .sendRequest = nullptr,
};

// ---- The page ----

struct Run {
  HtmlDumpEnv* env;
  StyleStore* styles;
  CssParser* parser;
  LayoutContext* layout;
  HtmlDocHandler handler;
  DocObserver observer;
  bool attached = false;
  int32_t last = 0;
};
Run* g_run = nullptr;

const HdocFrameOps kFrame = {
    .describe =
        [](FrameRecord*, HdocFrameFacts* out) {
          out->styles = g_run->styles;
          out->parser = g_run->parser;
          out->budget = 0;
          out->modeFlags = HSTY_FRAME_CANVAS_SIZES;
        },
    .pendingResources = nullptr,
    .blockingSheets = nullptr,
    .sheetLoading = nullptr,
    .imageDone = nullptr,
    .markerImage = nullptr,
    .resourceDone = nullptr,
    .documentComplete = nullptr,
    .applyMeta = nullptr,
    .feedSheet = nullptr,
    .startImageLoad =
        [](FrameRecord*, DocTree*, ArenaHandle node, const char*, int32_t, int32_t, int32_t, ArenaHandle* record) {
          if (!*record) *record = node;
          return 0;
        },
    .makePluginRecord = nullptr,
    .startPluginLoad = nullptr,
    .pluginRegistered = nullptr,
    .startScriptLoad = nullptr,
    .makeCanvas = nullptr,
    .releaseElementImages = nullptr,
    .collectImages = nullptr,
    .objectDataType = nullptr,
    .objectDataResponse = nullptr,
    .linkVisited = nullptr,
    .viewOverflow = nullptr,
    .objectImageState = nullptr,
    .pluginForAddress = nullptr,
    .pluginLoadPending = nullptr,
    .detachPluginRecord = nullptr,
    .releasePluginRecord = nullptr,
};

void Step(void* context) {
  Run* run = static_cast<Run*>(context);
  DocumentRecord* record = run->env->Current();
  if (!record) return;
  if (!run->attached) {
    run->observer = DocObserver{};
    run->observer.handler = &run->handler;
    run->observer.record = record;
    run->observer.tree = &record->tree;
    run->observer.frame = reinterpret_cast<FrameRecord*>(&FixedFrame_Get());
    run->observer.layout = run->layout;
    run->layout->document = record;
    if (!Hdoc_BeginDocument(&run->observer, &run->handler, record, run->observer.frame)) return;
    run->attached = true;
  }
  run->last = Hdoc_Step(&run->observer);
}

const DocKindHooks kHooks = {.documentOpened = [](DocumentRecord*) { return 1; }, .nodeSizer = Elem_NodeDataSize};

int32_t ResolveUrl(FrameRecord*, const char* text, int32_t length, Atom* out) {
  const int32_t charset = g_driver->store.charset;
  return Attr_ResolveUrl(out, text, length, charset, charset, g_driver->base, g_driver->store.schemes, nullptr);
}

FormStore* StoreOf(FrameRecord*) { return g_driver != nullptr ? &g_driver->store : nullptr; }

// The element whose id attribute is the text, 0 when none.
struct Find {
  DocTree* tree;
  std::string id;
  ArenaHandle found;
};
int32_t FindId(ArenaHandle node, int32_t, void*, void* context) {
  auto* f = static_cast<Find*>(context);
  char buffer[256];
  int32_t length = 0;
  if (Doc_NodeKind(f->tree, node) == DOC_KIND_ELEMENT &&
      Hdoc_AttrCopy(f->tree, node, "id", buffer, sizeof buffer, &length) && length >= 0 &&
      f->id == std::string(buffer, static_cast<size_t>(length))) {
    f->found = node;
    return 1;
  }
  return 0;
}
ArenaHandle ElementById(DocTree* tree, const std::string& id) {
  Find f{tree, id, 0};
  if (tree != nullptr && tree->root) Tree_Visit(tree, TREE_VISIT_ENTERING, tree->root, FindId, &f, nullptr);
  return f.found;
}
int32_t ElementWidth(DocTree* tree, ArenaHandle node, const char* name) {
  char buffer[32];
  int32_t length = 0;
  if (!Hdoc_AttrCopy(tree, node, name, buffer, sizeof buffer, &length) || length <= 0) return -1;
  return std::atoi(buffer);
}

// Every control whose element has a box gets its host control; the others were never shown.
void ShowControls(Driver* d, DocTree* tree, LayoutContext* layout) {
  for (ArenaHandle form = Tree_GetNode(&d->store.tree, d->store.root)->firstChild; form != 0;
       form = Tree_GetNode(&d->store.tree, form)->nextSibling) {
    for (ArenaHandle c = Fmod_NextControl(&d->store, 0, form); c != 0; c = Fmod_NextControl(&d->store, c, form)) {
      const ArenaHandle element = Fmod_Control(&d->store, c)->element;
      const ArenaHandle node = Hdoc_LayoutNode(tree, element);
      if (node == 0 || Box_GetPrincipalBox(layout, node) == 0) continue;
      Fmod_SyncFromHost(&d->store, c, nullptr);
    }
  }
}

// Sets a control's value as the host's editor would commit it.
bool SetValue(Driver* d, ArenaHandle control, const std::string& text) {
  FormControlRecord* r = Fmod_Control(&d->store, control);
  if (r == nullptr) return false;
  const uint32_t kind = r->kind;
  HostControl* host = r->hostControl != 0 ? &d->controls[r->hostControl] : nullptr;
  switch (kind) {
    case FORM_KIND_TEXT:
    case FORM_KIND_PASSWORD:
    case FORM_KIND_TEXTAREA:
      if (host == nullptr) return false;
      host->text = text;
      return true;
    case FORM_KIND_CHECKBOX:
    case FORM_KIND_RADIO:
      if (kind == FORM_KIND_RADIO && text == "on") {
        Fmod_CheckRadio(&d->store, control);
      } else {
        const FormValue v{FVAL_CHECKED, text == "on" ? 1 : 0, 0, 0};
        Fmod_SetControlValue(&d->store, control, &v, FMOD_VALUE_CURRENT | FMOD_VALUE_PUSH);
      }
      return true;
    case FORM_KIND_FILE: {
      if (host == nullptr || host->fileControl == nullptr || !d->files.Choose(host->fileControl, text)) return false;
      host->text = text;
      host->contents.clear();
      Tool_ReadFile(text.c_str(), &host->contents);
      return true;
    }
    case FORM_KIND_SELECT: {
      int32_t index = 0;
      std::vector<int32_t> chosen;
      for (size_t at = 0; at <= text.size();) {
        const size_t comma = text.find(',', at);
        chosen.push_back(std::atoi(text.substr(at, comma == std::string::npos ? std::string::npos : comma - at).c_str()));
        if (comma == std::string::npos) break;
        at = comma + 1;
      }
      for (ArenaHandle o = Fmod_NthOption(&d->store, control, 0, 0); o != 0; o = Fmod_NthOption(&d->store, 0, o, 1)) {
        bool on = false;
        for (int32_t i : chosen) on = on || i == index;
        Fmod_SetOptionSelected(&d->store, o, on ? 1 : 0, FMOD_VALUE_CURRENT);
        ++index;
      }
      return true;
    }
    default:
      return false;
  }
}

const char* ContentType(int32_t encoding) {
  switch (encoding) {
    case FORM_ENCODING_PLAIN: return "text/plain";
    case FORM_ENCODING_MULTIPART: return "multipart/form-data";
    default: return "application/x-www-form-urlencoded";
  }
}

int Submit(Driver* d, DocTree* tree, const std::string& activate, bool hasPoint, int32_t x, int32_t y) {
  const ArenaHandle element = ElementById(tree, activate);
  if (element == 0) return 4;
  ArenaHandle control = Hdoc_GetSlot(tree, element, 2);
  ArenaHandle form = 0;
  const FormControlRecord* r = Fmod_Control(&d->store, control);
  if (r != nullptr) {
    form = r->form;
  } else {
    form = Hdoc_GetSlot(tree, element, 1);
    control = 0;
  }
  if (Fmod_Form(&d->store, form) == nullptr) return 4;
  int32_t image = 0;
  if (r != nullptr && r->kind == FORM_KIND_IMAGE && hasPoint) {
    const int32_t width = ElementWidth(tree, element, "width"), height = ElementWidth(tree, element, "height");
    image = x >= 0 && y >= 0 && (width < 0 || x < width) && (height < 0 || y < height) ? 1 : 0;
  }
  LoadRequest request;
  if (!Fmod_Submit(&d->store, &request, form, control, image, x, y, control == 0 ? 1 : 0)) return 5;
  const int32_t encoding = Fmod_Form(&d->store, form)->encoding;
  std::string body;
  if (request.body != nullptr) {
    MemHandle text = nullptr;
    int32_t length = 0;
    if (Fenc_EncodeAll(request.body, &text, &length) == 0) {
      body.assign(static_cast<const char*>(Mem_Lock(text)), static_cast<size_t>(length));
      Mem_Unlock(text);
      Mem_FreeHandle(text);
    }
  }
  std::string type;
  if (request.method == LOAD_METHOD_POST) {
    type = ContentType(encoding);
    // The encoder's boundary is the body's first line.
    if (encoding == FORM_ENCODING_MULTIPART && body.compare(0, 2, "--") == 0) {
      type += "; boundary=" + body.substr(2, body.find("\r\n") - 2);
    }
  }
  std::printf("%s\n%s\n%s\n", request.method == LOAD_METHOD_POST ? "POST" : "GET",
              std::string(Atom_Text(request.url)).c_str(), type.c_str());
  std::fwrite(body.data(), 1, body.size(), stdout);
  Req_Dispose(&request);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  std::string path, activate, charsetName;
  std::vector<std::pair<std::string, std::string>> sets;
  bool hasPoint = false;
  int32_t x = 0, y = 0;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    if (a == "--activate" && i + 1 < argc) {
      activate = argv[++i];
    } else if (a == "--at" && i + 1 < argc) {
      if (std::sscanf(argv[++i], "%d,%d", &x, &y) != 2) return Usage();
      hasPoint = true;
    } else if (a == "--set" && i + 1 < argc) {
      const std::string s = argv[++i];
      const size_t eq = s.find('=');
      if (eq == std::string::npos) return Usage();
      sets.emplace_back(s.substr(0, eq), s.substr(eq + 1));
    } else if (a == "--charset" && i + 1 < argc) {
      charsetName = argv[++i];
    } else if (!a.empty() && a[0] != '-' && path.empty()) {
      path = a;
    } else {
      return Usage();
    }
  }
  if (path.empty() || activate.empty()) return Usage();
  std::string page;
  if (!Tool_ReadFile(path.c_str(), &page)) {
    std::fprintf(stderr, "form_submit: cannot read %s\n", path.c_str());
    return 1;
  }
  int32_t charset = CHARSET_UTF_8;
  if (!charsetName.empty()) {
    const CharsetInfo* row = Cs_FindByName(charsetName.data(), static_cast<int32_t>(charsetName.size()));
    if (row == nullptr) return Usage();
    charset = Cs_RowId(row);
  }
  const size_t slash = path.rfind('/');
  const std::string url = "http://example.test/" + path.substr(slash == std::string::npos ? 0 : slash + 1);

  constexpr int32_t kHeapSize = 32 << 20;
  void* heap = Os_SysAlloc(kHeapSize);
  if (heap == nullptr || !Mem_StartRuntime(heap, kHeapSize)) return 3;
  int result = 3;
  {
    Fake_HostSchemes();
    HtmlDumpEnv env;
    Driver driver;
    g_driver = &driver;
    if (env.Start() == 1 && driver.files.Start() && Fmod_InitStore(&driver.store, charset, &kHost, &driver)) {
      driver.store.schemes = env.Schemes();
      driver.base = Atom_InternCStr(url.c_str());
      HdocFormOps forms = *Fmod_DocFormOps();
      forms.resolveUrl = ResolveUrl;
      Fmod_SetFrameStoreSource(StoreOf);
      Hdoc_SetFormOps(&forms);
      CssSettings settings{};
      Css_InitSettings(&settings, nullptr);
      CssDocContext cssDoc{};
      cssDoc.schemes = Fake_HostSchemes();
      cssDoc.mediaTypes = 1u << 7;
      cssDoc.mediaGroups = Css_MediaMask(&settings, cssDoc.mediaTypes);
      CssParser parser{};
      StyleStore styles{};
      if (Css_InitParser(&parser, &settings, &cssDoc) == 1 && Css_ParseSheet(&parser) == 1 &&
          Sty_InitStore(&styles, &parser, &STYLE_BUILTIN_DEFAULTS)) {
        HostFontTable fontTable = TestFont_Table();
        FrameRecord* frame = reinterpret_cast<FrameRecord*>(&FixedFrame_Get());
        FontContext fonts = {frame, &fontTable, CHARSET_UTF_8};
        FontRecordList fontRecords;
        Sub_InitFontRecords(&fontRecords);
        FixedFrame_Get().styles = &styles;
        FixedFrame_Get().fonts = &fonts;
        FixedFrame_Get().records = &fontRecords;
        FixedFrame_Install();
        LayoutConfig config;
        Box_InitLayoutConfig(&config);
        LayoutContext layout{};
        Box_InitLayoutContext(&layout, &config, frame);
        layout.styles = &styles;
        if (Box_InitLayout(&layout)) {
          Lay_InstallDocHandlerOps();
          Hdoc_SetFrameOps(&kFrame);
          Run run{&env, &styles, &parser, &layout, {}, {}};
          Hdoc_InitHandler(&run.handler, nullptr);
          g_run = &run;
          HtmlDumpOptions options;
          options.hooks = &kHooks;
          options.afterStep = Step;
          options.afterStepContext = &run;
          options.url = url.c_str();
          options.charset = charset;
          const int32_t parsed =
              env.Parse(reinterpret_cast<const uint8_t*>(page.data()), static_cast<int32_t>(page.size()), options);
          if (parsed == 1 && run.attached) {
            for (int32_t i = 0; i < 100000 && run.last == 0; i++) Step(&run);
          }
          DocTree* tree = env.Tree();
          if (parsed == 1 && tree != nullptr) {
            // The records' texts are in the charset the tree stores its text in.
            driver.store.charset = Doc_StoredCharset(tree);
            ShowControls(&driver, tree, &layout);
            result = 0;
            for (const auto& [id, text] : sets) {
              const ArenaHandle element = ElementById(tree, id);
              if (element == 0 || !SetValue(&driver, Hdoc_GetSlot(tree, element, 2), text)) {
                std::fprintf(stderr, "form_submit: cannot set %s\n", id.c_str());
                result = 4;
              }
            }
            if (result == 0) result = Submit(&driver, tree, activate, hasPoint, x, y);
          }
          if (run.attached) Hdoc_Detach(&run.observer, 0);
          env.Close();
          Hdoc_SetFrameOps(nullptr);
          Hdoc_SetLayoutOps(nullptr);
          g_run = nullptr;
          Box_FreeLayout(&layout);
        }
        Sub_FreeFontRecords(&fontRecords);
        Gfx_SetFrameViewOps(nullptr);
        Box_SetFrameOps(nullptr);
        Sty_FreeStore(&styles);
        Css_FreeParser(&parser);
      }
      Css_FreeStringPair(&settings);
      Hdoc_SetFormOps(nullptr);
      Fmod_SetFrameStoreSource(nullptr);
      if (driver.base != nullptr) Atom_Release(driver.base);
      Fmod_FreeStore(&driver.store);
    }
    for (auto& [id, control] : driver.controls)
      if (control.fileControl != nullptr) Ctl_Release(control.fileControl);
    driver.controls.clear();
    driver.files.Stop();
    g_driver = nullptr;
    env.Stop();
  }
  Mem_StopRuntime();
  Os_SysFree(heap);
  return result;
}
