// A load manager over the real URL and MIME registries, and a scheme handler that plays a script per
// URL: delays, body chunks, a status, a redirect target, failures.
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "urlmime/mime_registry.h"
#include "urlmime/url_scheme.h"
#include "foundation/text/atom.h"
#include "foundation/text/str_handle.h"
#include "foundation/containers/tree.h"
#include "net/load_manager.h"

// Plays scripted loads against a real load manager. A test fills the scheme's scripts by URL and
// registers its ops table. Opening an entry copies the matching script into a run, and each poll
// then executes one step of it and answers with a code for what happened. Counters and lists on
// the scheme record the calls for tests to check. The fixture builds the tree, the registries and
// the manager in order of dependence, and its helpers open requests, step the manager until it is
// idle and read results back as strings.
struct ScriptStep {
  enum Kind { DELAY, CHUNK, STATUS, REDIRECT, FAIL, DONE, HEADERS } kind;
  int32_t value = 0;     // DELAY ms, CHUNK announced length (first chunk), STATUS code, FAIL error
  std::string text = {};  // CHUNK bytes, REDIRECT target, HEADERS text
};

struct ScriptedScheme;

// The instance behind one open load: Open allocates it and Close deletes it. The steps are a copy,
// so a later change to the scheme's map does not disturb a load already open.
struct ScriptRun {
  ScriptedScheme* scheme;
  std::vector<ScriptStep> steps;
  std::string url = {};
  size_t at = 0;
};

// The handler: the table comes first, so the manager's table pointer is the record's address.
struct ScriptedScheme {
  LoadNetHandler handler;
  std::map<std::string, std::vector<ScriptStep>> scripts;
  int32_t opens = 0;
  int32_t closes = 0;
  int32_t finishes = 0;
  int32_t consumedNotices = 0;
  int32_t steps = 0;
  std::vector<std::string> completions;  // URLs in the order their completion notices came
  // Called from inside Notify, after the URL has been added to completions; its result is ignored.
  int32_t (*onNotice)(ScriptedScheme*) = nullptr;

  ScriptedScheme() {
    // The defaults go in first and the assignments below replace six of them; the other slots keep
    // what Req_InitSourceOps put there.
    Req_InitSourceOps(&handler.ops, 0, 0);
    handler.delay = nullptr;
    handler.ops.open = Open;
    handler.ops.close = Close;
    handler.ops.poll = Poll;
    handler.ops.finish = Finish;
    handler.ops.notify = Notify;
    handler.ops.step = Step;
  }
  const LoadSourceOps* ops() const { return &handler.ops; }

  static ScriptedScheme* Of(const LoadSourceOps* table) {
    // The cast back holds only while handler is the first member here and ops is the first member
    // of LoadNetHandler.
    return reinterpret_cast<ScriptedScheme*>(const_cast<LoadSourceOps*>(table));
  }
  static void* Open(const LoadSourceOps* table, LoadEntry* entry, uint32_t, void*) {
    ScriptedScheme* self = Of(table);
    self->opens++;
    auto* run = new ScriptRun{self, {}};
    run->url.assign(Atom_Text(entry->url), static_cast<size_t>(Atom_Length(entry->url)));
    auto found = self->scripts.find(run->url);
    // A URL without a script leaves the steps empty, so the first Poll answers 1 and the load ends
    // without a body.
    if (found != self->scripts.end()) run->steps = found->second;
    return run;
  }
  static void Close(void* instance, LoadEntry*) {
    auto* run = static_cast<ScriptRun*>(instance);
    run->scheme->closes++;
    delete run;
  }
  static void Finish(void* instance, LoadEntry*) { static_cast<ScriptRun*>(instance)->scheme->finishes++; }
  static void Notify(void* instance, int32_t code) {
    auto* run = static_cast<ScriptRun*>(instance);
    if (code == 0) run->scheme->consumedNotices++;
    if (code == 1) {
      run->scheme->completions.push_back(run->url);
      if (run->scheme->onNotice != nullptr) run->scheme->onNotice(run->scheme);
    }
  }
  static void Step(const LoadSourceOps* table) { Of(table)->steps++; }

