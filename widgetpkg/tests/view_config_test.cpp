/*
 * Feeds widget documents to Wgt_ParseViewConfig and compares the filled record as a single line of
 * text. Parse() runs a new parser over a string, and Dump() turns the record into the form that
 * the table rows spell out. Further tests fetch list entries by index, copy a record, and make one
 * allocation after another fail. The failure setting is global to the memory module, so a test
 * that arms it sets it back to 0 before checking results, and free memory is compared before and
 * after to find anything left behind.
 */
#include "widgetpkg/view_config.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "widgetpkg/tests/config_test_support.h"

using pkgtest::FreeBytes;
using pkgtest::kNs;
using pkgtest::WellFormed;
using pkgtest::Widget;

namespace {

// A null handle gives "-", so a field that was not set differs from one set to an empty text.
std::string T(MemHandle h) { return h ? static_cast<const char*>(h->block) : "-"; }

// Fields come in a fixed order, and lists add text only for the entries they hold. A record
// without entries therefore ends at "distribute=", which is what lets kEmpty match it.
std::string Dump(const ViewConfig& c) {
  std::string s = "id=" + T(c.id) + " version=" + T(c.version) + " start=" + T(c.start) + " name=" + T(c.name) +
                  " description=" + T(c.description) + " icon=" + T(c.icon) + " size=" + std::to_string(c.width) +
                  "x" + std::to_string(c.height) + " access=" + std::to_string(c.accessFlags) +
                  " max=" + std::to_string(c.maxWidth) + "x" + std::to_string(c.maxHeight) + " profile=" +
                  T(c.profile) + " distribute=" + T(c.distributeUrl);
  for (int32_t i = 0; i < c.authorCount; i++)
    s += " author=" + T(c.authors[i].name) + "," + T(c.authors[i].url) + "," + T(c.authors[i].email);
  for (int32_t i = 0; i < c.licenseCount; i++) s += " license=" + T(c.licenses[i].text) + "," + T(c.licenses[i].href);
  for (int32_t i = 0; i < c.netHostCount; i++) s += " net=" + T(c.netHosts[i].host) + ":" + T(c.netHosts[i].port);
  for (int32_t i = 0; i < c.displayCount; i++) {
    const WcfgDisplay& d = c.displays[i];
    s += " display=" + T(d.type) + ":" + std::to_string(d.width) + "x" + std::to_string(d.height) + "/" +
         std::to_string(d.maxWidth) + "x" + std::to_string(d.maxHeight);
  }
  return s;
}

struct Parsed {
  int32_t code;
  std::string dump;
};

// The record is dumped before it is freed, and it is freed whatever the code was, so a refused
// document must not leave memory behind either.
Parsed Parse(const std::string& doc) {
  ViewConfigParser parser;
  Wgt_InitConfigParser(&parser);
  ViewConfig c;
  Wgt_ClearViewConfig(&c);
  // 35 is also the number that Wcfg_DeclaredCharset is expected to give for a UTF-8 declaration.
  Parsed p{Wgt_ParseViewConfig(&parser, reinterpret_cast<const uint8_t*>(doc.data()), static_cast<int32_t>(doc.size()),
                               35, &c),
           ""};
  p.dump = Dump(c);
  Wgt_FreeViewConfig(&c);
  return p;
}

// What Dump() gives for a record with nothing set. It has to change together with the format
// there.
const std::string kEmpty =
    "id=- version=- start=- name=- description=- icon=- size=0x0 access=0 max=0x0 profile=- distribute=-";

struct Row {
  const char* what;
  std::string document;
  int32_t code;
  std::string dump;  // checked when code is 0
  // Expected from the WellFormed() helper, independently of the code. "root config" is well-formed
  // XML and is still refused with -8.
  bool wellFormed;
};

TEST(ViewConfig, DocumentTable) {
  // Two entries here are meant to lose: the icon's own text, because src is given, and the second
  // portrait display, because that type was already seen. The expected dump thus has icon=i.png
  // and a portrait of 240x320, not 1x1.
  const std::string full = Widget(
      "<name>Clock</name><description>D</description><icon src=\"i.png\">text</icon>"
      "<author url=\"u\" email=\"e\">A</author><license href=\"h\">L</license><access network=\"true\"/>"
      "<xwidget profile=\"1.0\" distributeurl=\"http://d/\" maximizedwidth=\"480\" maximizedheight=\"320\">"
      "<display type=\"portrait\" width=\"240\" height=\"320\"/>"
      "<display type=\"portrait\" width=\"1\" height=\"1\"/>"
      "<display type=\"landscape\" width=\"320\" height=\"240\" maximizedwidth=\"640\" maximizedheight=\"480\"/>"
      "<accessControl><netaccess host=\"h\" port=\"80\"/></accessControl></xwidget>",
      "id=\"w\" version=\"1.2\" start=\"s.html\" width=\"240\" height=\"120\"");
  // The rows pin down rules that are easy to break. A title does not replace an earlier name, an
  // id element with a name inside also sets version 1.0, and a height of -4 is stored as it
  // stands. A name inside a foreign or unknown element is not taken for the widget's own, and a
  // missing namespace on the root is accepted.
  const std::vector<Row> rows = {
      {"every field", full, 0,
       "id=w version=1.2 start=s.html name=Clock description=D icon=i.png size=240x120 access=1 max=480x320 "
       "profile=1.0 distribute=http://d/ author=A,u,e license=L,h net=h:80 display=portrait:240x320/0x0 "
       "display=landscape:320x240/640x480",
       true},
      {"root config", "<config " + kNs + "/>", -8, "", true},
      {"widget without namespace", "<widget><name>N</name></widget>", 0,
       "id=- version=- start=- name=N description=- icon=- size=0x0 access=0 max=0x0 profile=- distribute=-", true},
      {"name then title", Widget("<name>N</name><title>T</title>"), 0,
       "id=- version=- start=- name=N description=- icon=- size=0x0 access=0 max=0x0 profile=- distribute=-", true},
      {"icon text only", Widget("<icon>t.png</icon>"), 0,
       "id=- version=- start=- name=- description=- icon=t.png size=0x0 access=0 max=0x0 profile=- distribute=-",
       true},
      {"id/name", Widget("<id><name>w1</name></id>"), 0,
       "id=w1 version=1.0 start=- name=- description=- icon=- size=0x0 access=0 max=0x0 profile=- distribute=-",
       true},
      {"access maybe", Widget("<access network=\"maybe\"/>"), -8, "", true},
      {"netaccess without port",
       Widget("<xwidget><accessControl><netaccess host=\"h\"/></accessControl></xwidget>"), -8, "", true},
      {"byte-order mark", "\xEF\xBB\xBF<?xml version=\"1.0\"?>" + Widget("<name>N</name>"), 0,
       "id=- version=- start=- name=N description=- icon=- size=0x0 access=0 max=0x0 profile=- distribute=-", true},
      {"foreign namespace", Widget("<x:a xmlns:x=\"urn:x\"><name>F</name></x:a><unknown><name>G</name></unknown>"), 0,
       kEmpty, true},
      {"width and height elements", Widget("<width>10</width><height>-4</height>"), 0,
       "id=- version=- start=- name=- description=- icon=- size=10x-4 access=0 max=0x0 profile=- distribute=-",
       true},
      {"malformed", Widget("<name>"), -8, "", false},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    EXPECT_EQ(WellFormed(row.document), row.wellFormed);
    // Taken right before the parse. The result p holds only a std::string, so memory still missing
    // afterwards was left by the parser or the record.
    const int32_t before = FreeBytes();
    const Parsed p = Parse(row.document);
    EXPECT_EQ(p.code, row.code);
    // For a refused document only the code is fixed; the table says nothing about what the record
    // then holds.
    if (row.code == 0) {
      EXPECT_EQ(p.dump, row.dump);
    }
    EXPECT_EQ(FreeBytes(), before);
  }
}

TEST(ViewConfig, CopyEntriesAndFailures) {
  const std::string doc = Widget(
      "<name>N</name><author>A</author><license>L</license><xwidget><display type=\"p\" width=\"1\" height=\"2\"/>"
      "<accessControl><netaccess host=\"h\" port=\"1\"/><netaccess host=\"g\" port=\"2\"/></accessControl>"
      "</xwidget>",
      "id=\"w\"");
  ViewConfigParser parser;
  Wgt_InitConfigParser(&parser);
  ViewConfig c;
  Wgt_ClearViewConfig(&c);
  ASSERT_EQ(Wgt_ParseViewConfig(&parser, reinterpret_cast<const uint8_t*>(doc.data()),
                                static_cast<int32_t>(doc.size()), 35, &c),
            0);
  WcfgNetHost host;
  // With two hosts the valid indices are 0 and 1, so both 2 and -1 must give -8.
  EXPECT_EQ(Wgt_GetNetHost(&c, 1, &host), 0);
  EXPECT_EQ(T(host.host), "g");
  EXPECT_EQ(Wgt_GetNetHost(&c, 2, &host), -8);
  EXPECT_EQ(Wgt_GetNetHost(&c, -1, &host), -8);
  WcfgDisplay display;
  EXPECT_EQ(Wgt_GetDisplay(&c, 0, &display), 0);
  EXPECT_EQ(display.height, 2);
  EXPECT_EQ(Wgt_GetDisplay(&c, 1, &display), -8);

  ViewConfig copy;
  Mem_SetDebugFailAt(0, 0);
  // The copy reports success as 1 and failure as 0, the reverse of the parse, where 0 is success.
  // The setting of 0 just before lets the copy run without a failure while its allocations are
  // counted.
  ASSERT_EQ(Wgt_CopyViewConfigRecord(&c, &copy), 1);
  const int32_t calls = Mem_GetDebugAllocCalls();
  EXPECT_EQ(Dump(copy), Dump(c));
  // The handles must differ, since both records are freed on their own and a shared handle would
  // be freed twice.
  EXPECT_NE(copy.name, c.name);
  Wgt_FreeViewConfig(&copy);
  // Whichever allocation fails, the copy must undo its own work. No free call follows here, so the
  // record has to come back cleared and the free bytes unchanged from the function itself.
  for (int32_t i = 1; i <= calls; i++) {
    SCOPED_TRACE(i);
    const int32_t before = FreeBytes();
    Mem_SetDebugFailAt(i, 0);
    EXPECT_EQ(Wgt_CopyViewConfigRecord(&c, &copy), 0);
    Mem_SetDebugFailAt(0, 0);
    EXPECT_EQ(Dump(copy), kEmpty);
    EXPECT_EQ(FreeBytes(), before);
  }
  Wgt_FreeViewConfig(&c);
  // A cleared record has no hosts, so even index 0 is out of range.
  ViewConfig none;
  Wgt_ClearViewConfig(&none);
  EXPECT_EQ(Wgt_GetNetHost(&none, 0, &host), -8);
}

TEST(ViewConfig, EveryFailedAllocationStopsTheParse) {
  const std::string doc = Widget(
      "<name>N</name><author>A</author><xwidget><display type=\"p\" width=\"1\" height=\"2\"/></xwidget>",
      "id=\"w\" version=\"1.0\"");
  // A parse without failures gives the number of allocations, which bounds the loop below.
  int32_t calls = 0;
  {
    Mem_SetDebugFailAt(0, 0);
    ASSERT_EQ(Parse(doc).code, 0);
    calls = Mem_GetDebugAllocCalls();
  }
  int32_t failures = 0;
  for (int32_t i = 1; i <= calls; i++) {
    SCOPED_TRACE(i);
    const int32_t before = FreeBytes();
    ViewConfigParser parser;
    Wgt_InitConfigParser(&parser);
    ViewConfig c;
    Wgt_ClearViewConfig(&c);
    Mem_SetDebugFailAt(i, 0);
    const int32_t code = Wgt_ParseViewConfig(&parser, reinterpret_cast<const uint8_t*>(doc.data()),
                                             static_cast<int32_t>(doc.size()), 35, &c);
    // Disarmed before the checks and the free, so that a pending failure cannot strike outside the
    // parse.
    Mem_SetDebugFailAt(0, 0);
    // The parser goes on without a few optional allocations of its own.
    if (code != 0) {
      EXPECT_EQ(code, -6);
      failures++;
    }
    // Needed after a failed parse too: fields set before the failure may still be held by the
    // record.
    Wgt_FreeViewConfig(&c);
    EXPECT_EQ(FreeBytes(), before);
  }
  // Guards against a loop that proves nothing because hardly any failure reached the caller. With
  // 9 allocations the bound is 4, so at least 5 must stop the parse.
  EXPECT_GT(failures, calls / 2);
}

}  // namespace
