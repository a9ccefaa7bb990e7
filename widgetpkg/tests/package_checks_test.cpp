/*
 * The tests here drive an install record through its two stages, setting a descriptor or package
 * and then checking it, and compare the numeric code and the message each stage leaves.
 * Descriptors and config.xml texts are assembled from small string builders, while packages are
 * zipped at test time or read from the fixture folder. In the tables a fresh Record takes the
 * descriptor first and the package second, because the package check compares the two. Free heap
 * bytes are compared around many of these runs to show that nothing is left behind. The remaining
 * tests cover failing allocations, moving blocks, pending data and the wgtinfo program.
 */
#include "widgetpkg/package_checks.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "widgetpkg/tests/config_test_support.h"

using pkgtest::Block;
using pkgtest::FreeBytes;
using pkgtest::MakeZip;
using pkgtest::Widget;

namespace {

const std::string kDecl = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>";

// Owns both the install record and the package block it points to. The destructor frees the record
// first and then the block, which freeing the record leaves alone. Tests that compare free bytes
// put a Record in an inner scope so that both are gone by then.
struct Record {
  WidgetRecord* r = Wpkg_NewInstallRecord();
  MemHandle package = nullptr;
  ~Record() {
    Wpkg_FreeInstallRecord(r);
    if (package) Mem_FreeHandle(package);
  }
  int32_t SetDescriptor(const std::string& d) {
    return Wpkg_SetDescriptor(r, reinterpret_cast<const uint8_t*>(d.data()), static_cast<int32_t>(d.size()));
  }
  // A negative size stands for the true length of the bytes. Call it once per Record, since the
  // destructor frees only the handle stored last.
  int32_t SetPackage(const std::string& bytes, int32_t size = -1) {
    package = Block(bytes);
    return Wpkg_SetPackage(r, package, size < 0 ? static_cast<int32_t>(bytes.size()) : size, 35);
  }
};

// A null handle gives "-", which keeps a missing text apart from an empty one in the comparisons.
// The block must hold a terminated string.
std::string Text(MemHandle h) { return h ? static_cast<const char*>(h->block) : "-"; }

// A descriptor: widget attributes, the name element, xwidget attributes and the package element.
std::string Descriptor(const std::string& widgetAttrs = "id=\"w\" version=\"1.0\" width=\"100\" height=\"80\"",
                       const std::string& name = "<name>N</name>", const std::string& xwidgetAttrs = "profile=\"1.0\"",
                       const std::string& package = "<package url=\"http://example.org/p.wgt\" size=\"1234\"/>",
                       const std::string& decl = kDecl) {
  // Widget takes the body first and the attributes second, the reverse of the parameter order
  // here.
  return decl + Widget(name + "<xwidget " + xwidgetAttrs + ">" + package + "</xwidget>", widgetAttrs);
}

// The descriptor padded with a comment to exactly n bytes.
std::string PaddedTo(std::string d, size_t n) {
  // The comment goes right behind the XML declaration, because XML allows nothing in front of it.
  // The document must therefore begin with kDecl.
  const size_t at = kDecl.size();
  // The size n must be at least d.size() + 7, or the unsigned subtraction wraps. A document of 300
  // bytes padded to 2500 gets 2193 letters: 300 + 7 + 2193 = 2500.
  const size_t pad = n - d.size() - 7;  // "<!--" + "-->"
  d.insert(at, "<!--" + std::string(pad, 'x') + "-->");
  EXPECT_EQ(d.size(), n);
  return d;
}

// setCode is what parsing returns and code is what the check returns. When setCode is not 0, code
// and message go unused, because the test expects -36 and no message for such a row.
struct DescriptorRow {
  const char* what;
  std::string document;
  int32_t setCode;
  int32_t code;
  const char* message;
};

TEST(PackageChecks, DescriptorTable) {
  const std::string id256(256, 'i'), id257(257, 'i');
  const std::string url257 = "http://example.org/" + std::string(257 - 19, 'u');
  // The size is passed as text so that a row can write any value into the attribute.
  const auto pkg = [](const std::string& url, const std::string& size) {
    return "<package url=\"" + url + "\" size=\"" + size + "\"/>";
  };
  // Several failing rows leave out width and height as well, for example "no profile", "no
  // version" and "size 0". They pin the order of the checks: profile, id, version, address and
  // size are reported before a missing width or height. Limits are tested from both sides, such as
  // 30,000 and 30,001 bytes.
  const std::vector<DescriptorRow> rows = {
      {"valid", Descriptor(), 0, 0, "Success"},
      {"2,500 bytes", PaddedTo(Descriptor(), 2500), 0, 0, "Success"},
      {"30,000 bytes", PaddedTo(Descriptor(), 30000), 0, 0, "Success"},
      {"30,001 bytes", PaddedTo(Descriptor(), 30001), 0, -46, "wdf size exceed 30000 bytes"},
      {"latin-1", Descriptor("id=\"w\" version=\"1.0\" width=\"100\" height=\"80\"", "<name>N</name>",
                             "profile=\"1.0\"", pkg("http://example.org/p.wgt", "1"),
                             "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?>"),
       0, -46, "Invalid charset in wdf"},
      {"no name", Descriptor("id=\"w\" version=\"1.0\" width=\"1\" height=\"1\"", ""), 0, -46,
       "Not widget-name in wdf"},
      {"no profile", Descriptor("id=\"w\" version=\"1.0\"", "<name>N</name>", ""), 0, -46, "Not Profile in wdf"},
      {"profile 1.1", Descriptor("id=\"w\" version=\"1.0\"", "<name>N</name>", "profile=\"1.1\""), 0, -50,
       "Profile is not 1.0 in wdf"},
      {"no id", Descriptor("version=\"1.0\""), 0, -46, "Not ID-Name in wdf"},
      {"id of 256 bytes", Descriptor("id=\"" + id256 + "\" version=\"1.0\" width=\"100\" height=\"80\""), 0, 0,
       "Success"},
      {"id of 257 bytes", Descriptor("id=\"" + id257 + "\" version=\"1.0\""), 0, -46, "widget-ID-Name too long"},
      {"no version", Descriptor("id=\"w\""), 0, -46, "Not ID-Version in wdf"},
      {"no package", Descriptor("id=\"w\" version=\"1.0\"", "<name>N</name>", "profile=\"1.0\"", ""), 0, -46,
       "Not Package-URL in wdf"},
      {"empty package address",
       Descriptor("id=\"w\" version=\"1.0\"", "<name>N</name>", "profile=\"1.0\"", pkg("", "1")), 0, -46, "Not Package-URL in wdf"},
      {"address of 257 bytes",
       Descriptor("id=\"w\" version=\"1.0\"", "<name>N</name>", "profile=\"1.0\"", pkg(url257, "1")), 0, -46,
       " Package-URL length exceed 256 bytes"},
      {"capital HTTPS",
       Descriptor("id=\"w\" version=\"1.0\" width=\"100\" height=\"80\"", "<name>N</name>", "profile=\"1.0\"",
                  pkg("HTTPS://EXAMPLE.ORG/p.wgt", "1")),
       0, 0, "Success"},
      {"relative address",
       Descriptor("id=\"w\" version=\"1.0\" width=\"100\" height=\"80\"", "<name>N</name>", "profile=\"1.0\"",
                  pkg("p.wgt", "1")),
       0, -46, "Not Package-URL in wdf"},
      {"ftp address",
       Descriptor("id=\"w\" version=\"1.0\"", "<name>N</name>", "profile=\"1.0\"", pkg("ftp://example.org/p", "1")),
       0, -46, "Not Package-URL in wdf"},
      {"size 0", Descriptor("id=\"w\" version=\"1.0\"", "<name>N</name>", "profile=\"1.0\"",
                            pkg("http://example.org/p.wgt", "0")),
       0, -46, "Not Package-size in wdf"},
      {"size 10,000,000",
       Descriptor("id=\"w\" version=\"1.0\" width=\"100\" height=\"80\"", "<name>N</name>", "profile=\"1.0\"",
                  pkg("http://example.org/p.wgt", "10000000")),
       0, 0, "Success"},
      {"size 10,000,001",
       Descriptor("id=\"w\" version=\"1.0\"", "<name>N</name>", "profile=\"1.0\"",
                  pkg("http://example.org/p.wgt", "10000001")),
       0, -49, "Package size exceed 10000000 bytes"},
      {"no width", Descriptor("id=\"w\" version=\"1.0\" height=\"80\""), 0, -46, "Invalid Width/Height in wdf"},
      {"height 0", Descriptor("id=\"w\" version=\"1.0\" width=\"100\" height=\"0\""), 0, -46,
       "Invalid Width/Height in wdf"},
      {"four-number version", Descriptor("id=\"w\" version=\"1.2.3.4\""), -46, 0, nullptr},
      {"three-number version", Descriptor("id=\"w\" version=\"1.2.3\" width=\"1\" height=\"1\""), 0, 0, "Success"},
      {"malformed", kDecl + "<widget " + pkgtest::kNs + ">", -46, 0, nullptr},
  };
  for (const DescriptorRow& row : rows) {
    SCOPED_TRACE(row.what);
    // Taken before the Record exists and compared after its scope has closed, for the rows that
    // parse, so that the record's own memory does not count as a difference.
    const int32_t before = FreeBytes();
    {
      Record rec;
      // The rows share this base address, yet "relative address" still expects -46: the check
      // refuses a relative package address even when there is a base to resolve it against.
      Atom base = Atom_InternCStr("http://example.org/dir/p.wdf");
      EXPECT_EQ(Wpkg_SetDescriptorUrl(rec.r, base), 0);
      Atom_Release(base);
      ASSERT_EQ(rec.SetDescriptor(row.document), row.setCode);
      // A descriptor that fails to parse leaves no values behind, so the check has nothing to
      // judge: it returns -36 and sets no message.
      if (row.setCode != 0) {
        EXPECT_EQ(rec.r->descriptorValues, nullptr);
        EXPECT_EQ(Wpkg_CheckDescriptor(rec.r), -36);
        EXPECT_EQ(rec.r->descriptorMessage, nullptr);
        continue;
      }
      EXPECT_EQ(Wpkg_CheckDescriptor(rec.r), row.code);
      ASSERT_NE(rec.r->descriptorMessage, nullptr);
      EXPECT_EQ(std::string(rec.r->descriptorMessage), row.message);
      // The record's function table must give the same text as the field.
      EXPECT_EQ(std::string(rec.r->ops->descriptorMessage(rec.r)), row.message);
    }
    EXPECT_EQ(FreeBytes(), before);
  }
}

// Setting a descriptor is enough to fill in the names, the id, the version and the resolved
// package address; no check runs on the first record.
TEST(PackageChecks, DescriptorGivesNamesAndResolvedAddress) {
  Record rec;
  Atom base = Atom_InternCStr("http://example.org/dir/p.wdf");
  ASSERT_EQ(Wpkg_SetDescriptorUrl(rec.r, base), 0);
  // The test gives up its reference before the descriptor is parsed. The relative address still
  // resolves below, so the record must not depend on the caller's reference.
  Atom_Release(base);
  ASSERT_EQ(rec.SetDescriptor(Descriptor("id=\"w\" version=\" 2.10.3 \"", "<name>Clock</name>", "profile=\"1.0\"",
                                         "<package url=\"sub/p.wgt\" size=\"9\"/>")),
            0);
  EXPECT_EQ(Text(rec.r->firstName), "Clock");
  EXPECT_EQ(Text(rec.r->name), "Clock");
  EXPECT_EQ(Text(rec.r->idText), "w");
  // The three parts are folded into one number: 2 * 10000 + 10 * 100 + 3 = 21003. The spaces
  // around " 2.10.3 " are ignored, and 10 is read as a number, not as a digit.
  EXPECT_EQ(rec.r->versionMajor * 10000 + rec.r->versionMinor * 100 + rec.r->versionMicro, 21003);
  ASSERT_NE(rec.r->packageUrl, nullptr);
  // "sub/p.wgt" replaces the last segment of the base, so "dir/" stays and "p.wdf" goes. The text
  // is built with its length and does not rely on a terminator.
  EXPECT_EQ(std::string(Atom_Text(rec.r->packageUrl), Atom_Length(rec.r->packageUrl)),
            "http://example.org/dir/sub/p.wgt");

  // Without a descriptor address a relative package address stays unresolved and the check says why.
  Record alone;
  // Parsing succeeds even though the address cannot be resolved; only the check refuses it.
  ASSERT_EQ(alone.SetDescriptor(Descriptor("id=\"w\" version=\"1.0\" width=\"1\" height=\"1\"", "<name>N</name>",
                                           "profile=\"1.0\"", "<package url=\"p.wgt\" size=\"9\"/>")),
            0);
  EXPECT_EQ(alone.r->packageUrl, nullptr);
  EXPECT_EQ(Wpkg_CheckDescriptor(alone.r), -46);
  EXPECT_STREQ(alone.r->descriptorMessage, "Not Package-URL in wdf");

  Atom ftp = Atom_InternCStr("ftp://example.org/p.wdf");
  // Both setters refuse a scheme other than http or https with -8, while the capital "HTTP" below
  // passes, so the scheme is compared without regard to case.
  EXPECT_EQ(Wpkg_SetDescriptorUrl(rec.r, ftp), -8);
  EXPECT_EQ(Wpkg_SetPackageUrl(rec.r, ftp), -8);
  Atom_Release(ftp);
  Atom upper = Atom_InternCStr("HTTP://example.org/p.wgt");
  EXPECT_EQ(Wpkg_SetPackageUrl(rec.r, upper), 0);
  Atom_Release(upper);
  EXPECT_EQ(Wpkg_SetDescriptor(rec.r, nullptr, 0), -8);
  EXPECT_EQ(rec.r->ops->loadDescriptor(rec.r), -5);
  EXPECT_EQ(rec.r->ops->slot61(rec.r), -36);
}

const std::string kIndex = "<html><body>hi</body></html>";

// The defaults match those of Descriptor in id, version, size and name, so a default pair agrees
// and a row has to spell out only what differs.
std::string Config(const std::string& widgetAttrs = "id=\"w\" version=\"1.0\" width=\"100\" height=\"80\"",
                   const std::string& body = "<name>N</name>", const std::string& decl = kDecl) {
  return decl + Widget(body, widgetAttrs);
}

// index tells whether index.html is packed. sizeDelta shifts the size that the descriptor
// announces: -1 announces one byte less than the package has.
struct PackageRow {
  const char* what;
  std::string config;
  bool index;
  std::string descriptor;  // empty: none; "{size}" is replaced by the package's size plus sizeDelta
  int32_t sizeDelta;
  int32_t code;
  const char* message;
};

TEST(PackageChecks, PackageTable) {
  const std::string good = Config();
  // The size stays a placeholder because it is known only after the package has been zipped, and
  // the zipped length depends on the row's config.xml.
  const std::string wdf = Descriptor("id=\"w\" version=\"1.0\" width=\"100\" height=\"80\"", "<name>N</name>",
                                     "profile=\"1.0\"", "<package url=\"http://example.org/p.wgt\" size=\"{size}\"/>");
  // extra lands inside the xwidget element, behind the package. The rows use it and xattrs to show
  // that a maximised width or a netaccess entry in the descriptor makes a profile in config.xml
  // necessary, while a plain descriptor does without one.
  const auto wdfWith = [](const std::string& widgetAttrs, const std::string& name, const std::string& xattrs,
                          const std::string& extra = "") {
    return kDecl + Widget(name + "<xwidget " + xattrs + "><package url=\"http://example.org/p.wgt\" size=\"{size}\"/>" +
                              extra + "</xwidget>",
                          widgetAttrs);
  };
  const std::string attrs = "id=\"w\" version=\"1.0\" width=\"100\" height=\"80\"";
  // Without a descriptor, width and height matter only when config.xml names a profile: "id of 256
  // bytes" has neither and succeeds, "profile 1.0, no width" fails. A wrong profile gives -50 on
  // its own but -45 once a descriptor is there to compare with. What a file lacks gives -46 for
  // the descriptor and -47 for the package.
  const std::vector<PackageRow> rows = {
      {"no descriptor, no profile", good, true, "", 0, 0, "Success"},
      {"latin-1 config.xml", Config(attrs, "<name>N</name>", "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?>"), true,
       "", 0, -47, "Invalid charset in package"},
      {"no index.html", good, false, "", 0, -47, "Not index.html in Package"},
      {"no name", Config(attrs, ""), true, "", 0, -47, "Not widget-Name in Package"},
      {"no id", Config("version=\"1.0\""), true, "", 0, -47, "Not ID Name in config"},
      {"id of 256 bytes", Config("id=\"" + std::string(256, 'i') + "\" version=\"1.0\""), true, "", 0, 0, "Success"},
      {"id of 257 bytes", Config("id=\"" + std::string(257, 'i') + "\" version=\"1.0\""), true, "", 0, -47,
       "widget-ID-Name too long"},
      {"no version", Config("id=\"w\""), true, "", 0, -47, "Not ID-Version in config"},
      {"profile 1.1", Config(attrs, "<name>N</name><xwidget profile=\"1.1\"/>"), true, "", 0, -50,
       "Profile is not 1.0 in config"},
      {"profile 1.0, no width", Config("id=\"w\" version=\"1.0\"", "<name>N</name><xwidget profile=\"1.0\"/>"), true,
       "", 0, -47, "Invalid Width/Height in package"},
      {"profile 1.0", Config(attrs, "<name>N</name><xwidget profile=\"1.0\"/>"), true, "", 0, 0, "Success"},
      {"descriptor agrees, config.xml without profile", good, true, wdf, 0, 0, "Success"},
      {"announced size one byte short", good, true, wdf, -1, -44,
       "Set pacakge size and package size of Attribute are mismatch"},
      {"names differ", Config(attrs, "<name>M</name>"), true, wdf, 0, -45, " widget name Comparison Error"},
      {"config.xml without name", Config(attrs, ""), true, wdf, 0, -47, "Not widget-Name in Package"},
      {"descriptor without name", good, true, wdfWith(attrs, "", "profile=\"1.0\""), 0, -46, "Not widget-name in wdf"},
      {"ids differ", Config("id=\"v\" version=\"1.0\""), true, wdf, 0, -45, "ID-Name Comparison Error"},
      {"config.xml without id", Config("version=\"1.0\""), true, wdf, 0, -47, "Not ID Name in config"},
      {"versions differ", Config("id=\"w\" version=\"1.1\""), true, wdf, 0, -45, "ID-Version Comparsion Error"},
      {"config.xml without version", Config("id=\"w\""), true, wdf, 0, -47, "Not ID-Version in config"},
      {"descriptor with maximised width, config.xml without profile", good, true,
       wdfWith(attrs, "<name>N</name>", "profile=\"1.0\" maximizedwidth=\"300\""), 0, -47, "Not Profile in config"},
      {"descriptor with netaccess, config.xml without profile", good, true,
       wdfWith(attrs, "<name>N</name>", "profile=\"1.0\"",
               "<accessControl><netaccess host=\"h\" port=\"80\"/></accessControl>"),
       0, -47, "Not Profile in config"},
      {"second xwidget skipped, profile trimmed", Config(attrs, "<name>N</name><xwidget profile=\" 1.0 \"/><xwidget profile=\"x\"/>"), true,
       wdfWith(attrs, "<name>N</name>", "profile=\"1.0\""), 0, 0, "Success"},
      {"profile in config.xml 1.1", Config(attrs, "<name>N</name><xwidget profile=\"1.1\"/>"), true, wdf, 0, -45,
       "Profile Comparison Error"},
  };
  for (const PackageRow& row : rows) {
    SCOPED_TRACE(row.what);
    std::vector<std::pair<std::string, std::string>> members = {{"config.xml", row.config}};
    if (row.index) members.push_back({"index.html", kIndex});
    const std::string bytes = MakeZip(members);
    const int32_t before = FreeBytes();
    {
      Record rec;
      if (!row.descriptor.empty()) {
        std::string d = row.descriptor;
        // Six characters are replaced, the length of "{size}". The placeholder must be present,
        // since replace throws on a position that was not found. For a package of 400 bytes and a
        // delta of -1 the descriptor says 399.
        d.replace(d.find("{size}"), 6, std::to_string(static_cast<int64_t>(bytes.size()) + row.sizeDelta));
        // Wpkg_CheckDescriptor is not called in this test. The row "descriptor without name" shows
        // that the package check itself reports that fault, with -46.
        ASSERT_EQ(rec.SetDescriptor(d), 0);
      }
      rec.SetPackage(bytes);
      EXPECT_EQ(Wpkg_CheckPackage(rec.r), row.code);
      ASSERT_NE(rec.r->packageMessage, nullptr);
      EXPECT_EQ(std::string(rec.r->packageMessage), row.message);
    }
    EXPECT_EQ(FreeBytes(), before);
  }
}

TEST(PackageChecks, PackageLargerThanTheLimit) {
  std::string bytes = MakeZip({{"config.xml", Config()}, {"index.html", kIndex}});
  // One byte past the limit of 10,000,000. The zeros behind the archive push its directory away
  // from the end of the data.
  bytes.resize(10000001, '\0');
  Record rec;
  EXPECT_NE(rec.SetPackage(bytes), 0);  // the directory is out of the searched range
  // The refused package stays attached to the record. The check can therefore still see its size
  // and report -49 instead of a missing package.
  EXPECT_EQ(rec.r->package, rec.package);
  EXPECT_EQ(Wpkg_CheckPackage(rec.r), -49);
  EXPECT_STREQ(rec.r->packageMessage, "Package size exceed 10000000 bytes");
}

// The test-made widgets: the clock, a bad config.xml, none, a member climbing out, the bomb, the
// clock with a damaged member and with members past the inflation budget.
TEST(PackageChecks, TestWidgets) {
  const char* const kDamaged = "Damaged file in Package (bad CRC, method, encryption or data)";
  // setCode and checkCode differ where the fault lies outside config.xml: setting reads config.xml
  // and succeeds, and only the check comes upon the damaged member.
  struct Case {
    const char* what;
    std::string bytes;
    int32_t setCode;
    int32_t checkCode;
    const char* message;
  };
  const std::string clock = pkgtest::ReadAll(TOBREL_TEST_DATA "/clock.wgt");
  // The comparison is byte for byte, so the fixture script has to write the same archive on each
  // run.
  ASSERT_EQ(clock, pkgtest::ReadAll(pkgtest::Fixtures() + "/clock.wgt"));  // the kept copy is current
  const std::vector<Case> cases = {
      {"clock", clock, 0, 0, "Success"},
      {"bad config.xml", MakeZip({{"config.xml", "<widget><name>x</widget>"}, {"index.html", kIndex}}), -47, -47,
       "Not widget-Name in Package"},
      // A package without a config.xml it can take is an invalid package (-47), not a failed read:
      // its bytes are all in memory.
      {"no config.xml", MakeZip({{"index.html", kIndex}}), -47, -47, "Not widget-Name in Package"},
      {"empty config.xml", MakeZip({{"config.xml", ""}, {"index.html", kIndex}}), -47, -47,
       "Not widget-Name in Package"},
      {"climbing member", pkgtest::ReadAll(pkgtest::Fixtures() + "/climb.wgt"), -47, -47,
       "Not widget-Name in Package"},
      {"bomb", pkgtest::ReadAll(pkgtest::Fixtures() + "/bomb.zip"), -47, -47, "Not widget-Name in Package"},
      // A file that is no zip archive is told so, not that it has no start page.
      {"no archive", std::string("this is not a zip\n"), -47, -47, "Package is not a zip archive"},
      // A member that cannot be extracted refuses the install, whichever member it is; so do
      // members that together inflate past what a widget may hold.
      {"style sheet of a wrong CRC", pkgtest::ReadAll(pkgtest::Fixtures() + "/damaged_crc.wgt"), 0, -47, kDamaged},
      {"start page of an unknown method", pkgtest::ReadAll(pkgtest::Fixtures() + "/damaged_method.wgt"), 0, -47,
       kDamaged},
      {"script of bad deflate data", pkgtest::ReadAll(pkgtest::Fixtures() + "/damaged_data.wgt"), 0, -47, kDamaged},
      {"members past the budget", pkgtest::ReadAll(pkgtest::Fixtures() + "/over_budget.wgt"), 0, -49,
       "Package files inflate past what a widget may hold"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const int32_t before = FreeBytes();
    {
      Record rec;
      EXPECT_EQ(rec.SetPackage(c.bytes), c.setCode);
      // The size is recorded even when setting the package fails.
      EXPECT_EQ(rec.r->packageSize, static_cast<int32_t>(c.bytes.size()));
      EXPECT_EQ(Wpkg_CheckPackage(rec.r), c.checkCode);
      EXPECT_STREQ(rec.r->packageMessage, c.message);
      // Name and version come from setting the package, so they are present here even in the rows
      // whose check then refuses the package.
      if (c.setCode == 0) {
        EXPECT_EQ(Text(rec.r->name), "Clock");
        EXPECT_EQ(Text(rec.r->versionText), "1.2.3");
      }
    }
    EXPECT_EQ(FreeBytes(), before);
  }
}

// The first run counts the allocations made while the package is set; the loop then repeats the
// run, failing the first, the second and so on up to that count.
TEST(PackageChecks, EveryFailedAllocationGivesNoMemoryAndFreesAll) {
  const std::string clock = pkgtest::ReadAll(TOBREL_TEST_DATA "/clock.wgt");
  // The block is shared by the runs and allocated before the free bytes are measured, so it does
  // not show up as a leak. Freeing a record leaves it intact for the next run.
  MemHandle block = Block(clock);
  const auto run = [&](int32_t failAt, int32_t* calls) {
    WidgetRecord* r = Wpkg_NewInstallRecord();
    // Armed only after the record exists and switched off before the check, so the failure can hit
    // nothing but Wpkg_SetPackage. The count is read before the switch is set back.
    Mem_SetDebugFailAt(failAt, 0);
    int32_t code = Wpkg_SetPackage(r, block, static_cast<int32_t>(clock.size()), 35);
    if (calls) *calls = Mem_GetDebugAllocCalls();
    Mem_SetDebugFailAt(0, 0);
    if (code == 0) code = Wpkg_CheckPackage(r);
    Wpkg_FreeInstallRecord(r);
    return code;
  };
  int32_t calls = 0;
  ASSERT_EQ(run(0, &calls), 0);
  int32_t failures = 0;
  for (int32_t i = 1; i <= calls; i++) {
    SCOPED_TRACE(i);
    const int32_t before = FreeBytes();
    const int32_t code = run(i, nullptr);
    // A run that survives its failed allocation must also pass the package check, since run
    // returns the check's code after a successful set. A code other than 0 has to be -6.
    if (code != 0) {  // the XML parser goes on without a few optional allocations of its own
      EXPECT_EQ(code, -6);
      failures++;
    }
    EXPECT_EQ(FreeBytes(), before);
  }
  // Guards against failures being swallowed: with 101 calls at least 51 runs have to report one.
  EXPECT_GT(failures, calls / 2);
  Mem_FreeHandle(block);
}

TEST(PackageChecks, PendingDataIsReleasedOnce) {
  Record rec;
  // Static because the callback is a plain function pointer, so its lambda cannot capture a local
  // counter.
  static int released = 0;
  rec.r->pendingRelease = [](void*, void*) { released++; };
  int a = 0, b = 0;
  EXPECT_EQ(Wpkg_HasPendingData(rec.r), 0);
  Wpkg_SetPendingData(rec.r, &a);
  // Storing a second pointer releases the first, which makes the count 1; Wpkg_ReleaseRecord then
  // releases the second and makes it 2. The two integers serve only as distinct addresses, which
  // the callback does not read.
  Wpkg_SetPendingData(rec.r, &b);
  EXPECT_EQ(released, 1);
  EXPECT_EQ(Wpkg_HasPendingData(rec.r), 1);
  Wpkg_ReleaseRecord(rec.r);
  EXPECT_EQ(released, 2);
  EXPECT_EQ(Wpkg_SetExtraText(rec.r, ""), -8);
  EXPECT_EQ(Wpkg_SetExtraText(rec.r, "extra"), 0);
  EXPECT_EQ(Wpkg_SetSigned(rec.r, 7), 0);
  // The flag is stored as 0 or 1, so 7 comes back as 1.
  EXPECT_EQ(rec.r->signedFlag, 1);
}

// wgtinfo prints the values and the results of both checks with their messages.
TEST(PackageChecks, WgtinfoPrintsTheChecks) {
  const std::string clock = TOBREL_TEST_DATA "/clock.wgt";
  const std::string wdf = pkgtest::Fixtures() + "/clock.wdf";
  // The descriptor announces one byte more than the package has. It is valid on its own, so its
  // check gives 0, and the package check gives -44.
  pkgtest::WriteAll(wdf, Descriptor("id=\"http://example.org/clock\" version=\"1.2.3\" width=\"240\" height=\"120\"",
                                    "<name>Clock</name>", "profile=\"1.0\"",
                                    "<package url=\"http://example.org/clock.wgt\" size=\"" +
                                        std::to_string(pkgtest::ReadAll(clock).size() + 1) + "\"/>"));
  const std::string out = pkgtest::Fixtures() + "/wgtinfo.txt";
  // The program must exit with 0 even though one of the checks it prints has failed.
  ASSERT_EQ(std::system((std::string(WGTINFO_PATH) + " --descriptor " + wdf + " " + clock + " > " + out).c_str()), 0);
  const std::string text = pkgtest::ReadAll(out);
  for (const char* line : {"member config.xml", "key 6 index 0: Clock", "view: display landscape 320x240 max 640x480",
                           "descriptor check: 0 \"Success\"",
                           "package check: -44 \"Set pacakge size and package size of Attribute are mismatch\""})
    EXPECT_NE(text.find(line), std::string::npos) << line << "\n" << text;
}

// With every unlocked block moving on each allocation, the package, its config.xml and the checks
// give the same values and results.
TEST(PackageChecks, SameResultsWhileEveryBlockMoves) {
  const std::string clock = pkgtest::ReadAll(TOBREL_TEST_DATA "/clock.wgt");
  // Makes a fresh record and joins its codes, message, names and configuration values into one
  // string, copied out before the record is freed, so that two runs can be compared at once.
  const auto run = [&]() {
    Record rec;
    const int32_t set = rec.SetPackage(clock);
    const int32_t check = Wpkg_CheckPackage(rec.r);
    std::string out = std::to_string(set) + " " + std::to_string(check) + " " + (rec.r->packageMessage ? rec.r->packageMessage : "-") + " " + Text(rec.r->name) + " " +
                      Text(rec.r->idText);
    for (int32_t i = 0; rec.r->packageValues && i < rec.r->packageValues->count; i++)
      out += std::string("|") + rec.r->packageValues->values[i].text;
    return out;
  };
  const std::string still = run();
  // Switched on only around the second run and off again before the comparison, so that later
  // tests do not run with moving blocks.
  Mem_SetDebugMoveAll(1);
  const std::string moving = run();
  Mem_SetDebugMoveAll(0);
  EXPECT_EQ(still, moving);
  // Equal strings alone would also pass if both runs failed alike, so the start must be the 12
  // characters of two zero codes and the success message.
  EXPECT_EQ(still.substr(0, 12), "0 0 Success ");
}

}  // namespace
