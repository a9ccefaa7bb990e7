/*
 * Decodes a JPEG that may arrive in pieces into frame 0 of an image, driving libjpeg with a source
 * that suspends instead of blocking. Each decode call refills a private source buffer and runs a
 * step machine until libjpeg lacks bytes: 0 makes the context, 1 reads the header, 2 starts, 3
 * reads rows, 4 finishes and 5 is done, while 6 to 8 repeat for each output pass of a buffered
 * image. Step, offsets and context persist between calls, so a suspended step is simply tried
 * again. libjpeg errors come back by longjmp and end in failure or in one restart.
 */
#include "graphics/jpeg_decoder.h"

#include <csetjmp>
#include <cstddef>
#include <cstdio>

#include <jerror.h>
#include <jpeglib.h>

#include "foundation/text/str_prim.h"
#include "graphics/image_object.h"
#include "graphics/pixel_format.h"

// Everything that libjpeg can jump out of holds no object with a destructor: a jump skips them.

struct JpegContext {
  jpeg_decompress_struct cinfo;
  jpeg_error_mgr error;
  jmp_buf jump;  // right after the error manager, where the error exit finds it
};

namespace {

// libjpeg's source manager followed by the way back to the decoder state (refreshed on every call,
// since the state moves between calls) and the buffer the resource is copied into.
struct JpegSource {
  // Must stay the first member: cinfo.src points here, and SourceOf casts that pointer back to the
  // whole JpegSource.
  jpeg_source_mgr manager;
  JpegDecoder* decoder;
  // Points at initial until GrowSource replaces it with a larger pool block.
  JOCTET* buffer;
  int32_t capacity;
  JOCTET initial[JPEG_SOURCE_BYTES];
};

JpegSource* SourceOf(JpegContext* context) { return reinterpret_cast<JpegSource*>(context->cinfo.src); }

// libjpeg requires that its error exit does not return. It passes just cinfo, so the context is
// found by stepping back from cinfo->err, which points at the error member inside it.
[[noreturn]] void Img_JpegErrorExit(j_common_ptr cinfo) {
  auto* context = reinterpret_cast<JpegContext*>(reinterpret_cast<char*>(cinfo->err) - offsetof(JpegContext, error));
  longjmp(context->jump, 1);
}

// libjpeg's messages are shown nowhere.
void SilentMessage(j_common_ptr) {}

// Nothing to set up here: RunSteps sets the read position and byte count itself.
void InitSource(j_decompress_ptr) {}
void TermSource(j_decompress_ptr) {}

// Runs when libjpeg has used up the buffer. If the whole resource has been handed over and no skip
// is pending, the end flag makes the next call's refill treat the data as ended instead of waiting
// for more.
boolean Img_JpegFillInput(j_decompress_ptr cinfo) {
  JpegDecoder* d = reinterpret_cast<JpegSource*>(cinfo->src)->decoder;
  if (d->skip == 0 && d->consumed >= d->available && d->total >= 0 && d->available == d->total) {
    d->flags |= JPEG_FLAG_END;
  }
  return FALSE;  // always suspends: the decoder refills between calls
}

void Img_JpegSkipInput(j_decompress_ptr cinfo, long count) {
  auto* source = reinterpret_cast<JpegSource*>(cinfo->src);
  JpegDecoder* d = source->decoder;
  if (count <= 0) return;
  if (static_cast<size_t>(count) <= source->manager.bytes_in_buffer) {
    source->manager.next_input_byte += count;
    source->manager.bytes_in_buffer -= static_cast<size_t>(count);
    return;
  }
  // The skip goes past the buffer, so the rest is taken from the resource offset. With 10 bytes
  // buffered, a skip of 25 leaves 15: at consumed 100 of 200 available, consumed becomes 115.
  const int64_t remaining = static_cast<int64_t>(count) - static_cast<int64_t>(source->manager.bytes_in_buffer);
  source->manager.next_input_byte = source->buffer;
  source->manager.bytes_in_buffer = 0;
  if (d->consumed + remaining < d->available) {
    d->consumed += static_cast<int32_t>(remaining);
    Img_JpegFillInput(cinfo);
  } else {
    // The skip passes what has arrived, and the excess is kept for later calls. With consumed 100,
    // 15 left to skip and 110 available, skip becomes 5 and consumed 110.
    d->skip = d->consumed + remaining - d->available;
    d->consumed = d->available;
  }
}

// Destroying the decompressor releases its pools, and with them the source manager, any grown
// buffer and the scanline, so d->scanline must be cleared as well.
void FreeContext(JpegDecoder* d) {
  if (!d->context) return;
  jpeg_destroy_decompress(&d->context->cinfo);
  Mem_Free(d->context);
  d->context = nullptr;
  d->scanline = nullptr;
}

// Undoes the locks of a ReadRows that an error jumped out of. The frame pointer was lost in the
// jump, so the frame is locked once more to reach its bitmap, which is why two image unlocks
// follow.
void UnpinFrame(JpegDecoder* d) {
  if (!d->framePinned) return;
  Bitmap* frame = Gfx_ImageLockFrame(d->image, 0);
  Gfx_BitmapUnlock(frame);
  Gfx_ImageUnlockFrame(d->image, 0);  // this call's pin
  Gfx_ImageUnlockFrame(d->image, 0);  // the rows step's pin
  d->framePinned = 0;
}

// The context is gone (end of data or a libjpeg error): a progressive image that was being decoded
// in one pass because all its data seemed present starts once more in buffered-image mode.
int32_t RestartOrFail(JpegDecoder* d) {
  // The buffered flag set below fails this test the next time, so there is one restart at most. A
  // result of -1 tells RunSteps to go round its loop again from step 0.
  if ((d->flags & JPEG_FLAG_SINGLE_PASS) && !(d->flags & JPEG_FLAG_BUFFERED)) {
    d->step = 0;
    d->consumed = 0;
    d->skip = 0;
    // Assigning the flags also drops the end flag; if it stayed, the first refill after the
    // restart would end the data at once.
    d->flags = JPEG_FLAG_SINGLE_PASS | JPEG_FLAG_BUFFERED;
    return -1;
  }
  d->step = -1;  // no context and not finished: every later call answers 3
  return IMG_DECODE_ERROR;
}

// Turns libjpeg's 3-byte RGB pixels into the frame's format; a format other than the two tested is
// packed as 5-5-5. For (255, 128, 64), RGB565 gives 0xFC08 and 5-5-5 gives 0x7E08.
void ConvertRow(const JSAMPLE* rgb, int32_t width, int32_t format, uint8_t* out) {
  if (format == PIXFMT_XRGB8888) {
    auto* words = reinterpret_cast<uint32_t*>(out);
    for (int32_t x = 0; x < width; ++x, rgb += 3) {
      words[x] = 0xFF000000u | static_cast<uint32_t>(rgb[0]) << 16 | static_cast<uint32_t>(rgb[1]) << 8 | rgb[2];
    }
    return;
  }
  auto* halves = reinterpret_cast<uint16_t*>(out);
  for (int32_t x = 0; x < width; ++x, rgb += 3) {
    if (format == PIXFMT_RGB565) {
      halves[x] = static_cast<uint16_t>((rgb[0] & 0xF8) << 8 | (rgb[1] & 0xFC) << 3 | rgb[2] >> 3);
    } else {
      halves[x] = static_cast<uint16_t>((rgb[0] & 0xF8) << 7 | (rgb[1] & 0xF8) << 2 | rgb[2] >> 3);
    }
  }
}

// Rows of the current output pass; 0 when libjpeg suspends, 1 when the pass is complete.
int32_t ReadRows(JpegDecoder* d) {
  jpeg_decompress_struct* cinfo = &d->context->cinfo;
  Bitmap* frame = Gfx_ImageLockFrame(d->image, 0);
  // Jumps to the guard in RunSteps. framePinned is still 0 here, so UnpinFrame leaves the image
  // alone.
  if (!frame) ERREXIT(cinfo, JERR_BAD_STATE);  // the caller's image no longer has the frame
  auto* pixels = static_cast<uint8_t*>(Gfx_BitmapLock(frame, nullptr, nullptr));
  // Set before the first libjpeg call that can jump, so that the guard knows there are locks to
  // release.
  d->framePinned = 1;
  const int32_t firstRow = static_cast<int32_t>(cinfo->output_scanline);
  int32_t complete = 1;
  while (cinfo->output_scanline < cinfo->output_height) {
    if (jpeg_read_scanlines(cinfo, d->scanline, 1) == 0) {
      complete = 0;
      break;
    }
    // libjpeg has already advanced output_scanline past the row it just delivered.
    const int32_t y = static_cast<int32_t>(cinfo->output_scanline) - 1;
    if (pixels && y < frame->height) {
      ConvertRow(d->scanline[0], frame->width, d->outputFormat, pixels + static_cast<int64_t>(y) * frame->stride);
    }
  }
  const int32_t doneRows = static_cast<int32_t>(cinfo->output_scanline) - firstRow;
  if (doneRows > 0) Img_ExtendBand(frame, firstRow, doneRows);
  // decodedRows does not go down: when a later pass over a 300-row image has reached row 40, it
  // stays 300, because the rows below still show the previous pass. The band tells which rows were
  // repainted.
  if (static_cast<int32_t>(cinfo->output_scanline) > frame->decodedRows) {
    frame->decodedRows = static_cast<int32_t>(cinfo->output_scanline);
  }
  Gfx_BitmapUnlock(frame);
  Gfx_ImageUnlockFrame(d->image, 0);
  d->framePinned = 0;
  return complete;
}

// Frame 0 at the output size; after a restart the frame of the first attempt is decoded again.
int32_t ReuseOrAllocFrame(JpegDecoder* d, int32_t width, int32_t height) {
  // A frame with pixel storage and the same size and format is kept, so what the first attempt
  // drew stays until the new passes overwrite it.
  if (Gfx_ImagePeekFrameCount(d->image) >= 1) {
    Bitmap* frame = Gfx_ImageLockFrame(d->image, 0);
    const bool same = (frame->flags & BITMAP_STORE_MASK) != 0 && frame->width == width && frame->height == height &&
                      frame->formatId == d->outputFormat;
    Gfx_ImageUnlockFrame(d->image, 0);
    if (same) return 1;
  }
  return Gfx_ImageAllocFirst(d->image, d->outputFormat, width, height);
}

// Doubles the source buffer (at most to the longest segment), keeping its bytes; the new buffer
// comes from libjpeg's permanent pool and goes with the context. 0 when the pool refused (the
// context is then gone).
int32_t GrowSource(JpegDecoder* d) {
  // Needs its own guard: the pool allocation can jump before RunSteps has set its guard for this
  // turn of the loop.
  if (setjmp(d->context->jump)) {
    FreeContext(d);
    d->step = -1;
    return 0;
  }
  JpegSource* source = SourceOf(d->context);
  const int32_t kept = static_cast<int32_t>(source->manager.bytes_in_buffer);
  const int32_t grown = source->capacity * 2 < JPEG_SOURCE_MAX_BYTES ? source->capacity * 2 : JPEG_SOURCE_MAX_BYTES;
  auto* bigger = static_cast<JOCTET*>((*d->context->cinfo.mem->alloc_small)(
      reinterpret_cast<j_common_ptr>(&d->context->cinfo), JPOOL_PERMANENT, static_cast<size_t>(grown)));
  // Unread bytes move to the front of the new block, so bytes_in_buffer stays right as it is.
  Str_MemMove(bigger, source->manager.next_input_byte, kept);
  source->buffer = bigger;
  source->capacity = grown;
  source->manager.next_input_byte = bigger;
  return 1;
}

// Runs steps until one suspends, fails or finishes. A total of -1 means the resource's length is
// unknown. Step 0 has no context yet, so it bypasses both the refill and the guard.
int32_t RunSteps(JpegDecoder* d, const uint8_t* data, int32_t available, int32_t total, int32_t maxWidth,
                 int32_t maxHeight) {
  d->data = data;
  d->total = total;
  d->available = available;
  if (d->context) SourceOf(d->context)->decoder = d;
  // One refill a call; again only when the context is (re)made.
  volatile bool refill = true;
  for (;;) {
    // Input: one refill of the source buffer.
    if (d->step != 0 && refill) {
      refill = false;
      // Step 5 without a context is an image finished by an earlier call: it answers done without
      // the frame bit, so the frame is not reported twice.
      if (!d->context) return d->step == 5 ? IMG_DECODE_DONE : IMG_DECODE_ERROR;
      bool endOfData = (d->flags & JPEG_FLAG_END) != 0;
      if (!endOfData && d->skip > 0) {
        // Continues a skip that ran past the data. With consumed 110 and skip 5, 115 available
        // bytes still leave nothing to read, while 130 move consumed to 115 and let reading go on.
        if (available <= d->consumed + d->skip) {
          if (total == -1 || available != total) return IMG_DECODE_NEED_DATA;
          endOfData = true;
        } else {
          d->consumed += static_cast<int32_t>(d->skip);
          d->skip = 0;
        }
      }
      if (!endOfData && d->consumed < available) {
        JpegSource* source = SourceOf(d->context);
        int32_t kept = static_cast<int32_t>(source->manager.bytes_in_buffer);
        if (kept >= source->capacity) {
          // libjpeg needs a marker segment whole and it does not fit: the buffer grows, up to the
          // longest segment there can be.
          if (source->capacity >= JPEG_SOURCE_MAX_BYTES) {
            endOfData = true;
          } else {
            if (!GrowSource(d)) return IMG_DECODE_ERROR;
          }
        }
        if (!endOfData) {
          // Unread bytes slide to the front to make room behind them; the ranges may overlap,
          // hence a move and not a copy.
          if (kept > 0 && source->manager.next_input_byte != source->buffer) {
            Str_MemMove(source->buffer, source->manager.next_input_byte, kept);
          }
          // With a capacity of 1000, 300 bytes kept and 900 not yet taken, room is 700 and 700
          // bytes are copied; the other 200 wait for a later call.
          int32_t room = source->capacity - kept, left = available - d->consumed;
          int32_t n = room < left ? room : left;
          Str_MemCopy(source->buffer + kept, data + d->consumed, n);
          d->consumed += n;
          source->manager.next_input_byte = source->buffer;
          source->manager.bytes_in_buffer = static_cast<size_t>(kept + n);
        }
      } else if (!endOfData && (total == -1 || available != total)) {
        // Nothing new has arrived, so running libjpeg would just suspend again. When the whole
        // resource is present the code goes on instead, as libjpeg may still have buffered bytes
        // to work through.
        return IMG_DECODE_NEED_DATA;
      }
      if (endOfData) {
        FreeContext(d);
        if (RestartOrFail(d) == IMG_DECODE_ERROR) return IMG_DECODE_ERROR;
        refill = true;
        continue;
      }
    }

    // Guard: a libjpeg error comes back here.
    if (d->step != 0) {
      // Set anew on every turn, because step 0 and GrowSource store their own return points in the
      // same jump buffer, and a point from an earlier call is dead once that call has returned.
      if (setjmp(d->context->jump)) {
        UnpinFrame(d);
        // Read before FreeContext, since the error manager lives inside the context. Running out
        // of memory is not retried.
        const bool outOfMemory = d->context->error.msg_code == JERR_OUT_OF_MEMORY;
        FreeContext(d);
        if (outOfMemory) {
          d->step = -1;
          return IMG_DECODE_ERROR;
        }
        if (RestartOrFail(d) == IMG_DECODE_ERROR) return IMG_DECODE_ERROR;
        refill = true;
        continue;
      }
    }

    jpeg_decompress_struct* cinfo = d->context ? &d->context->cinfo : nullptr;
    switch (d->step) {
      case 0: {
        auto* context = static_cast<JpegContext*>(Mem_AllocZeroed(static_cast<int32_t>(sizeof(JpegContext))));
        if (!context) {
          d->step = -1;
          return IMG_DECODE_ERROR;
        }
        jpeg_std_error(&context->error);
        context->error.error_exit = Img_JpegErrorExit;
        context->error.output_message = SilentMessage;
        // Must be in place before jpeg_CreateDecompress, which can already report errors through
        // it.
        context->cinfo.err = &context->error;
        d->context = context;
        // The guard above is skipped while step is 0, so creation sets its own.
        if (setjmp(context->jump)) {
          FreeContext(d);
          d->step = -1;
          return IMG_DECODE_ERROR;
        }
        // The structure size is this build's own.
        jpeg_CreateDecompress(&context->cinfo, JPEG_LIB_VERSION, sizeof(jpeg_decompress_struct));
        auto* source = static_cast<JpegSource*>((*context->cinfo.mem->alloc_small)(
            reinterpret_cast<j_common_ptr>(&context->cinfo), JPOOL_PERMANENT, sizeof(JpegSource)));
        source->manager.init_source = InitSource;
        source->manager.fill_input_buffer = Img_JpegFillInput;
        source->manager.skip_input_data = Img_JpegSkipInput;
        source->manager.resync_to_restart = jpeg_resync_to_restart;
        source->manager.term_source = TermSource;
        source->decoder = d;
        source->buffer = source->initial;
        source->capacity = JPEG_SOURCE_BYTES;
        source->manager.next_input_byte = source->buffer;
        source->manager.bytes_in_buffer = 0;
        // Set after jpeg_CreateDecompress, which zeroes the structure apart from a few fields such
        // as err.
        context->cinfo.src = &source->manager;
        d->outputFormat = d->formatOverride ? d->formatOverride : d->ops->constants.jpeg.outputFormat;
        d->step = 1;
        refill = true;
        continue;  // fill the source
      }
      case 1: {
        const int rc = jpeg_read_header(cinfo, TRUE);
        if (rc == JPEG_SUSPENDED) return IMG_DECODE_MORE;
        if (rc != JPEG_HEADER_OK) {
          // Calling the error exit directly bypasses the macro that stores the code, and the guard
          // reads msg_code to recognize an out-of-memory error.
          d->context->error.msg_code = JERR_NO_IMAGE;
          Img_JpegErrorExit(reinterpret_cast<j_common_ptr>(cinfo));
        }
        // Output settings must be made between reading the header and starting decompression.
        cinfo->out_color_space = JCS_RGB;
        cinfo->dct_method = d->ops->constants.jpeg.fastTransform == 1 ? JDCT_IFAST : JDCT_ISLOW;
        cinfo->do_fancy_upsampling = d->ops->constants.jpeg.fancyUpsampling != 0 ? TRUE : FALSE;
        if (jpeg_has_multiple_scans(cinfo)) {
          // With every byte present, a multi-scan image is decoded in one pass. Otherwise, or
          // after a restart, buffered-image mode shows intermediate passes as scans arrive.
          if (!(d->flags & (JPEG_FLAG_SINGLE_PASS | JPEG_FLAG_BUFFERED)) && total >= 0 && available == total) {
            d->flags |= JPEG_FLAG_SINGLE_PASS;
          } else {
            cinfo->buffered_image = TRUE;
            d->flags |= JPEG_FLAG_BUFFERED;
          }
        }
        d->step = 2;
        break;
      }
      case 2: {
        // The scale must be set before the start, which fixes output_width and output_height from
        // it. A 1000x800 image with a maximum width of 250 and no height limit gets divisor 4 and
        // a 250x200 frame.
        const int32_t divisor = Img_JpegChooseDivisor(static_cast<int32_t>(cinfo->image_width),
                                                      static_cast<int32_t>(cinfo->image_height), maxWidth, maxHeight);
        cinfo->scale_num = 1;
        cinfo->scale_denom = static_cast<unsigned int>(divisor);
        // For a multi-scan image outside buffered mode, libjpeg absorbs all scans in this call, so
        // it may suspend many times.
        if (!jpeg_start_decompress(cinfo)) return IMG_DECODE_MORE;
        if (!ReuseOrAllocFrame(d, static_cast<int32_t>(cinfo->output_width),
                               static_cast<int32_t>(cinfo->output_height))) {
          FreeContext(d);
          d->step = -1;
          return IMG_DECODE_ERROR;
        }
        {
          auto* object = static_cast<ImageObject*>(Mem_Lock(d->image));
          object->loopCount = IMAGE_LOOP_NOT_ANIMATED;
          Mem_Unlock(d->image);
        }
        d->scanline = (*cinfo->mem->alloc_sarray)(reinterpret_cast<j_common_ptr>(cinfo), JPOOL_IMAGE,
                                                  cinfo->output_width * 4, 1);
        d->step = (d->flags & JPEG_FLAG_BUFFERED) ? 6 : 3;
        break;
      }
      case 6:
        // Displays the scan that input has reached, so scans that arrived together may share one
        // output pass.
        if (!jpeg_start_output(cinfo, cinfo->input_scan_number)) return IMG_DECODE_MORE;
        d->step = 7;
        break;
      case 3:
      case 7:
        // A suspension leaves the step and output_scanline as they are, and the next call resumes
        // at the same row.
        if (!ReadRows(d)) return IMG_DECODE_MORE;
        d->step = d->step == 3 ? 4 : 8;
        break;
      case 8:
        if (!jpeg_finish_output(cinfo)) return IMG_DECODE_MORE;
        // Once libjpeg has met the end of the image no further scan can come; otherwise another
        // output pass follows.
        d->step = jpeg_input_complete(cinfo) ? 4 : 6;
        break;
      case 4:
        if (!jpeg_finish_decompress(cinfo)) return IMG_DECODE_MORE;
        d->step = 5;
        break;
      case 5:
        FreeContext(d);
        return IMG_DECODE_DONE_FRAME;
      default:
        return IMG_DECODE_ERROR;
    }
  }
}

}  // namespace

