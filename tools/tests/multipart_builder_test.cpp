// The multipart builder over a fake part list: a response of several parts parsed part by part by
// the HTML tree builder into one document with a container per part; the titles of parts that
// bring theirs into the combined head, part charsets, and the responses that fail or do not start.
// Deliberately: the part index is VwrContentIdx's value as decimal text, and a part that cannot be
// opened closes the document (as a failed part does), so that it keeps what the parts before built.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "foundation/charsets/cs_types.h"
#include "markup/html/builder_set.h"
#include "markup/html/part_list_hooks.h"
#include "tools/html_dump.h"

namespace {

struct FakePart {
  int32_t type;
  uint32_t flags;
  int32_t charset;
  std::string url;
  std::string body;
};

// The response's part list: the parts of the one response the test loads.
struct FakePartList {
  LoadManager* manager = nullptr;
  int32_t htmlCode = -1;
  std::vector<FakePart> parts;
  int32_t opened = 0;
};
FakePartList g_parts;

DocPartList* ListOf(LoadHandle* load) {
  const bool response = load && load->entry && load->entry->url &&
                        std::string(Atom_Text(load->entry->url)) == "http://example.test/document.html";
  return response ? reinterpret_cast<DocPartList*>(&g_parts) : nullptr;
}
const FakePart* PartAt(DocPartList*, int32_t index) {
  return index >= 0 && index < static_cast<int32_t>(g_parts.parts.size()) ? &g_parts.parts[index] : nullptr;
}
const DocPartListHooks kParts = {
    .partList = ListOf,
    .partType = [](DocPartList* list, int32_t index) { return PartAt(list, index) ? PartAt(list, index)->type : -1; },
    .partCharset = [](DocPartList* list, int32_t index) {
      return PartAt(list, index) ? PartAt(list, index)->charset : -1;
    },
    .updateFlags = [](DocPartList* list, int32_t index, uint32_t, int32_t) {
      return PartAt(list, index) ? PartAt(list, index)->flags : 0u;
    },
    .openPart = [](DocPartList* list, int32_t index, LoadHandle** out) {
      const FakePart* part = PartAt(list, index);
      if (!part) return -5;
      Atom url = Atom_InternCStr(part->url.c_str());
      const int32_t opened = Req_OpenData(g_parts.manager, url, g_parts.htmlCode, -1, 0, out);
      Atom_Release(url);
      if (opened != 0) return opened;
      Req_AppendBody(*out, reinterpret_cast<const uint8_t*>(part->body.data()), static_cast<int32_t>(part->body.size()));
      Req_FinishBody(*out);
      g_parts.opened++;
      return 0;
    },
    .findPart = nullptr,
    .partAddress = nullptr,
};

class MultipartBuilderTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(env_.Start(), 1);
    g_parts = FakePartList{env_.Manager(), Mime_LookupCode(env_.Mimes(), "text/html", 9, MIME_LOOKUP_NAME), {}, 0};
    Doc_SetPartListHooks(&kParts);
    Html_InitBuilderSet(&set_, env_.Schemes(), nullptr, env_.ParseSettings(), nullptr, env_.StepBudget(), env_.Mimes(),
                        env_.DefaultGroup());
    ASSERT_EQ(Html_AddBuilderSlot(&set_, 10, env_.TreeBuilder(), static_cast<int32_t>(sizeof(HtmlBuilderState)),
                                  nullptr),
              1);
  }
  void TearDown() override {
    env_.Close();
    Doc_SetPartListHooks(nullptr);
    env_.Stop();
  }
  // The response's step result (1 done, 3 failed, -6 not opened) and the tree.
  int32_t Parse(std::string* tree, int32_t chunk = 0, int32_t budget = -1) {
    env_.Close();
    HtmlDumpOptions options;
    options.kind = &set_;
    options.chunk = chunk;
    options.budget = budget;
    static const uint8_t kBody[] = "--parts--";
    const int32_t result = env_.Parse(kBody, static_cast<int32_t>(sizeof kBody - 1), options);
    *tree = env_.Print();
    return result;
  }

  HtmlDumpEnv env_;
  DocKindHandler set_{};
};

TEST_F(MultipartBuilderTest, TwoPartsBuildOneSkeleton) {
  g_parts.parts = {
      {10, PART_FLAG_HEAD, -1, "http://example.test/one.html",
       "<html><head><title>One</title><meta name=a content=b></head><body bgcolor=red><p>one</p></body></html>"},
      {10, PART_FLAG_SYSTEM, -1, "http://example.test/two.html",
       "<title>Two</title><style>p{}</style><p>two</p><img src=x.png>"},
  };
  std::string tree;
  ASSERT_EQ(Parse(&tree), 1);
  EXPECT_EQ(g_parts.opened, 2);
  EXPECT_EQ(tree.substr(0, tree.find("#serialized")),
            "| <html>\n"
            "|   <head>\n"
            "|     <title>\n"
            "|       \"One\"\n"
            "|   <body>\n"
            "|     marginheight=\"0\"\n"
            "|     marginwidth=\"0\"\n"
            "|     <ViewerUser>\n"
            "|       VwrContentIdx=\"0\"\n"
            "|       bgcolor=\"red\"\n"
            "|       <p>\n"
            "|         \"one\"\n"
            "|     <ViewerSystem>\n"
            "|       VwrContentIdx=\"1\"\n"
            "|       <p>\n"
            "|         \"two\"\n"
            "|       <img>\n"
            "|         src=\"x.png\"\n")
      << tree;
}

