// Form submission: the successful controls and their values, charsets, image coordinates, the GET
// query and the POST bodies (read back with python3's urllib.parse and email parsers), file
// uploads, and failures that send nothing.
#include <cstdio>
#include <unistd.h>

#include <cstdlib>
#include <fstream>

#include "net/form_encoder.h"
#include "net/load_records.h"
#include "net/post_body.h"
#include "paint/tests/form_fixture.h"

namespace {

// Runs python3 over the bytes (in a temporary file) and gives its output.
std::string Python(const std::string& script, const std::string& bytes) {
  char path[] = "/tmp/form_submit_XXXXXX";
  const int fd = mkstemp(path);
  EXPECT_GE(fd, 0);
  if (fd < 0) return "";
  {
    std::ofstream out(path, std::ios::binary);
    out << bytes;
  }
  close(fd);
  const std::string command = "python3 -c '" + script + "' " + path;
  FILE* pipe = popen(command.c_str(), "r");
  EXPECT_NE(pipe, nullptr) << "python3 is needed";
  std::string result;
  char buffer[512];
  size_t n = 0;
  while (pipe != nullptr && (n = fread(buffer, 1, sizeof buffer, pipe)) > 0) result.append(buffer, n);
  if (pipe != nullptr) {
    EXPECT_EQ(pclose(pipe), 0) << command;
  }
  unlink(path);
  return result;
}

// urllib.parse.parse_qsl's pairs as "name=value" lines (bytes shown as Python escapes).
std::string ParseQuery(const std::string& query) {
  return Python(
      "import sys,urllib.parse\n"
      "data=open(sys.argv[1],\"rb\").read().decode(\"latin-1\")\n"
      "for k,v in urllib.parse.parse_qsl(data,keep_blank_values=True,encoding=\"latin-1\"):\n"
      "  print(ascii(k)[1:-1]+\"=\"+ascii(v)[1:-1])\n",
      query);
}

// The email parser's parts as "name|filename|payload" lines.
std::string ParseMultipart(const std::string& body) {
  const std::string boundary = body.substr(2, body.find("\r\n") - 2);
  return Python(
      "import sys,email,email.policy\n"
      "data=open(sys.argv[1],\"rb\").read()\n"
      "msg=email.message_from_bytes(b\"Content-Type: multipart/form-data; boundary=" +
          boundary +
          "\\r\\n\\r\\n\"+data,policy=email.policy.HTTP)\n"
          "for p in msg.iter_parts():\n"
          "  print(p.get_param(\"name\",header=\"content-disposition\"),p.get_filename(),"
          "ascii(p.get_payload(decode=True))[2:-1],sep=\"|\")\n",
      body);
}

class FormSubmitTest : public FormTest {
 protected:
  // The encoded data set of the form, or "FAILED".
  std::string Body(ArenaHandle form, ArenaHandle submitter = 0, int32_t image = 0, int32_t x = 0, int32_t y = 0) {
    const FormRecord* f = Fmod_Form(&store, form);
    PostBody* body = Fmod_BuildDataSet(&store, form, submitter, f->encoding, image, x, y);
    if (body == nullptr) return "FAILED";
    MemHandle text = nullptr;
    int32_t length = 0;
    std::string result = "ENCODE FAILED";
    if (Fenc_EncodeAll(body, &text, &length) == 0) {
      result.assign(static_cast<const char*>(Mem_Lock(text)), static_cast<size_t>(length));
      Mem_Unlock(text);
      Mem_FreeHandle(text);
    }
    Fenc_ReleasePostBody(body);
    return result;
  }
  std::string Pairs(ArenaHandle form, ArenaHandle submitter = 0, int32_t image = 0, int32_t x = 0, int32_t y = 0) {
    return ParseQuery(Body(form, submitter, image, x, y));
  }
};

TEST_F(FormSubmitTest, SuccessfulControlsOnly) {
  const ArenaHandle form = Form(FORM_METHOD_POST);
  Control(form, FORM_KIND_TEXT, "q", "hello world");
  const ArenaHandle disabled = Control(form, FORM_KIND_TEXT, "off", "x");
  C(disabled)->flags |= FCTL_DISABLED;
  const ArenaHandle readOnly = Control(form, FORM_KIND_TEXT, "ro", "kept");
  C(readOnly)->flags |= FCTL_READ_ONLY;
  Control(form, FORM_KIND_TEXT, "unseen", "never shown", false);
  Control(form, FORM_KIND_TEXT, nullptr, "nameless");
  Control(form, FORM_KIND_CHECKBOX, "box", nullptr, true, 1);
  Control(form, FORM_KIND_CHECKBOX, "unchecked", "u");
  Control(form, FORM_KIND_HIDDEN, "h", "a&b=c");
  Control(form, FORM_KIND_RESET, "r");
  Control(form, FORM_KIND_BUTTON, "b", "push");
  const ArenaHandle go = Control(form, FORM_KIND_SUBMIT, "go", "Go");
  Control(form, FORM_KIND_SUBMIT, "stop", "Stop");
  const std::string expected = "q=hello world\nro=kept\nbox=on\nh=a&b=c\n";
  EXPECT_EQ(Pairs(form, go), expected + "go=Go\n");
  EXPECT_EQ(Pairs(form), expected);  // a script submit sends no button
  EXPECT_EQ(Body(form, go), "q=hello+world&ro=kept&box=on&h=a%26b%3Dc&go=Go");
}

TEST_F(FormSubmitTest, RequestsByMethod) {
  const ArenaHandle get = Form(FORM_METHOD_GET, FORM_ENCODING_URL, "http://example.test/find?old=1#top");
  Control(get, FORM_KIND_TEXT, "q", "a b");
  LoadRequest request;
  ASSERT_EQ(Fmod_Submit(&store, &request, get, 0, 0, 0, 0, 0), 1);
  EXPECT_EQ(request.method, LOAD_METHOD_GET);
  EXPECT_EQ(std::string(Atom_Text(request.url)), "http://example.test/find?q=a+b");
  EXPECT_EQ(request.body, nullptr);
  EXPECT_EQ(request.flags & (FMOD_REQUEST_FORM | FMOD_REQUEST_BY_USER), FMOD_REQUEST_FORM | FMOD_REQUEST_BY_USER);
  Req_Dispose(&request);

  const ArenaHandle post = Form(FORM_METHOD_POST, FORM_ENCODING_PLAIN, "http://example.test/post");
  Control(post, FORM_KIND_TEXT, "q", "a b");
  ASSERT_EQ(Fmod_Submit(&store, &request, post, 0, 0, 0, 0, 1), 1);
  EXPECT_EQ(request.method, LOAD_METHOD_POST);
  ASSERT_NE(request.body, nullptr);
  EXPECT_EQ(request.body->kind, FENC_TEXT_PLAIN);
  EXPECT_EQ(request.flags & (FMOD_REQUEST_POST | FMOD_REQUEST_BY_SCRIPT), FMOD_REQUEST_POST | FMOD_REQUEST_BY_SCRIPT);
  Req_Dispose(&request);
  EXPECT_EQ(Body(post), "q=a b\r\n");

  // Submitting hands the request to the form's target; a form out of the document sends nothing.
  ASSERT_EQ(Fmod_SetFormTarget(&store, post, "_blank", 6), 1);
  EXPECT_EQ(Fmod_SubmitForm(&store, post, 0, 0, 0, 0, 0, 0), 1);
  EXPECT_EQ(host.sent, std::vector<std::string>{"_blank http://example.test/post"});
  host.ops.inDocument = [](void*, ArenaHandle) { return 0; };
  EXPECT_EQ(Fmod_SubmitForm(&store, post, 0, 0, 0, 0, 0, 0), 0);
  EXPECT_EQ(host.sent.size(), 1u);
}

TEST_F(FormSubmitTest, ImageCoordinatesAndSelects) {
  const ArenaHandle form = Form();
  const ArenaHandle named = Control(form, FORM_KIND_IMAGE, "go");
  const ArenaHandle unnamed = Control(form, FORM_KIND_IMAGE, nullptr);
  EXPECT_EQ(Body(form, named, 1, 3, 7), "go.x=3&go.y=7");
  EXPECT_EQ(Body(form, unnamed, 1, -2, 0), "x=-2&y=0");

  const ArenaHandle lists = Form();
  const ArenaHandle select = Control(lists, FORM_KIND_SELECT, "pick");
  Option(select, "One", "1");
  Option(select, "Two", nullptr);
  Option(select, "Three", "3");
  Host(select).selected = {{0, 1}, {1, 1}, {2, 0}};
  EXPECT_EQ(Pairs(lists), "pick=1\npick=Two\n");
  Host(select).answers = 0;  // a host that does not answer aborts the submission
  EXPECT_EQ(Body(lists), "FAILED");

  // Options parsed before their list got its host control are read through it once it exists.
  const ArenaHandle late = Control(lists, FORM_KIND_SELECT, "late", nullptr, false);
  const ArenaHandle first = Option(late, "L", "l");
  EXPECT_EQ(C(first)->hostControl, 0);
  Fmod_SyncFromHost(&store, late, nullptr);
  EXPECT_EQ(C(first)->hostControl, C(late)->hostControl);
}

TEST_F(FormSubmitTest, CharsetsOfTheSubmission) {
  Reopen(CHARSET_SHIFT_JIS);
  // "a", a no-break space, "b" and the two-byte character U+3042 in a Shift_JIS document.
  const char* value = "a\xa0" "b\x82\xa0";
  const ArenaHandle native = Form(FORM_METHOD_GET, FORM_ENCODING_URL, "http://example.test/", CHARSET_SHIFT_JIS);
  Control(native, FORM_KIND_HIDDEN, "v", value);
  EXPECT_EQ(Body(native), "v=a+b%82%A0");
  const ArenaHandle utf8 = Form(FORM_METHOD_GET, FORM_ENCODING_URL, "http://example.test/", CHARSET_UTF_8);
  Control(utf8, FORM_KIND_HIDDEN, "v", value);
  EXPECT_EQ(Body(utf8), "v=a%C2%A0b%E3%81%82");
  // Text options that keep the no-break space.
  store.textOptions[1] = FMOD_TEXT_KEEP_NBSP;
  EXPECT_EQ(Body(native), "v=a%A0b%82%A0");

  Reopen(CHARSET_ISO_8859_1);
  const ArenaHandle wide = Form(FORM_METHOD_GET, FORM_ENCODING_URL, "http://example.test/", CHARSET_UTF_16BE);
  Control(wide, FORM_KIND_HIDDEN, "n\xe9", "\xe9t\xe9");
  EXPECT_EQ(Body(wide), "n%C3%A9=%C3%A9t%C3%A9");  // UTF-16 is sent as UTF-8
}

TEST_F(FormSubmitTest, MultipartPartsAndFiles) {
  host.fileCheck = true;
  Reopen(CHARSET_UTF_8);
  const ArenaHandle form = Form(FORM_METHOD_POST, FORM_ENCODING_MULTIPART);
  Control(form, FORM_KIND_TEXT, "title", "A & B");
  const ArenaHandle file = Control(form, FORM_KIND_FILE, "doc");
  // The user picks a file through the host.
  Host(file).fileName = "notes.txt";
  Host(file).text = "notes.txt";
  Host(file).contents = "line 1\nline 2\n";
  ASSERT_EQ(Fmod_SetChosenFile(&store, file, "notes.txt", 9), 1);
  EXPECT_EQ(ParseMultipart(Body(form)), "title|None|A & B\ndoc|notes.txt|line 1\\nline 2\\n\n");
  EXPECT_TRUE(host.Logged("query 6"));
}

TEST_F(FormSubmitTest, ScriptWrittenFileNamesAreNeverRead) {
  host.fileCheck = true;
  Reopen(CHARSET_UTF_8);
  const ArenaHandle form = Form(FORM_METHOD_POST, FORM_ENCODING_MULTIPART);
  const ArenaHandle file = Control(form, FORM_KIND_FILE, "doc");
  // A page script writes a name: the write entry masks the file flag, so nothing is stored.
  EXPECT_EQ(Fmod_SetControlTextFromScript(&store, file, "/etc/passwd", 11,
                                          FMOD_VALUE_CURRENT | FMOD_VALUE_FILE | FMOD_VALUE_PUSH),
            0);
  EXPECT_EQ(C(file)->value, nullptr);
  // Even a host control that reports a name the user never chose gets no contents query.
  Host(file).text = "/etc/passwd";
  Host(file).fileName = "/etc/passwd";
  Host(file).contents = "root:x:0:0";
  host.log.clear();
  EXPECT_EQ(ParseMultipart(Body(form)), "doc|/etc/passwd|\n");
  EXPECT_FALSE(host.Logged("query 6"));
}

// The host's own mark of the user's choice is what opens a file's contents; the same name unmarked
// is sent as a name alone.
TEST_F(FormSubmitTest, TheHostsChosenMarkOpensTheContents) {
  host.fileCheck = true;
  Reopen(CHARSET_UTF_8);
  const ArenaHandle form = Form(FORM_METHOD_POST, FORM_ENCODING_MULTIPART);
  const ArenaHandle file = Control(form, FORM_KIND_FILE, "doc");
  Host(file).fileName = Host(file).text = "notes.txt";
  Host(file).contents = "line 1\n";
  Host(file).fileChosen = 1;
  EXPECT_EQ(ParseMultipart(Body(form)), "doc|notes.txt|line 1\\n\n");
  EXPECT_TRUE(host.Logged("query 6"));
  Host(file).fileChosen = 0;
  host.log.clear();
  EXPECT_EQ(ParseMultipart(Body(form)), "doc|notes.txt|\n");
  EXPECT_FALSE(host.Logged("query 6"));
}

TEST_F(FormSubmitTest, RequiredAndMaskedFields) {
  const ArenaHandle form = Form();
  FormControlInit init;
  Fmod_InitControlState(&init, 0, store.charset);
  init.form = form;
  init.kind = FORM_KIND_TEXT;
  init.name = T("code");
  init.required = 1;
  init.inputFormat = T("NNN");
  const ArenaHandle code = Fmod_NewControl(&store, &init);
  Fmod_InsertControl(&store, code, &init, 0);
  Fmod_SyncFromHost(&store, code, &init);
  static int32_t errors = 0;
  host.ops.inputFormatError = [](void*, MemHandle, MemHandle) { ++errors; };
  EXPECT_EQ(Body(form), "FAILED");  // required and empty
  EXPECT_EQ(host.notices, std::vector<int32_t>{FMOD_NOTICE_REQUIRED});
  Host(code).text = "12x";
  EXPECT_EQ(Body(form), "FAILED");  // does not fit the mask
  EXPECT_EQ(errors, 1);
  Host(code).text = "123";
  EXPECT_EQ(Body(form), "code=123");
}

TEST_F(FormSubmitTest, FailuresSendNothingAndKeepValues) {
  const ArenaHandle form = Form(FORM_METHOD_GET, FORM_ENCODING_URL, "http://example.test/x");
  const ArenaHandle field = Control(form, FORM_KIND_TEXT, "n\xc3\xa9", "v");
  Host(field).text = "typed";
  Control(form, FORM_KIND_HIDDEN, "h", "\xc3\xa9");
  Control(form, FORM_KIND_IMAGE, "img");
  // Count the allocations of one submission, then fail each in turn.
  Atom warm = Atom_InternCStr("http://example.test/x?n%C3%A9=typed&h=%C3%A9");
  LoadRequest request;
  Mem_SetDebugFailAt(0, 0);
  ASSERT_EQ(Fmod_Submit(&store, &request, form, 0, 0, 0, 0, 0), 1);
  const int32_t calls = Mem_GetDebugAllocCalls();
  EXPECT_GT(calls, 8);  // names, values, conversions, the set, the query and the address
  Req_Dispose(&request);
  Mem_SetDebugMoveAll(0);
  for (int32_t n = 1; n <= calls; n++) {
    SCOPED_TRACE(n);
    Host(field).text = "typed";
    int32_t before = 0, after = 0, largest = 0;
    Mem_GetFreeStats(&before, &largest);
    Mem_SetDebugFailAt(n, 0);
    const int32_t built = Fmod_Submit(&store, &request, form, 0, 0, 0, 0, 0);
    Mem_SetDebugFailAt(0, 0);
    if (built) Req_Dispose(&request);
    Mem_GetFreeStats(&after, &largest);
    EXPECT_EQ(built, 0);
    EXPECT_EQ(after, before);
    EXPECT_EQ(Value(field), "typed");  // what was stored stays
  }
  Mem_SetDebugMoveAll(1);
  Atom_Release(warm);
}

}  // namespace
