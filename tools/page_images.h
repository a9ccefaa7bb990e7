// The image items of a page in the fixed frame (page_render): a document item store of the page
// drivers' own that takes image items but loads nothing, so that an image element has its item
// and paints what a frame paints for an image that is not loading (its placeholder), and the
// painter's image calls find a store. This frame fetches nothing, so every image element's item
// (AddElement) is one without an address. Engine thread only; one store at a time, as the table
// it installs is the image code's only one.
#pragma once

#include <cstdint>

#include "foundation/charsets/cs_types.h"
#include "foundation/text/atom.h"
#include "graphics/image_object.h"
#include "graphics/pixel_format.h"
#include "layout/image_resources.h"
#include "layout/layout_context.h"

class PageImages {
 public:
  // Installs the store's table and makes its special resources for the layout context, which
  // names the store as its items; Ready() tells whether that worked.
  PageImages(LayoutContext* layout, int32_t width, int32_t height) {
    Pix_InitFormatTable(&pixels_);
    Gfx_InitDisplayFormatMap(&formats_, &pixels_);
    settings_.formatMap = &formats_;
    // As a frame describes itself to its images: every image known at once, no zoom.
    facts_.visibleMargin = -1;
    facts_.zoom = 256;
    facts_.clientWidth = width;
    facts_.clientHeight = height;
    facts_.visibleArea = Rect{0, 0, width, height};
    facts_.charset = CHARSET_UTF_8;
    layout_ = layout;
    Rgeo_SetImageStoreOps(&Ops());
    ready_ = Rgeo_InitSpecialResources(Store()) == 1;
    if (ready_) layout->items = Store();
  }
  ~PageImages() {
    if (layout_->items == Store()) layout_->items = nullptr;
    Rgeo_ReleaseSpecialResources(Store(), 1);
    Rgeo_SetImageStoreOps(nullptr);
  }
  PageImages(const PageImages&) = delete;
  PageImages& operator=(const PageImages&) = delete;

  bool Ready() const { return ready_; }
  DocItemStore* Store() { return reinterpret_cast<DocItemStore*>(this); }

  // The content item of an image element (its document node as the key); 0 when memory ran out.
  ArenaHandle AddElement(intptr_t element) { return Rgeo_AddContentItemForText(Store(), nullptr, -1, 0, element, 0); }

 private:
  static PageImages& Of(DocItemStore* store) { return *reinterpret_cast<PageImages*>(store); }
  static const ImageStoreOps& Ops() {
    static const ImageStoreOps ops = {
        .stateSlot = [](DocItemStore* s) { return &Of(s).state_; },
        .settings = [](DocItemStore* s) { return &Of(s).settings_; },
        .layout = [](DocItemStore* s) { return Of(s).layout_; },
        .frame = [](DocItemStore* s, ImageFrameFacts* out) { *out = Of(s).facts_; },
        .now = [](DocItemStore*) -> uint32_t { return 0; },
        .setBusy = [](DocItemStore*, int32_t) { return 0; },
        // Nothing is fetched here.
        .startLoad = [](DocItemStore*, Atom, int32_t, LoadHandle** out) -> int32_t {
          *out = nullptr;
          return -2;
        },
        .frameLoad = [](DocItemStore*) -> LoadHandle* { return nullptr; },
        .stopLoad = [](DocItemStore*, LoadHandle*) {},
        .releaseLoad = [](DocItemStore*, LoadHandle*) {},
        .viewLoad = [](DocItemStore*, LoadHandle*, ImageLoadView* out) -> int32_t {
          *out = ImageLoadView{nullptr, 0, -1, -1, 1, 1, 0};
          return 0;
        },
        .endView = [](DocItemStore*, LoadHandle*) {},
        .findDecoder = [](DocItemStore*, int32_t) -> const DecoderRegistryEntry* { return nullptr; },
        .styleUrl = [](DocItemStore*, uint32_t) -> Atom { return nullptr; },
        .resolveUrl = [](DocItemStore*, const char* text, int32_t length) { return Atom_Intern(text, length, 0); },
        .sendEvent = [](DocItemStore*, ArenaHandle, intptr_t, int32_t) { return 1; },
        .repaint = [](DocItemStore*, const Rect*) {},
        .endRepaint = [](DocItemStore*) {},
        .requestStep = [](DocItemStore*) {},
        .fullRepaint = [](DocItemStore*) {},
        .fixedBackgrounds = [](DocItemStore*, int32_t) {},
        .textColour = nullptr,
    };
    return ops;
  }

  ImageStoreState* state_ = nullptr;
  ImageSettings settings_{};
  ImageFrameFacts facts_{};
  LayoutContext* layout_ = nullptr;
  PixelFormatTable pixels_{};
  ImageFormatMap formats_{};
  bool ready_ = false;
};
