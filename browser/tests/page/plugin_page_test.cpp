// The plug-in manager with its empty registry: no type or MIME entry is found, every instance
// record ends failed, a frame's clearing releases only its own instances, an element's release
// cancels the host's questions about its instance, a locked instance outlives its release until
// the last unlock, the box queries pair boxes and instances; and the host function tables' slots.
#include "browser/tests/page/frame_page_fixture.h"

#include <cstring>

#include "browser/item_store.h"
#include "markup/html/doc_edit.h"
#include "browser/navigator_plugins.h"
#include "browser/plugin_host_tables.h"
#include "browser/plugin_manager.h"
#include "browser/request_queue.h"
#include "graphics/frame_view.h"
#include "paint/controls/view_host.h"
#include "paint/input/dom_event.h"
#include "style/html_doc_handler.h"
#include "urlmime/mime_registry.h"

namespace {

class PluginTest : public FramePageTest {
 protected:
  PluginManager* Manager() { return &browser_->plugins; }
  PluginInstance* NewInstance(FrameRecord* frame, ArenaHandle item) {
    PluginInstance* instance = nullptr;
    EXPECT_EQ(Plg_CreateInstance(Manager(), frame, item, nullptr, &instance), 0);
    return instance;
  }
  // The host's requests taken off the queue: their kinds, and the last navigation's request.
  std::vector<int32_t> TakeKinds(std::string* headers = nullptr, std::string* body = nullptr) {
    std::vector<int32_t> kinds;
    while (HostRequest* r = Brw_TakeRequest(browser_.get(), 0)) {
      kinds.push_back(r->kind);
      if (r->kind == REQ_NAVIGATE) {
        const LoadRequest& request = r->navigate.request;
        if (headers != nullptr && request.headerLines != nullptr)
          *headers = std::string(static_cast<const char*>(Mem_Lock(request.headerLines)),
                                 static_cast<size_t>(Str_HandleLength(request.headerLines)));
        if (headers != nullptr && request.headerLines != nullptr) Mem_Unlock(request.headerLines);
        if (body != nullptr && request.body != nullptr && request.body->data != nullptr) {
          *body = std::string(static_cast<const char*>(Mem_Lock(request.body->data)),
                              static_cast<size_t>(request.body->length));
          Mem_Unlock(request.body->data);
        }
      }
      HostResult result;
      Brw_DefaultResult(r, &result);
      result.answer = 0;
      Brw_CompleteRequest(browser_.get(), r, &result);
    }
    return kinds;
  }
};

TEST_F(PluginTest, EmptyRegistryFindsNothing) {
  PluginManager* manager = Manager();
  EXPECT_EQ(Plg_CountTypes(manager), 0);
  EXPECT_EQ(Plg_CountMimes(manager), 0);
  EXPECT_EQ(Plg_TypeAt(manager, 0), nullptr);
  EXPECT_EQ(Plg_MimeAt(manager, 0), nullptr);
  EXPECT_EQ(Plg_FindTypeByName(manager, "x", 1), nullptr);
  EXPECT_EQ(Plg_FindMime(manager, "application/x-none", 18), nullptr);
  for (int32_t code : {-1, 0, 10, 15}) EXPECT_EQ(Plg_IsMimeHandled(manager, code), 0) << code;
  NavMimeTypeRecord* entry = nullptr;
  EXPECT_EQ(Plg_FindType(manager, "application/x-none", "none", "http://a.test/x.none", &entry), nullptr);
  EXPECT_EQ(entry, nullptr);
  EXPECT_EQ(Plg_StepTimers(manager), BRW_IDLE);
  EXPECT_EQ(Plg_NextTimerDelay(manager), BRW_IDLE);
  EXPECT_EQ(manager->hostFuncs, &kPluginHostFuncs);
  EXPECT_EQ(manager->hostExtFuncs, &kPluginHostExtFuncs);
}

// Every instance ends failed; clearing one frame's document releases its instances and none of
// another frame's; an element's release cancels the host's plug-in question about it.
TEST_F(PluginTest, InstancesEndFailedAndGoWithTheirFrameOrElement) {
  ASSERT_TRUE(Show("<object type=\"application/x-none\" data=\"x\"></object>"));
  WindowRecord* other = Brw_CreateWindow(browser_.get(), 1, 2, 3, nullptr);
  ASSERT_NE(other, nullptr);
  // Items that name no embedded object item of the store.
  const ArenaHandle items[3] = {0x7ff001, 0x7ff002, 0x7ff003};
  PluginParams params{};
  params.text = static_cast<char*>(Mem_Alloc(4));
  params.count = 0;
  PluginInstance* taken = nullptr;
  ASSERT_EQ(Plg_CreateInstance(Manager(), Top(), items[0], &params, &taken), 0);
  EXPECT_EQ(params.text, nullptr);  // the instance took the parameters over
  PluginInstance* second = NewInstance(Top(), items[1]);
  PluginInstance* elsewhere = NewInstance(other->topFrame, items[2]);
  for (PluginInstance* instance : {taken, second, elsewhere}) {
    EXPECT_EQ(Plg_InstanceState(instance), PLG_FAILED);
    EXPECT_EQ(Plg_GetNativeWindow(instance), nullptr);
  }
  EXPECT_EQ(Manager()->instanceCount, 3);

  // A question to the host about the second instance goes with the element.
  ASSERT_EQ(Brw_PostPluginQuestion(browser_.get(), Manager(), nullptr, second, Top(), 0, "", nullptr, "", ""), 1);
  ASSERT_EQ(Brw_CountRequests(browser_.get()), 1);
  Plg_ReleaseElementInstances(Top()->itemStore, items[1]);
  EXPECT_EQ(Brw_CountRequests(browser_.get()), 0);
  EXPECT_EQ(Manager()->instanceCount, 2);

  Plg_ReleaseFrameInstances(Manager(), Top());
  EXPECT_EQ(Manager()->instanceCount, 1);
  EXPECT_EQ(Plg_InstanceState(elsewhere), PLG_FAILED);
  Plg_ReleaseFrameInstances(Manager(), other->topFrame);
  EXPECT_EQ(Manager()->instanceCount, 0);
  Brw_DestroyWindow(browser_.get(), other);
}

// A page's embedded objects through the document handler and the layout: an "embed" and a
// plug-in "object" each get an item, a data stream and one instance that takes the element's
// parameters; the streams end whether their data arrived or not and the instances end failed; a
// type that a module registers asks the host first; an element's removal releases its instance and
// stream, and the page's replacement releases the rest.
class PluginPageTest : public PluginTest {
 protected:
  struct Stream {
    intptr_t flags, state;
    PluginInstance* instance;
    intptr_t notify;
  };
  std::vector<Stream> Streams() {
    std::vector<Stream> out;
    DocItemStore* store = Top()->itemStore;
    for (ArenaHandle h = Tree_GetNode(&store->tree, store->lists[ITEM_LIST_RESOURCES])->firstChild; h != 0;
         h = Tree_GetNode(&store->tree, h)->nextSibling) {
      SubresourceItem* item = Sub_GetResource(store, h);
      if (item->kind != SUBRES_STREAM) continue;
      const auto* stream = reinterpret_cast<const SubresStreamRecord*>(item);
      out.push_back({stream->words[PLG_STREAM_FLAGS], stream->words[PLG_STREAM_STATE],
                     reinterpret_cast<PluginInstance*>(stream->words[PLG_STREAM_INSTANCE]),
                     stream->words[PLG_STREAM_NOTIFY]});
    }
    return out;
  }
  // Steps until every stream has ended (or the rounds run out).
  bool StreamsEnded() {
    for (int32_t round = 0; round < 4000; ++round) {
      bool ended = true;
      for (const Stream& s : Streams()) ended = ended && s.state == PLG_STATE_ENDED;
      if (ended) return true;
      Brw_Step(browser_.get());
      AnswerRequests();
    }
    return false;
  }
  PluginInstance* InstanceOf(const char* id) {
    DocItemStore* store = Top()->itemStore;
    for (ArenaHandle h = Tree_GetNode(&store->tree, store->lists[ITEM_LIST_OBJECTS])->firstChild; h != 0;
         h = Tree_GetNode(&store->tree, h)->nextSibling) {
      const EmbeddedObjectItem* item = Sub_EmbeddedItem(store, h);
      if (item != nullptr && item->element == ById(id)) return reinterpret_cast<PluginInstance*>(item->instance);
    }
    return nullptr;
  }
  std::string Param(const PluginInstance* instance, const char* name) {
    for (int32_t i = 0; instance != nullptr && i < instance->paramCount; i++) {
      if (std::string(instance->paramNames[i]) == name)
        return instance->paramValues[i] != nullptr ? instance->paramValues[i] : "(none)";
    }
    return "(absent)";
  }
};

TEST_F(PluginPageTest, EmbeddedObjectsGetAnInstanceAndADataStreamThatEnd) {
  WriteTempFile("movie.bin", std::string(64, 'm'));
  // The window's settings load plug-in data only when the user's preference asks for it.
  window_->settings.words[SET_FLAGS] &= ~0x10;
  ASSERT_TRUE(ShowFile("plugins.html",
                       "<body style=\"margin:0\"><embed id=e src=\"movie.bin\" type=\"application/x-none\" "
                       "width=30 height=20 quality=high><embed id=m src=\"missing.bin\">"
                       "<embed id=n></body>"));
  ASSERT_TRUE(StreamsEnded());
  const std::vector<Stream> streams = Streams();
  ASSERT_EQ(streams.size(), 2u);  // the embed without an address loads nothing
  for (const Stream& s : streams) {
    EXPECT_NE(s.flags & PLG_STREAM_OWN_DATA, 0);
    EXPECT_NE(s.flags & (PLG_STREAM_LOAD_FAILED | PLG_STREAM_LOAD_REFUSED), 0);
    EXPECT_NE(s.instance, nullptr);
  }
  PluginInstance* movie = InstanceOf("e");
  ASSERT_NE(movie, nullptr);
  EXPECT_EQ(Plg_InstanceState(movie), PLG_FAILED);
  EXPECT_EQ(movie->width, 30);
  EXPECT_EQ(movie->height, 20);
  EXPECT_EQ(Param(movie, "quality"), "high");
  EXPECT_EQ(Param(movie, "src"), "movie.bin");
  for (const char* id : {"m", "n"}) {
    ASSERT_NE(InstanceOf(id), nullptr) << id;
    EXPECT_EQ(Plg_InstanceState(InstanceOf(id)), PLG_FAILED) << id;
    EXPECT_EQ(InstanceOf(id)->width, 50) << id;  // no size of its own: 50 by 50
  }
  EXPECT_EQ(Manager()->instanceCount, 3);

  // A removed element takes its instance and stream along.
  DocumentRecord* record = Top()->docSet.current;
  ASSERT_EQ(Doc_RemoveNodes(record, Body(), ById("e"), ById("e"), nullptr), 0);
  ASSERT_TRUE(Settle());
  EXPECT_EQ(Manager()->instanceCount, 2);
  EXPECT_EQ(Streams().size(), 1u);

  ASSERT_TRUE(Show("<p>next</p>"));
  EXPECT_EQ(Manager()->instanceCount, 0);

  // As the settings are by default: no data is loaded and the instances fail at once.
  window_->settings.words[SET_FLAGS] |= 0x10;
  ASSERT_TRUE(ShowFile("plugins_off.html", "<embed id=e src=\"movie.bin\" width=30 height=20>"));
  EXPECT_TRUE(Streams().empty());
  ASSERT_NE(InstanceOf("e"), nullptr);
  EXPECT_EQ(Plg_InstanceState(InstanceOf("e")), PLG_FAILED);
}

// Each allocation of a data stream and an instance failing in turn: out of memory, and nothing is
// left once the element is released.
TEST_F(PluginPageTest, EveryFailedAllocationLeavesNothing) {
  window_->settings.words[SET_FLAGS] &= ~0x10;
  WriteTempFile("x.bin", "data");
  ASSERT_TRUE(ShowFile("alloc.html", "<p id=p>page</p>"));
  DocItemStore* store = Top()->itemStore;
  const auto run = [&](bool failing) {
    const ArenaHandle item = Sub_AddEmbeddedItem(store, ById("p"));
    if (item == 0) return;
    ArenaHandle stream = 0;
    const int32_t started = Plg_StartElementData(store, "x.bin", 5, ById("p"), PLG_STREAM_OWN_DATA, item, &stream);
    PluginInstance* instance = nullptr;
    const int32_t created = Plg_CreateInstance(Manager(), Top(), item, nullptr, &instance);
    if (!failing) {
      EXPECT_EQ(started, 0);
      EXPECT_NE(stream, 0u);
      EXPECT_EQ(created, 0);
    }
    EXPECT_TRUE(started == 0 || started == -6) << started;
    EXPECT_TRUE(created == 0 || (created == -6 && instance == nullptr)) << created;
    Plg_ReleaseElementInstances(store, item);
    Sub_RemoveEmbeddedItem(store, item);
    EXPECT_EQ(Manager()->instanceCount, 0);
  };
  Mem_SetDebugFailAt(0, 0);
  run(false);
  const int32_t calls = Mem_GetDebugAllocCalls();
  ASSERT_GT(calls, 3);
  AnswerRequests();
  Mem_SetDebugMoveAll(1);
  for (int32_t n = 1; n <= calls; n++) {
    SCOPED_TRACE(n);
    Mem_Compact();
    int32_t before = 0, largest = 0;
    Mem_GetFreeStats(&before, &largest);
    Mem_SetDebugFailAt(n, 0);
    run(true);
    Mem_SetDebugFailAt(0, 0);
    AnswerRequests();  // the loads' progress notices
    Mem_Compact();
    int32_t after = 0;
    Mem_GetFreeStats(&after, &largest);
    EXPECT_EQ(after, before);
  }
  Mem_SetDebugMoveAll(0);
}

TEST_F(PluginPageTest, AModulesTypeAsksTheHostBeforeAnything) {
  const NavMimeTypeSpec types[] = {{"application/x-tbt", "tbt", "test"}};
  const NavPluginSpec spec{"Test module", "a module for tests", "tbt.so", nullptr, types, 1};
  ASSERT_NE(Nav_AddPlugin(&browser_->navigator, &spec), nullptr);
  ASSERT_TRUE(ShowFile("typed.html", "<object id=o type=\"application/x-tbt\" data=\"a.tbt\" width=10 height=10>"
                                     "<param name=speed value=2></object>"));
  PluginInstance* instance = InstanceOf("o");
  ASSERT_NE(instance, nullptr);
  EXPECT_NE(instance->flags & PLG_TYPE_ASKED, 0u);
  EXPECT_EQ(Param(instance, "speed"), "2");
  EXPECT_EQ(Param(instance, "src"), "a.tbt");  // an object's data is listed as its source
  // The fixture's host answered the question with its default: refused, and not failed.
  EXPECT_EQ(Plg_InstanceState(instance), PLG_HOST_REFUSED);
}

TEST_F(PluginTest, HostTableSlots) {
  EXPECT_EQ(kPluginHostFuncs.sizeAndVersion & 0xffff, sizeof(PluginHostFuncs));
  EXPECT_EQ(kPluginHostFuncs.sizeAndVersion >> 16, 9u);
  EXPECT_EQ(kPluginHostExtFuncs.size, sizeof(PluginHostExtFuncs));
  ASSERT_TRUE(Show("<p>page</p>"));
  TakeKinds();
  PluginInstance* instance = NewInstance(Top(), 0);
  PlgInst* handle = instance->handle;
  const PluginHostFuncs& host = kPluginHostFuncs;

  // A script URL as a stream is refused in any case; posting a file is not supported.
  EXPECT_EQ(host.getUrl(handle, "JAVASCRIPT:alert(1)", nullptr), 1);
  EXPECT_EQ(host.postUrl(handle, "form", "_self", 3, "a=1", 1), 1);
  EXPECT_TRUE(TakeKinds().empty());

  // Into a frame: a navigation of the frame the target names.
  EXPECT_EQ(host.getUrl(handle, "next.html", "_self"), 0);
  const std::vector<int32_t> navigation = TakeKinds();
  ASSERT_FALSE(navigation.empty());
  EXPECT_EQ(navigation[0], REQ_NAVIGATE);

  // posturlnotify: header lines up to the empty line, then the body; without a line end the
  // buffer is the body; a first line without ':' refuses the post.
  struct Case {
    std::string buffer;
    int32_t result;
    const char* headers;
    const char* body;
  };
  const Case cases[] = {
      {"X-A:  one \r\n\r\nname=v", 0, "X-A: one", "name=v"},
      {"a=1&b=2", 0, "", "a=1&b=2"},
      {"no colon\r\n\r\nbody", 1, nullptr, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.buffer);
    EXPECT_EQ(host.postUrlNotify(handle, "form", "_self", static_cast<uint32_t>(c.buffer.size()), c.buffer.data(), 0,
                                 nullptr),
              c.result);
    std::string headers, body;
    const std::vector<int32_t> kinds = TakeKinds(&headers, &body);
    if (c.headers == nullptr) {
      EXPECT_TRUE(kinds.empty());
      continue;
    }
    ASSERT_FALSE(kinds.empty());
    EXPECT_EQ(kinds[0], REQ_NAVIGATE);
    EXPECT_NE(headers.find(c.headers), std::string::npos) << headers;
    EXPECT_EQ(body, c.body);
  }

  // setvalue 3: false without a native window makes the instance windowless, true windowed.
  EXPECT_EQ(host.setValue(handle, PLG_VAR_WINDOW, nullptr), 0);
  EXPECT_EQ(Plg_IsWindowless(instance), 1);
  EXPECT_EQ(host.setValue(handle, PLG_VAR_WINDOW, reinterpret_cast<void*>(1)), 0);
  EXPECT_EQ(Plg_IsWindowless(instance), 0);
  EXPECT_EQ(host.setValue(handle, 77, nullptr), 1);
  const PluginHostExtFuncs* extensions = nullptr;
  EXPECT_EQ(host.getValue(handle, PLG_VAR_EXTENSIONS, &extensions), 0);
  EXPECT_EQ(extensions, &kPluginHostExtFuncs);
  EXPECT_EQ(host.getValue(handle, 5, &extensions), 1);

  // The timer: 0x7fffffff disarms it, another delay arms it.
  EXPECT_EQ(extensions->setTimer(handle, 100, 7), 0);
  EXPECT_EQ(instance->flags & PLG_NO_TIMER, 0u);
  EXPECT_EQ(instance->timerContext, 7);
  EXPECT_EQ(extensions->setTimer(handle, 0x7fffffff, 8), 0);
  EXPECT_NE(instance->flags & PLG_NO_TIMER, 0u);

  EXPECT_EQ(host.status(handle, "abc"), 3);
  EXPECT_STREQ(host.userAgent(nullptr), "");
  char* url = extensions->copyFrameUrl(handle);
  ASSERT_NE(url, nullptr);
  EXPECT_STREQ(url, "http://example.test/page.html");
  host.memFree(url);
  host.memFree(nullptr);
  Plg_ReleaseFrameInstances(Manager(), Top());
}

// The host's input aimed at an instance: a press moves the focus to the instance's element, and
// every pointer event reaches the element's listeners wherever its point lies; a control update
// reaches no listener; an element without a box takes neither focus nor events.
class PluginInputTest : public PluginPageTest {
 protected:
  void SetUp() override {
    PluginPageTest::SetUp();
    Frm_FillInputHostOps(&ops_);
    Inp_SetHostOps(&ops_);
  }
  void TearDown() override {
    Inp_SetHostOps(nullptr);
    PluginPageTest::TearDown();
  }
  InputHostOps ops_{};
};

TEST_F(PluginInputTest, InputForAnInstanceReachesItsElement) {
  ASSERT_TRUE(Show("<body style=\"margin:0\"><p id=p>text</p><embed id=e width=30 height=20>"
                   "<div id=h style=\"display:none\"></div></body>"));
  const ArenaHandle embed = ById("e");
  for (int32_t kind : {DOM_EVENT_MOUSEDOWN, DOM_EVENT_MOUSEUP, DOM_EVENT_CLICK, DOM_EVENT_MOUSEMOVE})
    Listen(embed, kind);
  PluginInstance* instance = InstanceOf("e");
  ASSERT_NE(instance, nullptr);
  InputTarget target{};
  ASSERT_EQ(Gfx_InitTargetSizedEx(&target, Top(), reinterpret_cast<intptr_t>(instance)), 1);
  ASSERT_EQ(Top()->focusedNode, nullptr);

  // Points far outside the element: the events are the element's all the same.
  Brw_InjectPointerDown(&target, 500, 400, 0, INP_MOD_PRIMARY, 1, 0);
  EXPECT_EQ(Top()->focusedNode, reinterpret_cast<void*>(static_cast<uintptr_t>(LayoutNode(embed))));
  Brw_InjectPointerMove(&target, 501, 401, 0, 0);
  Brw_InjectPointerUp(&target, 500, 400, 0, 0, 1, 0);
  Brw_InjectClick(&target, 500, 400, 0, 0, 1, 0);
  ASSERT_TRUE(Settle());
  const ArenaHandle node = LayoutNode(embed);
  EXPECT_EQ(g_heard, (std::vector<std::pair<int32_t, ArenaHandle>>{{DOM_EVENT_MOUSEDOWN, node},
                                                                    {DOM_EVENT_MOUSEMOVE, node},
                                                                    {DOM_EVENT_MOUSEUP, node},
                                                                    {DOM_EVENT_CLICK, node}}));

  g_heard.clear();
  const Rect rect{0, 0, 30, 20};
  Brw_PostControlEvent(browser_.get(), Top(), instance, &rect, 0);
  ASSERT_TRUE(Settle());
  EXPECT_TRUE(g_heard.empty());

  // The hidden embed has no box: a press leaves the focus where it was.
  const ArenaHandle hiddenItem = Sub_AddEmbeddedItem(Top()->itemStore, ById("h"));
  ASSERT_NE(hiddenItem, 0u);
  PluginInstance* hidden = NewInstance(Top(), hiddenItem);
  ASSERT_NE(hidden, nullptr);
  InputEvent press;
  Frm_InitViewEvent(&press, INPUT_POINTER_DOWN, 0, 5, 5, 0);
  EXPECT_EQ(Plg_DispatchInput(Manager(), hidden, &press), 0);
  EXPECT_EQ(Top()->focusedNode, reinterpret_cast<void*>(static_cast<uintptr_t>(node)));
  InputEvent move;
  Frm_InitViewEvent(&move, INPUT_POINTER_MOVE, 0, 5, 5, 0);
  EXPECT_EQ(Plg_DispatchInput(Manager(), hidden, &move), 1);
  ASSERT_TRUE(Settle());
  EXPECT_TRUE(g_heard.empty());
  Plg_ReleaseElementInstances(Top()->itemStore, hiddenItem);
  Sub_RemoveEmbeddedItem(Top()->itemStore, hiddenItem);
}

// geturl and geturlnotify without a target load a stream item of the document that the instance
// takes and its element owns; the notifying one is marked to tell the instance and keeps the
// notify data. The streams end (the instance has failed) and go with the element.
TEST_F(PluginPageTest, LoadsWithoutATargetBecomeStreamsOfTheInstance) {
  WriteTempFile("a.bin", "alpha");
  WriteTempFile("b.bin", "beta");
  ASSERT_TRUE(ShowFile("streams.html", "<embed id=e width=30 height=20>"));
  ASSERT_TRUE(StreamsEnded());
  const size_t before = Streams().size();
  PluginInstance* instance = InstanceOf("e");
  ASSERT_NE(instance, nullptr);
  int notifyData = 0;
  EXPECT_EQ(kPluginHostFuncs.getUrl(instance->handle, "a.bin", nullptr), 0);
  EXPECT_EQ(kPluginHostFuncs.getUrlNotify(instance->handle, "b.bin", "", &notifyData), 0);
  EXPECT_EQ(kPluginHostFuncs.getUrl(instance->handle, "javascript:void(0)", ""), 1);
  std::vector<Stream> streams = Streams();
  ASSERT_EQ(streams.size(), before + 2);
  const Stream& plain = streams[before];
  const Stream& notified = streams[before + 1];
  for (const Stream& s : {plain, notified}) {
    EXPECT_EQ(s.instance, instance);
    EXPECT_EQ(s.flags & PLG_STREAM_OWN_DATA, 0);
  }
  EXPECT_EQ(plain.flags & PLG_STREAM_AT_PLUGIN, 0);
  EXPECT_NE(notified.flags & PLG_STREAM_AT_PLUGIN, 0);
  EXPECT_EQ(plain.notify, 0);
  EXPECT_EQ(notified.notify, reinterpret_cast<intptr_t>(&notifyData));
  ASSERT_TRUE(StreamsEnded());
  for (const Stream& s : Streams()) EXPECT_EQ(s.flags & PLG_STREAM_AT_PLUGIN, 0);

  ASSERT_EQ(Doc_RemoveNodes(Top()->docSet.current, Body(), ById("e"), ById("e"), nullptr), 0);
  ASSERT_TRUE(Settle());
  EXPECT_TRUE(Streams().empty());
  EXPECT_EQ(Manager()->instanceCount, 0);
}

// destroystream on a stream still loading: a stream not yet taken ends at once (7), one a plug-in
// took is left to end (6); its own load is aborted, the notify mark and the instance go, and the
// item stays for its element to release. A load that another handle shares is only let go of.
TEST_F(PluginPageTest, DestroyStreamEndsTheStreamAndItsLoad) {
  for (const char* name : {"d0.bin", "d1.bin", "d2.bin"}) WriteTempFile(name, std::string(200000, 'd'));
  ASSERT_TRUE(ShowFile("destroy.html", "<embed id=e width=30 height=20>"));
  ASSERT_TRUE(StreamsEnded());
  PluginInstance* instance = InstanceOf("e");
  ASSERT_NE(instance, nullptr);
  DocItemStore* store = Top()->itemStore;
  struct Case {
    intptr_t stateBefore, stateAfter;
    bool shared;
  };
  const Case cases[] = {{PLG_STATE_NEW, PLG_STATE_ENDED, false}, {3, PLG_STATE_TO_END, false},
                        {PLG_STATE_NEW, PLG_STATE_ENDED, true}};
  for (int32_t i = 0; i < 3; ++i) {
    const Case& c = cases[i];
    int notifyData = 0;
    const std::string url = "d" + std::to_string(i) + ".bin";
    ASSERT_EQ(kPluginHostFuncs.getUrlNotify(instance->handle, url.c_str(), nullptr, &notifyData), 0);
    AnswerRequests();
    ArenaHandle last = 0;
    for (ArenaHandle h = Tree_GetNode(&store->tree, store->lists[ITEM_LIST_RESOURCES])->firstChild; h != 0;
         h = Tree_GetNode(&store->tree, h)->nextSibling) {
      const SubresourceItem* item = Sub_GetResource(store, h);
      if (item->kind == SUBRES_STREAM && item->load != nullptr && (item->load->entry->flags & ENTRY_COMPLETE) == 0)
        last = h;
    }
    ASSERT_NE(last, 0u) << i;
    auto* record = reinterpret_cast<SubresStreamRecord*>(Sub_GetResource(store, last));
    record->words[PLG_STREAM_STATE] = c.stateBefore;
    LoadEntry* entry = record->head.load->entry;
    LoadHandle* other = c.shared ? Req_CloneHandle(record->head.load) : nullptr;
    PluginStream stream{0, store, last};
    EXPECT_EQ(kPluginHostFuncs.destroyStream(instance->handle, &stream, 3), 0);
    record = reinterpret_cast<SubresStreamRecord*>(Sub_GetResource(store, last));
    EXPECT_EQ(record->head.kind, SUBRES_STREAM);
    EXPECT_EQ(record->words[PLG_STREAM_STATE], c.stateAfter);
    EXPECT_EQ(record->words[PLG_STREAM_FLAGS] & PLG_STREAM_AT_PLUGIN, 0);
    EXPECT_EQ(record->words[PLG_STREAM_INSTANCE], 0);
    EXPECT_EQ((entry->flags & ENTRY_COMPLETE) != 0, !c.shared) << i;
    EXPECT_EQ((record->head.load->flags & HANDLE_CLOSED) != 0, c.shared);
    if (other != nullptr) Req_FreeHandle(other);
  }
  ASSERT_EQ(Doc_RemoveNodes(Top()->docSet.current, Body(), ById("e"), ById("e"), nullptr), 0);
  ASSERT_TRUE(Settle());
  EXPECT_TRUE(Streams().empty());
}

// A stream's received data is lent to the plug-in pinned, with its length; a record that names no
// stream item lends nothing.
TEST_F(PluginPageTest, StreamDataIsLentWithItsLength) {
  WriteTempFile("lent.bin", "lent bytes");
  ASSERT_TRUE(ShowFile("lend.html", "<embed id=e width=30 height=20>"));
  ASSERT_TRUE(StreamsEnded());
  PluginInstance* instance = InstanceOf("e");
  ASSERT_NE(instance, nullptr);
  ASSERT_EQ(kPluginHostFuncs.getUrl(instance->handle, "lent.bin", nullptr), 0);
  ASSERT_TRUE(StreamsEnded());
  DocItemStore* store = Top()->itemStore;
  ArenaHandle lent = 0;
  for (ArenaHandle h = Tree_GetNode(&store->tree, store->lists[ITEM_LIST_RESOURCES])->firstChild; h != 0;
       h = Tree_GetNode(&store->tree, h)->nextSibling) {
    const SubresourceItem* item = Sub_GetResource(store, h);
    if (item->kind == SUBRES_STREAM && item->url != nullptr && std::string(Atom_Text(item->url)).ends_with("lent.bin"))
      lent = h;
  }
  ASSERT_NE(lent, 0u);
  const PluginHostExtFuncs& ext = kPluginHostExtFuncs;
  PluginStream stream{0, store, lent};
  int32_t length = -1;
  const void* data = ext.lockStreamData(instance->handle, &stream, &length);
  ASSERT_NE(data, nullptr);
  EXPECT_EQ(std::string(static_cast<const char*>(data), static_cast<size_t>(length)), "lent bytes");
  ext.unlockStreamData(instance->handle, &stream);
  PluginStream none{0, store, 0};
  length = -1;
  EXPECT_EQ(ext.lockStreamData(instance->handle, &none, &length), nullptr);
  EXPECT_EQ(length, 0);
  ext.unlockStreamData(instance->handle, &none);
}

// Every allocation of an instance's stream load failing in turn: out of memory (5), and nothing
// is left once the element is released.
TEST_F(PluginPageTest, AStreamLoadOutOfMemoryLeavesNothing) {
  WriteTempFile("c.bin", "gamma");
  ASSERT_TRUE(ShowFile("oom.html", "<p id=p>page</p>"));
  DocItemStore* store = Top()->itemStore;
  const int32_t calls = EachAllocationFailing([&](bool failing) {
    const ArenaHandle item = Sub_AddEmbeddedItem(store, ById("p"));
    if (item == 0) return;
    PluginInstance* instance = nullptr;
    if (Plg_CreateInstance(Manager(), Top(), item, nullptr, &instance) == 0) {
      const int32_t result = kPluginHostFuncs.getUrl(instance->handle, "c.bin", nullptr);
      if (!failing) {
        EXPECT_EQ(result, 0);
      }
      EXPECT_TRUE(result == 0 || result == PLG_NO_MEMORY) << result;
    }
    Plg_ReleaseElementInstances(store, item);
    Sub_RemoveEmbeddedItem(store, item);
    AnswerRequests();
    EXPECT_EQ(Manager()->instanceCount, 0);
  });
  EXPECT_GT(calls, 3);
}

// Fonts and the view host: a windowless instance's font comes from its frame's font table; an
// instance that is neither windowless nor has a native window gets none. The view host is the
// one of the frame's window.
TEST_F(PluginTest, FontsAndViewHostOfAnInstance) {
  ASSERT_TRUE(Show("<p>page</p>"));
  ViewHostOps2 ops2{};
  Top()->window->viewHostOps2 = &ops2;
  PluginInstance* instance = NewInstance(Top(), 0);
  PlgInst* handle = instance->handle;
  const PluginHostExtFuncs& ext = kPluginHostExtFuncs;
  EXPECT_EQ(ext.getViewHost(handle), &ops2);
  EXPECT_EQ(ext.getViewHost(nullptr), nullptr);
  EXPECT_EQ(ext.getFont(handle, nullptr, 16, 0), nullptr);
  ASSERT_EQ(kPluginHostFuncs.setValue(handle, PLG_VAR_WINDOW, nullptr), 0);
  for (const char* family : {static_cast<const char*>(nullptr), "serif", "no such face"}) {
    for (int32_t size : {12, -3}) EXPECT_NE(ext.getFont(handle, family, size, 1), nullptr) << size;
  }
  Top()->window->viewHostOps2 = nullptr;
  Plg_ReleaseFrameInstances(Manager(), Top());
}

// The MIME type a test's unwrap hook gives wrapped content (null: the unwrapping fails).
const char* g_unwrappedType = nullptr;
MimeRegistry* g_unwrapMime = nullptr;
int32_t UnwrapForTest(LoadHandle*, intptr_t, WrappedContentRecord* record) {
  if (g_unwrappedType == nullptr) return -20;
  record->mime = Mime_LookupCode(g_unwrapMime, g_unwrappedType, static_cast<int32_t>(std::strlen(g_unwrappedType)),
                                 MIME_LOOKUP_NAME);
  return 0;
}

// A stream whose data is wrapped content waits for the load's security record and is then typed by
// what that unwraps to: a type a module handles keeps the stream for its instance, another type
// ends it; an unwrap that fails, or no unwrapping at all, ends it.
TEST_F(PluginPageTest, WrappedStreamDataIsTypedByItsSecurityRecord) {
  const NavMimeTypeSpec types[] = {{"video/mpeg", "mpg", "test"}};
  const NavPluginSpec spec{"Test module", "a module for tests", "tbt.so", nullptr, types, 1};
  ASSERT_NE(Nav_AddPlugin(&browser_->navigator, &spec), nullptr);
  g_unwrapMime = &browser_->mime;
  ASSERT_TRUE(ShowFile("wrapped.html", "<p id=p>page</p>"));
  DocItemStore* store = Top()->itemStore;
  struct Case {
    const char* file;
    LoadUnwrapHook hook;
    const char* unwrapsTo;
    intptr_t state;  // the stream's once its load is complete
  };
  const Case cases[] = {
      {"w0.dcf", UnwrapForTest, "video/mpeg", PLG_STATE_NEW},
      {"w1.dcf", UnwrapForTest, "audio/midi", PLG_STATE_ENDED},
      {"w2.dcf", UnwrapForTest, nullptr, PLG_STATE_ENDED},
      {"w3.dcf", nullptr, nullptr, PLG_STATE_ENDED},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    WriteTempFile(c.file, "wrapped");
    browser_->loadManager.unwrapHook = c.hook;
    g_unwrappedType = c.unwrapsTo;
    const ArenaHandle item = Sub_AddEmbeddedItem(store, ById("p"));
    ASSERT_NE(item, 0u);
    PluginInstance* instance = NewInstance(Top(), item);
    instance->flags = PLG_TYPE_ASKED;  // the host's question is open: neither failed nor refused
    ASSERT_EQ(kPluginHostFuncs.getUrl(instance->handle, c.file, nullptr), 0);
    const ArenaHandle stream = Tree_GetNode(&store->tree, store->lists[ITEM_LIST_RESOURCES])->firstChild;
    ASSERT_NE(stream, 0u);
    const auto* record = reinterpret_cast<const SubresStreamRecord*>(Sub_GetResource(store, stream));
    ASSERT_EQ(record->head.kind, SUBRES_STREAM);
    // Steps until the load is complete, and once more for the stream's step.
    bool complete = false;
    for (int32_t round = 0; round < 4000 && !complete; ++round) {
      const LoadHandle* load = Sub_GetResource(store, stream)->load;
      complete = load != nullptr && Req_IsComplete(load);
      Brw_Step(browser_.get());
      AnswerRequests();
    }
    ASSERT_TRUE(complete);
    record = reinterpret_cast<const SubresStreamRecord*>(Sub_GetResource(store, stream));
    EXPECT_EQ(record->words[PLG_STREAM_STATE], c.state);
    Plg_ReleaseElementInstances(store, item);
    Sub_RemoveEmbeddedItem(store, item);
  }
  browser_->loadManager.unwrapHook = nullptr;
}

}  // namespace

