// The parse session over the loaders' real parse driver, the real load reader and in-memory loads of
// the real load manager: the reader's charset detection and the trial run of a charset change, on
// fixtures made with iconv.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "parse_driver/parse_driver.h"
#include "foundation/charsets/cs_types.h"
#include "foundation/tests/cs_test_util.h"
#include "markup/html/parse_session.h"
#include "markup/tree/doc_convert.h"
#include "net/load_reader.h"
#include "markup/tests/session/session_fixture.h"
#include "net/tests/load_fixture.h"

namespace {

const std::string RUSSIAN = "Съешь же ещё этих мягких французских булок, да выпей чаю. Широкая электрификация "
                            "южных губерний даст мощный толчок подъёму сельского хозяйства.";

std::string PageIn(const char* charset, const char* declared) {
  const std::string utf8 = std::string("<html><head><meta http-equiv=\"Content-Type\" content=\"text/html; charset=") +
                           declared + "\"><title>" + RUSSIAN + "</title></head><body><p>" + RUSSIAN + "</p><p>" +
                           RUSSIAN + "</p></body></html>";
  const Bytes bytes = Iconv(S(utf8), "UTF-8", charset);
  EXPECT_FALSE(bytes.empty()) << charset;
  return std::string(bytes.begin(), bytes.end());
}

// The reader's target: keeps every chunk of converted text.
int32_t Collect(LoadHandle*, const uint8_t* text, int32_t* used, int32_t, int32_t, int32_t final, void* context) {
  static_cast<std::string*>(context)->append(reinterpret_cast<const char*>(text), static_cast<size_t>(*used));
  return final ? READER_DONE : 0;
}

class SessionDriverTest : public SessionTest {};

// A windows-1251 declaration met in a Latin-1 session is taken when a second driver, told of it as
// the document's own, decides on it for the load's bytes, and refused when a higher source or the
// bytes say otherwise.
TEST_F(SessionDriverTest, ACharsetChangeIsTakenWhenTheTrialDriverAgrees) {
  struct Case {
    const char* name;
    const char* bytesIn;
    bool byteOrderMark;
    int32_t declared;
    int32_t taken;
  } cases[] = {
      {"windows-1251 bytes", "WINDOWS-1251", false, -1, 1},
      {"the response declares Latin-1", "WINDOWS-1251", false, CHARSET_ISO_8859_1, 0},
      {"UTF-8 bytes with a byte-order mark", "UTF-8", true, -1, 0},
      {"UTF-16 bytes with a byte-order mark", "UTF-16", false, -1, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string bytes = PageIn(c.bytesIn, "windows-1251");
    if (c.byteOrderMark) bytes = "\xEF\xBB\xBF" + bytes;
    Open(bytes, c.declared);
    Cs_SelectSet(&session_.charset, CHARSET_ISO_8859_1);
    EXPECT_EQ(Html_SessionSetCharset(&session_, CHARSET_WINDOWS_1251), c.taken);
    EXPECT_EQ(session_.charset.id, c.taken ? CHARSET_WINDOWS_1251 : CHARSET_ISO_8859_1);
    Close();
  }
}

// The reader asks the session's driver for the charset of an undeclared load: a byte-order mark
// names it, the text reaches the target converted, as iconv decodes it; a charset the response
// declares is taken without detection.
TEST_F(SessionDriverTest, TheReaderDecodesWhatTheDriverDecides) {
  struct Case {
    const char* name;
    const char* bytesIn;
    int32_t declared;
    int32_t charset;
  } cases[] = {
      {"UTF-16 with its byte-order mark", "UTF-16", -1, CHARSET_UTF_16LE},
      {"declared windows-1251", "WINDOWS-1251", CHARSET_WINDOWS_1251, CHARSET_WINDOWS_1251},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string bytes = PageIn(c.bytesIn, c.bytesIn);
    Open(bytes, c.declared);
    std::string text;
    Req_SetReaderTarget(&session_.reader, Collect, &text);
    int32_t state = 0;
    for (int32_t poll = 0; poll < 64 && !(state & READER_DONE); poll++) state = Req_PollReader(&session_.reader);
    EXPECT_EQ(state & (READER_DONE | READER_FAILED), READER_DONE);
    EXPECT_EQ(session_.charset.id, c.charset);
    const ::Bytes decoded = Iconv(S(bytes), c.bytesIn, "UTF-8");
    EXPECT_EQ(text, std::string(decoded.begin(), decoded.end()));
    Close();
  }
}

}  // namespace