// Walks the marker segments up to the first scan or the end marker. Answers 0 when bytes are
// lacking, 1 with the size, and 3 when the data is not a usable JPEG.
int32_t Img_JpegScanMarkers(const uint8_t* data, int32_t length, int32_t* width, int32_t* height) {
  if (length < 2) return 0;
  if (data[0] != 0xFF || data[1] != 0xD8) return 3;
  int64_t i = 2;
  int32_t w = 0, h = 0;
  for (;;) {
    while (i < length && data[i] != 0xFF) ++i;
    while (i < length && data[i] == 0xFF) ++i;
    if (i >= length) return 0;
    const int32_t marker = data[i++];
    // These markers stand alone, with no length field behind them.
    if ((marker >= 0xD0 && marker <= 0xD8) || marker == 0x01) continue;
    if (marker == 0xD9 || marker == 0xDA) break;
    if (i + 2 > length) return 0;
    // The length counts its own two bytes, so adding it to i lands just behind the segment.
    const int32_t segment = data[i] << 8 | data[i + 1];
    if (i + segment > length) return 0;
    // Frame headers hold the length (2 bytes), precision (1), height (2) and width (2), hence
    // offsets 3 and 5. Height bytes 0x02 0x58 give 600.
    if (marker == 0xC0 || marker == 0xC1 || marker == 0xC2 || marker == 0xC9 || marker == 0xCA) {
      if (segment < 8) return 3;
      h = data[i + 3] << 8 | data[i + 4];
      w = data[i + 5] << 8 | data[i + 6];
    } else if (marker == 0xDC) {
      if (segment < 4) return 3;
      h = data[i + 2] << 8 | data[i + 3];
    }
    i += segment;
  }
  // Also catches a scan reached without any accepted frame header, as both sides are then still 0.
  if (w < 1 || h < 1) return 3;
  *width = w;
  *height = h;
  return 1;
}

