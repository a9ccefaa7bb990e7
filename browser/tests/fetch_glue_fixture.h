// The HTTP fetch glue registered for http: and https: with a real load manager over the URL and
// MIME registries; loads are opened, stepped until they end (waiting on the client's sockets in
// between) and read back as outcomes. Shared by the glue's tests over the in-memory cache and the
// page tests over the real one.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "browser/loading.h"
#include "foundation/containers/tree.h"
#include "foundation/heap/arena.h"
#include "foundation/text/atom.h"
#include "net/http_client.h"
#include "net/load_manager.h"
#include "net/load_records.h"
#include "net/tests/net_test_support.h"
#include "urlmime/mime_registry.h"
#include "urlmime/url_scheme.h"

struct Outcome {
  int32_t status = -1;
  int32_t error = 0;
  bool failed = false;
  std::string body;
  std::string url;
};

class FetchGlueTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(Tree_Init(&tree_), 1);
    ASSERT_EQ(Url_InitSchemes(&schemes_, &tree_), 1);
    ASSERT_EQ(Mime_InitRegistry(&mime_, &tree_), 1);
    ASSERT_EQ(Req_InitManager(&manager_, 0, nullptr, &mime_, &schemes_), 1);
    ASSERT_EQ(Ldr_InitFetchGlue(&glue_, &mime_, &schemes_), 1);
    glue_.loadManager = &manager_;
    ASSERT_EQ(Req_RegisterScheme(&manager_, SCHEME_HTTP, &glue_.ops), 1);
    ASSERT_EQ(Req_RegisterScheme(&manager_, SCHEME_HTTPS, &glue_.ops), 1);
  }
  void TearDown() override {
    for (LoadHandle* h : handles_) Req_FreeHandle(h);
    Req_FreeManager(&manager_);
    Ldr_FreeFetchGlue(&glue_);
    Mime_FreeRegistry(&mime_);
    Arena_Destroy(&tree_);
  }

  LoadHandle* Open(const std::string& url, int32_t method = LOAD_METHOD_GET, const std::string& post = "",
                   uint32_t flags = LOAD_CACHE_DEFAULT) {
    Atom atom = Atom_InternCStr(url.c_str());
    LoadRequest request{};
    EXPECT_EQ(Req_Init(&request, &manager_, flags, method, nullptr, atom, 0, nullptr), 0);
    Atom_Release(atom);
    if (!post.empty()) {
      EXPECT_EQ(Req_SetPostData(&request, 1, post.data(), static_cast<int32_t>(post.size())), 1);
    }
    LoadHandle* handle = nullptr;
    EXPECT_EQ(Req_Open(&manager_, &request, &handle), 0);
    Req_Dispose(&request);
    if (handle != nullptr) handles_.push_back(handle);
    return handle;
  }

  // Steps the manager until every handle is complete, waiting on the client's sockets in between
  // (at least a moment each time, so that a busy machine's peer thread is not outrun by the bound).
  void Run(int32_t bound = 20000) {
    for (int32_t i = 0; i < bound; ++i) {
      bool all = true;
      for (LoadHandle* h : handles_) all = all && (h->entry->flags & ENTRY_COMPLETE);
      if (all) return;
      int32_t loading = 0;
      const int32_t delay = Req_StepManager(&manager_, &loading);
      AwaitPeer(&glue_.client.connections, false, delay < 2 ? 2 : delay < 50 ? delay : 50);
    }
    FAIL() << "the loads did not end";
  }

  static Outcome Of(LoadHandle* h) {
    Outcome o;
    LoadEntry* e = h->entry;
    o.status = e->status;
    o.error = e->error;
    o.failed = (e->flags & ENTRY_FAILED) != 0;
    int32_t received = 0;
    const uint8_t* bytes = Req_LockResponseBody(h, &received);
    if (bytes != nullptr) o.body.assign(reinterpret_cast<const char*>(bytes), static_cast<size_t>(received));
    if (bytes != nullptr) Req_UnlockBody(h);
    o.url.assign(Atom_Text(e->url), static_cast<size_t>(Atom_Length(e->url)));
    return o;
  }

  static std::string Base(const ScriptedServer& server, size_t listener = 0) {
    return "http://127.0.0.1:" + std::to_string(server.ports[listener]);
  }

  Tree tree_{};
  SchemeRegistry schemes_{};
  MimeRegistry mime_{};
  LoadManager manager_{};
  FetchGlue glue_{};
  std::vector<LoadHandle*> handles_;
};
