// Widget records: the version rule, ".mad" written and read back, damaged ".mad" files, the
// identity taken from the widget index and the wrappers that answer without a kind's operation.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "foundation/text/str_handle.h"
#include "widgets/store_file.h"
#include "widgets/widget_record.h"

namespace {

// Checks the rules of a single widget record: version texts, the ".mad" form, the identity and the
// small accessors. Most tests start from EmptyRecord, where -1 in packageCharset and signedFlag
// means "not set", since 0 is a real value for both. The helpers Be32, Text and Mad compose the
// expected bytes without the code under test, and Read passes such bytes to Wst_ReadMad. A record
// that has been read holds references to its atoms, so ReleaseAtoms must run before it goes out of
// scope.
WidgetRecord EmptyRecord() {
  WidgetRecord r = {};
  r.packageCharset = -1;
  r.signedFlag = -1;
  return r;
}

// Gives back one reference for each text the record holds and nulls the field, so a second call
// does nothing.
void ReleaseAtoms(WidgetRecord* r) {
  for (Atom* a : {&r->descriptorUrl, &r->packageUrl, &r->extraText}) {
    if (*a) Atom_Release(*a);
    *a = nullptr;
  }
}

std::string Be32(uint32_t v) {
  std::string s(4, '\0');
  for (int i = 0; i < 4; i++) s[static_cast<size_t>(i)] = static_cast<char>(v >> (24 - 8 * i));
  return s;
}
// A null text is the length 0xFFFFFFFF with no bytes after it, which keeps it apart from an empty
// text, whose length is 0.
std::string Text(const char* t) { return t ? Be32(static_cast<uint32_t>(strlen(t))) + t : Be32(0xFFFFFFFFu); }

// Seven 4-byte words make the fixed 28 bytes, in this order: domain, state, the lengths of the two
// URLs, the flag, the length of the extra text, and the charset. The bytes of a text follow its
// own length directly, so later words shift with it.
std::string Mad(uint32_t domain, uint32_t state, const char* d, const char* p, uint32_t flag, const char* x,
                uint32_t charset) {
  return Be32(domain) + Be32(state) + Text(d) + Text(p) + Be32(flag) + Text(x) + Be32(charset);
}

int32_t Read(WidgetRecord* r, const std::string& bytes) {
  return Wst_ReadMad(r, reinterpret_cast<const uint8_t*>(bytes.data()), static_cast<int32_t>(bytes.size()));
}

TEST(WidgetVersion, Rule) {
  // The accepted form has two or three parts of digits, each at most 99, with white space allowed
  // around the whole text but not inside it. The limit is on the value and not on the number of
  // digits, so "1.0000000000099" gives 1.99.0, while "1.100" is refused.
  struct Case {
    const char* text;
    int32_t rc, major, minor, micro;
  } cases[] = {
      {"1.0", 0, 1, 0, 0},      {" 2.10.3 ", 0, 2, 10, 3}, {"\t99.99.99\n", 0, 99, 99, 99}, {"0.0.0", 0, 0, 0, 0},
      {"1", -8, 0, 0, 0},       {"1.2.3.4", -8, 0, 0, 0},  {"1.100", -8, 0, 0, 0},         {"1.2.", -8, 0, 0, 0},
      {"1.a", -8, 0, 0, 0},     {".1.2", -8, 0, 0, 0},     {"1..2", -8, 0, 0, 0},          {"", -8, 0, 0, 0},
      {"   ", -8, 0, 0, 0},     {"1. 2", -8, 0, 0, 0},     {"-1.2", -8, 0, 0, 0},          {"1.2 3", -8, 0, 0, 0},
      {"1.0000000000099", 0, 1, 99, 0},  // leading zeros count for nothing
      {"1.99999999999", -8, 0, 0, 0},
  };
  for (const Case& c : cases) {
    // The value -7 cannot come out of a parse, so finding it afterwards shows that the output was
    // not touched.
    int32_t v[3] = {-7, -7, -7};
    EXPECT_EQ(c.rc, Wst_ParseVersion(&v[0], &v[1], &v[2], c.text, static_cast<int32_t>(strlen(c.text)))) << c.text;
    if (c.rc == 0) {
      EXPECT_EQ(c.major, v[0]) << c.text;
      EXPECT_EQ(c.minor, v[1]) << c.text;
      EXPECT_EQ(c.micro, v[2]) << c.text;
    } else {
      EXPECT_EQ(-7, v[0]) << c.text;  // nothing written on refusal
    }
  }
}

TEST(WidgetVersion, Compare) {
  // The result is 1 for equal versions, 2 when the text is the newer one, 0 when the record is
  // newer and -8 when the text is no version. Parts compare as numbers: 1.9.9 against "1.10" gives
  // 2 because 10 is above 9, though the text "10" sorts before "9". A missing third part counts as
  // 0, so 1.2.3 is newer than "1.2".
  struct Case {
    int32_t major, minor, micro;
    const char* text;
    int32_t rc;
  } cases[] = {
      {1, 2, 0, "1.2", 1},  {1, 9, 9, "1.10", 2}, {1, 10, 0, "1.9.9", 0}, {2, 0, 0, "1.99.99", 0},
      {1, 2, 3, "1.2.4", 2}, {1, 2, 3, "1.2.2", 0}, {1, 2, 3, "1.2", 0},    {1, 2, 3, "1.x", -8},
  };
  for (const Case& c : cases) {
    WidgetRecord r = EmptyRecord();
    r.versionMajor = c.major;
    r.versionMinor = c.minor;
    r.versionMicro = c.micro;
    EXPECT_EQ(c.rc, Wst_CompareVersion(&r, c.text, static_cast<int32_t>(strlen(c.text)))) << c.text;
  }
}

TEST(WidgetMad, EmptyRecordIs28Bytes) {
  WidgetRecord r = EmptyRecord();
  r.signerDomain = 3;
  r.stateWord = 0x01020304;
  ASSERT_EQ(WST_MAD_FIXED_SIZE, Wst_MadSize(&r));
  uint8_t buffer[64];
  int32_t offset = 0;
  // The buffer size given is exactly the size needed, so a writer that wanted even one spare byte
  // would fail here.
  ASSERT_EQ(0, Wst_WriteMad(&r, buffer, WST_MAD_FIXED_SIZE, &offset));
  EXPECT_EQ(28, offset);
  EXPECT_EQ(Mad(3, 0x01020304, nullptr, nullptr, 0xFFFFFFFFu, nullptr, 0xFFFFFFFFu),
            std::string(reinterpret_cast<char*>(buffer), 28));
  offset = 1;
  // From offset 1 only 27 of the 28 bytes remain; the refusal must also leave the offset where it
  // was.
  EXPECT_EQ(-8, Wst_WriteMad(&r, buffer, WST_MAD_FIXED_SIZE, &offset));
  EXPECT_EQ(1, offset);
}

TEST(WidgetMad, RoundTripWithTexts) {
  WidgetRecord r = EmptyRecord();
  r.signerDomain = -2;
  r.stateWord = 7;
  r.descriptorUrl = Atom_InternCStr("http://example.test/w.wdf");
  // An empty text next to a null packageUrl: the two have to come back as different things.
  r.extraText = Atom_Intern("", 0, 0);
  r.signedFlag = 1;
  r.packageCharset = 106;
  const int32_t size = Wst_MadSize(&r);
  // The URL has 25 bytes; the empty and the null text add nothing beyond their length words.
  ASSERT_EQ(28 + 25, size);
  // Four filler bytes come first, so the writer has to start at the given offset and not at the
  // start of the buffer.
  std::string buffer(static_cast<size_t>(size + 4), '\x55');
  int32_t offset = 4;
  ASSERT_EQ(0, Wst_WriteMad(&r, reinterpret_cast<uint8_t*>(buffer.data()), size + 4, &offset));
  EXPECT_EQ(size + 4, offset);
  const std::string bytes = buffer.substr(4);
  EXPECT_EQ(Mad(0xFFFFFFFEu, 7, "http://example.test/w.wdf", nullptr, 1, "", 106), bytes);

  WidgetRecord back = EmptyRecord();
  ASSERT_EQ(0, Read(&back, bytes));
  EXPECT_EQ(-2, back.signerDomain);
  EXPECT_EQ(7, back.stateWord);
  // Equal texts share one atom, so comparing the pointers is enough.
  EXPECT_EQ(r.descriptorUrl, back.descriptorUrl);  // the same interned text
  EXPECT_EQ(nullptr, back.packageUrl);
  ASSERT_NE(nullptr, back.extraText);
  EXPECT_EQ(0, Atom_Length(back.extraText));
  EXPECT_EQ(1, back.signedFlag);
  EXPECT_EQ(106, back.packageCharset);
  // A record with its ".mad" fields filled takes no second one.
  EXPECT_EQ(-36, Read(&back, bytes));
  // Both records hold a reference of their own to the shared URL, so each one is released.
  ReleaseAtoms(&back);
  ReleaseAtoms(&r);
}

// Sizes that do not add up give -8 and leave the record as it was.
TEST(WidgetMad, DamagedFiles) {
  // These are 28 + 2 + 3 = 33 bytes; the cases below shorten or extend them by one.
  const std::string good = Mad(1, 2, "ab", "cde", 0, nullptr, 4);
  struct Case {
    const char* what;
    std::string bytes;
  } cases[] = {
      {"empty", ""},
      {"27 bytes", Mad(1, 2, nullptr, nullptr, 0, nullptr, 4).substr(0, 27)},
      {"one byte short", good.substr(0, good.size() - 1)},
      {"one byte over", good + "x"},
      {"length past the end", Be32(1) + Be32(2) + Be32(0x7FFFFFF0u) + "ab" + Text(nullptr) + Be32(0) + Text(nullptr) + Be32(4)},
      {"length -2", Be32(1) + Be32(2) + Be32(0xFFFFFFFEu) + Text(nullptr) + Be32(0) + Text(nullptr) + Be32(4)},
      {"length 0x80000000", Be32(1) + Be32(2) + Be32(0x80000000u) + Text(nullptr) + Be32(0) + Text(nullptr) + Be32(4)},
  };
  // The large lengths aim at the bounds check: 0x7FFFFFF0 is positive as a signed number but would
  // overflow if an offset were added to it, and 0xFFFFFFFE and 0x80000000 are negative. Of the
  // negative lengths only -1 stands for a null text. After each refusal the fields must still have
  // their empty values, also those that stand before the damage in the file.
  for (const Case& c : cases) {
    WidgetRecord r = EmptyRecord();
    EXPECT_EQ(-8, Read(&r, c.bytes)) << c.what;
    EXPECT_EQ(0, r.signerDomain) << c.what;
    EXPECT_EQ(nullptr, r.descriptorUrl) << c.what;
    EXPECT_EQ(-1, r.signedFlag) << c.what;
  }
  WidgetRecord r = EmptyRecord();
  // The unchanged bytes do load, so the refusals above come from the damage and not from the
  // sample.
  ASSERT_EQ(0, Read(&r, good));
  EXPECT_TRUE(Atom_EqualsBytes(r.descriptorUrl, "ab", 2));
  EXPECT_TRUE(Atom_EqualsBytes(r.packageUrl, "cde", 3));
  ReleaseAtoms(&r);
}

TEST(WidgetMad, NonEmptyRecordRefused) {
  const std::string bytes = Mad(0, 0, nullptr, nullptr, 0, nullptr, 0);
  // Each function moves one field away from its empty value, which alone must be enough for a
  // refusal. Setting the charset or the flag to 0 counts as filled, because empty is -1 there. The
  // address 8 is just a non-null mark, so the check may not follow it.
  void (*fills[])(WidgetRecord*) = {
      [](WidgetRecord* r) { r->stateWord = 1; },     [](WidgetRecord* r) { r->packageCharset = 0; },
      [](WidgetRecord* r) { r->signedFlag = 0; },    [](WidgetRecord* r) { r->package = reinterpret_cast<MemHandle>(8); },
      [](WidgetRecord* r) { r->descriptorValues = reinterpret_cast<WidgetConfigValues*>(8); },
  };
  for (auto fill : fills) {
    WidgetRecord r = EmptyRecord();
    fill(&r);
    EXPECT_EQ(-36, Read(&r, bytes));
  }
}

// Every allocation of the parse fails in turn: -6 and no atom left behind; blocks move meanwhile.
TEST(WidgetMad, AllocationFailures) {
  const std::string bytes = Mad(1, 2, "http://a.test/x", "http://b.test/y", 0, "extra text", 4);
  Mem_SetDebugMoveAll(1);
  Mem_SetDebugFailAt(0, 0);
  int32_t calls = 0;
  {
    // A failure point this far away is not reached; it serves to count the allocations of one good
    // read.
    Mem_SetDebugFailAt(1000000, 0);
    WidgetRecord r = EmptyRecord();
    ASSERT_EQ(0, Read(&r, bytes));
    calls = Mem_GetDebugAllocCalls();
    ReleaseAtoms(&r);
  }
  // At least one allocation is expected for each of the three texts, or the loop below would test
  // too little.
  ASSERT_GE(calls, 3);
  for (int32_t n = 1; n <= calls; n++) {
    Mem_SetDebugFailAt(n, 0);
    WidgetRecord r = EmptyRecord();
    EXPECT_EQ(-6, Read(&r, bytes)) << n;
    EXPECT_EQ(nullptr, r.descriptorUrl);
    EXPECT_EQ(nullptr, r.extraText);
    // The state word stands before the texts in the file, yet it must not be stored when a later
    // text fails.
    EXPECT_EQ(0, r.stateWord);
    // The atoms made before the failure are gone: interning again makes a fresh one of 1 reference.
    Mem_SetDebugFailAt(0, 0);
    Atom a = Atom_InternCStr("http://a.test/x");
    // A leaked atom would still be found by its text, and interning it again would then show 2
    // references.
    EXPECT_EQ(1, Atom_Header(a)->references) << n;
    Atom_Release(a);
  }
  Mem_SetDebugFailAt(0, 0);
  Mem_SetDebugMoveAll(0);
}

TEST(WidgetRecordIdentity, FromIndexTexts) {
  MemHandle name = Str_NewHandleFromCStr("Clock");
  MemHandle id = Str_NewHandleFromCStr("http://example.test/clock");
  MemHandle version = Str_NewHandleFromCStr(" 1.10 ");
  MemHandle bad = Str_NewHandleFromCStr("1.100");
  MemHandle empty = Str_NewHandleFromCStr("");
  WidgetRecord r = EmptyRecord();
  // The four refusals are a serial of 0, an empty name, a missing id and a version with a part
  // above 99. None may leave anything behind, since the same record has to accept the valid
  // identity afterwards.
  EXPECT_EQ(-8, Wst_SetRecordIdentity(&r, 0, name, id, version));
  EXPECT_EQ(-8, Wst_SetRecordIdentity(&r, 1, empty, id, version));
  EXPECT_EQ(-8, Wst_SetRecordIdentity(&r, 1, name, nullptr, version));
  EXPECT_EQ(-8, Wst_SetRecordIdentity(&r, 1, name, id, bad));
  EXPECT_EQ(nullptr, r.name);
  ASSERT_EQ(0, Wst_SetRecordIdentity(&r, 4, name, id, version));
  EXPECT_EQ(4, Wst_GetRecordSerial(&r));
  // The record keeps the handle it was given and not a copy, so the loop at the end frees each
  // text once and the record is not used after that.
  EXPECT_EQ(name, r.name);
  EXPECT_EQ(1, r.versionMajor);
  EXPECT_EQ(10, r.versionMinor);
  EXPECT_EQ(0, r.versionMicro);
  EXPECT_EQ(-36, Wst_SetRecordIdentity(&r, 5, name, id, version));
  for (MemHandle h : {name, id, version, bad, empty}) Mem_FreeHandle(h);
}

TEST(WidgetRecordWrappers, FieldsAndUserData) {
  WidgetRecord r = EmptyRecord();
  // Without a package the answer is -1, and the caller may pass null for the block.
  EXPECT_EQ(-1, Wst_GetPackageData(&r, nullptr));
  EXPECT_EQ(-1, Wst_GetSignedFlag(&r));
  EXPECT_EQ(0, Wst_SetSignerDomain(&r, 9));
  EXPECT_EQ(9, Wst_GetSignerDomain(&r));
  // Setters of fields that are set already answer before any operation is called (ops is null).
  r.firstName = r.idText = r.versionText = reinterpret_cast<MemHandle>(8);
  r.descriptorUrl = reinterpret_cast<Atom>(8);
  r.package = reinterpret_cast<MemHandle>(8);
  r.packageSize = 12;
  EXPECT_EQ(-36, Wst_SetFirstName(&r, "a", 1));
  EXPECT_EQ(-36, Wst_SetIdText(&r, "a", 1));
  EXPECT_EQ(-36, Wst_SetVersionText(&r, "1.0", 3));
  EXPECT_EQ(-36, Wst_SetDescriptorUrl(&r, reinterpret_cast<Atom>(8)));
  EXPECT_EQ(-36, Wst_SetPackage(&r, reinterpret_cast<MemHandle>(8), 1, 0));
  // A null URL is a bad argument (-8), although packageUrl itself is still unset.
  EXPECT_EQ(-8, Wst_SetPackageUrl(&r, nullptr));
  // With a package already present, loading succeeds at once and needs no operation.
  EXPECT_EQ(0, Wst_LoadWidgetPackage(&r));
  MemHandle block = nullptr;
  EXPECT_EQ(12, Wst_GetPackageData(&r, &block));
  EXPECT_EQ(r.package, block);

  WidgetRecord u = EmptyRecord();
  // The callbacks do nothing; the test looks at how they are registered, not at what they return.
  WidgetUserCallbacks callbacks = {
      .serialise = [](void*, intptr_t, uint8_t*, int32_t) { return 0; },
      .parse = [](void*, intptr_t*, const uint8_t*, int32_t) { return 0; },
      .free = [](void*, intptr_t) {},
  };
  // Saving and loading user data need registered callbacks and give -36 before that.
  EXPECT_EQ(-36, Wst_SaveUserData(&u, 1));
  EXPECT_EQ(-36, Wst_LoadUserData(&u));
  WidgetUserCallbacks partial = callbacks;
  partial.parse = nullptr;
  // One missing callback makes the set unusable. The refusal must not register the rest, or the
  // valid set on the next line would be turned away as a second one.
  EXPECT_EQ(-8, Wst_SetChangeCallbacks(&u, &partial, nullptr));
  EXPECT_EQ(0, Wst_SetChangeCallbacks(&u, &callbacks, &u));
  EXPECT_EQ(&u, u.userContext);
  EXPECT_EQ(-36, Wst_SetChangeCallbacks(&u, &callbacks, nullptr));
  intptr_t value = 0;
  // Three states are told apart: no user data gives -8, data marked present with a value of 0
  // gives -5, and a present non-zero value is handed out with 0.
  EXPECT_EQ(-8, Wst_GetRecordUserValue(&u, &value));
  u.userDataPresent = 1;
  EXPECT_EQ(-5, Wst_GetRecordUserValue(&u, &value));
  u.userData = 77;
  EXPECT_EQ(0, Wst_GetRecordUserValue(&u, &value));
  EXPECT_EQ(77, value);
}

}  // namespace
