// The MNG decoder: "video/x-mng" streams, whose frames are composed from the PNG and JNG images
// embedded in them, and plain PNG data served under that type. It reads the stream chunk by chunk
// (every chunk's CRC checked), hands each embedded image to the PNG or JPEG decoder (the records in
// its operation table's constant words) into a temporary image, and composes that image into the
// output frames as the framing mode, placement and clipping of FRAM and DEFI chunks say, over the
// BACK background; TERM gives the loop count. Frames have the MHDR size: the decoder never scales.
#pragma once

#include <cstdint>

#include "foundation/heap/mem.h"
#include "graphics/img_decoder.h"

// Decoder states.
constexpr int32_t MNG_STATE_SIGNATURE = 0;
constexpr int32_t MNG_STATE_PLAIN_PNG = 1;
constexpr int32_t MNG_STATE_CHUNKS = 2;
constexpr int32_t MNG_STATE_EMBEDDED_PNG = 3;
constexpr int32_t MNG_STATE_EMBEDDED_JNG = 4;
constexpr int32_t MNG_STATE_JPEG_DATA = 5;
constexpr int32_t MNG_STATE_FINISHED = 6;
constexpr int32_t MNG_STATE_FAILED = 7;

// Framing mode, interframe delay (ticks) and clip edges of a frame.
struct MngFrameParams {
  int32_t framingMode;
  uint32_t interframeDelay;
  int32_t clipLeft, clipRight, clipTop, clipBottom;
};

// A FRAM chunk's fields as read, with the flags that say which of them change.
struct MngFramFields {
  int32_t framingMode;  // 0: no change
  int32_t changeDelay, changeTimeout, changeClipping, changeSync;
  uint32_t interframeDelay;
  int32_t clipChangeType;  // 0: the clip is given, else the values are added to the current edges
  int32_t clipLeft, clipRight, clipTop, clipBottom;
};

// Placement of the next embedded image (DEFI).
struct MngPlacement {
  int32_t x, y;
  int32_t clipLeft, clipRight, clipTop, clipBottom;
};

struct MngDecoder {
  ImageDecoderOps* ops;
  MemHandle image;      // the caller's image, for the current call
  MemHandle subImage;   // the embedded image being decoded, on the output image's format map
  MemHandle pngState;   // PNG sub-decoder (plain PNG data or the embedded PNG)
  MemHandle jpegState;  // JPEG sub-decoder of the embedded JNG
  int32_t state;
  int32_t result;
  // Offsets into the resource, in 64 bits so that a chunk's end cannot wrap.
  int64_t chunkPosition;
  int64_t nextPosition;
  int64_t embeddedStart;  // the embedded PNG's IHDR chunk
  // MHDR
  int32_t frameWidth, frameHeight;
  uint32_t ticksPerSecond;
  MngPlacement placement;
  uint8_t paletteRed[256], paletteGreen[256], paletteBlue[256];
  int32_t paletteCount;
  uint8_t alphas[256];
  int32_t alphaCount;
  // TERM
  int32_t termAction;
  uint32_t termDelay;
  uint32_t iterationMax;
  // BACK: 16-bit samples
  uint32_t backRed, backGreen, backBlue;
  int32_t backMandatory;
  MngFramFields fram;
  MngFrameParams current;
  MngFrameParams defaults;
  int32_t framesProduced;
  int32_t layersInFrame;  // layers composed since the last FRAM
};

int32_t Img_MngProbe(const uint8_t* data, int32_t available, int32_t total, int32_t maxWidth, int32_t maxHeight,
                     int32_t* width, int32_t* height);
MemHandle Img_MngCreate(ImageDecoderOps* ops);
void Img_MngDestroy(MemHandle state);
int32_t Img_MngDecode(MemHandle state, MemHandle image, const uint8_t* data, int32_t available, int32_t total,
                      int32_t maxWidth, int32_t maxHeight);
// The MNG record over the PNG and JPEG records whose decoders it runs for the embedded images.
void Img_InitMngOps(ImageDecoderOps* record, ImageDecoderOps* pngRecord, ImageDecoderOps* jpegRecord);

// The steps of a decode call; the decoder is pinned by the caller.
// 1 when the chunk at the chunk position is complete and its CRC holds (next position set); else 0
// with the result 4 (more bytes needed), or 3 and the failed state.
int32_t Img_MngReadChunk(MngDecoder* decoder, const uint8_t* data, int32_t available, int32_t total);
void Img_MngHandleChunk(MngDecoder* decoder, const uint8_t* data);
// 1 when a PNG sub-decoder was made for the image whose IHDR is at the chunk position.
int32_t Img_MngStartPng(MngDecoder* decoder);
void Img_MngParseDefi(MngPlacement* placement, const uint8_t* data, int64_t length);
void Img_MngParseFram(MngFramFields* fields, const uint8_t* data, int64_t length);
void Img_MngApplyFram(const MngFramFields* fields, MngFrameParams* defaults, MngFrameParams* current);
void Img_MngInitFrameParams(MngFrameParams* params, int32_t frameWidth, int32_t frameHeight);
// Composes the sub-image into a new or the last output frame; 0 when a frame cannot be allocated.
int32_t Img_MngEmitFrame(MngDecoder* decoder);
// Draws the sub-image's frame into output frame `frame`, over the background or the previous frame
// as the framing mode says; newFrame is 1 when that frame was allocated for this layer.
void Img_MngComposeLayer(MngDecoder* decoder, Bitmap* source, int32_t frame, int32_t newFrame);
void Img_MngFinish(MngDecoder* decoder);
