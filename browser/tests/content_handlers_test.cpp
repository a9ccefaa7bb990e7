// The content-handler registry, frame content dispatch (refusal, host jobs, the expired page, empty
// loads) and host-handled content, on the real browser over the tests' scripted network.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "browser/loading.h"
#include "browser/request_queue.h"
#include "browser/tests/browser_fixture.h"

namespace {

class ContentHandlerTest : public BrowserTest {
 protected:
  void SetUp() override {
    BrowserTest::SetUp();
    Fake_RegisterNet(browser());
    window_ = AddWindow(&browser()->firstClass);
    frame_ = window_->topFrame;
  }
  void TearDown() override {
    const RequestFilter all = {};
    Brw_CancelRequests(&browser()->requests, &all);
    if (frame_->pendingLoad != nullptr) Req_FreeHandle(frame_->pendingLoad);
    frame_->pendingLoad = nullptr;
    BrowserTest::TearDown();
  }
  // A pending load of the frame for the URL.
  LoadHandle* Pending(const char* url, uint32_t flags = 0) {
    Atom atom = Atom_InternCStr(url);
    frame_->pendingLoad = Fake_OpenLoad(browser(), atom, flags);
    Atom_Release(atom);
    return frame_->pendingLoad;
  }
  // What the host was asked, in order; each request is taken and completed.
  struct Seen {
    int32_t kind;
    intptr_t code;
    FrameRecord* frame;
    std::string text;
    void* job;
  };
  std::vector<Seen> TakeAll() {
    std::vector<Seen> seen;
    while (HostRequest* r = Brw_TakeRequest(browser(), 0)) {
      Seen one{r->kind, 0, nullptr, "", nullptr};
      if (r->kind == REQ_NOTIFY) {
        one.code = r->notify.code;
        one.frame = r->notify.frame;
        if (r->notify.text != nullptr) one.text = Atom_Text(r->notify.text);
      } else if (r->kind == REQ_LOAD_ERROR) {
        one.code = r->loadError.code;
        one.frame = r->loadError.frame;
      } else if (r->kind >= REQ_HOST_CONTENT_STARTED && r->kind <= REQ_HOST_CONTENT_PROGRESS) {
        one.job = r->hostContent.job;
        one.code = r->hostContent.received;
      }
      seen.push_back(one);
      Brw_CompleteRequest(browser(), r, nullptr);
    }
    return seen;
  }
  static std::vector<int32_t> KindsOf(const std::vector<Seen>& seen, int32_t low = 0, int32_t high = 99) {
    std::vector<int32_t> kinds;
    for (const Seen& s : seen)
      if (s.kind >= low && s.kind <= high) kinds.push_back(s.kind);
    return kinds;
  }
  int32_t Code(const char* name) { return Mime_LookupCode(&browser()->mime, name, static_cast<int32_t>(std::strlen(name)), 0); }

