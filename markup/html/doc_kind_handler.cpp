// A document's kind handler as the frame code asks for it (doc_record.h). Kept in a file of its own
// so that the browser's unit tests can answer it with a handler of their choosing.
#include "markup/html/doc_record.h"

const void* Doc_GetKindHandler(void* document) {
  const DocumentRecord* record = static_cast<const DocumentRecord*>(document);
  if (record == nullptr) return nullptr;
  return record->kind != nullptr && record->kind->handler != nullptr ? record->kind->handler : record->session.handler;
}