  // Executes at most one step per call. The answers are 0 for a step applied, 1 for the end, 2 for
  // a redirect target set, 3 for an error stored in the entry and 4 for a wait of *value ms. Past
  // the last step it goes on answering 1, so a script need not end in DONE.
  static int32_t Poll(void* instance, LoadEntry* entry, int32_t* value) {
    auto* run = static_cast<ScriptRun*>(instance);
    *value = 0;
    if (run->at >= run->steps.size()) return 1;
    const ScriptStep& step = run->steps[run->at++];
    switch (step.kind) {
      case ScriptStep::DELAY:
        *value = step.value;
        return 4;
      case ScriptStep::CHUNK: {
        // Only a chunk that finds ENTRY_BUSY clear announces its length; once the flag is set, the
        // value of a chunk step is ignored.
        if (!(entry->flags & ENTRY_BUSY)) Req_AddExpectedLength(entry, step.value);
        int32_t room = 0;
        const int32_t n = static_cast<int32_t>(step.text.size());
        uint8_t* at = Req_GetWriteBuffer(entry, n, &room);
        // A null buffer, or one with less room than n, ends the load with -6 before memcpy could
        // run past it; no bytes are counted as received.
        if (at == nullptr || room < n) {
          Req_AddReceivedBytes(entry, 0);
          Req_SetEntryError(entry, -6);
          return 3;
        }
        std::memcpy(at, step.text.data(), step.text.size());
        Req_AddReceivedBytes(entry, n);
        return 0;
      }
      case ScriptStep::STATUS:
        Req_SetEntryStatus(entry, step.value);
        return 0;
      case ScriptStep::HEADERS:
        Req_SetResponseHeaderText(entry->response, Str_NewHandle(step.text.data(), static_cast<int32_t>(step.text.size()), 0));
        return 0;
      case ScriptStep::REDIRECT: {
        // Counted before the target is set, so an entry refused at its limit keeps the URL of the
        // hop that was refused.
        if (!Req_CountRedirect(entry)) {
          Req_SetEntryError(entry, -598);
          return 3;
        }
        Atom target = Atom_Intern(step.text.data(), static_cast<int32_t>(step.text.size()), 0);
        Req_SetEntryRedirect(entry, target);
        Atom_Release(target);
        return 2;
      }
      case ScriptStep::FAIL:
        Req_SetEntryError(entry, step.value);
        return 3;
      case ScriptStep::DONE:
        return 1;
    }
    return 1;
  }
};

class LoadTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(Tree_Init(&tree_), 1);
    ASSERT_EQ(Url_InitSchemes(&schemes_, &tree_), 1);
    ASSERT_EQ(Mime_InitRegistry(&mime_, &tree_), 1);
    ASSERT_EQ(Req_InitManager(&manager_, 0, nullptr, &mime_, &schemes_), 1);
  }
  void TearDown() override {
    for (Atom atom : atoms_) Atom_Release(atom);
    Req_FreeManager(&manager_);
    Mime_FreeRegistry(&mime_);
    // Both registries were set up on this tree, so it goes last.
    Arena_Destroy(&tree_);
  }

  // An atom that lives until the test ends.
  Atom U(const std::string& text) {
    Atom atom = Atom_Intern(text.data(), static_cast<int32_t>(text.size()), 0);
    atoms_.push_back(atom);
    return atom;
  }

  static std::string Text(MemHandle handle) {
    if (handle == nullptr) return "<null>";
    std::string s(static_cast<const char*>(Mem_Lock(handle)));
    Mem_Unlock(handle);
    return s;
  }

  static std::string Bytes(LoadHandle* handle) {
    int32_t received = 0;
    const uint8_t* bytes = Req_LockResponseBody(handle, &received);
    std::string s;
    // The length is the unread count, not received, and the bytes are copied before the body is
    // unlocked.
    if (bytes != nullptr) s.assign(reinterpret_cast<const char*>(bytes), static_cast<size_t>(Req_GetUnreadLength(handle)));
    Req_UnlockBody(handle);
    return s;
  }

  // Opens a GET (or another method) for the URL; the handle, or null with *error set.
  LoadHandle* Open(const std::string& url, int32_t method = LOAD_METHOD_GET, uint32_t flags = 0,
                   int32_t* error = nullptr, PostBody* body = nullptr, LoadHandle* source = nullptr) {
    LoadRequest request;
    EXPECT_EQ(Req_Init(&request, &manager_, flags, method, nullptr, U(url), 0, source), 0);
    if (body != nullptr) Req_SetPostBodyRef(&request, body);
    LoadHandle* handle = nullptr;
    const int32_t result = Req_Open(&manager_, &request, &handle);
    Req_Dispose(&request);
    if (error != nullptr) *error = result;
    return handle;
  }

  // Steps until nothing is active or the bound is reached; the number of steps taken.
  int32_t StepAll(int32_t bound = 100) {
    // The delay that Req_StepManager answers is dropped, so scripted delays are not waited out in
    // real time. An empty queue with notices pending goes on stepping, so deferred notices are
    // delivered too. A load that does not end stops the loop at the bound.
    int32_t n = 0;
    while (n < bound) {
      int32_t loading = 0;
      Req_StepManager(&manager_, &loading);
      n++;
      ArenaHandle node = 0;
      if (Req_QueueFirst(&manager_, &node) == nullptr && !manager_.noticesPending) break;
    }
    return n;
  }

  Tree tree_;
  SchemeRegistry schemes_;
  MimeRegistry mime_;
  LoadManager manager_;
  std::vector<Atom> atoms_;
};
