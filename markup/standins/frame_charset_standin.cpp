// The frame's charset query for programs that run markup without the browser core (which answers
// it from its frames): no frame has a charset.
#include "markup/html/doc_links.h"

int32_t Frm_GetCharset(FrameRecord*, int32_t) { return -1; }
