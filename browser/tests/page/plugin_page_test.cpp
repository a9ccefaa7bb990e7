// The plug-in manager with its empty registry: no type or MIME entry is found, every instance
// record ends failed, a frame's clearing releases only its own instances, an element's release
// cancels the host's questions about its instance; and the host function tables' slots.
#include "browser/tests/page/frame_page_fixture.h"

#include "browser/plugin_host_tables.h"
#include "browser/plugin_manager.h"
#include "browser/request_queue.h"
#include "style/html_doc_handler.h"

namespace {

class PluginTest : public FramePageTest {
 protected:
  PluginManager* Manager() { return &browser_->plugins; }
  PluginInstance* NewInstance(FrameRecord* frame, void* item) {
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
  int items[3];
  PluginParams params{};
  params.text = static_cast<char*>(Mem_Alloc(4));
  params.count = 0;
  PluginInstance* taken = nullptr;
  ASSERT_EQ(Plg_CreateInstance(Manager(), Top(), &items[0], &params, &taken), 0);
  EXPECT_EQ(params.text, nullptr);  // the instance took the parameters over
  PluginInstance* second = NewInstance(Top(), &items[1]);
  PluginInstance* elsewhere = NewInstance(other->topFrame, &items[2]);
  for (PluginInstance* instance : {taken, second, elsewhere}) {
    EXPECT_EQ(Plg_InstanceState(instance), PLG_FAILED);
    EXPECT_EQ(Plg_GetNativeWindow(instance), nullptr);
  }
  EXPECT_EQ(Manager()->instanceCount, 3);

  // A question to the host about the second instance goes with the element.
  ASSERT_EQ(Brw_PostPluginQuestion(browser_.get(), Manager(), nullptr, second, Top(), 0, "", nullptr, "", ""), 1);
  ASSERT_EQ(Brw_CountRequests(browser_.get()), 1);
  Plg_ReleaseElementInstances(Manager(), &items[1]);
  EXPECT_EQ(Brw_CountRequests(browser_.get()), 0);
  EXPECT_EQ(Manager()->instanceCount, 2);

  Plg_ReleaseFrameInstances(Manager(), Top());
  EXPECT_EQ(Manager()->instanceCount, 1);
  EXPECT_EQ(Plg_InstanceState(elsewhere), PLG_FAILED);
  Plg_ReleaseFrameInstances(Manager(), other->topFrame);
  EXPECT_EQ(Manager()->instanceCount, 0);
  Brw_DestroyWindow(browser_.get(), other);
}

TEST_F(PluginTest, HostTableSlots) {
  EXPECT_EQ(kPluginHostFuncs.sizeAndVersion & 0xffff, sizeof(PluginHostFuncs));
  EXPECT_EQ(kPluginHostFuncs.sizeAndVersion >> 16, 9u);
  EXPECT_EQ(kPluginHostExtFuncs.size, sizeof(PluginHostExtFuncs));
  ASSERT_TRUE(Show("<p>page</p>"));
  TakeKinds();
  PluginInstance* instance = NewInstance(Top(), nullptr);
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

}  // namespace
