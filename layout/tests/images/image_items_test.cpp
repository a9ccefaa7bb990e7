// Image resources through their states with the real decoders, fed in pieces on a held clock.
#include <cstdio>

#include "foundation/text/str_handle.h"
#include "layout/render_items.h"
#include "layout/tests/images/image_fixture.h"

namespace {

using Strings = std::vector<std::string>;

// ---- Resources ----------------------------------------------------------------------------------

TEST_F(ImageItemsTest, NoUrlAndEmptyUrlUseTheSpecialResourcesAndNeverLoad) {
  const ImageStoreState* s = Rgeo_GetImageState(Store());
  // A length of -1 stands for no URL at all and 0 for an empty one. The third text is three blank
  // characters, which count as empty although the length is not 0.
  const struct {
    const char* text;
    int32_t length;
    int32_t special;
  } cases[] = {{"", -1, IMGSPECIAL_NO_URL}, {"", 0, IMGSPECIAL_EMPTY_URL}, {"  \t", 3, IMGSPECIAL_EMPTY_URL}};
  for (const auto& c : cases) {
    const ArenaHandle h = Rgeo_GetImageResourceForText(Store(), c.text, c.length, IMGCAT_CONTENT);
    EXPECT_EQ(h, s->special[c.special]) << c.length;
    EXPECT_NE(Res(h)->flags & IMGRES_FAILED, 0u);
  }
  // Both resources are failed, but only the one for a missing URL is also refused.
  EXPECT_NE(Res(s->special[IMGSPECIAL_NO_URL])->flags & IMGRES_REFUSED, 0u);
  EXPECT_EQ(Res(s->special[IMGSPECIAL_EMPTY_URL])->flags & IMGRES_REFUSED, 0u);
  // Deferred images without a URL share the not-loaded resource.
  fake_.facts.deferFlags = 1;
  // The same empty text gave the empty-URL resource in the loop above, so deferral must be
  // switched on only after those cases.
  EXPECT_EQ(Rgeo_GetImageResourceForText(Store(), "", 0, IMGCAT_CONTENT), s->special[IMGSPECIAL_NOT_LOADED]);
  // Pumping shows that no load was merely put off until a later step.
  Pump();
  EXPECT_TRUE(fake_.loads.empty());
}

TEST_F(ImageItemsTest, OneUrlIsOneResourceAndItsElementsGetLoadTogether) {
  Serve("http://a/p.png", "big.png");
  const ArenaHandle first = Content("http://a/p.png", 1);
  const ArenaHandle second = Content("http://a/p.png", 2);
  ASSERT_NE(first, 0u);
  EXPECT_NE(first, second);
  EXPECT_EQ(Rgeo_ItemResource(Store(), first), Rgeo_ItemResource(Store(), second));
  // The second request joined the load that the first had started.
  EXPECT_EQ(fake_.loads.size(), 1u);
  // The same key finds its item again.
  EXPECT_EQ(Content("http://a/p.png", 1), first);
  Pump();
  EXPECT_TRUE(fake_.events.empty());  // the document does not send events yet
  // The first call sends what has been held back and also lets later events go out by themselves,
  // which is why key 3 below gets its event without another call.
  Rgeo_SendPendingImageEvents(Store());
  EXPECT_EQ(fake_.events, (Strings{"load 1", "load 2"}));
  Rgeo_SendPendingImageEvents(Store());
  EXPECT_EQ(fake_.events.size(), 2u);  // once only
  // An element that gets the image later receives "load" at once.
  ArenaHandle late = 0;
  ASSERT_EQ(Rgeo_SetContentImage(Store(), 3, "http://a/p.png", 14, 0, &late), 1);
  EXPECT_EQ(Rgeo_ItemResource(Store(), late), Rgeo_ItemResource(Store(), first));
  EXPECT_EQ(fake_.events, (Strings{"load 1", "load 2", "load 3"}));
  EXPECT_EQ(fake_.loads.size(), 1u);
  EXPECT_EQ(fake_.busy, 0);
  // The word went up to 1 and is back at 0, so the rise can be seen only in the recorded peak.
  EXPECT_EQ(fake_.maxBusy, 1);
}

// An element that cannot take its event yet (not laid out) gets it at a later step, once.
TEST_F(ImageItemsTest, AnEventAnElementCouldNotTakeIsSentAgainLater) {
  Serve("http://a/p.png", "big.png");
  // Called before there is an image, so that events go out during Pump instead of being held back.
  Rgeo_SendPendingImageEvents(Store());
  const ArenaHandle first = Content("http://a/p.png", 1);
  Content("http://a/p.png", 2);
  fake_.deaf = 1;
  Pump();
  // The refusal of key 1 does not hold up key 2, which makes the later order "load 2", "load 1".
  EXPECT_EQ(fake_.events, (Strings{"load 2"}));
  EXPECT_NE(Rgeo_Item(Store(), first)->flags & IMGITEM_LOAD_WAITING, 0u);
  // While an event is waiting, the step asks to be called again after this delay, even though no
  // image has work left.
  EXPECT_EQ(Rgeo_StepImages(Store()), IMAGE_EVENT_RETRY);
  fake_.deaf = 0;
  Rgeo_StepImages(Store());
  EXPECT_EQ(fake_.events, (Strings{"load 2", "load 1"}));
  EXPECT_EQ(Rgeo_Item(Store(), first)->flags & IMGITEM_LOAD_WAITING, 0u);
  // The waiting flag is clear by now, so more steps must not send the event a second time.
  Pump();
  EXPECT_EQ(fake_.events.size(), 2u);
}

TEST_F(ImageItemsTest, TheDocumentsOwnUrlFailsUnlessAllowed) {
  Rgeo_SendPendingImageEvents(Store());
  fake_.facts.documentUrl = Atom_InternCStr("http://a/doc.html");
  ArenaHandle h = 0;
  // The 0 says that a resource was handed out, not that the image is usable: the failure is
  // recorded in the resource's own flags and state.
  ASSERT_EQ(Rgeo_GetImageResource(Store(), fake_.facts.documentUrl, -1, IMGCAT_CONTENT, &h), 0);
  EXPECT_EQ(Res(h)->flags & (IMGRES_FAILED | IMGRES_REFUSED), IMGRES_FAILED | IMGRES_REFUSED);
  EXPECT_EQ(Res(h)->state, IMGRES_FINISHED);
  EXPECT_TRUE(fake_.loads.empty());
  // With the flag set, asking for the same URL again starts a load, so the earlier failure is not
  // held against it. Nothing has been stepped yet, hence the state that waits for the type.
  Rgeo_GetImageState(Store())->flags |= IMGSTORE_SELF_REFERENCE;
  ASSERT_EQ(Rgeo_GetImageResource(Store(), fake_.facts.documentUrl, -1, IMGCAT_CONTENT, &h), 0);
  EXPECT_EQ(Res(h)->flags & IMGRES_FAILED, 0u);
  EXPECT_EQ(Res(h)->state, IMGRES_WAIT_TYPE);
  EXPECT_EQ(fake_.loads.size(), 1u);
  Atom_Release(fake_.facts.documentUrl);
}

TEST_F(ImageItemsTest, RequestsThatCannotBeMadeOrAreRefused) {
  // Three results of startLoad take three ways: -2 still yields a resource, marked failed and
  // refused; -6 is returned as it is; -3 comes back as -8. Each request uses a URL of its own, so
  // none of them finds the resource of an earlier one.
  fake_.startResult = -2;
  ArenaHandle h = 0;
  Atom url = Atom_InternCStr("http://a/x.gif");
  ASSERT_EQ(Rgeo_GetImageResource(Store(), url, -1, IMGCAT_CONTENT, &h), 0);
  EXPECT_EQ(Res(h)->flags & (IMGRES_FAILED | IMGRES_REFUSED), IMGRES_FAILED | IMGRES_REFUSED);
  fake_.startResult = -6;
  EXPECT_EQ(Rgeo_GetImageResource(Store(), Atom_InternCStr("http://a/y.gif"), -1, IMGCAT_CONTENT, &h), -6);
  fake_.startResult = -3;
  EXPECT_EQ(Rgeo_GetImageResource(Store(), Atom_InternCStr("http://a/z.gif"), -1, IMGCAT_CONTENT, &h), -8);
  Atom_Release(url);
}

TEST_F(ImageItemsTest, DeferredImagesLoadWhenTheirItemIsMadeToLoad) {
  Serve("http://a/s.gif", "still.gif");
  fake_.facts.deferFlags = 1;
  const ArenaHandle item = Content("http://a/s.gif", 1);
  const ArenaHandle deferred = Rgeo_ItemResource(Store(), item);
  // The item gets a resource although no load exists, so it can be used before its image is
  // wanted.
  EXPECT_EQ(Res(deferred)->state, IMGRES_NOT_LOADING);
  Pump();
  EXPECT_TRUE(fake_.loads.empty());
  Rgeo_EnsureItemLoading(Store(), item);
  ASSERT_EQ(fake_.loads.size(), 1u);
  // Fetched again instead of reusing the deferred handle, so the checks follow the item even if it
  // now has another resource.
  const ArenaHandle loading = Rgeo_ItemResource(Store(), item);
  EXPECT_NE(Res(loading)->flags & IMGRES_DISPLAYED, 0u);
  Pump();
  EXPECT_NE(Res(loading)->flags & IMGRES_FRAME_COMPLETE, 0u);
  EXPECT_EQ(Res(loading)->state, IMGRES_FINISHED);
}

// ---- Probing and limits -------------------------------------------------------------------------

TEST_F(ImageItemsTest, ProbingAcceptsSidesUpTo32767) {
  // Events must already be flowing, as the test tells the two images apart by the events they
  // send.
  Rgeo_SendPendingImageEvents(Store());
  Serve("http://a/tall.png", "tall.png");
  Serve("http://a/wide.png", "wide.png");
  const ArenaHandle tall = Content("http://a/tall.png", 1);
  const ArenaHandle wide = Content("http://a/wide.png", 2);
  Rgeo_AllowAllImageDecodes(Store());
  // Pieces of 16 bytes cut through the PNG header: signature, chunk length and chunk type fill the
  // first 16, so width and height arrive only with the second piece. The probe has to wait for
  // them rather than fail.
  Pump(16);
  const ImageResource* t = Res(Rgeo_ItemResource(Store(), tall));
  EXPECT_NE(t->flags & IMGRES_FAILED, 0u);
  // The refused size is not stored, so nothing can lay the failed image out by it.
  EXPECT_EQ(t->flags & IMGRES_SIZE_KNOWN, 0u);
  const ImageResource* w = Res(Rgeo_ItemResource(Store(), wide));
  EXPECT_EQ(w->flags & IMGRES_FAILED, 0u);
  EXPECT_EQ(w->naturalWidth, 32767);
  EXPECT_EQ(w->naturalHeight, 1);
  EXPECT_EQ(fake_.events, (Strings{"error 1", "load 2"}));
}

TEST_F(ImageItemsTest, LimitsSetTheDecodeSize) {
  Serve("http://a/big.png", "big.png");
  const struct {
    int64_t probePixels, decodePixels;
    int32_t maxWidth, maxHeight;
    bool fails;
    int32_t width, height;
  } cases[] = {
      {-1, -1, 0, 0, false, 200, 100},     // unlimited
      {-1, 10000, 0, 0, false, 100, 50},   // halved until it fits the pixel limit
      {-1, 2500, 0, 0, false, 50, 25},
      {-1, -1, 100, 0, false, 100, 50},    // a width limit keeps the proportions
      {19999, -1, 0, 0, true, -1, -1},     // above the probing limit
      {20000, -1, 0, 0, false, 200, 100},
  };
  // The picture is 200 x 100, or 20000 pixels. A decode limit of 10000 halves it once to 100 x 50
  // (5000); a limit of 2500 needs a second halving to 50 x 25 (1250). The probing limit is
  // inclusive: 20000 passes and 19999 fails.
  for (const auto& c : cases) {
    fake_.settings.maxProbePixels = c.probePixels;
    fake_.settings.maxDecodePixels = c.decodePixels;
    fake_.settings.maxWidth = c.maxWidth;
    fake_.settings.maxHeight = c.maxHeight;
    ArenaHandle h = 0;
    Atom url = Atom_InternCStr("http://a/big.png");
    // The URL is the same in each round, so the request carries IMGCAT_OWN to get a resource that
    // was not already decoded under the previous limits.
    ASSERT_EQ(Rgeo_GetImageResource(Store(), url, -1, IMGCAT_CONTENT | IMGCAT_OWN, &h), 0);
    Atom_Release(url);
    // There is no item here through which decoding could be allowed, so the flag is cleared
    // directly on the resource.
    Res(h)->flags &= ~IMGRES_DECODE_DEFERRED;
    Pump(64);
    // Looked up after the pump, because its allocations may have moved the resource.
    const ImageResource* r = Res(h);
    EXPECT_EQ((r->flags & IMGRES_FAILED) != 0, c.fails) << c.decodePixels;
    // A failed round has no decode size; the -1 values in its row are never compared.
    if (c.fails) continue;
    EXPECT_EQ(r->decodeWidth, c.width) << c.decodePixels;
    EXPECT_EQ(r->decodeHeight, c.height) << c.decodePixels;
    const ImageObject* o = static_cast<const ImageObject*>(Mem_Lock(r->image));
    // The resource says what size was chosen, and the locked frame shows that the bitmap was
    // really made in that size.
    EXPECT_EQ(o->frame0.width, c.width) << c.decodePixels;
    EXPECT_EQ(o->frame0.height, c.height);
    Mem_Unlock(Res(h)->image);
  }
}

TEST_F(ImageItemsTest, StillDecodersAreCountedAndCapped) {
  Serve("http://a/1.png", "big.png");
  Serve("http://a/2.png", "rows100.png");
  // Leaves room for one still decoder, so the second image has to queue.
  fake_.settings.maxStaticDecoders = 1;
  const ArenaHandle a = Rgeo_ItemResource(Store(), Content("http://a/1.png", 1));
  const ArenaHandle b = Rgeo_ItemResource(Store(), Content("http://a/2.png", 2));
  Rgeo_AllowAllImageDecodes(Store());
  // Everything arrives but for the last bytes: the first decoder runs and the second waits.
  for (auto& l : fake_.loads) {
    // The closing chunk of a PNG is 12 bytes: 4 each for length, type and checksum. Without it the
    // decoder has pixel data to work on but cannot finish, and so keeps its place.
    l->delivered = static_cast<int32_t>(l->bytes.size()) - 12;
    // Set by hand, since Pump, which normally does it, would also deliver the missing bytes.
    l->mime = MIME_IMAGE_PNG;
  }
  // Steps only, so that the loads stay incomplete; 20 is enough for both images to reach the
  // states checked below.
  for (int32_t i = 0; i < 20; ++i) Step();
  EXPECT_EQ(Res(a)->state, IMGRES_DECODING);
  // The second image is ready but has no decoder, and the count stays at the limit of 1.
  EXPECT_EQ(Res(b)->state, IMGRES_READY);
  EXPECT_EQ(fake_.settings.decoders[0], 1);
  // The last bytes let the first decoder finish and free its place, after which the second image
  // gets its turn within the same pump.
  Pump();
  EXPECT_EQ(Res(a)->state, IMGRES_FINISHED);
  EXPECT_EQ(Res(b)->state, IMGRES_FINISHED);
  EXPECT_EQ(fake_.settings.decoders[0], 0);
  EXPECT_EQ(fake_.settings.decoders[1], 0);
}

TEST_F(ImageItemsTest, ATypeWithoutDecoderFails) {
  Rgeo_SendPendingImageEvents(Store());
  // The type comes from the served file's ending: ".py" gives 0, for which there is no decoder.
  Serve("http://a/x.txt", "make_images.py");
  Content("http://a/x.txt", 4);
  Pump();
  EXPECT_EQ(fake_.events, (Strings{"error 4"}));
  // The failure also ends the load, as its remaining bytes are of no use.
  EXPECT_TRUE(fake_.loads[0]->stopped);
}

// ---- Animation ----------------------------------------------------------------------------------

TEST_F(ImageItemsTest, LoopCountTwoPlaysTwiceAndStaysOnItsLastFrame) {
  Serve("http://a/l.gif", "loop2.gif");
  const ArenaHandle item = Content("http://a/l.gif", 1);
  const ArenaHandle h = Rgeo_ItemResource(Store(), item);
  Rgeo_AllowAllImageDecodes(Store());
  Rgeo_MarkImageDisplayed(Store(), item);
  Pump();
  std::vector<int32_t> shown, waits;  // each frame shown and the wait that followed it
  // Plays the part of a timer: step, note a new frame, then move the clock by just the delay the
  // step asked for. Thirty rounds are a bound; the loop normally ends when nothing is scheduled.
  for (int32_t i = 0; i < 30; ++i) {
    const int32_t wait = Step();
    const int32_t frame = CurrentFrame(h);
    // A step can return without a new frame, so repeats are dropped. The wait is taken before the
    // clock moves and is therefore the frame's full delay.
    if (shown.empty() || frame != shown.back()) {
      shown.push_back(frame);
      waits.push_back(static_cast<int32_t>(Res(h)->nextFrameTime - fake_.now));
    }
    // Not a time to add to the clock: it says that no further step is scheduled.
    if (wait == IMAGE_WAIT) break;
    fake_.now += static_cast<uint32_t>(wait);
  }
  EXPECT_NE(Res(h)->flags & IMGRES_DONE, 0u);
  EXPECT_EQ(CurrentFrame(h), 2);
  // Two passes over three frames, ending on frame 2 without going back to frame 0.
  EXPECT_EQ(shown, (std::vector<int32_t>{0, 1, 2, 0, 1, 2}));
  ASSERT_GE(waits.size(), 3u);
  EXPECT_EQ(std::vector<int32_t>(waits.begin(), waits.begin() + 3), (std::vector<int32_t>{50, 70, 90}));
  EXPECT_EQ(Step(), IMAGE_WAIT);
}

TEST_F(ImageItemsTest, ADelayOfZeroWaitsTheMinimumFrameDelay) {
  // With the decoder's own default at 0, the 100 checked below can come only from minFrameDelay.
  decoders_.gif.ops.constants.gif.defaultDelay = 0;
  fake_.settings.minFrameDelay = 100;
  Serve("http://a/d.gif", "delay0.gif");
  const ArenaHandle item = Content("http://a/d.gif", 1);
  const ArenaHandle h = Rgeo_ItemResource(Store(), item);
  Rgeo_AllowAllImageDecodes(Store());
  Rgeo_MarkImageDisplayed(Store(), item);
  std::vector<int32_t> waits;  // the wait after each frame change
  // Matches what CurrentFrame gives for an image without frames, so nothing is recorded before the
  // first frame is there.
  int32_t last = -1;
  for (int32_t i = 0; i < 12; ++i) {
    Pump();
    if (CurrentFrame(h) != last) {
      last = CurrentFrame(h);
      waits.push_back(static_cast<int32_t>(Res(h)->nextFrameTime - fake_.now));
    }
    // Half the minimum delay, so a frame may change only on every second round. Twelve rounds
    // cover 600 ms, enough for the three changes checked.
    fake_.now += 50;
  }
  ASSERT_GE(waits.size(), 3u);
  EXPECT_EQ(waits[0], 100);
  EXPECT_EQ(waits[1], 100);
  EXPECT_EQ(waits[2], 100);
  decoders_.gif.ops.constants.gif.defaultDelay = 100;
}

TEST_F(ImageItemsTest, ScrolledOutFreesTheFramesAndBackInDecodesFromTheStart) {
  Serve("http://a/l.gif", "loop2.gif");
  const ArenaHandle item = Content("http://a/l.gif", 1);
  const ArenaHandle h = Rgeo_ItemResource(Store(), item);
  Rgeo_AllowAllImageDecodes(Store());
  Rgeo_MarkImageDisplayed(Store(), item);
  Pump(200);
  // The first frame lasts 50 ms, so this brings up the second, frame 1.
  Advance(50);
  EXPECT_EQ(CurrentFrame(h), 1);
  // The item has no box, so it lies outside every area: the animation is reset.
  const Rect area = {0, 0, 240, 320};
  EXPECT_EQ(fake_.settings.decoders[1], 1);                // the third frame is on its way
  EXPECT_EQ(Rgeo_UpdateAnimations(Store(), &area, 0), 1);  // and its decoder goes
  EXPECT_EQ(fake_.settings.decoders[1], 0);
  EXPECT_EQ(Res(h)->state, IMGRES_WAIT_TYPE);
  EXPECT_EQ(Gfx_ImagePeekFrameCount(Res(h)->image), 0);
  EXPECT_NE(Res(h)->flags & IMGRES_DECODE_DEFERRED, 0u);
  // The bytes are still at hand, so the type is found again without a new load, but decoding waits
  // for permission.
  Pump();
  EXPECT_EQ(Res(h)->state, IMGRES_READY);  // deferred: not decoded
  Rgeo_AllowImageDecode(Store(), item);
  Pump();
  EXPECT_GE(Gfx_ImagePeekFrameCount(Res(h)->image), 2);
  // The animation starts over: frame 0 with its full 50 ms, not the frame 1 that was showing
  // before the reset.
  EXPECT_EQ(CurrentFrame(h), 0);
  EXPECT_EQ(static_cast<int32_t>(Res(h)->nextFrameTime - fake_.now), 50);
}

TEST_F(ImageItemsTest, AResetWhileDecodingDestroysTheDecoder) {
  Serve("http://a/b.png", "big.png");
  const ArenaHandle h = Rgeo_ItemResource(Store(), Content("http://a/b.png", 1));
  Rgeo_AllowAllImageDecodes(Store());
  Pump(40);
  for (auto& l : fake_.loads) l->complete = false;
  ASSERT_TRUE(Res(h)->state == IMGRES_DECODING || Res(h)->state == IMGRES_FINISHED);
  // Decoding may already be over after the pump, in which case there is no decoder to destroy.
  if (Res(h)->state == IMGRES_DECODING) {
    // The 1 reports that something was released, and the count of still decoders must follow it
    // down.
    EXPECT_EQ(Rgeo_UpdateAnimations(Store(), nullptr, 0), 1);
    EXPECT_EQ(fake_.settings.decoders[0], 0);
  }
  for (auto& l : fake_.loads) l->complete = true;
}

// The frame delays and the loop count the decoder reads agree with PIL's.
TEST_F(ImageItemsTest, GifDelaysAndLoopCountsAgreeWithPil) {
  for (const char* name : {"loop2.gif", "delay0.gif"}) {
    // Prints the loop value, or -1 if there is none, and then one duration for each frame. The
    // pair inside the loop seeks first and keeps only its second half, the duration.
    const std::string command = std::string("/usr/bin/python3 -c \"from PIL import Image; im=Image.open('") +
                                TOBREL_TEST_DATA + "/images/" + name +
                                "'); print(im.info.get('loop', -1), ' '.join(str((im.seek(i), im.info.get('duration', 0))[1]) for i in range(im.n_frames)))\"";
    FILE* pipe = popen(command.c_str(), "r");
    ASSERT_NE(pipe, nullptr);
    char line[256] = {};
    // No output means that the interpreter or PIL is missing, which fails the test instead of
    // skipping the comparison.
    ASSERT_NE(fgets(line, sizeof line, pipe), nullptr) << "python3 with PIL is needed";
    ASSERT_EQ(pclose(pipe), 0);
    // Keeps the decoder from putting a default in place of a zero delay, which PIL reports as it
    // stands in the file.
    decoders_.gif.ops.constants.gif.defaultDelay = 0;
    const std::string url = std::string("http://a/") + name;
    Serve(url, name);
    const ArenaHandle item = Content(url, 1);
    const ArenaHandle h = Rgeo_ItemResource(Store(), item);
    Rgeo_AllowAllImageDecodes(Store());
    Rgeo_MarkImageDisplayed(Store(), item);
    Pump();
    // Frames are decoded as the animation plays, so the clock has to move on before the later ones
    // exist. Ten rounds of 100 ms are the bound.
    for (int32_t i = 0; i < 10 && (Res(h)->flags & IMGRES_ALL_DECODED) == 0; ++i) {
      Advance(100);
      Pump();
    }
    MemHandle image = Res(h)->image;
    std::string ours;
    // Deviation: the image counts plays, the file (and PIL) the repeats after the first; 0 is
    // forever in both.
    const ImageObject* o = static_cast<const ImageObject*>(Mem_Lock(image));
    // An image that plays twice has a count of 2 and gives "1", the single repeat that PIL
    // reports.
    ours = std::to_string(o->loopCount > 0 ? o->loopCount - 1 : o->loopCount);
    const int32_t frames = o->frameCount;
    Mem_Unlock(image);
    for (int32_t i = 0; i < frames; ++i) {
      // The delay belongs to the frame's bitmap, so each frame is locked just long enough to read
      // it.
      Bitmap* b = Gfx_ImageLockFrame(image, i);
      ours.append(i == 0 ? " " : " ").append(std::to_string(b->frameDelay));
      Gfx_ImageUnlockFrame(image, i);
    }
    // The newline is the one that print adds and fgets keeps.
    EXPECT_EQ(ours + "\n", std::string(line)) << name;
    decoders_.gif.ops.constants.gif.defaultDelay = 100;
  }
}

// ---- Memory -------------------------------------------------------------------------------------

TEST_F(ImageItemsTest, EachAllocationOfProbingAndDecodingFailedInTurn) {
  for (const char* name : {"big.png", "loop2.gif", "photo.jpg"}) {
    bool decoded = false;
    int32_t rounds = 0;
    // Round n makes the nth allocation fail. If decoding needs 12 allocations, rounds 1 to 12 meet
    // a failure and round 13 runs through without one, which ends the loop. A failure that the
    // code gets over does not end it.
    for (int32_t n = 1; n < 400 && !decoded; ++n) {
      int32_t freeBefore = 0, largest = 0;
      // Each round starts a resource of its own and releases it at the end.
      const std::string url = std::string("http://a/") + name;
      // Entries of earlier rounds would pile up, as startLoad searches the same vector.
      served_.clear();
      Serve(url, name);
      fake_.events.clear();
      Rgeo_SendPendingImageEvents(Store());
      // Measured before the round creates anything, so that the comparison at its end covers the
      // item, the resource and the image together.
      Mem_GetFreeStats(&freeBefore, &largest);
      const ArenaHandle item = Content(url, 9);
      ASSERT_NE(item, 0u);
      const ArenaHandle h = Rgeo_ItemResource(Store(), item);
      Rgeo_AllowAllImageDecodes(Store());
      Rgeo_MarkImageDisplayed(Store(), item);
      // Set only after the item exists, so the count starts with probing and decoding and leaves
      // out the making of the item.
      Mem_SetDebugFailAt(n, 0);
      // Moving the clock between pumps lets an animation reach its later frames, whose allocations
      // have to fail in their turn as well.
      for (int32_t k = 0; k < 8; ++k) {
        Pump();
        Advance(100);
      }
      // Read before the fail point is switched off, so that the count is this round's.
      const bool reached = Mem_GetDebugAllocCalls() >= n;
      Mem_SetDebugFailAt(0, 0);
      const ImageResource* r = Res(h);
      // An image that is not failed must be wholly decoded and have sent just its one "load"; a
      // half-finished image without an error would be caught here.
      if ((r->flags & IMGRES_FAILED) == 0) {
        EXPECT_NE(r->flags & IMGRES_ALL_DECODED, 0u) << name << " " << n;
        EXPECT_EQ(fake_.events, (Strings{"load 9"})) << name << " " << n;
        decoded = !reached;
      } else {
        // Has to stop the test, as back() on an empty vector is undefined.
        ASSERT_FALSE(fake_.events.empty()) << name << " " << n;
        EXPECT_EQ(fake_.events.back(), "error 9") << name << " " << n;
      }
      // Holds for both outcomes: a failed allocation must not leave a decoder counted, or the
      // limits would slowly fill up.
      EXPECT_EQ(fake_.settings.decoders[0] + fake_.settings.decoders[1], 0);
      // The whole resource goes: cancelled, then released at the store's check.
      Rgeo_ReleaseItem(Store(), item);
      // A resource without items may keep its load for a new use. With the load gone, the check
      // below can free the resource itself.
      Res(h)->load = nullptr;
      Rgeo_CheckChangedResources(Store());
      // Only after the resource has gone, since it held a pointer to one of these loads until
      // then.
      fake_.loads.clear();
      int32_t freeAfter = 0;
      Mem_GetFreeStats(&freeAfter, &largest);
      // The same number of free bytes as at the start shows that no block was left behind,
      // wherever the failure struck.
      EXPECT_EQ(freeAfter, freeBefore) << name << " " << n;
      rounds = n;
    }
    // Fails if 399 rounds were not enough to reach one without a failure.
    EXPECT_TRUE(decoded) << name;
    // The last round is the one without a failure, so more than 3 means that at least three
    // allocations were failed.
    EXPECT_GT(rounds, 3) << name;  // probing, the image and its decoder allocate
  }
}

}  // namespace

