// imgitem: loads one image file as an image item of a document store, steps it on a held clock,
// prints each state change and event, and paints it as the content or the background of a box into
// a PNG of the box's size.
//
// usage: imgitem [--limit PIXELS] [--chunk N] [--box WxH] [--repeat MODE] [--position X Y] FILE out.png
//   --limit     the decode pixel limit (the image is decoded at half sizes until it fits)
//   --chunk     bytes handed to the image per step (0: all at once)
//   --box       the box's size (default: the image's size)
//   --repeat    repeat, repeat-x, repeat-y or no-repeat: paint as a background (default: content)
//   --position  the background's position in pixels
// The store, its load and the drawing are this driver's own: the load hands the file's bytes, the
// drawing copies pixels into a bitmap of the box's size.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "foundation/heap/mem.h"
#include "graphics/decoder_registry.h"
#include "graphics/frame_view.h"
#include "graphics/pixel_format.h"
#include "graphics/tests/bitmap_png.h"
#include "layout/box_insert.h"
#include "layout/box_tree.h"
#include "layout/image_paint.h"
#include "layout/image_resources.h"
#include "layout/layout_context.h"
#include "layout/render_items.h"
#include "layout/style_group.h"
#include "platform/os_memory.h"

namespace {

// Adapters between the int32_t sizes of MemSysOps and the size_t of the platform calls, installed
// by main once the runtime has started.
void* SysAlloc(int32_t size) { return Os_SysAlloc(static_cast<size_t>(size)); }
void* SysRealloc(void* address, int32_t size) { return Os_SysRealloc(address, static_cast<size_t>(size)); }
void SysFree(void* address) { Os_SysFree(address); }

int Usage() {
  std::fprintf(stderr,
               "usage: imgitem [--limit PIXELS] [--chunk N] [--box WxH] [--repeat MODE] [--position X Y] FILE "
               "out.png\n");
  return 2;
}

// What the callbacks share. They are plain function pointers made from lambdas without captures,
// so they cannot carry state and reach it through the single instance g. Its address also serves
// as the document store's and the load's handle.
struct World {
  ImageStoreState* state = nullptr;
  ImageSettings settings{};
  ImageFrameFacts facts{};
  LayoutContext* layout = nullptr;
  // The held clock. It moves only when main's loop adds a delay that the store asked for.
  uint32_t now = 0;
  std::vector<uint8_t> bytes;
  // How many of the bytes the store may see so far; it never exceeds their size.
  int32_t delivered = 0;
  // Stays -2 until the first bytes are delivered, then holds SniffMime's answer, where 0 means an
  // unrecognised type.
  int32_t mime = -2;
  bool complete = false;
  DecoderRegistry registry{};
  // Points to a bitmap local to main, set just before painting; CopyInto relies on it being set.
  Bitmap* canvas = nullptr;
  Rect clip{};
};
World g;
// The address of g_flags is also used as the layout context's frame pointer. The describe callback
// ignores the record it is given, so only a non-null pointer is needed there.
int32_t g_flags = 0, g_nesting = 0;
Rect g_client{};

// Tells the type from the leading bytes. Each size test comes before the indexing, so a short or
// empty file is not read past its end and gives 0.
int32_t SniffMime(const std::vector<uint8_t>& b) {
  if (b.size() >= 3 && b[0] == 'G' && b[1] == 'I' && b[2] == 'F') return MIME_IMAGE_GIF;
  if (b.size() >= 4 && b[0] == 0x89 && b[1] == 'P' && b[2] == 'N' && b[3] == 'G') return MIME_IMAGE_PNG;
  if (b.size() >= 2 && b[0] == 0xFF && b[1] == 0xD8) return MIME_IMAGE_JPEG;
  return 0;
}

// The host side of the image store. Every callback ignores the store pointer and answers from g,
// and many have nothing to do because this driver has no network, window or repaint queue.
const ImageStoreOps kOps = {
    .stateSlot = [](DocItemStore*) { return &g.state; },
    .settings = [](DocItemStore*) { return &g.settings; },
    .layout = [](DocItemStore*) { return g.layout; },
    .frame = [](DocItemStore*, ImageFrameFacts* out) { *out = g.facts; },
    .now = [](DocItemStore*) { return g.now; },
    .setBusy = [](DocItemStore*, int32_t) { return 0; },
    .startLoad =
        [](DocItemStore*, Atom, int32_t, LoadHandle** out) {
          *out = reinterpret_cast<LoadHandle*>(&g);
          // Nothing is really started, as the bytes are already in memory. The handle is just a
          // non-null token, and viewLoad reads g without looking at it.
          return 0;
        },
    .frameLoad = [](DocItemStore*) -> LoadHandle* { return nullptr; },
    .stopLoad = [](DocItemStore*, LoadHandle*) {},
    .releaseLoad = [](DocItemStore*, LoadHandle*) {},
    .viewLoad =
        [](DocItemStore*, LoadHandle*, ImageLoadView* out) -> int32_t {
          *out = {.data = g.bytes.data(), .available = g.delivered, .expected = static_cast<int32_t>(g.bytes.size()),
                  .mime = g.mime, .complete = g.complete ? 1 : 0, .failed = 0, .errorDocument = 0};
          // The data pointer covers the whole file, but available limits what may be used in this
          // step. The expected size is known from the start, and a load is never reported as
          // failed.
          return 1;
        },
    .endView = [](DocItemStore*, LoadHandle*) {},
    .findDecoder =
        [](DocItemStore*, int32_t mime) -> const DecoderRegistryEntry* {
          // Only the first count entries are filled. A type without an entry gives null, meaning
          // that no decoder handles it.
          for (int32_t i = 0; i < g.registry.count; ++i)
            if (g.registry.entries[i].mimeCode == mime) return &g.registry.entries[i];
          return nullptr;
        },
    .styleUrl = [](DocItemStore*, uint32_t) -> Atom { return nullptr; },
    .resolveUrl = [](DocItemStore*, const char* text, int32_t length) { return Atom_Intern(text, length, 0); },
    .sendEvent =
        [](DocItemStore*, ArenaHandle, intptr_t, int32_t kind) {
          std::printf("t=%u event %s\n", g.now, kind == IMAGE_EVENT_LOAD ? "load" : "error");
          return 1;
        },
    .repaint = [](DocItemStore*, const Rect*) {},
    .endRepaint = [](DocItemStore*) {},
    .requestStep = [](DocItemStore*) {},
    .fullRepaint = [](DocItemStore*) {},
    .fixedBackgrounds = [](DocItemStore*, int32_t) {},
    .textColour = nullptr,
};

// The drawing: every image call copies the bitmap's pixels into the canvas.
void CopyInto(Bitmap* source, const Rect* rect, int32_t sx, int32_t sy) {
  // The destination is rect, and (sx, sy) is the source pixel that belongs at its top-left corner.
  Rect r = *rect;
  const Rect canvas = {0, 0, g.canvas->width, g.canvas->height};
  Rect part{};
  if (!Gfx_RectIntersect(&r, &canvas, &part)) return;
  // Cutting the left or top edge has to move the source start by the same amount. A rect at x =
  // -10 with sx = 0 gives part.x = 0 and sx = 10, and full below starts at 0 - 10 = -10 again, so
  // the picture does not shift.
  sx += part.x - r.x;
  sy += part.y - r.y;
  // Keeps the part within the source: a bitmap 100 wide with sx = 30 has 70 columns left. Rows
  // stop at decodedRows as well, so rows not decoded yet are not drawn.
  part.width = std::min(part.width, source->width - sx);
  part.height = std::min(part.height, std::min(source->height, source->decodedRows) - sy);
  // The sizes turn negative when the start lies beyond the source, so this catches more than an
  // empty part.
  if (part.width <= 0 || part.height <= 0) return;
  // The source at its own size with its top-left where (sx, sy) lands, drawn inside the part.
  const Rect full = {part.x - sx, part.y - sy, source->width, source->height};
  Gfx_BitmapDrawScaledMasked(source, g.canvas, &full, &part);
}

// Fills the four calls that this driver answers and leaves the rest zero. Images arrive as
// intptr_t and are cast back to Bitmap pointers.
ViewHostOps MakeOps() {
  ViewHostOps ops{};
  ops.drawImage = [](intptr_t, intptr_t, intptr_t image, const Rect* r, int32_t sx, int32_t sy) -> intptr_t {
    CopyInto(reinterpret_cast<Bitmap*>(image), r, sx, sy);
    return 1;
  };
  ops.tileImage = [](intptr_t, intptr_t, intptr_t image, const Rect* r, int32_t ox, int32_t oy, int32_t rx,
                     int32_t ry) -> intptr_t {
    Bitmap* b = reinterpret_cast<Bitmap*>(image);
    // The origin, relative to r's corner, is where a copy starts; copies repeat from it in the
    // repeating directions.
    int32_t x0 = r->x + ox, y0 = r->y + oy;
    // Steps back until a copy starts at or before the edge, so no gap is left there. With r->x =
    // 0, an offset of 50 and a width of 20, x0 goes 50, 30, 10, -10. The bitmap's width and height
    // must be above zero for these loops to end.
    if (rx) while (x0 > r->x) x0 -= b->width;
    if (ry) while (y0 > r->y) y0 -= b->height;
    for (int32_t y = y0; y < r->y + r->height; y += b->height) {
      for (int32_t x = x0; x < r->x + r->width; x += b->width) {
        Rect tile = {x, y, b->width, b->height};
        Rect part{};
        // Each copy is cut to r, and the cut becomes the source offset: a copy at x = -10 in an r
        // starting at 0 is drawn from its column 10. Copies wholly outside r are skipped.
        if (Gfx_RectIntersect(&tile, r, &part)) CopyInto(b, &part, part.x - x, part.y - y);
        // Without horizontal repeat a row holds one copy, whether or not it touched r; the test on
        // ry below does the same for rows.
        if (!rx) break;
      }
      if (!ry) break;
    }
    return 1;
  };
  ops.getClip = [](intptr_t, intptr_t, Rect* out) -> intptr_t {
    *out = g.clip;
    return 0;
  };
  ops.setClip = [](intptr_t, intptr_t, const Rect* r) -> intptr_t {
    // The clip is kept in g.clip, the same rectangle that getClip returns and that the frame view
    // facts point to.
    g.clip = *r;
    return 0;
  };
  return ops;
}
// Filled by main before the frame view calls are installed, since describe hands out its address.
ViewHostOps g_viewOps;

const FrameViewOps kViewOps = {
    .describe = [](FrameRecord*, FrameViewFacts* out) -> int32_t {
      *out = {.ops = &g_viewOps, .hostView = 1, .hostFrame = 0, .windowContext = 0, .browser = 0, .flags = &g_flags,
              .paintNesting = &g_nesting, .clip = &g.clip, .client = &g_client, .parent = nullptr, .top = nullptr};
      // Every frame record gets the same facts, all pointing to this driver's globals; there is no
      // parent or top frame.
      return 1;
    },
    .describeWindow = nullptr,
    .loadClientRect = nullptr,
};

const char* StateName(int32_t state) {
  // The order must follow the numeric values of the states, which index this array directly.
  static const char* const names[] = {"finished", "not-loading", "wait-type", "probing", "ready", "decoding"};
  return state >= 0 && state <= 5 ? names[state] : "?";
}

}  // namespace