  WindowRecord* window_ = nullptr;
  FrameRecord* frame_ = nullptr;
};

TEST_F(ContentHandlerTest, BindingsOfTheBrowser) {
  ContentHandlerRegistry* registry = &browser()->contentHandlers;
  ContentHandlerRecord* html = Mime_GetBoundHandler(registry, 10);
  ASSERT_NE(html, nullptr);
  EXPECT_EQ(html->kind, CONTENT_HANDLER_OBJECT);
  EXPECT_EQ(html->object->handler, &browser()->htmlTreeBuilder);
  EXPECT_EQ(Mime_GetBoundHandler(registry, 43), html);
  EXPECT_EQ(Mime_GetBoundHandler(registry, 12)->object->handler, &browser()->plainTextHandler);
  EXPECT_EQ(Mime_GetBoundHandler(registry, 87)->object->handler, &browser()->imageDocBuilder);
  EXPECT_EQ(Mime_GetBoundHandler(registry, 111)->object->handler, &browser()->builderSet);
  EXPECT_EQ(Mime_GetBoundHandler(registry, 30)->dispatch, Brw_OnMultipartContent);
  EXPECT_EQ(Mime_GetBoundHandler(registry, -1), Mime_FindDefaultHandler(registry));
  // Text codes bind under the text head, others under the other head.
  bool inText = false;
  for (ContentBinding* b = registry->textBindings; b != nullptr; b = b->next) inText |= b->code == 12;
  EXPECT_TRUE(inText);
  // Binding again hands back the previous record; a described record is found again.
  ContentHandlerRecord* previous = nullptr;
  ContentHandlerRecord* fallback = Mime_FindDefaultHandler(registry);
  ASSERT_EQ(Mime_BindHandler(registry, 12, fallback, &previous), 1);
  EXPECT_EQ(previous->object->handler, &browser()->plainTextHandler);
  const ContentHandlerDescription d{CONTENT_HANDLER_OBJECT, &browser()->htmlTreeBuilder, &browser()->docObserver,
                                    nullptr, nullptr, 0};
  EXPECT_EQ(Mime_FindHandler(registry, &d), html);
}

// Content that nothing handles: notice code 6, load error -596, the pending load stopped. Plain text
// counts as unhandled while its document handler is not set up.
TEST_F(ContentHandlerTest, UnhandledContentIsRefused) {
  ASSERT_EQ(browser()->plainTextHandler.start, nullptr);
  struct Case {
    const char* url;
    const char* type;
    const char* body;
  } cases[] = {{"http://c.test/doc.pdf", "application/pdf", "%PDF-1.4"}, {"http://c.test/a.txt", "text/plain", "text"}};
  for (const Case& c : cases) {
    Fake_Arrive(Pending(c.url), Code(c.type), c.body);
    EXPECT_EQ(Brw_DispatchFrameContent(browser(), frame_), -5) << c.type;
    EXPECT_EQ(frame_->pendingLoad, nullptr);
    const std::vector<Seen> seen = TakeAll();
    ASSERT_EQ(KindsOf(seen, REQ_LOAD_ERROR, REQ_NOTIFY), (std::vector<int32_t>{REQ_NOTIFY, REQ_LOAD_ERROR})) << c.type;
    for (const Seen& s : seen) {
      if (s.kind == REQ_NOTIFY) {
        EXPECT_EQ(s.code, NOTIFY_NO_HANDLER);
        EXPECT_EQ(s.frame, frame_);
        EXPECT_EQ(s.text, c.url);
      }
      if (s.kind == REQ_LOAD_ERROR) {
        EXPECT_EQ(s.code, -596);
      }
    }
  }
}

// A load the host registered for becomes a job: started (20) once data arrives, progress (22) as
// it grows, finished (21) when complete; the frame lets go of the load.
TEST_F(ContentHandlerTest, HostContentJob) {
  ASSERT_EQ(Brw_AddHostContentType(browser(), 56, "wav"), 1);
  HostContentList* list = &browser()->hostContent;
  list->options |= HOST_CONTENT_PROGRESS;
  LoadHandle* load = Pending("http://c.test/sound.wav");
  LoadHandle* network = Req_CloneHandle(load);
  Fake_Arrive(load, 56, "RIFF", true);
  EXPECT_EQ(Brw_DispatchFrameContent(browser(), frame_), 0);
  EXPECT_EQ(frame_->pendingLoad, nullptr);
  ASSERT_NE(list->registrations, nullptr);
  HostContentJob* job = list->registrations->jobs;
  ASSERT_NE(job, nullptr);
  EXPECT_EQ(job->state, HOST_JOB_STARTED);
  EXPECT_EQ(job->reported, 4);
  EXPECT_EQ(Brw_HostContentJobLoad(list, job)->entry, network->entry);
  Fake_Arrive(network, 56, "data");
  Brw_HostContentRun(list);
  EXPECT_EQ(job->state, HOST_JOB_FINISHED);
  const std::vector<Seen> seen = TakeAll();
  EXPECT_EQ(KindsOf(seen, REQ_HOST_CONTENT_STARTED, REQ_HOST_CONTENT_PROGRESS),
            (std::vector<int32_t>{REQ_HOST_CONTENT_STARTED, REQ_HOST_CONTENT_PROGRESS, REQ_HOST_CONTENT_PROGRESS,
                                  REQ_HOST_CONTENT_FINISHED}));
  for (const Seen& s : seen)
    if (s.kind >= REQ_HOST_CONTENT_STARTED && s.kind <= REQ_HOST_CONTENT_PROGRESS) {
      EXPECT_EQ(s.job, job);
    }
  Req_FreeHandle(network);
}

// A type registered without the first callback posts only the finished request (21) for its job;
// a second code binds to the one default handler record the first made. A list that cannot take the
// record leaves no binding.
TEST_F(ContentHandlerTest, RegisteredTypesWithoutTheFirstCallbackAndASecondCode) {
  HostContentList* list = &browser()->hostContent;
  ContentHandlerRegistry* registry = &browser()->contentHandlers;
  ContentHandlerRecord* fallback = Mime_FindDefaultHandler(registry);
  ASSERT_NE(fallback, nullptr);
  ASSERT_EQ(Host_RegisterContentType(list, 56, nullptr, 0, browser()), 1);
  ASSERT_EQ(Host_RegisterContentType(list, 57, nullptr, 1, browser()), 1);
  EXPECT_EQ(Mime_GetBoundHandler(registry, 56), fallback);
  EXPECT_EQ(Mime_GetBoundHandler(registry, 57), fallback);
  EXPECT_EQ(Mime_FindDefaultHandler(registry), fallback);
  const HostContentRecord& first = list->registrations->record;
  EXPECT_EQ(first.length, static_cast<int32_t>(sizeof(HostContentRecord)));
  EXPECT_EQ(first.start, nullptr);
  EXPECT_EQ(first.finish, Host_PostTypeClose);
  EXPECT_EQ(first.owner, reinterpret_cast<intptr_t>(browser()));
  EXPECT_EQ(list->registrations->next->record.start, Host_PostTypeOpen);

  LoadHandle* load = Pending("http://c.test/sound");
  LoadHandle* network = Req_CloneHandle(load);
  Fake_Arrive(load, 56, "RIFF", true);
  EXPECT_EQ(Brw_DispatchFrameContent(browser(), frame_), 0);
  Fake_Arrive(network, 56, "data");
  Req_FreeHandle(network);
  Brw_HostContentRun(list);
  HostContentJob* job = list->registrations->jobs;
  ASSERT_NE(job, nullptr);
  EXPECT_EQ(job->state, HOST_JOB_FINISHED);
  const std::vector<Seen> seen = TakeAll();
  ASSERT_EQ(KindsOf(seen, REQ_HOST_CONTENT_STARTED, REQ_HOST_CONTENT_PROGRESS),
            (std::vector<int32_t>{REQ_HOST_CONTENT_FINISHED}));
  for (const Seen& s : seen) {
    if (s.kind == REQ_HOST_CONTENT_FINISHED) {
      EXPECT_EQ(s.job, job);
    }
  }

  int32_t failures = 0;
  for (int32_t at = 1;; ++at) {
    Mem_SetDebugFailAt(at, 0);
    const int32_t made = Host_RegisterContentType(list, 58, nullptr, 1, browser());
    Mem_SetDebugFailAt(0, 0);
    if (made == 1) break;
    EXPECT_NE(Mime_GetBoundHandler(registry, 58), fallback) << at;
    failures++;
  }
  EXPECT_GT(failures, 0);
  EXPECT_EQ(Mime_GetBoundHandler(registry, 58), fallback);
}

// A registration without a code takes URLs by extension whatever their type, and none without '.'.
TEST_F(ContentHandlerTest, RegistrationsByExtension) {
  HostContentList* list = &browser()->hostContent;
  const HostContentRecord record{static_cast<int32_t>(sizeof(HostContentRecord)), -2, "mid wav", nullptr, nullptr,
                                 nullptr, 0};
  ASSERT_EQ(Brw_HostContentAdd(list, &record), 1);
  HostContentRecord small = record;
  small.length = 8;
  EXPECT_EQ(Brw_HostContentAdd(list, &small), 0);
  struct Case {
    const char* url;
    int32_t taken;
  };
  const Case cases[] = {{"http://c.test/a.WAV", 0}, {"http://c.test/x.mid", 0}, {"http://c.test/wav", -5},
                        {"http://c.test/a.wave", -5}};
  for (const Case& c : cases) {
    Atom atom = Atom_InternCStr(c.url);
    LoadHandle* load = Fake_OpenLoad(browser(), atom);
    Atom_Release(atom);
    Fake_Arrive(load, 12, "x");
    EXPECT_EQ(Brw_HostContentTake(list, load), c.taken) << c.url;
    Req_FreeHandle(load);
  }
  Brw_HostContentRun(list);
  int32_t jobs = 0;
  for (HostContentJob* j = list->registrations->jobs; j != nullptr; j = j->next) jobs += j->state == HOST_JOB_FINISHED;
  EXPECT_EQ(jobs, 2);
}

// A start callback that refuses ends the job: its load is aborted and the job freed.
// A finish notice that cannot be posted is posted at a later step: the job stays started till then.
TEST_F(ContentHandlerTest, AFailedFinishIsTriedAgain) {
  static int32_t refusals = 0;
  refusals = 1;
  HostContentList* list = &browser()->hostContent;
  const HostContentRecord record{static_cast<int32_t>(sizeof(HostContentRecord)),
                                 56,
                                 nullptr,
                                 nullptr,
                                 [](HostContentRegistration*, HostContentList*, HostContentJob*) {
                                   return refusals-- > 0 ? -6 : 0;
                                 },
                                 nullptr,
                                 0};
  ASSERT_EQ(Brw_HostContentAdd(list, &record), 1);
  Atom atom = Atom_InternCStr("http://c.test/f");
  LoadHandle* load = Fake_OpenLoad(browser(), atom);
  Atom_Release(atom);
  Fake_Arrive(load, 56, "abc");
  ASSERT_EQ(Brw_HostContentTake(list, load), 0);
  Req_FreeHandle(load);
  EXPECT_EQ(Brw_HostContentRun(list), 0);
  ASSERT_NE(list->registrations->jobs, nullptr);
  EXPECT_EQ(list->registrations->jobs->state, HOST_JOB_STARTED);
  Brw_HostContentRun(list);
  EXPECT_EQ(list->registrations->jobs->state, HOST_JOB_FINISHED);
  EXPECT_EQ(refusals, -1);
}

TEST_F(ContentHandlerTest, RefusedJobEnds) {
  HostContentList* list = &browser()->hostContent;
  const HostContentRecord record{static_cast<int32_t>(sizeof(HostContentRecord)),
                                 56,
                                 nullptr,
                                 [](HostContentRegistration*, HostContentList*, HostContentJob*) { return 1; },
                                 nullptr,
                                 nullptr,
                                 0};
  ASSERT_EQ(Brw_HostContentAdd(list, &record), 1);
  Atom atom = Atom_InternCStr("http://c.test/r");
  LoadHandle* load = Fake_OpenLoad(browser(), atom);
  Atom_Release(atom);
  Fake_Arrive(load, 56, "abc", true);
  ASSERT_EQ(Brw_HostContentTake(list, load), 0);
  Req_FreeHandle(load);
  Brw_HostContentRun(list);
  ASSERT_NE(list->registrations->jobs, nullptr);
  EXPECT_EQ(list->registrations->jobs->state, HOST_JOB_TO_END);
  Brw_HostContentRun(list);
  EXPECT_EQ(list->registrations->jobs, nullptr);
}

TEST_F(ContentHandlerTest, ExpiredPageAndRefusedStarts) {
  // A history step whose start the host refused shows the expired page as HTML.
  LoadHandle* load = Pending("http://c.test/form", 0x4000);
  Req_SetEntryError(load->entry, -185);
  EXPECT_EQ(Brw_SubstituteExpiredPage(browser(), frame_), 0);
  EXPECT_EQ(load->entry->error, 0);
  EXPECT_EQ(Req_GetContentType(load), 10);
  int32_t received = 0;
  const uint8_t* bytes = Req_LockResponseBody(load, &received);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(bytes), static_cast<size_t>(received)),
            "<html><body>Content is expired.</body></html>");
  Req_UnlockBody(load);
  EXPECT_NE(load->entry->response->flags & RESP_NO_CACHE, 0u);
  Req_FreeHandle(load);
  // A plain navigation refused by the host keeps the frame's document: nothing is dispatched.
  load = Pending("http://c.test/plain");
  Req_SetEntryError(load->entry, -185);
  EXPECT_EQ(Brw_DispatchFrameContent(browser(), frame_), -1);
  EXPECT_EQ(frame_->pendingLoad, nullptr);
  // A cache-only load without a copy is left as it failed.
  load = Pending("http://c.test/cached");
  Req_SetEntryError(load->entry, -186);
  EXPECT_EQ(Brw_SubstituteExpiredPage(browser(), frame_), 0);
  EXPECT_EQ(load->entry->error, -186);
  EXPECT_EQ(Brw_SubstituteExpiredPage(browser(), nullptr), 0);
}