// Picks the largest divisor whose rounded-up result still reaches the maximum on each limited
// side; a negative maximum means no limit. Width 1000 with maximum 300 gives 2, since a quarter
// would be 250. The frame can therefore be larger than the maximum.
int32_t Img_JpegChooseDivisor(int32_t width, int32_t height, int32_t maxWidth, int32_t maxHeight) {
  if (maxWidth < 0 && maxHeight < 0) return 1;
  auto covers = [&](int64_t d) {
    return (maxWidth < 0 || width + d - 1 >= d * maxWidth) && (maxHeight < 0 || height + d - 1 >= d * maxHeight);
  };
  return covers(8) ? 8 : covers(4) ? 4 : covers(2) ? 2 : 1;
}

int32_t Img_JpegProbe(const uint8_t* data, int32_t available, int32_t total, int32_t maxWidth, int32_t maxHeight,
                      int32_t* width, int32_t* height) {
  int32_t w = 0, h = 0;
  const int32_t rc = Img_JpegScanMarkers(data, available, &w, &h);
  if (rc == 0) return (total == -1 || available != total) ? IMG_PROBE_NEED_MORE : IMG_PROBE_NOT_THIS;
  if (rc != 1) return rc;
  // The same divisor choice as in step 2, with sides rounded up as libjpeg does (1001 at divisor 2
  // gives 501), so that the probed size matches the decoded frame.
  const int32_t d = Img_JpegChooseDivisor(w, h, maxWidth, maxHeight);
  *width = (w + d - 1) / d;
  *height = (h + d - 1) / d;
  return IMG_PROBE_OK;
}

