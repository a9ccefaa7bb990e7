/*
 * Checks the reader that turns a widget document into a flat list of values, each with a key, an
 * index and a text. Parse() hands the document over, runs either the package or the descriptor
 * reading, and joins the list into one string for comparison with a table row. The other tests
 * look values up directly, measure how list growth scales for this reader and the view reader,
 * read the declared charset, and fail allocations one by one. The order is fixed: init the values,
 * set the document, parse, read the results, then free.
 */
#include "widgetpkg/widget_config.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "widgetpkg/tests/config_test_support.h"
#include "widgetpkg/view_config.h"

using pkgtest::FreeBytes;
using pkgtest::kNs;
using pkgtest::WellFormed;
using pkgtest::Widget;

namespace {

struct Parsed {
  int32_t code;
  std::string values;  // "key.index=text|" in list order
};

// The flag picks the reading: true for a descriptor, false for the config of a package. The list
// is copied into the string before the values are freed, so the caller has nothing to release.
Parsed Parse(const std::string& document, bool descriptor) {
  WidgetConfigValues v;
  Wcfg_InitValues(&v);
  EXPECT_EQ(Wcfg_SetDocument(&v, reinterpret_cast<const uint8_t*>(document.data()),
                             static_cast<int32_t>(document.size())),
            0);
  Parsed out{descriptor ? Wcfg_ParseDescriptor(&v) : Wcfg_ParsePackageConfig(&v), ""};
  // An entry reads as key, index and text, so a second display's type appears as
  // "22.1=landscape|". Since the list order is part of the string, a change of order fails the
  // comparison too.
  for (int32_t i = 0; i < v.count; i++)
    out.values += std::to_string(v.values[i].key) + "." + std::to_string(v.values[i].index) + "=" +
                  v.values[i].text + "|";
  Wcfg_FreeValues(&v);
  return out;
}

struct Row {
  const char* what;
  std::string document;
  bool descriptor;
  int32_t code;
  // Compared only when code is 0.
  std::string values;
  bool wellFormed;
};

// A refused document gives -47 from the package reading and -46 from the descriptor reading. The
// pairs "root config" and "malformed" run the same document through both to show this.
TEST(WidgetConfig, DocumentTable) {
  const std::string bom = "\xEF\xBB\xBF";
  const std::string simple = "<?xml version=\"1.0\"?>" + Widget("<name>N</name>", "id=\"w\" version=\"1.0\"");
  // The third display repeats the portrait type and is dropped, and the name inside it must not
  // become the widget's name. The landscape one has only a maximized width, so 25.1 is its last
  // entry. The expected list starts with 6.0=after although that name comes last in the document:
  // the list does not follow document order.
  const std::string displays =
      "<xwidget><display type=\"portrait\" width=\"1\" height=\"2\"/>"
      "<display type=\"landscape\" width=\"3\" height=\"4\" maximizedwidth=\"5\"/>"
      "<display type=\"portrait\" width=\"9\" height=\"9\"><name>inside</name></display></xwidget><name>after</name>";
  // The same signed document is used twice: the descriptor reading returns the signature and both
  // certificates, while the package reading refuses it with -47.
  const std::string signed_ =
      "<xwidget><authorization><signature>c2ln</signature><certificate>Y2Vy</certificate>"
      "<certificate>Y2Vy2</certificate></authorization></xwidget>";
  // Rules worth knowing before a change: the first name, title or widgetname wins, but the last
  // width element wins, so 5, 7 and " 9 " give 9 with the spaces trimmed. Sizes that are not
  // numbers above 0 leave no entry. Access flags leave none when no flag is true, yet one true
  // flag also lists the false one, as in "14.0=1|15.0=0|". An empty port is accepted, a missing
  // one is not. An id attribute beats an id element and then no version 1.0 is implied.
  const std::vector<Row> rows = {
      {"plain", simple, false, 0, "1.0=w|2.0=1.0|6.0=N|", true},
      {"byte-order mark", bom + simple, false, 0, "1.0=w|2.0=1.0|6.0=N|", true},
      {"two names", Widget("<name>A</name><name>B</name>"), false, 0, "6.0=A|", true},
      {"title after name", Widget("<name> A </name><title>T</title>"), false, 0, "6.0=A|", true},
      {"widgetname first", Widget("<widgetname>W</widgetname><name>A</name>"), false, 0, "6.0=W|", true},
      {"id/name gives version 1.0", Widget("<id><name>w1</name></id>"), false, 0, "1.0=w1|2.0=1.0|", true},
      {"version attribute wins", Widget("<id><name>w1</name></id>", "version=\"2.0\""), false, 0,
       "1.0=w1|2.0=2.0|", true},
      {"id attribute wins", Widget("<id><name>w1</name><name>w2</name></id>", "id=\"x\""), false, 0, "1.0=x|", true},
      {"displays", Widget(displays), false, 0,
       "6.0=after|22.0=portrait|23.0=1|24.0=2|22.1=landscape|23.1=3|24.1=4|25.1=5|", true},
      {"display without width", Widget("<xwidget><display type=\"p\" height=\"2\"/></xwidget>"), false, -47, "",
       true},
      {"access yes", Widget("<access network=\"yes\"/>"), false, -47, "", true},
      {"access flags", Widget("<access network=\" true \" plugins=\"false\"/>"), false, 0, "14.0=1|15.0=0|", true},
      {"access both false", Widget("<access network=\"false\"/>"), false, 0, "", true},
      {"netaccess without port",
       Widget("<xwidget><accessControl><netaccess host=\"h\"/></accessControl></xwidget>"), false, -47, "", true},
      {"netaccess",
       Widget("<xwidget><accesscontrol><netaccess host=\"h\" port=\"80\"/><netaccess host=\"g\" port=\"\"/>"
              "</accesscontrol></xwidget>"),
       false, 0, "20.0=h|21.0=80|20.1=g|21.1=|", true},
      {"package without size", Widget("<xwidget><package url=\"http://a/b.wgt\"/></xwidget>"), false, -47, "", true},
      {"package", Widget("<xwidget profile=\"1.0\"><package url=\" http://a/b.wgt \" size=\"12\"/></xwidget>"), true,
       0, "18.0=1.0|27.0=http://a/b.wgt|28.0=12|", true},
      {"certificate without signature",
       Widget("<xwidget><authorization><certificate>Y2Vy</certificate></authorization></xwidget>"), true, -46, "",
       true},
      {"signature without certificate",
       Widget("<xwidget><authorization><signature>c2ln</signature></authorization></xwidget>"), true, -46, "",
       true},
      {"signed descriptor", Widget(signed_), true, 0, "29.0=c2ln|30.0=Y2Vy|30.1=Y2Vy2|", true},
      {"signed config.xml", Widget(signed_), false, -47, "", true},
      {"foreign namespace holding a name",
       Widget("<x:n xmlns:x=\"urn:x\"><name>F</name></x:n><name>N</name>"), false, 0, "6.0=N|", true},
      {"foreign nested in an unknown element",
       Widget("<unknown><x:n xmlns:x=\"urn:x\"><name>F</name><y/></x:n></unknown><name>N</name>"), false, 0,
       "6.0=N|", true},
      {"foreign name element", Widget("<x:name xmlns:x=\"urn:x\">F</x:name><name>N</name>"), false, 0, "6.0=N|",
       true},
      {"root config", "<config " + kNs + "><name>N</name></config>", false, -47, "", true},
      {"root config descriptor", "<config " + kNs + "><name>N</name></config>", true, -46, "", true},
      {"widget without namespace", "<widget id=\"w\"><name>N</name></widget>", false, 0, "1.0=w|6.0=N|", true},
      {"root in a foreign namespace", "<widget xmlns=\"urn:other\"><name>N</name></widget>", false, 0, "", true},
      {"malformed", Widget("<name>N</widget>"), false, -47, "", false},
      {"malformed descriptor", Widget("<name>N</widget>"), true, -46, "", false},
      {"width element, the last wins", Widget("<width>7</width><width> 9 </width>", "width=\"5\""), false, 0,
       "3.0=9|", true},
      {"sizes not above 0", Widget("<xwidget maximizedwidth=\"0\" maximizedheight=\"-3\"/>", "width=\"x\""), false,
       0, "", true},
      {"authors and licenses",
       Widget("<author url=\"u\" email=\"e\">A</author><author>B</author><license href=\"h\">L</license>"), false,
       0, "7.0=A|8.0=u|9.0=e|7.1=B|12.0=L|13.0=h|", true},
      {"icon and description", Widget("<icon src=\"i.png\"/><icon src=\"j.png\"/><description>D</description>"),
       false, 0, "10.0=i.png|11.0=D|", true},
      {"start and distribute url", Widget("<xwidget distributeurl=\"http://d/\"/>", "start=\"s.html\""), false, 0,
       "5.0=s.html|19.0=http://d/|", true},
      {"namespaced attribute not read", Widget("", "xmlns:x=\"urn:x\" x:id=\"no\" id=\"yes\""), false, 0,
       "1.0=yes|", true},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    EXPECT_EQ(WellFormed(row.document), row.wellFormed);
    const int32_t before = FreeBytes();
    const Parsed p = Parse(row.document, row.descriptor);
    EXPECT_EQ(p.code, row.code);
    // After a refusal the list is not compared; only the code and the memory balance count.
    if (row.code == 0) {
      EXPECT_EQ(p.values, row.values);
    }
    EXPECT_EQ(FreeBytes(), before);
  }
}

TEST(WidgetConfig, LookupByKeyAndIndex) {
  const std::string doc =
      Widget("<xwidget><accessControl><netaccess host=\"h\" port=\"8080\"/></accessControl></xwidget>"
             "<name>N</name>");
  WidgetConfigValues v;
  Wcfg_InitValues(&v);
  ASSERT_EQ(Wcfg_SetDocument(&v, reinterpret_cast<const uint8_t*>(doc.data()), static_cast<int32_t>(doc.size())), 0);
  ASSERT_EQ(Wcfg_ParsePackageConfig(&v), 0);
  const char* text = nullptr;
  // A hit returns the length of the text, 4 for "8080", and a missing entry returns -5.
  EXPECT_EQ(Wcfg_Lookup(&v, WCFG_NET_PORT, 0, &text), 4);
  EXPECT_STREQ(text, "8080");
  // Only one host was given, so the key exists but index 1 does not.
  EXPECT_EQ(Wcfg_Lookup(&v, WCFG_NET_HOST, 1, &text), -5);
  // The text pointer may be null; the answer for a missing key is the same -5.
  EXPECT_EQ(Wcfg_Lookup(&v, WCFG_ID, 0, nullptr), -5);
  Wcfg_FreeValues(&v);
}

// Both configuration readers keep lists of authors, licenses and hosts: a document of twice the
// entries has its lists' growing keep about twice the entries, not four times.
TEST(WidgetConfig, LongListsCostLinearMemoryWork) {
  // Gives n entries to each of the three lists, so doubling n doubles them all.
  auto document = [](int32_t n) {
    std::string body = "<name>N</name><xwidget><accessControl>";
    for (int32_t i = 0; i < n; i++) body += "<netaccess host=\"h\" port=\"1\"/>";
    body += "</accessControl></xwidget>";
    for (int32_t i = 0; i < n; i++) body += "<author>a</author><license>l</license>";
    return Widget(body);
  };
  auto packageReader = [](const std::string& doc) {
    WidgetConfigValues v;
    Wcfg_InitValues(&v);
    EXPECT_EQ(Wcfg_SetDocument(&v, reinterpret_cast<const uint8_t*>(doc.data()), static_cast<int32_t>(doc.size())), 0);
    EXPECT_EQ(Wcfg_ParsePackageConfig(&v), 0);
    Wcfg_FreeValues(&v);
  };
  auto viewReader = [](const std::string& doc) {
    ViewConfigParser parser;
    Wgt_InitConfigParser(&parser);
    ViewConfig c;
    Wgt_ClearViewConfig(&c);
    EXPECT_EQ(Wgt_ParseViewConfig(&parser, reinterpret_cast<const uint8_t*>(doc.data()), static_cast<int32_t>(doc.size()),
                                  35, &c),
              0);
    // Makes sure the entries were really read, since a reader that skipped them would pass the
    // growth limit with ease.
    EXPECT_GT(c.authorCount, 0);
    Wgt_FreeViewConfig(&c);
  };
  // Neither lambda captures anything, which is what allows them to convert to plain function
  // pointers and share one array.
  void (*readers[])(const std::string&) = {packageReader, viewReader};
  for (auto read : readers) {
    int64_t kept[2];
    for (int32_t round = 0; round < 2; round++) {
      // 2000 entries per list in the first round and 4000 in the second.
      const std::string doc = document(2000 << round);
      // The counter runs on across calls, so only the difference around one read is used.
      const int64_t before = Wcfg_ListEntriesKept();
      read(doc);
      kept[round] = Wcfg_ListEntriesKept() - before;
    }
    // Without this a count of zero in both rounds would satisfy the limit below.
    EXPECT_GT(kept[0], 0);
    // Linear work would double the count and quadratic work would make it four times as large. The
    // limit of 2.5 lies between them and leaves room for uneven growth steps: 1000 entries kept in
    // the first round allow up to 2500 in the second.
    EXPECT_LE(static_cast<double>(kept[1]), 2.5 * static_cast<double>(kept[0])) << kept[0] << " " << kept[1];
  }
}

TEST(WidgetConfig, DeclaredCharset) {
  // The two negative answers differ: -2 when no encoding is declared, with or without an XML
  // declaration, and -1 when the name is unknown or the declaration lacks its version. The case of
  // the encoding name does not matter.
  const std::vector<std::pair<std::string, int32_t>> rows = {
      {"<?xml version=\"1.0\" encoding=\"UTF-8\"?><widget/>", 35},
      {"<?xml version=\"1.0\" encoding=\"utf-8\"?><widget/>", 35},
      {"<?xml version=\"1.0\"?><widget/>", -2},
      {"<widget/>", -2},
      {"<?xml version=\"1.0\" encoding=\"no-such-charset\"?><widget/>", -1},
      {"<?xml encoding=\"UTF-8\"?><widget/>", -1},
  };
  for (const auto& [doc, id] : rows)
    EXPECT_EQ(Wcfg_DeclaredCharset(reinterpret_cast<const uint8_t*>(doc.data()), static_cast<int32_t>(doc.size())),
              id)
        << doc;
  const std::string latin = "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?><widget/>";
  const int32_t id =
      Wcfg_DeclaredCharset(reinterpret_cast<const uint8_t*>(latin.data()), static_cast<int32_t>(latin.size()));
  // The number for ISO-8859-1 is left open. It only has to be a found charset, not negative, and
  // distinct from the one for UTF-8.
  EXPECT_GE(id, 0);
  EXPECT_NE(id, 35);
}

TEST(WidgetConfig, EveryFailedAllocationGivesNoMemoryAndFreesAll) {
  const std::string doc = Widget(
      "<name>Clock</name><author url=\"u\">A</author><license>L</license>"
      "<xwidget profile=\"1.0\"><display type=\"p\" width=\"1\" height=\"2\"/>"
      "<accessControl><netaccess host=\"h\" port=\"1\"/></accessControl></xwidget>",
      "id=\"w\" version=\"1.0\" width=\"2\" height=\"3\"");
  // The parse of a document already held, failing at allocation `failAt` (0: none).
  const auto run = [&](int32_t failAt, int32_t* calls) {
    WidgetConfigValues v;
    Wcfg_InitValues(&v);
    EXPECT_EQ(Wcfg_SetDocument(&v, reinterpret_cast<const uint8_t*>(doc.data()), static_cast<int32_t>(doc.size())),
              0);
    // Armed only after the document has been set, so allocation 1 is the first one of the parse
    // and not part of taking the document in.
    Mem_SetDebugFailAt(failAt, 0);
    const int32_t code = Wcfg_ParsePackageConfig(&v);
    // Read straight after the parse, before the setting changes or the values are freed, so the
    // number stands for the parse alone.
    if (calls) *calls = Mem_GetDebugAllocCalls();
    Mem_SetDebugFailAt(0, 0);
    const int32_t count = v.count;
    Wcfg_FreeValues(&v);
    return code == 0 ? count : code;
  };
  int32_t calls = 0;
  const int32_t count = run(0, &calls);
  // The document carries 14 values: id, version, width, height, name, author, author url, license,
  // profile, three for the display and two for the host. The limits only ensure that the loop has
  // enough to exercise.
  ASSERT_GT(count, 10);
  ASSERT_GT(calls, 10);
  int32_t failures = 0;
  for (int32_t i = 1; i <= calls; i++) {
    SCOPED_TRACE(i);
    const int32_t before = FreeBytes();
    const int32_t result = run(i, nullptr);
    // A few of the parser's own allocations are optional (it goes on without them); then the values
    // must be whole.
    if (result >= 0) {
      EXPECT_EQ(result, count);
    } else {
      EXPECT_EQ(result, -6);
      failures++;
    }
    EXPECT_EQ(FreeBytes(), before);
  }
  // Most failures must reach the caller. If the reader swallowed them and went on, the loop would
  // show little about the -6 path.
  EXPECT_GT(failures, calls / 2);
}

}  // namespace
