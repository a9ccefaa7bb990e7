// Multipart groups over outside containers: a Content-Type of the input's choosing (a boundary
// parameter plain, quoted, empty or missing) and a body fed in pieces of the input's choosing. Every
// part opened by position ends, complete or failed, once the container has, its decoded body never
// longer than the container's; the group and every entry give back every block.
#include <cstdlib>
#include <string>

#include "browser/multipart_document.h"
#include "foundation/containers/tree.h"
#include "foundation/text/str_handle.h"
#include "fuzz/fuzz_heap.h"
#include "net/load_manager.h"
#include "urlmime/mime_registry.h"
#include "urlmime/url_scheme.h"

namespace {

// Turns one input into a Content-Type and a body, opens an in-memory container load under that
// type, and opens parts on it before any body byte has arrived. The body is then appended piece by
// piece, with the group and the load manager stepped after each append so that parts advance while
// the container is still growing. After the body is finished and the manager has run further
// rounds, the opened parts are checked and freed, then the group, then the container.
constexpr int32_t kParts = 3;

void Run(LoadManager* manager, MultipartHandler* handler, const std::string& type, const uint8_t* body,
         int32_t length, int32_t piece) {
  Atom url = Atom_InternCStr("http://fuzz.test/container");
  LoadHandle* container = nullptr;
  const int32_t opened = url != nullptr ? Req_OpenData(manager, url, 29, -2, 0, &container) : -6;
  if (url != nullptr) Atom_Release(url);
  if (opened != 0 || container == nullptr) return;
  const std::string header = "Content-Type: " + type + "\r\n";
  MemHandle text = Str_NewHandle(header.data(), static_cast<int32_t>(header.size()), 0);
  if (text != nullptr) Req_SetResponseHeaderText(container->entry->response, text);
  MultipartGroup* group = Mpd_NewGroup(handler, container);
  LoadHandle* parts[kParts] = {};
  if (group != nullptr) {
    for (int32_t n = 0; n < kParts; n++) Mpd_OpenPart(group, container, n, -1, nullptr, &parts[n]);
    for (int32_t at = 0; at < length; at += piece) {
      // The last piece is cut to what is left: a length of 10 with pieces of 4 is fed as 4, 4 and
      // 2.
      const int32_t n = at + piece < length ? piece : length - at;
      if (!Req_AppendBody(container, body + at, n)) break;
      Mpd_Step(group);
      int32_t loading = 0;
      Req_StepManager(manager, &loading);
    }
    Req_FinishBody(container);
    // Stepped once more because the end of the body is only known now; this last state decides
    // whether the parts below must be complete.
    const int32_t state = Mpd_Step(group);
    for (int32_t round = 0; round < 16; round++) {
      int32_t loading = 0;
      Req_StepManager(manager, &loading);
    }
    for (LoadHandle* part : parts) {
      if (part == nullptr) continue;
      const LoadEntry* entry = part->entry;
      // Completeness is demanded only when the group no longer waits; the length bound in the next
      // check holds in either case.
      if (state != MPD_WAITING && !(entry->flags & ENTRY_COMPLETE)) std::abort();
      if (entry->response->received > length) std::abort();
      Req_FreeHandle(part);
    }
    Mpd_ReleaseGroup(group);
  }
  Req_FreeHandle(container);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 3 || size > 8192) return 0;
  FuzzHeapScope heap;
  const int32_t style = data[0] % 4;
  // Ranges from 1 to 97, never 0, since the feed loop advances by it: a byte of 200 gives 1 + 6 =
  // 7.
  const int32_t piece = 1 + data[1] % 97;
  const int32_t boundaryLength = 1 + data[2] % 8;
  const uint8_t* rest = data + 3;
  int32_t length = static_cast<int32_t>(size) - 3;
  std::string type = "multipart/mixed";
  if (style == 0) type += "; boundary=b";
  if (style == 1 && length >= boundaryLength) {
    type += "; boundary=\"" + std::string(reinterpret_cast<const char*>(rest), static_cast<size_t>(boundaryLength)) + "\"";
    // Line breaks and NUL are replaced so that the chosen boundary cannot end the header line
    // early or add a second header. Quotes are left in, so the quoted value may also be malformed.
    for (char& c : type)
      if (c == '\r' || c == '\n' || c == 0) c = 'x';
    rest += boundaryLength;
    length -= boundaryLength;
  }
  if (style == 2) type += "; boundary=";

  Tree tree;
  SchemeRegistry schemes;
  MimeRegistry mime;
  LoadManager manager;
  if (!Tree_Init(&tree)) return 0;
  // Each step needs the earlier ones: both registries are built on the tree, and the manager takes
  // both registries. Teardown therefore runs backwards, with the tree last.
  if (Url_InitSchemes(&schemes, &tree) && Mime_InitRegistry(&mime, &tree) &&
      Req_InitManager(&manager, 0, nullptr, &mime, &schemes)) {
    LoadSourceOps memory;
    Req_InitSchemeOps(&memory, reinterpret_cast<intptr_t>(&mime), reinterpret_cast<intptr_t>(&schemes));
    MultipartHandler handler{};
    handler.mime = &mime;
    handler.schemes = &schemes;
    Mpd_InitHandler(&handler, &manager, &tree, &memory);
    Run(&manager, &handler, type, rest, length, piece);
    Mpd_FreeHandler(&handler);
    Req_FreeManager(&manager);
    Mime_FreeRegistry(&mime);
  }
  Arena_Destroy(&tree);
  return 0;
}