// The box queries: an inline and a block embed's box show their instances, and the element's own
// layout node is the word that names the box; an element without boxes, a box of another kind
// and an instance without an element answer nothing; only its own frame's store releases an
// instance.
TEST_F(PluginPageTest, BoxQueriesMatchInstancesAndTheirBoxes) {
  ASSERT_TRUE(Show("<body style=\"margin:0\"><p id=p>text</p><embed id=i width=30 height=20>"
                   "<embed id=b style=\"display:block\" width=10 height=10>"
                   "<embed id=h style=\"display:none\"></body>"));
  LayoutContext* page = &Top()->view.layout;
  // The layout makes no instance for an element without boxes; one is made for it here.
  const ArenaHandle hiddenItem = Sub_AddEmbeddedItem(Top()->itemStore, ById("h"));
  ASSERT_NE(hiddenItem, 0u);
  PluginInstance* hidden = NewInstance(Top(), hiddenItem);
  struct Case {
    const char* id;
    PluginInstance* instance;
  };
  for (const Case& c : {Case{"i", InstanceOf("i")}, Case{"b", InstanceOf("b")}, Case{"h", hidden}}) {
    SCOPED_TRACE(c.id);
    PluginInstance* instance = c.instance;
    ASSERT_NE(instance, nullptr);
    LayoutContext* layout = page;
    const ArenaHandle box = Plg_InstanceBox(instance, &layout);
    if (c.instance == hidden) {
      EXPECT_EQ(box, 0u);
      EXPECT_EQ(layout, nullptr);
      EXPECT_EQ(Plg_InstanceBoxWord(instance, &layout), 0u);
      continue;
    }
    ASSERT_NE(box, 0u);
    EXPECT_EQ(layout, page);
    EXPECT_EQ(Box_GetKind(page, box), BOX_PLUGIN);
    EXPECT_EQ(Plg_InstanceOfBox(page, box), instance);
    layout = nullptr;
    EXPECT_EQ(Plg_InstanceBoxWord(instance, &layout), LayoutNode(ById(c.id)));
    EXPECT_EQ(layout, page);
  }
  EXPECT_EQ(Plg_InstanceOfBox(page, LayoutNode(ById("p"))), nullptr);
  EXPECT_EQ(Plg_InstanceOfBox(page, 0), nullptr);
  PluginInstance* loose = NewInstance(Top(), 0);
  LayoutContext* layout = page;
  EXPECT_EQ(Plg_InstanceBox(loose, &layout), 0u);
  EXPECT_EQ(layout, nullptr);
  // Another frame's store does not release it; its own does.
  WindowRecord* other = Brw_CreateWindow(browser_.get(), 1, 2, 3, nullptr);
  ASSERT_NE(other, nullptr);
  ASSERT_NE(other->topFrame->itemStore, nullptr);
  ASSERT_NE(other->topFrame->itemStore, Top()->itemStore);
  Plg_ReleaseInstance(other->topFrame->itemStore, loose);
  EXPECT_EQ(Manager()->instanceCount, 4);
  Plg_ReleaseInstance(Top()->itemStore, loose);
  EXPECT_EQ(Manager()->instanceCount, 3);
  Brw_DestroyWindow(browser_.get(), other);
  Plg_ReleaseElementInstances(Top()->itemStore, hiddenItem);
  Sub_RemoveEmbeddedItem(Top()->itemStore, hiddenItem);
}

