// The load reader over a fake parse target: what the target leaves, push-back, rewind, start over,
// the final flag, and conversion whole or byte by byte.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "foundation/charsets/cs_convert.h"
#include "foundation/charsets/cs_types.h"
#include "net/load_reader.h"
#include "net/tests/load_fixture.h"

namespace {

// A parse target that takes `take` bytes per call (all when negative), records every call and can
// be told to answer start-over once.
struct Target {
  int32_t take = -1;
  int32_t startOverOnce = 0;
  std::string taken;
  std::vector<std::string> offered;
  std::vector<int32_t> positions;
  std::vector<int32_t> finals;

  static int32_t Call(LoadHandle*, const uint8_t* text, int32_t* used, int32_t position, int32_t, int32_t final,
                      void* context) {
    auto* t = static_cast<Target*>(context);
    t->offered.emplace_back(reinterpret_cast<const char*>(text), static_cast<size_t>(*used));
    t->positions.push_back(position);
    t->finals.push_back(final);
    if (t->startOverOnce) {
      t->startOverOnce = 0;
      *used = 0;
      return READER_START_OVER;
    }
    if (t->take >= 0 && t->take < *used) *used = t->take;
    t->taken.append(reinterpret_cast<const char*>(text), static_cast<size_t>(*used));
    return final && t->take < 0 ? READER_DONE : 0;
  }
};

// Detection that settles on a fixed charset.
int32_t DetectFixed(LoadParseDetect* state, LoadHandle*, LoadCharsetState* charset) {
  charset->charset = state->charset;
  return 1;
}

class LoadReaderTest : public LoadTest {
 protected:
  LoadHandle* Data() {
    LoadHandle* h = nullptr;
    EXPECT_EQ(Req_OpenData(&manager_, U("data:,"), 0, -2, 0, &h), 0);
    return h;
  }
  void Append(LoadHandle* h, const std::string& bytes) {
    ASSERT_EQ(Req_AppendBody(h, reinterpret_cast<const uint8_t*>(bytes.data()), static_cast<int32_t>(bytes.size())), 1);
  }
  void Init(LoadReader* reader, LoadHandle* h, Target* target, int32_t from = CHARSET_UTF_8) {
    charset_ = LoadCharsetState{-1, CHARSET_UTF_8};
    detect_ = LoadParseDetect{from, 0, DetectFixed, nullptr, nullptr};
    ASSERT_EQ(Req_InitReader(reader, h, Target::Call, target, &charset_, &detect_), 1);
  }
  LoadCharsetState charset_;
  LoadParseDetect detect_;
};

TEST_F(LoadReaderTest, TextTheTargetLeavesIsHandedAgainInFront) {
  LoadHandle* h = Data();
  Target target;
  target.take = 3;
  LoadReader reader;
  Init(&reader, h, &target);
  EXPECT_EQ(Req_PollReader(&reader), 0);  // no data yet: nothing is offered
  Req_ReaderRead(&reader);
  EXPECT_NE(reader.text, nullptr);
  EXPECT_TRUE(target.offered.empty());
  Append(h, "abcdef");
  EXPECT_EQ(Req_PollReader(&reader), 0);
  Append(h, "gh");
  EXPECT_EQ(Req_PollReader(&reader), 0);
  ASSERT_EQ(target.offered.size(), 2u);
  EXPECT_EQ(target.offered[1], "defgh");
  EXPECT_EQ(target.positions[1], 3);
  EXPECT_EQ(reader.position, 6);

  // A push-back of 10 of which the target takes 15 moves the position by 5.
  Req_ReaderPushBack(&reader, reinterpret_cast<const uint8_t*>("0123456789"), 10);
  EXPECT_EQ(reader.skip, 10);
  target.take = 15;
  Append(h, "ijklmnop");
  Req_PollReader(&reader);
  EXPECT_EQ(target.offered.back(), "0123456789ghijklmnop");
  EXPECT_EQ(reader.position, 6 + 5);
  EXPECT_EQ(reader.skip, 0);

  // Rewinding converts the whole body again and drops the first n bytes.
  ASSERT_EQ(Req_ReaderRewind(&reader, 2), 1);
  EXPECT_EQ(reader.position, 2);
  EXPECT_EQ(reader.textLength, 14);
  EXPECT_EQ(reader.converted, 16);
  target.take = -1;
  Req_ReaderRead(&reader);
  EXPECT_EQ(target.offered.back(), "cdefghijklmnop");

  Req_CloseReader(&reader);
  EXPECT_EQ(reader.text, nullptr);
  Req_FreeHandle(h);
}

TEST_F(LoadReaderTest, StartOverAndTheFinalFlag) {
  LoadHandle* h = Data();
  Target target;
  LoadReader reader;
  Init(&reader, h, &target);
  Append(h, "hello ");
  target.take = 2;
  Req_PollReader(&reader);
  EXPECT_EQ(reader.position, 2);
  target.startOverOnce = 1;
  Append(h, "world");
  EXPECT_EQ(Req_PollReader(&reader), 0);
  EXPECT_EQ(reader.position, 0);
  EXPECT_EQ(reader.converted, 0);
  EXPECT_EQ(reader.text, nullptr);
  target.take = -1;
  // Complete while the body is still busy: not final until the commit.
  h->entry->flags |= ENTRY_COMPLETE;
  Req_PollReader(&reader);
  EXPECT_EQ(target.offered.back(), "hello world");
  EXPECT_EQ(target.finals.back(), 0);
  Req_FinishBody(h);
  EXPECT_EQ(Req_PollReader(&reader), READER_DONE);
  EXPECT_EQ(target.finals.back(), 1);
  EXPECT_EQ(Req_PollReader(&reader), READER_DONE);
  Req_CloseReader(&reader);
  Req_FreeHandle(h);

  // A failed load without data ends the reader failed; no target means nothing to do.
  h = Data();
  Init(&reader, h, &target);
  Req_SetEntryError(h->entry, -6);
  h->entry->flags |= ENTRY_COMPLETE;
  h->entry->flags &= ~ENTRY_DATA_CHANGED;
  EXPECT_EQ(Req_PollReader(&reader), READER_DONE | READER_FAILED);
  Req_SetReaderTarget(&reader, nullptr, nullptr);
  EXPECT_EQ(Req_PollReader(&reader), 1);
  Req_CloseReader(&reader);
  Req_FreeHandle(h);
}

TEST_F(LoadReaderTest, BodiesWholeAndByteByByteGiveTheConvertedText) {
  const std::string utf8 = "Gr\xC3\xBC\xC3\x9F" "e \xE6\x97\xA5\xE6\x9C\xAC\xE8\xAA\x9E \xF0\x9F\x98\x80!";
  const std::string sjis = "\x93\xFA\x96\x7B\x8C\xEA\x82\xCC\x95\xB6\x8E\x9A abc \x83\x65\x83\x58\x83\x67";
  for (const auto& [body, charset] : {std::pair{utf8, CHARSET_UTF_8}, std::pair{sjis, CHARSET_SHIFT_JIS}}) {
    // The charset library's own conversion of the whole body.
    std::string expected(body.size() * 4 + 4, '\0');
    int32_t consumed = 0;
    const int32_t written = Cs_ConvertBuffer(reinterpret_cast<uint8_t*>(expected.data()),
                                             reinterpret_cast<const uint8_t*>(body.data()),
                                             static_cast<int32_t>(body.size()), CHARSET_UTF_8, charset, &consumed);
    ASSERT_GT(written, 0);
    expected.resize(static_cast<size_t>(written));
    for (size_t chunk : {body.size(), static_cast<size_t>(1)}) {
      LoadHandle* h = Data();
      Target target;
      LoadReader reader;
      Init(&reader, h, &target, charset);
      for (size_t at = 0; at < body.size(); at += chunk) {
        Append(h, body.substr(at, chunk));
        Req_PollReader(&reader);
      }
      Req_FinishBody(h);
      EXPECT_EQ(Req_PollReader(&reader), READER_DONE);
      EXPECT_EQ(target.taken, expected) << charset << " in chunks of " << chunk;
      Req_CloseReader(&reader);
      Req_FreeHandle(h);
    }
  }
}

TEST_F(LoadReaderTest, BodyText) {
  LoadHandle* h = Data();
  charset_ = LoadCharsetState{CHARSET_SHIFT_JIS, CHARSET_UTF_8};
  int32_t length = 0;
  MemHandle text = Req_GetBodyText(h, &charset_, nullptr, &length);
  EXPECT_EQ(Text(text), "");
  EXPECT_EQ(length, -1);  // not complete: the expected length
  Mem_FreeHandle(text);
  Append(h, "\x93\xFA\x96\x7B");
  Req_FinishBody(h);
  text = Req_GetBodyText(h, &charset_, nullptr, &length);
  EXPECT_EQ(Text(text), "\xE6\x97\xA5\xE6\x9C\xAC");
  EXPECT_EQ(length, 6);
  Mem_FreeHandle(text);
  charset_.charset = -1;
  text = Req_GetBodyText(h, &charset_, nullptr, &length);  // no charset known: the raw bytes
  EXPECT_EQ(Text(text), "\x93\xFA\x96\x7B");
  Mem_FreeHandle(text);
  Req_FreeHandle(h);
}

}  // namespace
