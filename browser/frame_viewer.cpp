// The viewer documents' requests to the host: a link of a multipart response's viewer document is
// posted as request kind 35 with argument 0, a form submission with argument 1, and an image that
// no part of the response holds as kind 36; nothing of it navigates the frame. The viewer handler
// (style/html_doc_viewer.h) reaches them through the table installed here.
#include "browser/browser.h"
#include "browser/frame_images.h"
#include "browser/frame_presentation.h"
#include "browser/request_queue.h"
#include "layout/image_resources.h"
#include "net/load_records.h"
#include "net/post_body.h"
#include "paint/forms/form_doc_ops.h"
#include "paint/forms/form_model.h"
#include "style/html_doc_viewer.h"

namespace {

BrowserInstance* BrowserOf(FrameRecord* frame) {
  return frame && frame->manager ? frame->manager->browser : nullptr;
}

int32_t PostNavigation(FrameRecord* frame, intptr_t argument, const HdocViewerRequest* request) {
  const RestrictedNavigation record{reinterpret_cast<intptr_t>(request->frame), request->address, request->target,
                                    request->detail, request->data, request->method, request->systemPart};
  const int32_t posted = Brw_PostRestrictedNavigation(BrowserOf(frame), argument, &record);
  // The request keeps its own reference to the form data.
  if (request->data) Fenc_ReleasePostBody(request->data);
  return posted;
}

int32_t PostPartRequest(FrameRecord* frame, Atom address) {
  if (!address) return 0;
  return Brw_PostSinkNotice(BrowserOf(frame), 0, reinterpret_cast<intptr_t>(frame), Atom_Text(address));
}

// The form model's records of a submit event's items.
FormStore* FormsOf(FrameRecord* frame) { return frame ? Fmod_FrameStore(frame) : nullptr; }
ArenaHandle FormOf(FrameRecord* frame, ArenaHandle formItem) {
  return frame && formItem ? Fmod_ItemFormRecord(&frame->view.layout, formItem) : 0;
}

int32_t DescribeSubmission(FrameRecord* frame, ArenaHandle formItem, ArenaHandle submitterItem,
                           HdocViewerSubmission* out) {
  const ArenaHandle form = FormOf(frame, formItem);
  const FormRecord* record = form ? Fmod_Form(FormsOf(frame), form) : nullptr;
  if (!record) return -1;
  LayoutContext* layout = &frame->view.layout;
  out->submitterKind = submitterItem ? Fmod_GetControlKind(layout, submitterItem) : -1;
  out->submitterFlags = submitterItem && Fmod_IsItemDisabled(layout, submitterItem) ? 0x10 : 0;
  out->formWord = static_cast<intptr_t>(record->element);
  out->target = record->target ? Atom_Retain(record->target) : nullptr;
  out->method = record->method;
  return 0;
}

int32_t ResolveAction(FrameRecord* frame, ArenaHandle formItem, Atom* out) {
  const ArenaHandle form = FormOf(frame, formItem);
  if (!form) return -1;
  int32_t length = 0;
  return Fmod_ResolveAction(FormsOf(frame), form, out, &length);
}

PostBody* EncodeFormData(FrameRecord* frame, ArenaHandle formItem, ArenaHandle submitterItem) {
  const ArenaHandle form = FormOf(frame, formItem);
  const FormRecord* record = form ? Fmod_Form(FormsOf(frame), form) : nullptr;
  if (!record) return nullptr;
  const ArenaHandle submitter = submitterItem ? Fmod_ItemControlRecord(&frame->view.layout, submitterItem) : 0;
  return Fmod_BuildDataSet(FormsOf(frame), form, submitter, record->encoding, 0, 0, 0);
}

// An image of a part: a resource over the part's load, shared by the element's item; without a
// part a resource of the address without a load, flagged failed (no such part) or failed and
// refused (the handler's flags), which keeps the element's size and alternative text and which no
// later image of the address takes for its own (FindImage skips failed resources). A part's
// resource hints mark the resource: 0x4 keeps it from being drawn (flag 0x80, which the handler
// passes) and sets its load-flags word to 2; 0x10 marks its load entry ended by its consumer and
// counts ten more units of transfer for it.
int32_t PartImage(FrameRecord* frame, ArenaHandle element, Atom address, LoadHandle* handle, uint32_t itemFlags,
                  uint32_t partFlags, ArenaHandle* item) {
  *item = 0;
  DocItemStore* store = frame ? frame->itemStore : nullptr;
  if (!store || !Frm_OpenImages(store)) {
    if (handle) Req_FreeHandle(handle);
    return store ? -6 : 0;
  }
  const ArenaHandle resource = Rgeo_NewImageResource(store, address, handle, itemFlags);
  if (!resource) {
    if (handle) Req_FreeHandle(handle);
    return -6;
  }
  if (!handle) {
    *item = Rgeo_FindOrAddItem(store, resource, 0, static_cast<intptr_t>(element), 0);
    return *item ? 0 : -6;
  }
  if (partFlags & VIEWER_PART_FLAG_HINT_A) Rgeo_Resource(store, resource)->loadFlags = 2;
  if ((partFlags & VIEWER_PART_FLAG_HINT_B) && handle->entry) {
    handle->entry->flags |= ENTRY_ENDED;
    handle->entry->sourceWords[0] += 10;
  }
  *item = Rgeo_FindOrAddItem(store, resource, 0, static_cast<intptr_t>(element), 0);
  return *item ? 0 : -6;
}

int32_t FindImage(FrameRecord* frame, ArenaHandle element, int32_t (*match)(void* context, Atom url, const LoadHandle* load),
                  void* context, ArenaHandle* item) {
  *item = 0;
  DocItemStore* store = frame ? frame->itemStore : nullptr;
  if (!store) return 0;
  for (ArenaHandle at = Rgeo_FirstResource(store); at; at = Rgeo_NextSibling(store, at)) {
    const ImageResource* resource = Rgeo_Resource(store, at);
    if (!resource || !resource->load || (resource->flags & (IMGRES_FAILED | IMGRES_REFUSED))) continue;
    if (!match(context, resource->url, resource->load)) continue;
    *item = Rgeo_FindOrAddItem(store, at, 0, static_cast<intptr_t>(element), 0);
    return *item ? 1 : -6;
  }
  return 0;
}

uint32_t WindowFlags(FrameRecord* frame) {
  const bool viewer = frame && frame->window && (frame->window->flags & WINDOW_VIEWER);
  return viewer ? VIEWER_WINDOW_PLAIN_IMAGES : 0u;
}

uint32_t FrameOptions(FrameRecord* frame) {
  const bool quiet = frame && (frame->options & FRAME_OPTION_NO_PART_REQUESTS);
  return quiet ? VIEWER_FRAME_NO_IMAGE_REQUESTS : 0u;
}

const HdocViewerOps kViewerOps = {
    .postNavigation = PostNavigation,
    .postPartRequest = PostPartRequest,
    .describeSubmission = DescribeSubmission,
    .resolveAction = ResolveAction,
    .encodeFormData = EncodeFormData,
    .windowFlags = WindowFlags,
    .frameOptions = FrameOptions,
    .partImage = PartImage,
    .findImage = FindImage,
};

}  // namespace

void Frm_InstallViewerOps() { Hdoc_SetViewerOps(&kViewerOps); }
