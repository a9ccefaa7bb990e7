// A parse session over the loaders' real parse driver and load reader on in-memory loads of the real
// load manager, with a handler whose start does nothing: the fixture of the session tests.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "markup/html/parse_session.h"
#include "markup/tree/doc_convert.h"
#include "net/load_reader.h"
#include "net/tests/load_fixture.h"
#include "parse_driver/parse_driver.h"

class SessionTest : public LoadTest {
 protected:
  void SetUp() override {
    LoadTest::SetUp();
    // The browser's settings: no forced charset, detection in the default group 1.
    Ldr_ParseSettingsInit(&settings_, &group_, &mime_);
    settings_.forcedCharset = -1;
    settings_.detectionGroup = 1;
    Doc_InitParseConfig(&template_, nullptr);
    Html_InitHandlerBase(&handler_, &schemes_, &template_, &settings_, nullptr, nullptr, &mime_, &group_);
    handler_.start = [](DocParseSession*, DocKindHandler*, LoadHandle*, DocumentRecord*, DocTree*, int32_t) {
      return 1;
    };
    docTree_.treeOutputCharset = -1;
  }
  void TearDown() override {
    Close();
    LoadTest::TearDown();
  }

  // A complete in-memory HTML load of the bytes (declared: the response's charset, -1 none), with
  // a session started on it.
  void Open(const std::string& bytes, int32_t declared) {
    const int32_t html = Mime_LookupCode(&mime_, "text/html", 9, MIME_LOOKUP_NAME);
    ASSERT_EQ(Req_OpenData(&manager_, U("http://example.test/page.html"), html, declared, 0, &load_), 0);
    ASSERT_EQ(Req_AppendBody(load_, reinterpret_cast<const uint8_t*>(bytes.data()), static_cast<int32_t>(bytes.size())),
              1);
    Req_FinishBody(load_);
    ASSERT_EQ(Html_StartParseSession(&session_, &handler_, load_, nullptr, &docTree_), 1);
  }
  void Close() {
    if (session_.handler) Html_StopParseSession(&session_);
    if (load_) Req_FreeHandle(load_);
    load_ = nullptr;
  }

  ParseDriverSettings settings_{};
  int32_t group_ = 1;
  CdataTemplate template_{};
  DocKindHandler handler_{};
  DocTree docTree_{};
  DocParseSession session_{};
  LoadHandle* load_ = nullptr;
};