// Locks across a call into a plug-in: a release asked for while locked detaches the instance
// from its element and cancels the host's question at once, but frees it only at the last unlock;
// a released, foreign or absent instance takes no lock.
TEST_F(PluginPageTest, ALockedInstanceOutlivesItsReleaseUntilTheLastUnlock) {
  ASSERT_TRUE(Show("<embed id=e width=30 height=20>"));
  PluginInstance* instance = InstanceOf("e");
  ASSERT_NE(instance, nullptr);
  PluginLock first{}, second{};
  ASSERT_EQ(Brw_LockPluginInstance(Manager(), instance, 0, &first), 1);
  ASSERT_EQ(Brw_LockPluginInstance(Manager(), instance, 0, &second), 1);
  EXPECT_EQ(first.instance, instance);
  EXPECT_EQ(first.handle, instance->handle);
  EXPECT_EQ(first.module, nullptr);
  ASSERT_EQ(Brw_PostPluginQuestion(browser_.get(), Manager(), nullptr, instance, Top(), 0, "", nullptr, "", ""), 1);

  Plg_ReleaseInstance(Top()->itemStore, instance);
  EXPECT_EQ(Brw_CountRequests(browser_.get()), 0);
  EXPECT_EQ(InstanceOf("e"), nullptr);           // the element no longer names it
  EXPECT_EQ(Manager()->instanceCount, 1);        // but the record is still there
  EXPECT_EQ(first.handle->browserData, instance);  // and readable under the lock
  PluginLock late{};
  EXPECT_EQ(Brw_LockPluginInstance(Manager(), instance, 0, &late), 0);
  EXPECT_EQ(late.instance, nullptr);
  Plg_ReleaseFrameInstances(Manager(), Top());  // a second release changes nothing
  EXPECT_EQ(Manager()->instanceCount, 1);

  Brw_UnlockPluginInstance(Manager(), instance, 0, &first);
  EXPECT_EQ(first.instance, nullptr);
  EXPECT_EQ(Manager()->instanceCount, 1);
  Brw_UnlockPluginInstance(Manager(), instance, 0, &first);  // an emptied lock is ignored
  EXPECT_EQ(Manager()->instanceCount, 1);
  Brw_UnlockPluginInstance(Manager(), instance, 0, &second);
  EXPECT_EQ(Manager()->instanceCount, 0);

  PluginInstance foreign{};
  PluginLock none{};
  EXPECT_EQ(Brw_LockPluginInstance(Manager(), &foreign, 0, &none), 0);
  EXPECT_EQ(Brw_LockPluginInstance(Manager(), nullptr, 0, &none), 0);

  // Unlocked, a release frees at once.
  ASSERT_TRUE(Show("<embed id=f width=30 height=20>"));
  PluginInstance* plain = InstanceOf("f");
  ASSERT_NE(plain, nullptr);
  PluginLock lock{};
  ASSERT_EQ(Brw_LockPluginInstance(Manager(), plain, 0, &lock), 1);
  Brw_UnlockPluginInstance(Manager(), plain, 0, &lock);
  Plg_ReleaseInstance(Top()->itemStore, plain);
  EXPECT_EQ(Manager()->instanceCount, 0);
}