// A complete load without body data is not dispatched and its frame stops it.
TEST_F(ContentHandlerTest, EmptyCompleteLoadIsNotDispatched) {
  Fake_Arrive(Pending("http://c.test/empty"), 10, "");
  EXPECT_EQ(Brw_DispatchFrameContent(browser(), frame_), -1);
  EXPECT_EQ(frame_->pendingLoad, nullptr);
  EXPECT_EQ(KindsOf(TakeAll(), REQ_LOAD_ERROR, REQ_NOTIFY), std::vector<int32_t>{});
}

// Multipart content waits until it is complete; without a multipart group it fails with -6.
TEST_F(ContentHandlerTest, MultipartWaitsForTheWholeContainer) {
  LoadHandle* load = Pending("http://c.test/mixed");
  Fake_Arrive(load, 29, "--b\r\n", true);
  EXPECT_EQ(Brw_DispatchFrameContent(browser(), frame_), -2);
  EXPECT_EQ(frame_->pendingLoad, load);
  Fake_Arrive(load, 29, "--b--\r\n");
  EXPECT_EQ(Brw_DispatchFrameContent(browser(), frame_), -6);
  EXPECT_EQ(frame_->pendingLoad, nullptr);
}

// Object handlers take only a frame's own pending load; another load is closed with -8.
TEST_F(ContentHandlerTest, ObjectHandlerWithoutItsFrame) {
  Atom atom = Atom_InternCStr("http://c.test/other");
  LoadHandle* load = Fake_OpenLoad(browser(), atom);
  Atom_Release(atom);
  Fake_Arrive(load, 10, "<p>");
  EXPECT_EQ(Mime_DispatchContent(&browser()->contentHandlers, 10, load, frame_), -8);
  // A code bound to nothing falls to the default binding; with that unbound it is refused.
  atom = Atom_InternCStr("http://c.test/none");
  load = Fake_OpenLoad(browser(), atom);
  Atom_Release(atom);
  ContentHandlerRecord* fallback = nullptr;
  ASSERT_EQ(Mime_BindHandler(&browser()->contentHandlers, -1, nullptr, &fallback), 1);
  EXPECT_EQ(Mime_DispatchContent(&browser()->contentHandlers, 999, load, nullptr), -5);
  Mime_BindHandler(&browser()->contentHandlers, -1, fallback, nullptr);
}

}  // namespace
