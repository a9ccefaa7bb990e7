/*
 * Runs the image items against loads that live in plain records, so that a test decides when bytes
 * arrive and what time it is. A test maps a URL to a file with Serve and asks for an image; the
 * request reaches startLoad, which records a load. Pump then hands out bytes and steps the images,
 * and the callbacks write events and repaints back into the store record. The URL map is reached
 * through one file-wide pointer, set in SetUp and cleared in TearDown, so only one fixture can be
 * live at a time.
 */
#include "layout/tests/images/image_fixture.h"

#include <algorithm>
#include <fstream>
#include <iterator>

#include "graphics/gif_decoder.h"
#include "graphics/jpeg_decoder.h"
#include "graphics/png_decoder.h"

namespace {

// Valid only for the pointer that Store() makes, since the cast back to the record is unchecked.
FakeImageStore& F(DocItemStore* store) { return *reinterpret_cast<FakeImageStore*>(store); }
FakeImageLoad* L(LoadHandle* load) { return reinterpret_cast<FakeImageLoad*>(load); }

// Points at the running test's served_ from SetUp to TearDown. startLoad dereferences it, so a
// load can start only between the two.
std::vector<std::pair<std::string, std::string>>* g_served = nullptr;

// Goes by the file name's ending, not by its bytes or the URL. A 0 matches no registry entry, so
// findDecoder then answers null.
int32_t MimeOf(const std::string& file) {
  if (file.ends_with(".gif")) return MIME_IMAGE_GIF;
  if (file.ends_with(".png")) return MIME_IMAGE_PNG;
  if (file.ends_with(".jpg")) return MIME_IMAGE_JPEG;
  return 0;  // a type without a decoder
}

const ImageStoreOps kOps = {
    .stateSlot = [](DocItemStore* s) { return &F(s).state; },
    .settings = [](DocItemStore* s) { return &F(s).settings; },
    .layout = [](DocItemStore* s) { return F(s).layout; },
    .frame = [](DocItemStore* s, ImageFrameFacts* out) { *out = F(s).facts; },
    .now = [](DocItemStore* s) { return F(s).now; },
    .setBusy =
        [](DocItemStore* s, int32_t busy) {
          const int32_t previous = F(s).busy;
          F(s).busy = busy;
          // The peak is kept because the word can be back at 0 by the time a test looks at it.
          F(s).maxBusy = std::max(F(s).maxBusy, busy);
          return previous;
        },
    .startLoad =
        [](DocItemStore* s, Atom url, int32_t, LoadHandle** out) -> int32_t {
          *out = nullptr;
          // Answers before a load is recorded, with *out already null, so a refused request leaves
          // the list of loads as it was.
          if (F(s).startResult != 0) return F(s).startResult;
          auto load = std::make_unique<FakeImageLoad>();
          load->url = Atom_Text(url);
          // A URL that was not served still gets a load, with no bytes and an announced length of
          // -1; the next Pump marks it complete at once.
          for (const auto& [served, file] : *g_served) {
            if (served != load->url) continue;
            load->bytes = ImageItemsTest_File(file);
            load->mime = -2;
            load->announced = static_cast<int32_t>(load->bytes.size());
            load->url += "|" + file;
          }
          *out = reinterpret_cast<LoadHandle*>(load.get());
          // The handle stays good after the move and when the vector grows, as only the owning
          // pointer moves and not the load.
          F(s).loads.push_back(std::move(load));
          return 0;
        },
    .frameLoad = [](DocItemStore*) -> LoadHandle* { return nullptr; },
    .stopLoad = [](DocItemStore*, LoadHandle* load) { L(load)->stopped = true; },
    .releaseLoad = [](DocItemStore*, LoadHandle* load) { L(load)->released++; },
    .viewLoad =
        [](DocItemStore*, LoadHandle* load, ImageLoadView* out) -> int32_t {
          // The data pointer covers the whole file, but only the delivered bytes are announced as
          // available. The buffer does not change after startLoad, so endView has nothing to undo.
          FakeImageLoad* l = L(load);
          *out = {.data = l->bytes.data(), .available = l->delivered, .expected = l->announced, .mime = l->mime,
                  .complete = l->complete ? 1 : 0, .failed = 0, .errorDocument = 0};
          return 1;
        },
    .endView = [](DocItemStore*, LoadHandle*) {},
    .findDecoder =
        [](DocItemStore* s, int32_t mime) -> const DecoderRegistryEntry* {
          const DecoderRegistry& r = F(s).registry;
          for (int32_t i = 0; i < r.count; ++i)
            if (r.entries[i].mimeCode == mime) return &r.entries[i];
          return nullptr;
        },
    .styleUrl = [](DocItemStore*, uint32_t reference) -> Atom { return Atom_PeekIndex(reference); },
    .resolveUrl = [](DocItemStore*, const char* text, int32_t length) { return Atom_Intern(text, length, 0); },
    .sendEvent =
        [](DocItemStore* s, ArenaHandle, intptr_t key, int32_t kind) {
          // A 0 tells the caller that the element did not take the event, and nothing is recorded.
          // Key 0 is left out because a deaf value of 0 means that no element is deaf.
          if (key != 0 && key == F(s).deaf) return 0;
          F(s).events.push_back(std::string(kind == IMAGE_EVENT_LOAD ? "load " : "error ") + std::to_string(key));
          return 1;
        },
    .repaint = [](DocItemStore* s, const Rect* r) { F(s).repaints.push_back(*r); },
    .endRepaint = [](DocItemStore* s) { F(s).endRepaints++; },
    .requestStep = [](DocItemStore* s) { F(s).steps++; },
    .fullRepaint = [](DocItemStore* s) { F(s).fullRepaints++; },
    .fixedBackgrounds = [](DocItemStore* s, int32_t delta) { F(s).fixed += delta; },
    .textColour =
        [](DocItemStore* s, uint32_t colour, uint32_t background) {
          F(s).contrastAsked.emplace_back(colour, background);
          return F(s).contrastAnswer != 0 ? F(s).contrastAnswer : colour;
        },
};

}  // namespace

