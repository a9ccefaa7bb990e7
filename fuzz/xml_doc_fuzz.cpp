// Standalone XML documents on outside bytes: the first bytes choose the piece size, one allocation to
// fail and an edit; the rest is the body. Fed in pieces the document must be the one built whole; the
// XML written back from it is made as well; with the allocation failing, parsing and the edit must
// end cleanly (done, failed or out of memory); every run must give back every block of the heap.
#include <cstdlib>
#include <cstring>
#include <string>

#include "fuzz/fuzz_heap.h"
#include "markup/html/doc_edit.h"
#include "markup/tests/xml_doc_env.h"

namespace {

XmlDocEnv* Env() {
  static XmlDocEnv* env = [] {
    Fuzz_StartHeap();
    XmlDocEnv* made = new XmlDocEnv;
    if (!made->Start()) std::abort();
    return made;
  }();
  return env;
}

// One edit of the document element's children: normalise its text, move its first child to the
// end, or remove its last child. The status must be one the operations give.
void Edit(XmlDocEnv* env, uint32_t which) {
  DocumentRecord* record = Doc_StandaloneRecord(env->Holder());
  if (!record || !record->tree.root) return;
  DocTree* tree = &record->tree;
  const ArenaHandle top = Tree_GetNode(tree, tree->root)->firstChild;
  if (!top) return;
  int32_t status = 0;
  const ArenaHandle first = Tree_GetNode(tree, top)->firstChild;
  switch (which) {
    case 0:
      for (int32_t round = 0; round < 64 && (status = Doc_NormalizeText(record, top, nullptr)) == -2; round++) {
      }
      break;
    case 1:
      if (first) status = Doc_InsertNodes(record, top, 0, first, first, nullptr);
      break;
    default:
      if (first) status = Doc_RemoveNodes(record, top, Tree_LastChild(tree, top), Tree_LastChild(tree, top), nullptr);
      break;
  }
  if (status != 0 && status != -2 && status != -6 && status != -8) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > (64 << 10)) return 0;
  XmlDocEnv* env = Env();
  FuzzInput input(data, size);
  const uint32_t piece = input.Take(4);
  const int32_t failAt = static_cast<int32_t>(input.Take(2048));
  const uint32_t edit = input.Take(3);
  size_t length = 0;
  const uint8_t* bytes = input.Rest(&length);
  FuzzHeapScope scope;
  const int32_t whole = env->Parse(bytes, static_cast<int32_t>(length), 0);
  if (whole != 1 && whole != 3) std::abort();
  const std::string expected = env->Print(false);
  Edit(env, edit);
  env->Print(true);
  env->Close();

  const int32_t chunk = piece == 0 ? 1 : (piece == 1 ? 3 : (piece == 2 ? 7 : 4096));
  const int32_t pieces = env->Parse(bytes, static_cast<int32_t>(length), chunk);
  if (pieces != whole || env->Print(false) != expected) {
    std::fprintf(stderr, "fuzz: pieces of %d bytes build another document\n", chunk);
    std::abort();
  }
  env->Close();

  if (failAt > 0) {
    Mem_SetDebugFailAt(failAt, 1);
    const int32_t failed = env->Parse(bytes, static_cast<int32_t>(length), chunk);
    if (failed != 1 && failed != 3 && failed != -6) std::abort();
    if (failed != -6) {
      Edit(env, edit);
      env->Print(false);
    }
    Mem_SetDebugFailAt(0, 0);
    env->Close();
  }
  return 0;
}
