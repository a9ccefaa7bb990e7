// The sax_trace driver over the documents of markup/tests/data/sax: the same events whatever the
// piece size, and the same events as `xmllint --sax` after this normalisation:
// - both sides: text events (characters and ignorable white space; xmllint's pcdata for CDATA)
//   merged while adjacent; text outside the root element dropped (xmllint does not report it);
// - xmllint: warnings, getEntity, externalSubset and reference events dropped; attributes it adds
//   from DTD defaults dropped (this parser adds none); attribute values compared as xmllint prints
//   them, the first 4 bytes and the length; element declarations by name only; attribute
//   declarations by element, name, type code, default code and default value;
// - this parser: endPrefixMapping and endDTD dropped; startPrefixMapping folded into the element
//   that declares it, as xmllint lists namespaces; startCDATA/endCDATA around their text.
// Documents whose events xmllint does not resolve are compared with their expected events instead:
// entities.xml (internal entities in text and attributes: xmllint reports the reference, not its
// replacement text) and amp_attribute.xml (xmllint hands "&amp;" in an attribute value on as
// "&#38;").
#include <gtest/gtest.h>

#include <sys/wait.h>

#include <cstdio>
#include <string>
#include <vector>

namespace {

// Runs the sax_trace program as a child process over the sample documents and turns its output and
// xmllint's into lists of canonical event strings that can be compared directly. Shell captures
// output and exit status; FromTrace and FromXmllint read the two print formats and feed a Canon,
// which merges text and tracks element depth. Both converters must spell an event the same way, so
// a change to one needs the same change in the other. The piece-size and driver-error tests work
// on raw output and exit codes instead.
struct Outcome {
  int status = -1;
  std::string out;
};

// Runs the command through the shell, so redirections work, and captures standard output only. The
// status stays -1 when the pipe cannot be opened and is -1 again when the shell did not exit
// normally.
Outcome Shell(const std::string& command) {
  Outcome run;
  FILE* pipe = popen(command.c_str(), "r");
  if (!pipe) return run;
  char buffer[65536];
  size_t got;
  while ((got = fread(buffer, 1, sizeof buffer, pipe)) > 0) run.out.append(buffer, got);
  // Comes after reading to the end: closing earlier could kill a child that is still writing, and
  // its exit code would be lost.
  const int status = pclose(pipe);
  run.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return run;
}

// Does not escape, so the text must hold no single quote itself.
std::string Quote(const std::string& s) { return "'" + s + "'"; }
std::string Data(const char* name) { return std::string(TOBREL_TEST_DATA) + "/sax/" + name; }

// Options stay unquoted so that "--chunk 7" reaches the program as two words. Standard error is
// merged in, which lets a test find messages such as "cannot read" in the output.
Outcome Trace(const std::string& file, const std::string& options = "") {
  return Shell(std::string(SAX_TRACE_PATH) + " " + options + " " + Quote(file) + " 2>&1");
}

// Keeps empty lines in the middle but adds none for a final line end: "a\n\nb\n" gives a, an empty
// line and b.
std::vector<std::string> Lines(const std::string& out) {
  std::vector<std::string> lines;
  size_t start = 0;
  while (start < out.size()) {
    size_t end = out.find('\n', start);
    if (end == std::string::npos) end = out.size();
    lines.push_back(out.substr(start, end - start));
    start = end + 1;
  }
  return lines;
}

// Escapes as sax_trace does.
std::string Escape(const std::string& raw) {
  std::string out;
  for (const char c : raw) {
    // Doubling the backslash keeps a literal backslash followed by n distinct from an escaped line
    // end.
    if (c == '\\') out += "\\\\";
    else if (c == '\n') out += "\\n";
    else if (c == '\r') out += "\\r";
    else if (c == '\t') out += "\\t";
    else out += c;
  }
  return out;
}

// Canonical events with text merging and the depth rule applied.
class Canon {
 public:
  // Only buffers, so neighbouring calls join into one event. At depth 0, before the root starts or
  // after it ends, the text is dropped.
  void Text(const std::string& escaped) {
    if (depth_ > 0) text_ += escaped;
  }
  void Add(const std::string& event) {
    // Buffered text came before this event, so it has to be written out first to keep document
    // order.
    Flush();
    events_.push_back(event);
  }
  void Start(const std::string& event) {
    Add(event);
    depth_++;
  }
  void End(const std::string& event) {
    Add(event);
    depth_--;
  }
  std::vector<std::string> Done() {
    Flush();
    return events_;
  }