std::vector<uint8_t> ImageItemsTest_File(const std::string& name) {
  std::ifstream in(std::string(TOBREL_TEST_DATA) + "/images/" + name, std::ios::binary);
  // Not fatal: a missing file fails the test but still returns an empty vector, as a fatal
  // assertion cannot be used in a function that returns a value.
  EXPECT_TRUE(in.good()) << name;
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

std::vector<uint8_t> ImageItemsTest::File(const std::string& name) { return ImageItemsTest_File(name); }

void ImageItemsTest::SetUp() {
  g_served = &served_;
  Pix_InitFormatTable(&pixels_);
  Gfx_InitDisplayFormatMap(&formats_, &pixels_);
  fake_.settings.formatMap = &formats_;
  fake_.facts.visibleMargin = -1;
  fake_.facts.zoom = 256;
  fake_.facts.clientWidth = 240;
  fake_.facts.clientHeight = 320;
  fake_.facts.fontAscent = 9;
  fake_.facts.fontDescent = 3;
  Img_InitGifOps(&decoders_.gif);
  Img_InitJpegOps(&decoders_.jpeg);
  Img_InitPngOps(&decoders_.png);
  // The entries hold addresses into decoders_, so a test that changes the GIF constants later
  // changes the decoder in use.
  fake_.registry.entries[0] = {MIME_IMAGE_GIF, &decoders_.gif.ops};
  fake_.registry.entries[1] = {MIME_IMAGE_JPEG, &decoders_.jpeg};
  fake_.registry.entries[2] = {MIME_IMAGE_PNG, &decoders_.png};
  fake_.registry.count = 3;
  // Has to come before the special resources are made, because the store behind the pointer can
  // only be read through these callbacks.
  Rgeo_SetImageStoreOps(&kOps);
  Box_InitLayoutConfig(&config_);
  Box_InitLayoutContext(&ctx_, &config_, nullptr);
  ASSERT_EQ(Box_InitLayout(&ctx_), 1);
  fake_.layout = &ctx_;
  ASSERT_EQ(Rgeo_InitSpecialResources(Store()), 1);
}

void ImageItemsTest::TearDown() {
  // Goes first, while the callbacks and the layout context are still in place; the state slot must
  // be null afterwards.
  Rgeo_ReleaseSpecialResources(Store(), 1);
  EXPECT_EQ(fake_.state, nullptr);
  Box_FreeLayout(&ctx_);
  Rgeo_SetImageStoreOps(nullptr);
  g_served = nullptr;
}

void ImageItemsTest::Serve(const std::string& url, const std::string& file) { served_.push_back({url, file}); }

FakeImageLoad* ImageItemsTest::LoadOf(const std::string& url) {
  // An unserved load keeps its bare URL and a served one has a bar after it. Including the bar in
  // the prefix stops a URL from matching a longer one. With several loads of one URL the oldest is
  // returned.
  for (auto& l : fake_.loads)
    if (l->url == url || l->url.rfind(url + "|", 0) == 0) return l.get();
  return nullptr;
}

void ImageItemsTest::Pump(int32_t chunk) {
  // The limit of 200 rounds also bounds the bytes: with a chunk of 16, a load gets at most 3200.
  for (int32_t i = 0; i < 200; ++i) {
    bool fed = false;
    for (auto& l : fake_.loads) {
      if (l->complete) continue;
      const int32_t size = static_cast<int32_t>(l->bytes.size());
      l->delivered = chunk == 0 ? size : std::min(size, l->delivered + chunk);
      // The type becomes known with the first bytes, as it would on a real connection.
      if (l->delivered > 0 && l->mime == -2) {
        const size_t bar = l->url.find('|');
        l->mime = bar == std::string::npos ? 0 : MimeOf(l->url.substr(bar + 1));
      }
      if (l->delivered == size) l->complete = true;
      // Set for a load's last piece too, so one more round of steps runs after everything has
      // arrived.
      fed = true;
    }
    int32_t delay = 0;
    // A delay of 0 means that more work is due now. The clock stands still here, so a frame due
    // later is left for Advance.
    for (int32_t n = 0; n < 200 && delay == 0; ++n) delay = Step();
    if (!fed) break;
  }
}

ArenaHandle ImageItemsTest::Content(const std::string& url, intptr_t key) {
  return Rgeo_AddContentItemForText(Store(), url.data(), static_cast<int32_t>(url.size()), 0, key, 0);
}

int32_t ImageItemsTest::CurrentFrame(ArenaHandle resource) {
  MemHandle image = Res(resource)->image;
  const ImageObject* o = static_cast<const ImageObject*>(Mem_Lock(image));
  // An image without frames gives -1, which keeps it apart from one showing frame 0. The number is
  // copied out before the unlock, after which the block may move.
  const int32_t n = o->frameCount > 0 ? o->currentFrame : -1;
  Mem_Unlock(image);
  return n;
}

ArenaHandle ImageItemsTest::ImageElement(int32_t x, int32_t y, int32_t w, int32_t h, ArenaHandle* boxOut) {
  ArenaHandle node = 0;
  EXPECT_EQ(Box_AddElementNode(&ctx_, ctx_.boxes.root, 0, 0, 0, 1, &node), 1);
  const ArenaHandle block = Box_NewBlock(&ctx_, 0, 0);
  Tree_InsertBefore(&ctx_.boxes, ctx_.boxes.root, 0, block);
  const ArenaHandle lines = Box_NewLineContainer(&ctx_, 0);
  Tree_InsertBefore(&ctx_.boxes, block, 0, lines);
  const ArenaHandle box = Box_NewImage(&ctx_, 0, 0);
  Tree_InsertBefore(&ctx_.boxes, lines, 0, box);
  ReplacedBox* r = Box_As<ReplacedBox>(&ctx_, box);
  r->x = x;
  r->y = y;
  r->width = w;
  r->height = h;
  r->contentWidth = w;
  r->contentHeight = h;
  // A replaced element is bound through its flow, whose line box is the image box.
  const ArenaHandle flow = Box_NewFlow(&ctx_);
  Box_As<FlowBox>(&ctx_, flow)->inlineBox = box;
  // Looked up again instead of using r, since making the flow may have moved the boxes.
  Box_As<ReplacedBox>(&ctx_, box)->flow = flow;
  Box_BindElementSimple(&ctx_, node, FMT_IMAGE, flow);
  if (boxOut) *boxOut = box;
  return node;
}
