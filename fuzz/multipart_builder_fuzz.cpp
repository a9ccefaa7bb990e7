// The multipart builder on outside parts: the first bytes choose the piece size of the response,
// the step budget, one allocation to fail and, for each part, its flags and whether its type has a
// handler; the rest is cut at 0xFF bytes into the parts' markup (at most eight parts). Fed in
// pieces with a budget it must build the tree it builds whole; with the allocation failing the parse
// must end done, failed or not started, with a tree that can still be printed; every run must give
// back every block of the heap (the parts' loads and the child session too).
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "fuzz/fuzz_heap.h"
#include "markup/html/builder_set.h"
#include "markup/html/part_list_hooks.h"
#include "tools/html_dump.h"

namespace {

struct Part {
  int32_t type;
  uint32_t flags;
  const uint8_t* bytes;
  int32_t length;
};

struct Parts {
  LoadManager* manager;
  int32_t htmlCode;
  std::vector<Part> parts;
};
Parts g_parts;

const Part* At(int32_t index) {
  return index >= 0 && index < static_cast<int32_t>(g_parts.parts.size()) ? &g_parts.parts[index] : nullptr;
}

const DocPartListHooks kHooks = {
    .partList = [](LoadHandle* load) {
      const bool response = load && load->entry && load->entry->url &&
                            std::strcmp(Atom_Text(load->entry->url), "http://example.test/document.html") == 0;
      return response ? reinterpret_cast<DocPartList*>(&g_parts) : nullptr;
    },
    .partType = [](DocPartList*, int32_t index) { return At(index) ? At(index)->type : -1; },
    .partCharset = [](DocPartList*, int32_t) { return -1; },
    .updateFlags = [](DocPartList*, int32_t index, uint32_t, int32_t) { return At(index) ? At(index)->flags : 0u; },
    .openPart = [](DocPartList*, int32_t index, LoadHandle** out) {
      const Part* part = At(index);
      if (!part) return -5;
      Atom url = Atom_InternCStr("http://example.test/part.html");
      if (!url) return -6;
      const int32_t opened = Req_OpenData(g_parts.manager, url, g_parts.htmlCode, -1, 0, out);
      Atom_Release(url);
      if (opened != 0) return opened;
      if (part->length > 0 && !Req_AppendBody(*out, part->bytes, part->length)) {
        Req_FreeHandle(*out);
        *out = nullptr;
        return -6;
      }
      Req_FinishBody(*out);
      return 0;
    },
    .findPart = nullptr,
    .partAddress = nullptr,
};

struct Env {
  HtmlDumpEnv dump;
  DocKindHandler set;
};

// The dump with adjacent text nodes of one parent merged: a part's text may arrive over several
// child steps, and the build mark that each step leaves keeps a later run from joining the node
// before it, so a tree built in pieces may hold a text split where the whole parse holds one.
std::string MergedText(const std::string& dump) {
  std::string out, pending;
  size_t pendingIndent = std::string::npos;
  auto flush = [&]() {
    if (pendingIndent != std::string::npos) out += std::string(pendingIndent, ' ') + "\"" + pending + "\"\n";
    pendingIndent = std::string::npos;
    pending.clear();
  };
  size_t at = 0;
  while (at < dump.size()) {
    size_t end = dump.find('\n', at);
    if (end == std::string::npos) end = dump.size();
    const std::string line = dump.substr(at, end - at);
    at = end + 1;
    const size_t quote = line.find('"');
    const bool text = line.size() >= 2 && line[0] == '|' && quote != std::string::npos &&
                      line.find_first_not_of(' ', 1) == quote && line.back() == '"';
    if (text && quote == pendingIndent) {
      pending += line.substr(quote + 1, line.size() - quote - 2);
      continue;
    }
    flush();
    if (text) {
      pendingIndent = quote;
      pending = line.substr(quote + 1, line.size() - quote - 2);
    } else {
      out += line + "\n";
    }
  }
  flush();
  return out;
}

Env* Started() {
  static Env* env = [] {
    Fuzz_StartHeap();
    Env* made = new Env;
    if (!made->dump.Start()) std::abort();
    g_parts.manager = made->dump.Manager();
    g_parts.htmlCode = Mime_LookupCode(made->dump.Mimes(), "text/html", 9, MIME_LOOKUP_NAME);
    Doc_SetPartListHooks(&kHooks);
    Html_InitBuilderSet(&made->set, made->dump.Schemes(), nullptr, made->dump.ParseSettings(), nullptr,
                        made->dump.StepBudget(), made->dump.Mimes(), made->dump.DefaultGroup());
    if (!Html_AddBuilderSlot(&made->set, 10, made->dump.TreeBuilder(), static_cast<int32_t>(sizeof(HtmlBuilderState)),
                             nullptr))
      std::abort();
    return made;
  }();
  return env;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > (64 << 10)) return 0;
  Env* env = Started();
  FuzzInput input(data, size);
  const uint32_t piece = input.Take(4);
  const int32_t budget = static_cast<int32_t>(input.Take(3)) - 1;
  const int32_t failAt = static_cast<int32_t>(input.Take(2048));
  const uint32_t partBits = input.Take(65536);
  size_t length = 0;
  const uint8_t* bytes = input.Rest(&length);
  g_parts.parts.clear();
  for (size_t at = 0; g_parts.parts.size() < 8;) {
    const uint8_t* cut = static_cast<const uint8_t*>(std::memchr(bytes + at, 0xFF, length - at));
    const size_t end = cut ? static_cast<size_t>(cut - bytes) : length;
    const uint32_t bits = partBits >> (2 * g_parts.parts.size());
    g_parts.parts.push_back(Part{(bits & 3) == 3 ? 12 : 10, (bits & 1) ? 0x1u : 0x40u, bytes + at,
                                 static_cast<int32_t>(end - at)});
    if (!cut) break;
    at = end + 1;
  }
  static const uint8_t kBody[] = "--parts--";
  HtmlDumpOptions options;
  options.kind = &env->set;
  FuzzHeapScope scope;
  const int32_t whole = env->dump.Parse(kBody, static_cast<int32_t>(sizeof kBody - 1), options);
  const std::string expected = env->dump.Print();
  env->dump.Close();
  if (whole != 1 && whole != 3) std::abort();

  options.chunk = piece == 0 ? 0 : (piece == 1 ? 1 : 4);
  options.budget = budget;
  const int32_t pieces = env->dump.Parse(kBody, static_cast<int32_t>(sizeof kBody - 1), options);
  if (pieces != whole || MergedText(env->dump.Print()) != MergedText(expected)) {
    std::fprintf(stderr, "fuzz: pieces of %d bytes with budget %d build another tree\n", options.chunk, budget);
    std::abort();
  }
  env->dump.Close();

  if (failAt > 0) {
    Mem_SetDebugFailAt(failAt, 1);
    const int32_t failed = env->dump.Parse(kBody, static_cast<int32_t>(sizeof kBody - 1), options);
    Mem_SetDebugFailAt(0, 0);
    if (failed != 1 && failed != 3 && failed != -6) std::abort();
    if (failed != -6) env->dump.Print();
    env->dump.Close();
  }
  return 0;
}