int main(int argc, char** argv) {
  // Sentinels for options not given. A repeat of -1 means painting as content, because 0 is
  // already taken by no-repeat; -2 marks an unknown mode just long enough to refuse it.
  int64_t limit = -1;
  int32_t chunk = 0, boxW = -1, boxH = -1, posX = 0, posY = 0, repeat = -1;
  std::vector<const char*> paths;
  for (int i = 1; i < argc; ++i) {
    if (!std::strcmp(argv[i], "--limit") && i + 1 < argc) {
      limit = std::atoll(argv[++i]);
    } else if (!std::strcmp(argv[i], "--chunk") && i + 1 < argc) {
      chunk = std::atoi(argv[++i]);
      if (chunk < 0) return Usage();
    } else if (!std::strcmp(argv[i], "--box") && i + 1 < argc) {
      // Given sizes are at least 1, so a negative boxW later can only mean that the option was
      // absent.
      if (std::sscanf(argv[++i], "%dx%d", &boxW, &boxH) != 2 || boxW < 1 || boxH < 1) return Usage();
    } else if (!std::strcmp(argv[i], "--repeat") && i + 1 < argc) {
      const std::string mode = argv[++i];
      repeat = mode == "repeat" ? BG_REPEAT : mode == "repeat-x" ? BG_REPEAT_X : mode == "repeat-y" ? BG_REPEAT_Y
               : mode == "no-repeat" ? 0 : -2;
      if (repeat == -2) return Usage();
    } else if (!std::strcmp(argv[i], "--position") && i + 2 < argc) {
      // Both values are taken without looking at their first character, so negative positions such
      // as -5 work.
      posX = std::atoi(argv[++i]);
      posY = std::atoi(argv[++i]);
    } else if (argv[i][0] == '-' && argv[i][1] == '-') {
      return Usage();
    } else {
      paths.push_back(argv[i]);
    }
  }
  if (paths.size() != 2) return Usage();
  FILE* in = std::fopen(paths[0], "rb");
  if (!in) {
    std::fprintf(stderr, "imgitem: cannot read %s\n", paths[0]);
    return 1;
  }
  for (int c; (c = std::fgetc(in)) != EOF;) g.bytes.push_back(static_cast<uint8_t>(c));
  std::fclose(in);
  // Keeps the size well inside int32_t, in which the store is told how much has arrived.
  if (g.bytes.size() > static_cast<size_t>(INT32_MAX / 2)) return 1;

  static const MemSysOps sys = {.alloc = SysAlloc, .realloc = SysRealloc, .free = SysFree};
  const int32_t primary = 32 << 20;
  void* heap = Os_SysAlloc(static_cast<size_t>(primary));
  // The runtime has to be up before the growth calls are installed and before anything below
  // allocates from it.
  if (heap == nullptr || !Mem_StartRuntime(heap, primary)) return 1;
  Mem_SetSysOps(&sys);
  MemGrowthPolicy policy{.limit = 0, .minRegionSize = 0, .enabled = 1};
  Mem_SetGrowthPolicy(&policy);

  PixelFormatTable pixels{};
  ImageFormatMap formats{};
  Pix_InitFormatTable(&pixels);
  Gfx_InitDisplayFormatMap(&formats, &pixels);
  // Frames are shown in 32-bit pixels: opaque ones as the canvas, others with an alpha plane.
  Gfx_SetWordAt(&formats, 1, PIXFMT_XRGB8888);
  // These two words are set after Gfx_InitDisplayFormatMap so that they replace what it chose.
  Gfx_SetWordAt(&formats, 2, PIXFMT_XRGB8888_A8);
  BrowserDecoderRecords decoders{};
  Img_InitGifOps(&decoders.gif);
  Img_InitJpegOps(&decoders.jpeg);
  Img_InitPngOps(&decoders.png);
  // The codes match those that SniffMime can return, and count must equal the number of entries
  // filled, since findDecoder walks that many.
  g.registry.entries[0] = {MIME_IMAGE_GIF, &decoders.gif.ops};
  g.registry.entries[1] = {MIME_IMAGE_JPEG, &decoders.jpeg};
  g.registry.entries[2] = {MIME_IMAGE_PNG, &decoders.png};
  g.registry.count = 3;
  g.settings.formatMap = &formats;
  g.settings.maxDecodePixels = limit;
  g.facts.visibleMargin = -1;
  g.facts.zoom = 256;
  g.now = 1000;

  LayoutConfig config{};
  LayoutContext context{};
  Box_InitLayoutConfig(&config);
  Box_InitLayoutContext(&context, &config, nullptr);
  if (!Box_InitLayout(&context)) return 1;
  // Published only once the layout is initialised, because the layout callback hands this pointer
  // to the store.
  g.layout = &context;
  g_viewOps = MakeOps();
  Gfx_SetFrameViewOps(&kViewOps);
  context.frame = reinterpret_cast<FrameRecord*>(&g_flags);
  // Installed before the first call that takes the store, as the image code reaches g only through
  // these callbacks.
  Rgeo_SetImageStoreOps(&kOps);
  DocItemStore* store = reinterpret_cast<DocItemStore*>(&g);
  if (!Rgeo_InitSpecialResources(store)) return 1;
  // Runs before the image's item exists, so events already pending go out ahead of the image's
  // own.
  Rgeo_SendPendingImageEvents(store);

  // The URL only names the item: startLoad ignores it, and the bytes come from the file read
  // above.
  const char* url = "file:///image";
  const ArenaHandle item = Rgeo_AddContentItemForText(store, url, static_cast<int32_t>(std::strlen(url)), 0, 1, 0);
  const ArenaHandle resource = Rgeo_ItemResource(store, item);
  // The item is created as content and turned into a background here, before the first step looks
  // at it.
  if (repeat != -1) {
    Rgeo_Item(store, item)->type = IMGITEM_BACKGROUND;
    Rgeo_Resource(store, resource)->flags |= IMGRES_NATURAL_SIZE;
  }
  Rgeo_AllowAllImageDecodes(store);
  Rgeo_MarkImageDisplayed(store, item);
  // No named state is -1, so the first step prints a line whatever state it finds.
  int32_t lastState = -1;
  uint32_t lastFlags = 0;
  // The bound ends the run even if the image never finishes or goes idle.
  for (int32_t step = 0; step < 100000; ++step) {
    const int32_t size = static_cast<int32_t>(g.bytes.size());
    if (!g.complete) {
      // One chunk is added per step, cut to the file's size: 250 bytes with --chunk 100 arrive as
      // 100, 200 and 250.
      g.delivered = chunk == 0 ? size : std::min(size, g.delivered + chunk);
      // Runs once, on the first delivery, but looks at the whole file, so a one-byte chunk does
      // not hide a longer signature. An empty file keeps -2 and counts as complete at once.
      if (g.mime == -2 && g.delivered > 0) g.mime = SniffMime(g.bytes);
      g.complete = g.delivered == size;
    }
    const int32_t delay = Rgeo_StepImages(store);
    // Fetched anew from its handle after every step instead of being held across one.
    const ImageResource* r = Rgeo_Resource(store, resource);
    // The XOR leaves the bits that changed since the last printed line, and the mask keeps three
    // of them, so changes in other flags alone print nothing.
    if (r->state != lastState || ((r->flags ^ lastFlags) & (IMGRES_SIZE_KNOWN | IMGRES_DONE | IMGRES_FAILED))) {
      std::printf("t=%u state %s flags 0x%x", g.now, StateName(r->state), r->flags);
      if (r->flags & IMGRES_SIZE_KNOWN) std::printf(" size %dx%d decode %dx%d", r->naturalWidth, r->naturalHeight,
                                                    r->decodeWidth, r->decodeHeight);
      std::printf("\n");
      lastState = r->state;
      lastFlags = r->flags;
    }
    // Stops when the image is done or has failed, or when it is finished with at most one frame
    // and all bytes are in. An image with more frames keeps being stepped through its delays.
    if ((r->flags & (IMGRES_FAILED | IMGRES_DONE)) || (r->state == IMGRES_FINISHED && r->image != nullptr &&
                                                       Gfx_ImagePeekFrameCount(r->image) <= 1 && g.complete))
      break;
    // No bytes are left to arrive and the store has nothing scheduled, so further steps would
    // change nothing.
    if (g.complete && delay == IMAGE_WAIT) break;
    // The clock jumps by the delay instead of sleeping, so animations run at full speed with
    // repeatable times. While bytes are still arriving it stands still.
    if (g.complete && delay > 0) g.now += static_cast<uint32_t>(delay);
  }
  const ImageResource* r = Rgeo_Resource(store, resource);
  // Without --box the image's natural size is used, raised to at least 1x1 so that an image whose
  // size never became known still gets a canvas.
  if (boxW < 0) {
    boxW = std::max(1, r->naturalWidth);
    boxH = std::max(1, r->naturalHeight);
  }
  Bitmap canvas;
  Gfx_BitmapInit(&canvas, &pixels);
  Gfx_BitmapSetFormat(&canvas, PIXFMT_XRGB8888);
  Gfx_BitmapSetSize(&canvas, boxW, boxH);
  if (!Gfx_BitmapAllocate(&canvas)) return 1;
  const Rect all = {0, 0, boxW, boxH};
  Gfx_BitmapFillRect(&canvas, &all, 0xFFFFFFFFu);
  // The canvas is filled here and not by a decoder, so its rows are marked as present by hand.
  canvas.decodedRows = boxH;
  // The drawing callbacks read the canvas, the clip and the client area from the globals, so all
  // three are set before anything is painted.
  g.canvas = &canvas;
  g.clip = all;
  g_client = all;
  g.facts.clientWidth = boxW;
  g.facts.clientHeight = boxH;
  // A background goes through the style words: the item's handle, the repeat mode and the position
  // in pixels, with the whole box as both rectangles.
  if (repeat != -1) {
    StyleGroup deco{};
    deco.data[SGRP_BG_IMAGE] = static_cast<int32_t>(item);
    deco.data[SGRP_BG_REPEAT] = repeat;
    deco.data[SGRP_BG_POSITION_X] = posX;
    deco.data[SGRP_BG_POSITION_Y] = posY;
    Rgeo_PaintImageItem(store, 0, &all, &all, &deco);
  } else if (r->image != nullptr && Gfx_ImagePeekFrameCount(r->image) > 0) {
    // Content is stretched from its decoded size to the full box. Without a decoded frame nothing
    // is drawn and the PNG stays white.
    Rgeo_DrawImageScaled(store, 0, r->image, r->decodeWidth, r->decodeHeight, &all);
  }
  // The result is kept and tested only after the clean-up, so a failed write releases the same
  // things as a good one.
  const int32_t written = WriteBitmapPng(&canvas, paths[1]);
  Gfx_BitmapFree(&canvas);
  // Released before the layout is freed, since the store's callbacks still hand out the layout
  // context.
  Rgeo_ReleaseSpecialResources(store, 1);
  Box_FreeLayout(&context);
  if (!written) {
    std::fprintf(stderr, "imgitem: cannot write %s\n", paths[1]);
    return 1;
  }
  std::printf("painted %dx%d\n", boxW, boxH);
  return 0;
}
