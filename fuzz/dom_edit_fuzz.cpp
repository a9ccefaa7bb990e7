// The DOM methods on generated sequences of calls: the input chooses calls (tree edits, copies,
// character-data and attribute edits, node creation, walks) over a small page's nodes, written as
// the page's script, each call followed by a check of the whole tree's links (parents, sibling
// chains both ways, no cycle); a call that raises goes on with the next. The first bytes choose one
// allocation to fail and whether every block moves. pagerun's run of the page must end cleanly and
// give back every block of the heap.
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

#include "dom/script_window.h"
#include "fuzz/fuzz_heap.h"
#include "markup/tree/doc_tree.h"
#include "tools/page_script.h"

namespace {

// Walks the links below a node: false when a child's parent, a sibling's back link or the last
// child's place is wrong, or when more nodes are met than the bound allows (a cycle).
bool LinksHold(DocTree* tree, ArenaHandle node, int32_t* budget, int32_t depth) {
  if (depth > 4000) return false;
  const TreeNode* links = Tree_GetNode(tree, node);
  ArenaHandle previous = 0;
  for (ArenaHandle child = links->firstChild; child; child = Tree_GetNode(tree, child)->nextSibling) {
    if (--*budget < 0) return false;
    const TreeNode* c = Tree_GetNode(tree, child);
    if (c->parent != node) return false;
    if (previous && c->prevSibling != previous) return false;
    if (!LinksHold(tree, child, budget, depth + 1)) return false;
    previous = child;
  }
  // The first child's back link names the last child.
  return !links->firstChild || Tree_GetNode(tree, links->firstChild)->prevSibling == previous;
}

// check(): the links of the document and of the nodes held outside it.
int32_t Check(JsContext* context, JsObjectHandle, JsObjectHandle, JsValueStack*) {
  ScriptWindow* window = Host_ContextWindow(context);
  DocTree* tree = window ? window->document : nullptr;
  if (tree) {
    int32_t budget = 200000;
    for (ArenaHandle top : {tree->root, tree->newNodes, tree->removedNodes})
      if (top && !LinksHold(tree, top, &budget, 0)) {
        std::fprintf(stderr, "fuzz: the tree's links are broken\n");
        std::abort();
      }
  }
  Js_ReturnUndefined(context);
  return 0;
}
const JsNativeMethod CHECK_ROW = {Js_MaterialiseMethod, {"check", 5, JS_ATTR_DONTENUM, "check", Check, 0, 0}};
const JsNativeMethod* const NATIVES[] = {&CHECK_ROW};

const char kPage[] =
    "<html><head></head><body><div id=a title=t><p id=b>one</p><p id=c>two<b>three</b><!--n--></p></div>"
    "<ul id=l><li>x</li><li>y</li></ul><script>";
const char kPrelude[] =
    "var d = document, n = [d.body, d.getElementById('a'), d.getElementById('b'), d.getElementById('c'),"
    " d.getElementById('l'), d.getElementById('b').firstChild, d, d.createElement('em')];\n";

// One call, its nodes chosen by index.
std::string Call(FuzzInput* input) {
  const std::string i = "n[" + std::to_string(input->Take(8)) + "]";
  const std::string j = "n[" + std::to_string(input->Take(8)) + "]";
  const std::string k = "n[" + std::to_string(input->Take(8)) + "]";
  const std::string number = std::to_string(static_cast<int32_t>(input->Take(12)) - 2);
  const std::string deep = input->Take(2) ? "true" : "false";
  switch (input->Take(24)) {
    case 0: return i + ".appendChild(" + j + ")";
    case 1: return i + ".insertBefore(" + j + ", " + k + ")";
    case 2: return i + ".insertBefore(" + j + ", null)";
    case 3: return i + ".replaceChild(" + j + ", " + k + ")";
    case 4: return i + ".removeChild(" + j + ")";
    case 5: return k + " = " + i + ".cloneNode(" + deep + ")";
    case 6: return k + " = d.createElement('em')";
    case 7: return k + " = d.createTextNode('t" + number + "')";
    case 8: return k + " = d.createComment('c')";
    case 9: return k + " = d.createDocumentFragment(); " + k + ".appendChild(d.createTextNode('f'))";
    case 10: return k + " = " + i + ".splitText(" + number + ")";
    case 11: return i + ".normalize()";
    case 12: return i + ".setAttribute('id', 'v" + number + "')";
    case 13: return i + ".removeAttribute('title')";
    case 14: return i + ".appendData('z')";
    case 15: return i + ".deleteData(" + number + ", 2)";
    case 16: return i + ".replaceData(0, " + number + ", 'r')";
    case 17: return k + " = " + i + ".firstChild";
    case 18: return k + " = " + i + ".lastChild";
    case 19: return k + " = " + i + ".parentNode";
    case 20: return k + " = " + i + ".nextSibling";
    case 21: return k + " = d.importNode(" + i + ", " + deep + ")";
    case 22: return k + " = d.getElementById('v" + number + "') || " + k;
    default: return k + " = " + i + ".getElementsByTagName('*').item(" + number + ") || " + k;
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > 4096) return 0;
  Fuzz_StartHeap();
  static FILE* sink = std::fopen("/dev/null", "w");
  g_pageScriptOut = sink ? sink : stdout;
  Js_SetTickSource(PageScript_FakeTicks);
  FuzzInput input(data, size);
  PageScriptOptions options;
  options.fakeClock = true;
  options.failAt = static_cast<int32_t>(input.Take(4)) == 0 ? static_cast<int32_t>(input.Take(600)) : 0;
  options.dump.chunk = input.Take(4) == 0 ? 1 : 0;
  const bool moving = input.Take(4) == 0;
  options.natives = NATIVES;
  options.nativeCount = 1;
  std::string page = std::string(kPage) + kPrelude;
  for (int32_t calls = 0; calls < 64 && input.Take(16) != 0; calls++) page += "try { " + Call(&input) + "; } catch (e) {}\ncheck();\n";
  page += "</script></body></html>";
  {
    FuzzHeapScope scope;
    Mem_SetDebugMoveAll(moving ? 1 : 0);
    auto records = std::make_unique<PageScriptRecords>();
    int32_t allocations = 0;
    const int status = PageScript_Run(records.get(), page, options, &allocations);
    Mem_SetDebugMoveAll(0);
    if (status != 0 && status != 1) std::abort();
  }
  return 0;
}
