// Script-style edits of a page shown in a real frame (tools/edit_frame.h), with the document handler
// and the layout stepping at the least slice: the input chooses a sequence of edit lines
// (tools/doc_edit_lines.h: markup appended, inserted before or replacing content, elements and
// texts appended, elements removed, character data, attribute writes and removals, restyles) over
// the small page's elements and texts of its own bytes. Each edit is applied again while the
// document answers busy, one browser step between tries, and after every step the box tree's
// invariants must hold (links, no word naming a freed box, joined anonymous boxes). A choice of
// the input fails one allocation during the edits: the edit then answers -6 or the document stays
// consistent, and the tree must still hold. Every run gives back every block.
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

#include "browser/browser.h"
#include "browser/frame_presentation.h"
#include "foundation/heap/mem.h"
#include "fuzz/fuzz_heap.h"
#include "graphics/bitmap.h"
#include "graphics/pixel_format.h"
#include "graphics/tests/test_font_table.h"
#include "layout/tests/box_dump.h"
#include "tools/doc_edit_lines.h"
#include "tools/edit_frame.h"
#include "tools/page_canvas.h"

namespace {

constexpr char kPage[] =
    "<html><head><style>.big{font-size:20px}.box{border:2px solid}</style></head><body>"
    "<div id=\"a\"><p id=\"p1\">one two</p><p id=\"p2\">three <b id=\"b\">four</b></p></div>"
    "<ul id=\"l\"><li id=\"i1\">x</li><li id=\"i2\">y</li></ul>"
    "<table id=\"t\"><tr id=\"r\"><td id=\"c1\">cell</td><td id=\"c2\">other</td></tr></table>"
    "<span id=\"s\">inline</span><div id=\"e\"></div></body></html>";

const char* const kIds[] = {"a", "p1", "p2", "b", "l", "i1", "i2", "t", "r", "c1", "c2", "s", "e", "x"};
const char* const kMarkup[] = {"<p>new</p>", "<b>bold</b> text", "<li>item</li>", "<div id=\"x\">made</div>",
                               "<td>cell</td>", "<table><tr><td>in</td></tr></table>", "plain", ""};
const char* const kAttrs[] = {"class big", "class box", "style color: red", "style margin: 3px 5px", "align center",
                              "id x", "border 2", "width 50"};

// A short text of the input's own bytes (letters only, so that a line stays one line).
std::string Text(FuzzInput* input) {
  std::string text;
  for (uint32_t n = input->Take(6); n > 0; --n) text += static_cast<char>('a' + input->Take(26));
  return text.empty() ? "t" : text;
}

std::string Line(FuzzInput* input) {
  const std::string id = std::string("#") + kIds[input->Take(sizeof kIds / sizeof kIds[0])];
  const std::string markup = kMarkup[input->Take(sizeof kMarkup / sizeof kMarkup[0])];
  switch (input->Take(11)) {
    case 0: return "append " + id + " " + markup;
    case 1: return "before " + id + " " + markup;
    case 2: return "html " + id + " " + markup;
    case 3: return "element " + id + (input->Take(2) ? " p " : " span ") + Text(input);
    case 4: return "text " + id + " " + Text(input);
    case 5: return "remove " + id;
    case 6: return "data " + id + " " + Text(input);
    case 7: return "attr " + id + " " + kAttrs[input->Take(sizeof kAttrs / sizeof kAttrs[0])];
    case 8: return "unattr " + id + (input->Take(2) ? " class" : " style");
    case 9: return "restyle " + id;
    default: return "restyle " + id + " sheets";
  }
}

// The edits made so far, printed with a fault.
std::string g_edits;

// Traps when the frame's box tree breaks an invariant: links and words naming boxes always.
// Between steps of the change queue a removal may hold records it frees later, so the shape (nothing
// unreachable, no empty anonymous boxes) is checked only once the page is laid out again, and not
// after an allocation failed.
void CheckTree(FrameRecord* frame, const char* when, bool shape) {
  DocObserver* observer = Frm_PresentationObserver(frame);
  LayoutContext* layout = observer != nullptr ? observer->layout : nullptr;
  if (layout == nullptr) return;
  std::string fault = Box_CheckTree(layout);
  if (fault.empty()) fault = Box_CheckReferences(layout, shape);
  if (!fault.empty()) {
    std::fprintf(stderr, "frame_edits: %s (%s) after these edits:\n%s", fault.c_str(), when, g_edits.c_str());
    std::abort();
  }
}

void Step(BrowserInstance* browser, FrameRecord* frame) {
  EditFrame_InstallBudget();
  Brw_Step(browser);
  EditFrame_AnswerRequests(browser);
  CheckTree(frame, "a step", false);
}

void RunEdits(FuzzInput* input, int32_t failAt) {
  PixelFormatTable formats;
  Pix_InitFormatTable(&formats);
  Bitmap bitmap;
  Gfx_BitmapInit(&bitmap, &formats);
  Gfx_BitmapSetFormat(&bitmap, PIXFMT_ARGB8888);
  Gfx_BitmapSetSize(&bitmap, 240, 320);
  if (!Gfx_BitmapAllocate(&bitmap)) return;
  const HostFontTable fonts = TestFont_Table();
  const ViewHostOps* canvas = PageCanvas_Begin(&bitmap, 240, 320, &fonts);
  {
    auto browser = std::make_unique<BrowserInstance>();
    if (Brw_Init(browser.get()) == 1) {
      browser->layout.foregroundSlice = browser->layout.backgroundSlice = 0;
      Brw_SetViewHostTables(browser.get(), 0, canvas, nullptr);
      FrameRecord* frame = EditFrame_Open(browser.get(), kPage);
      if (frame != nullptr && EditFrame_Settle(browser.get(), frame)) {
        CheckTree(frame, "the page laid out", true);
        if (failAt > 0) Mem_SetDebugFailAt(failAt, 0);
        for (int32_t edits = 0; edits < 24 && input->Take(8) != 0; ++edits) {
          const std::string line = Line(input);
          g_edits += line + "\n";
          // FRAME_EDITS_TRACE=1 prints each edit as it is made (for a crash the sanitizers report).
          static const bool trace = std::getenv("FRAME_EDITS_TRACE") != nullptr;
          if (trace) std::fprintf(stderr, "edit: %s\n", line.c_str());
          for (int32_t tries = 0; tries < 200 && frame->docSet.current != nullptr; ++tries) {
            if (DocEdit_Apply(frame->docSet.current, line) != -2) break;
            Step(browser.get(), frame);
          }
          // Some steps of the change queue between edits, as many as the input says.
          for (uint32_t steps = input->Take(4); steps > 0; --steps) Step(browser.get(), frame);
        }
        Mem_SetDebugFailAt(0, 0);
        for (int32_t round = 0; round < 2000 && !EditFrame_LaidOut(frame); ++round) Step(browser.get(), frame);
        // A few more steps let deferred releases run.
        for (int32_t round = 0; round < 4; ++round) Step(browser.get(), frame);
        CheckTree(frame, "the edits laid out", failAt == 0 && EditFrame_LaidOut(frame));
      }
      Mem_SetDebugFailAt(0, 0);
      EditFrame_Close(browser.get(), frame);
      Brw_Destroy(browser.get());
    }
  }
  PageCanvas_End();
  Gfx_BitmapFree(&bitmap);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > 2048) return 0;
  Fuzz_StartHeap();
  FuzzInput input(data, size);
  g_edits.clear();
  // Time slices of 0 ms: the least step each, so a run does not hang on the clock.
  g_editFrameBudget = 0;
  const int32_t failAt = input.Take(4) == 0 ? static_cast<int32_t>(1 + input.Take(400)) : 0;
  {
    FuzzHeapScope scope;
    RunEdits(&input, failAt);
  }
  return 0;
}