 private:
  void Flush() {
    if (!text_.empty()) events_.push_back("text " + text_);
    text_.clear();
  }
  std::vector<std::string> events_;
  std::string text_;
  int depth_ = 0;
};

// Takes everything between the first parenthesis and the last character, which must be the closing
// one: "comment(a(b))" gives "a(b)".
std::string Arg(const std::string& line) {
  const size_t open = line.find('(');
  return line.substr(open + 1, line.size() - open - 2);
}

// Keeps empty parts, so positions stay fixed: "r, , " gives r and two empty strings. Even an empty
// input gives one part.
std::vector<std::string> Split(const std::string& args) {
  std::vector<std::string> parts;
  size_t start = 0;
  for (;;) {
    const size_t comma = args.find(", ", start);
    parts.push_back(args.substr(start, comma == std::string::npos ? std::string::npos : comma - start));
    if (comma == std::string::npos) return parts;
    start = comma + 2;
  }
}

// Yields the numbers libxml2 uses for attribute types, which xmllint prints: ID is at index 1 and
// gives 2, NMTOKENS gives 8, an enumeration such as "(a|b)" gives 9. The table order therefore
// matters.
int TypeCode(const std::string& type) {
  static const char* const kTypes[] = {"CDATA", "ID", "IDREF", "IDREFS", "ENTITY", "ENTITIES", "NMTOKEN", "NMTOKENS"};
  for (int i = 0; i < 8; i++)
    if (type == kTypes[i]) return i + 1;
  if (!type.empty() && type[0] == '(') return 9;
  return 10;  // NOTATION
}

// The same for libxml2's default codes; a declaration with no keyword, having just a default
// value, gives 1.
int ModeCode(const std::string& mode) {
  if (mode == "#REQUIRED") return 2;
  if (mode == "#IMPLIED") return 3;
  if (mode == "#FIXED") return 4;
  return 1;
}

// An absent value is printed as a null word by xmllint but as nothing by sax_trace; both become
// empty here.
std::string Null(const std::string& text) { return text == "(null)" || text == "NULL" ? "" : text; }

std::vector<std::string> FromTrace(const std::string& out) {
  Canon canon;
  // Prefix mappings arrive before the element that declares them, so they are collected here and
  // emptied once its start event has used them.
  std::string mappings;
  bool inCdata = false;
  std::string cdata;
  for (const std::string& line : Lines(out)) {
    const std::string name = line.substr(0, line.find('('));
    if (name == "characters" || name == "ignorableWhitespace") {
      if (inCdata) cdata += Arg(line);
      else canon.Text(Arg(line));
    } else if (name == "startCDATA") {
      inCdata = true;
      cdata.clear();
    } else if (name == "endCDATA") {
      inCdata = false;
      canon.Text("");
      // A CDATA section stays an event of its own: "a", then CDATA "b", then "c" gives text a,
      // cdata b, text c.
      canon.Add("cdata " + cdata);
    } else if (name == "startPrefixMapping") {
      const std::vector<std::string> p = Split(Arg(line));
      mappings += " ns " + p[0] + "=" + p[1];
    } else if (name == "startElement") {
      const std::vector<std::string> p = Split(Arg(line));
      std::string event = "start " + p[0] + " " + p[1] + mappings;
      mappings.clear();
      // Attributes: ", {uri}qname='value'" each.
      const std::string rest = Arg(line);
      // Searches the raw arguments, as a value may itself hold a comma. In "{}, r, r, 2,
      // {}a='x&y', {}b='&'" the first hit is the separator before {}a; its value ends where "', {"
      // begins, and the last value ends at the final quote.
      for (size_t at = rest.find(", {"); at != std::string::npos;) {
        const size_t close = rest.find('}', at);
        const size_t eq = rest.find("='", close);
        size_t quote = rest.find("', {", eq + 2);
        const size_t stop = quote == std::string::npos ? rest.size() - 1 : quote;
        const std::string value = rest.substr(eq + 2, stop - eq - 2);
        // Written as the first 4 bytes and the full size, which is as much as xmllint shows: a
        // 15-byte value starting with "short" becomes shor/15.
        event += " attr " + rest.substr(close + 1, eq - close - 1) + "=" + value.substr(0, 4) + "/" +
                 std::to_string(value.size());
        at = quote == std::string::npos ? quote : quote + 1;
      }
      canon.Start(event);
    } else if (name == "endElement") {
      const std::vector<std::string> p = Split(Arg(line));
      canon.End("end " + p[0] + " " + p[1]);
    } else if (name == "comment") {
      canon.Add("comment " + Arg(line));
    } else if (name == "processingInstruction") {
      const std::vector<std::string> p = Split(Arg(line));
      canon.Add("pi " + p[0] + " " + (p.size() > 1 ? p[1] : ""));
    } else if (name == "startDTD") {
      canon.Add("dtd " + Arg(line));
    } else if (name == "elementDecl") {
      canon.Add("element " + Split(Arg(line))[0]);
    } else if (name == "attributeDecl") {
      const std::vector<std::string> p = Split(Arg(line));
      // The fifth part exists even without a default value, because Split keeps an empty last
      // part.
      canon.Add("attlist " + p[0] + " " + p[1] + " " + std::to_string(TypeCode(p[2])) + " " +
                std::to_string(ModeCode(p[3])) + " " + p[4]);
    } else if (name == "externalEntityDecl") {
      const std::vector<std::string> p = Split(Arg(line));
      // The 2 is libxml2's type code for an external parsed general entity, put in to line up with
      // the type that xmllint prints.
      canon.Add("entity " + p[0] + " 2 " + p[1] + " " + p[2]);
    } else if (name == "notationDecl") {
      canon.Add("notation " + Arg(line));
    } else if (name == "startDocument" || name == "endDocument") {
      canon.Add(name);
    }
  }
  return canon.Done();
}

std::vector<std::string> FromXmllint(const std::string& out) {
  // Texts may hold line ends: a line that does not begin an event continues the one before.
  std::vector<std::string> lines;
  for (const std::string& line : Lines(out)) {
    // The empty check keeps back() valid when the very first line is not an event.
    if (line.rfind("SAX.", 0) == 0 || lines.empty()) lines.push_back(line);
    else lines.back() += "\n" + line;
  }
  Canon canon;
  // Turns a quoted URI into the braced form of sax_trace: 'urn:x' becomes {urn:x}, and NULL
  // becomes {}.
  const auto uri = [](const std::string& quoted) {
    return "{" + (quoted == "NULL" ? std::string() : quoted.substr(1, quoted.size() - 2)) + "}";
  };
  for (const std::string& line : lines) {
    const std::string name = line.substr(4, line.find('(') - 4);
    if (name == "characters" || name == "pcdata") {
      const std::string args = line.substr(line.find('(') + 1);
      // The length is the last argument, so the cut is made at the last separator; the text before
      // it may hold commas.
      const size_t comma = args.rfind(", ");
      const std::string text = Escape(args.substr(0, comma));
      if (name == "pcdata") {
        canon.Text("");
        canon.Add("cdata " + text);
      } else {
        canon.Text(text);
      }
    } else if (name == "startElementNs") {
      // local, prefix, 'uri', namespaces, xmlns[:p]='u'..., attributes, defaulted, name='vvvv...', length...
      const std::string args = Arg(line);
      const std::vector<std::string> head = Split(args);
      std::string event = "start " + uri(head[2]) + " " + head[0];
      // Skips the four leading fields and their four two-character separators, hence 8. For "r,
      // NULL, NULL, 0, 1, 0, ..." that is 1+4+4+1+8 = 18, the start of the attribute total.
      size_t at = head[0].size() + head[1].size() + head[2].size() + head[3].size() + 8;
      for (int i = 0, n = std::stoi(head[3]); i < n; i++) {
        const size_t eq = args.find("='", at);
        const size_t close = args.find("', ", eq + 2);
        const std::string decl = args.substr(at, eq - at);
        // "xmlns:p" loses its first 6 characters and leaves p; plain "xmlns" has only 5 and gives
        // the empty prefix.
        event += " ns " + (decl.size() > 6 ? decl.substr(6) : std::string()) + "=" + args.substr(eq + 2, close - eq - 2);
        at = close + 3;
      }
      const size_t comma = args.find(", ", at);
      const int total = std::stoi(args.substr(at, comma - at));
      const size_t comma2 = args.find(", ", comma + 2);
      const int defaulted = std::stoi(args.substr(comma + 2, comma2 == std::string::npos ? std::string::npos : comma2 - comma - 2));
      // Without attributes there is no further separator, and npos keeps the loop below from
      // running.
      at = comma2;
      for (int i = 0; i < total && at != std::string::npos; i++) {
        const size_t eq = args.find("='", at + 2);
        const size_t dots = args.find("...', ", eq + 2);
        const size_t next = args.find(", ", dots + 6);
        const size_t length = std::stoul(args.substr(dots + 6, next == std::string::npos ? std::string::npos : next - dots - 6));
        // libxml2 puts defaulted attributes last, so stopping short of them drops exactly those.
        // Its values have no terminator, so the 4 printed bytes can run past a shorter value;
        // cutting to the length removes the excess.
        if (i < total - defaulted)
          event += " attr " + args.substr(at + 2, eq - at - 2) + "=" +
                   Escape(args.substr(eq + 2, dots - eq - 2).substr(0, length)) + "/" + std::to_string(length);
        at = next;
      }
      canon.Start(event);
    } else if (name == "endElementNs") {
      const std::vector<std::string> p = Split(Arg(line));
      canon.End("end " + uri(p[2]) + " " + p[0]);
    } else if (name == "comment") {
      canon.Add("comment " + Escape(Arg(line)));
    } else if (name == "processingInstruction") {
      const std::vector<std::string> p = Split(Arg(line));
      canon.Add("pi " + p[0] + " " + (p.size() > 1 ? Null(p[1]) : ""));
    } else if (name == "internalSubset") {
      canon.Add("dtd " + Arg(line));
    } else if (name == "elementDecl") {
      canon.Add("element " + Split(Arg(line))[0]);
    } else if (name == "attributeDecl") {
      const std::vector<std::string> p = Split(Arg(line));
      canon.Add("attlist " + p[0] + " " + p[1] + " " + p[2] + " " + p[3] + " " + Null(p[4]));
    } else if (name == "entityDecl") {
      const std::vector<std::string> p = Split(Arg(line));
      // Parts 2 and 3 are the public and system identifiers; the entity content after them is left
      // out, as on the other side.
      canon.Add("entity " + p[0] + " " + p[1] + " " + Null(p[2]) + " " + Null(p[3]));
    } else if (name == "notationDecl") {
      const std::vector<std::string> p = Split(Arg(line));
      // Joined with commas again because FromTrace passes the raw argument list of this event
      // through.
      canon.Add("notation " + p[0] + ", " + Null(p[1]) + ", " + Null(p[2]));
    } else if (name == "startDocument" || name == "endDocument") {
      canon.Add(name);
    }
  }
  return canon.Done();
}

const char* const kCompared[] = {"namespaces.xml", "attributes.xml", "lexical.xml", "dtd.xml",
                                 "doctype.xml",    "config.xml",     "whitespace.xml"};
const char* const kExpected[] = {"entities.xml", "amp_attribute.xml"};

TEST(SaxCorpusTest, PiecesGiveTheSameEvents) {
  std::vector<const char*> all(std::begin(kCompared), std::end(kCompared));
  all.insert(all.end(), std::begin(kExpected), std::end(kExpected));
  for (const char* name : all) {
    const Outcome whole = Trace(Data(name));
    EXPECT_EQ(whole.status, 0) << name << "\n" << whole.out;
    // A piece size of 1 splits every longer token, and 7 moves the cuts to other places. Raw
    // output is compared, so even a characters event broken at a piece boundary fails.
    for (const char* chunk : {"--chunk 1", "--chunk 7"}) {
      const Outcome cut = Trace(Data(name), chunk);
      EXPECT_EQ(cut.status, 0) << name << " " << chunk;
      EXPECT_EQ(cut.out, whole.out) << name << " " << chunk;
    }
  }
}

TEST(SaxCorpusTest, MatchesXmllint) {
  if (Shell("command -v xmllint >/dev/null 2>&1").status != 0) GTEST_SKIP() << "xmllint is not installed";
  for (const char* name : kCompared) {
    const Outcome ours = Trace(Data(name));
    // No network access, so a document type with a remote system identifier is not fetched.
    const Outcome theirs = Shell("xmllint --sax --nonet " + Quote(Data(name)) + " 2>/dev/null");
    ASSERT_EQ(theirs.status, 0) << name;
    const std::vector<std::string> a = FromTrace(ours.out), b = FromXmllint(theirs.out);
    EXPECT_EQ(a, b) << name;
    // Two empty lists would also be equal. A lone root element already gives 4 events: document
    // start, element start, element end and document end.
    EXPECT_GT(a.size(), 3u) << name;
  }
}

// The documents xmllint does not resolve, against the events this parser must give.
TEST(SaxCorpusTest, EntityDocumentsGiveTheirExpectedEvents) {
  const Outcome entities = Trace(Data("entities.xml"));
  EXPECT_EQ(FromTrace(entities.out),
            (std::vector<std::string>{"startDocument", "dtd r, , ", "start {} r attr a=shor/15", "text short and two words",
                                      "end {} r", "endDocument"}));
  // Checked in the raw output because FromTrace drops the entity boundaries and merges their text.
  EXPECT_NE(entities.out.find("startEntity(e)\ncharacters(short)\nendEntity(e)"), std::string::npos);
  const Outcome amp = Trace(Data("amp_attribute.xml"));
  EXPECT_NE(amp.out.find("startElement({}, r, r, 2, {}a='x&y', {}b='&')"), std::string::npos) << amp.out;
}

TEST(SaxCorpusTest, DriverErrors) {
  // The driver's exit codes: 1 for a file it cannot read, 2 for wrong usage, such as no file or a
  // piece size of 0.
  const Outcome missing = Trace("/nonexistent/file.xml");
  EXPECT_EQ(missing.status, 1);
  EXPECT_NE(missing.out.find("cannot read"), std::string::npos);
  EXPECT_EQ(Shell(std::string(SAX_TRACE_PATH) + " 2>/dev/null").status, 2);
  EXPECT_EQ(Shell(std::string(SAX_TRACE_PATH) + " --chunk 0 x 2>/dev/null").status, 2);
  // A malformed document: the fatal error is the last line and the exit code 3.
  const Outcome bad = Shell("printf '<a>\\n<b></a>' > /tmp/sax_corpus_bad.xml && " + std::string(SAX_TRACE_PATH) +
                            " /tmp/sax_corpus_bad.xml; echo \"rc=$?\"; rm -f /tmp/sax_corpus_bad.xml");
  // The position is just after the wrong end tag: the second line, "<b></a>", has 7 characters, so
  // the column is 8. The status is echoed inside the command because the cleanup that follows
  // would replace it.
  EXPECT_NE(bad.out.find("fatalError(tobrel:sax/errors/xml/wfc-ElementTypeMatch, 2, 8)\nrc=3"), std::string::npos)
      << bad.out;
}

}  // namespace