namespace {

TEST_F(ImageItemsTest, MemoryRecoveryReleasesDecodedImages) {
  Serve("http://a/p.png", "big.png");
  const ArenaHandle item = Content("http://a/p.png", 1);
  const ArenaHandle h = Rgeo_ItemResource(Store(), item);
  Rgeo_AllowAllImageDecodes(Store());
  Pump();
  ASSERT_EQ(Gfx_ImagePeekFrameCount(Res(h)->image), 1);
  // Nothing can lie inside an empty rectangle, so the image counts as out of view and its frame
  // may be released.
  const Rect empty = {0, 0, 0, 0};
  EXPECT_EQ(Rgeo_UpdateAllItems(Store(), &empty, 0), 1);
  EXPECT_EQ(Gfx_ImagePeekFrameCount(Res(h)->image), 0);
  // Back in its first loading state, the image can be decoded again from the bytes of its load.
  EXPECT_EQ(Res(h)->state, IMGRES_WAIT_TYPE);
  EXPECT_EQ(Rgeo_UpdateAllItems(Store(), &empty, 0), 0);  // nothing more to release
}

TEST_F(ImageItemsTest, ANewImageForAnElementCancelsItsOldItem) {
  Serve("http://a/1.png", "big.png");
  Serve("http://a/2.png", "rows100.png");
  ArenaHandle item = 0;
  ASSERT_EQ(Rgeo_SetContentImage(Store(), 5, "http://a/1.png", 14, 0, &item), 1);
  // Kept aside because the second call writes the new item into the same variable.
  const ArenaHandle first = item;
  ASSERT_EQ(Rgeo_SetItemAltText(Store(), first, "alt", 3), 1);
  // The same key with another URL: the element gets a new item, and the old one is cancelled but
  // not yet freed.
  ASSERT_EQ(Rgeo_SetContentImage(Store(), 5, "http://a/2.png", 14, 0, &item), 1);
  EXPECT_NE(item, first);
  EXPECT_NE(Itm(first)->flags & IMGITEM_CANCELLED, 0u);
  // The text has one owner at a time, so the old item must have let go of it.
  EXPECT_EQ(Itm(first)->text, nullptr);
  ASSERT_NE(Itm(item)->text, nullptr);  // the text moved to the new item
  EXPECT_EQ(Str_HandleLength(Itm(item)->text), 3);
  // Read now, because the step below frees the old item and its handle must not be used after
  // that.
  const ArenaHandle old = Rgeo_ItemResource(Store(), first);
  EXPECT_NE(Rgeo_GetImageState(Store())->flags & IMGSTORE_CHECK_CHANGED, 0u);
  // The store's next step frees the cancelled item; its resource keeps its load for a new use.
  Step();
  EXPECT_EQ(Rgeo_FirstItem(Store(), old), 0u);
  // The reset is only asked for at this point, which leaves time for another element to take the
  // resource over.
  EXPECT_NE(Res(old)->flags & IMGRES_RESET_REQUESTED, 0u);
  // Asked for again, the reset is forgotten.
  ArenaHandle again = 0;
  // A different key with the first URL finds the old resource through its URL and not through the
  // element.
  ASSERT_EQ(Rgeo_SetContentImage(Store(), 6, "http://a/1.png", 14, 0, &again), 1);
  EXPECT_EQ(Rgeo_ItemResource(Store(), again), old);
  EXPECT_EQ(Res(old)->flags & IMGRES_RESET_REQUESTED, 0u);
}

}  // namespace
