// Stand-ins for the program until the multipart builder is built: a response made of several parts
// does not start as a document.
#include "markup/html/builder_set.h"

int32_t Html_MultipartStart(DocParseSession*, DocKindHandler*, LoadHandle*, DocumentRecord*, DocTree*, int32_t) {
  return 0;
}
int32_t Html_MultipartStep(DocParseSession*) { return 3; }
int32_t Html_MultipartFinish(DocParseSession*) { return 0; }
void Html_MultipartStop(DocParseSession*) {}