// The zeroed state starts at step 0 without a context; libjpeg's memory is first taken by the
// first decode call.
MemHandle Img_JpegCreate(ImageDecoderOps* ops) {
  MemHandle handle = Mem_NewHandleZeroed(static_cast<int32_t>(sizeof(JpegDecoder)));
  if (!handle) return nullptr;
  auto* d = static_cast<JpegDecoder*>(Mem_Lock(handle));
  d->ops = ops;
  Mem_Unlock(handle);
  return handle;
}

// The override is read when a context is made, so it must be set before the first decode call. 0
// returns to the format in the operation table.
void Img_JpegSetOutputFormat(MemHandle state, int32_t format) {
  auto* d = static_cast<JpegDecoder*>(Mem_Lock(state));
  d->formatOverride = format;
  Mem_Unlock(state);
}

// The context is a separate allocation that freeing the handle would not release, so it goes
// first.
void Img_JpegDestroy(MemHandle state) {
  if (!state) return;
  auto* d = static_cast<JpegDecoder*>(Mem_Lock(state));
  if (d->context) {
    SourceOf(d->context)->decoder = d;
    FreeContext(d);
  }
  Mem_Unlock(state);
  Mem_FreeHandle(state);
}

// The state stays locked for the whole call, because the source manager holds a plain pointer to
// it.
int32_t Img_JpegDecode(MemHandle state, MemHandle image, const uint8_t* data, int32_t available, int32_t total,
                       int32_t maxWidth, int32_t maxHeight) {
  auto* d = static_cast<JpegDecoder*>(Mem_Lock(state));
  d->image = image;
  int32_t result = RunSteps(d, data, available, total, maxWidth, maxHeight);
  // Bit 0 is also set in an error result, so a partly decoded frame is marked derived too. The
  // rows are already written in the output format.
  if ((result & 1) && Gfx_ImagePeekFrameCount(image) == 1) {
    Bitmap* frame = Gfx_ImageLockFrame(image, 0);
    if (frame->flags & BITMAP_STORE_MASK) frame->flags |= BITMAP_DERIVED;
    Gfx_ImageUnlockFrame(image, 0);
  }
  // Asks for data once all available bytes are taken and more are due. With an unknown total of -1
  // the comparison fails and the result stays 0.
  if (result == IMG_DECODE_MORE && d->consumed >= available && available < total) result = IMG_DECODE_NEED_DATA;
  Mem_Unlock(state);
  return result;
}

// Decoders keep a pointer to this record and read its constants while decoding, so it must outlive
// them.
void Img_InitJpegOps(ImageDecoderOps* record) {
  *record = ImageDecoderOps{
      .probe = Img_JpegProbe,
      .create = Img_JpegCreate,
      .destroy = Img_JpegDestroy,
      .decode = Img_JpegDecode,
      .setRegion = Img_NoRegion,
      .releaseFrame = Img_ReleaseFrame,
      .constants = {.jpeg = {.outputFormat = PIXFMT_XRGB8888, .fastTransform = 1, .fancyUpsampling = 0}},
  };
}