// A part charset names the charset of a part whose response declares none.
TEST_F(MultipartBuilderTest, APartCharsetDecodesItsPart) {
  g_parts.parts = {{10, 0, CHARSET_WINDOWS_1251, "http://example.test/ru.html", "<p>\xCF\xF0\xE8\xE2\xE5\xF2</p>"}};
  std::string tree;
  ASSERT_EQ(Parse(&tree), 1);
  EXPECT_NE(tree.find("\"\xD0\x9F\xD1\x80\xD0\xB8\xD0\xB2\xD0\xB5\xD1\x82\""), std::string::npos) << tree;
}

TEST_F(MultipartBuilderTest, ResponsesThatFailOrDoNotStart) {
  std::string tree;
  // No parts: the document does not start.
  EXPECT_EQ(Parse(&tree), -6);
  // A part of a type without a handler fails the document, which keeps what the parts before built.
  g_parts.parts = {{10, 0, -1, "http://example.test/a.html", "<p>kept</p>"},
                   {12, 0, -1, "http://example.test/b.png", "PNG"}};
  EXPECT_EQ(Parse(&tree), 3);
  EXPECT_NE(tree.find("\"kept\""), std::string::npos) << tree;
  EXPECT_EQ(g_parts.opened, 1);
}

// A part that ends inside its title has the title's text read again as markup, as a document
// does: the response finishes with every part's container (before, it never finished and the
// skeleton with the earlier parts was lost).
TEST_F(MultipartBuilderTest, APartEndingInsideItsTitleFinishes) {
  g_parts.parts = {{10, 0, -1, "http://example.test/a.html", "<p>one</p>"},
                   {10, PART_FLAG_HEAD, -1, "http://example.test/b.html", "<title>two <b>bold</b>"}};
  std::string whole;
  ASSERT_EQ(Parse(&whole), 1);
  for (const char* text : {"VwrContentIdx=\"0\"", "\"one\"", "VwrContentIdx=\"1\"", "<b>", "\"bold\""})
    EXPECT_NE(whole.find(text), std::string::npos) << text << "\n" << whole;
  std::string pieces;
  ASSERT_EQ(Parse(&pieces, 1, 0), 1);
  EXPECT_EQ(pieces, whole);
}

// Fed in pieces with a step budget, the parts build the same document.
TEST_F(MultipartBuilderTest, PiecesAndBudgetsBuildTheSame) {
  g_parts.parts = {{10, 0, -1, "http://example.test/a.html", "<p>a</p>"},
                   {10, 0, -1, "http://example.test/b.html", "<ul><li>b</ul>"},
                   {10, PART_FLAG_SYSTEM, -1, "http://example.test/c.html", "<table><tr><td>c</table>"}};
  std::string whole, pieces;
  ASSERT_EQ(Parse(&whole), 1);
  ASSERT_EQ(Parse(&pieces, 1), 1);
  EXPECT_EQ(pieces, whole);
  for (int32_t budget : {0, 1}) {
    std::string stepped;
    ASSERT_EQ(Parse(&stepped, 3, budget), 1);
    EXPECT_EQ(stepped, whole) << "budget " << budget;
  }
}

// A part's text does not depend on where its pieces were cut: text that follows white space drops
// its leading white space whether it is merged into the text before or starts a node of its own
// (here the html tag between stores its attribute text, so the second text cannot merge).
TEST_F(MultipartBuilderTest, TextAfterWhiteSpaceIsTheSameInPieces) {
  for (const char* body : {"x <html o=x> y", "x\t<html o=x>\n y z", "<pre>x <b o=x></b> y</pre>"}) {
    g_parts.parts = {{10, 0, -1, "http://example.test/a.html", body}};
    std::string whole;
    ASSERT_EQ(Parse(&whole), 1);
    for (int32_t budget : {-1, 0, 1}) {
      std::string pieces;
      ASSERT_EQ(Parse(&pieces, 1, budget), 1);
      EXPECT_EQ(pieces.substr(pieces.find("#serialized")), whole.substr(whole.find("#serialized")))
          << body << " budget " << budget << "\n" << pieces << whole;
    }
  }
}

}  // namespace
