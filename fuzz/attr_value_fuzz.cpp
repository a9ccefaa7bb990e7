// Attribute value parsers on outside text: each reads only the value's bytes, the frameset built
// from two lists shares any size among its tracks exactly, and decoded text is freed again.
#include <cstdlib>
#include <vector>

#include "fuzz/fuzz_heap.h"
#include "foundation/text/str_handle.h"
#include "markup/items/attr_value.h"

namespace {

// Aborting makes a broken rule a crash that the fuzzer records together with its input.
void Check(bool condition) {
  if (!condition) std::abort();
}

// The text before the first '|' gives the columns and the rest the rows: "50%,*|20,*" splits at 5,
// leaving 4 bytes for the rows. Without a '|' there is no row list and the row count is 1.
void CheckFrameset(const char* text, int32_t n, int32_t size, int32_t reference) {
  int32_t split = 0;
  while (split < n && text[split] != '|') split++;
  FramesetSource source{};
  source.cols = Atom_Intern(text, split, 0);
  source.rows = split < n ? Atom_Intern(text + split + 1, n - split - 1, 0) : nullptr;
  source.columns = Attr_ParseMultiLength(text, split, nullptr, nullptr);
  source.rowCount = split < n ? Attr_ParseMultiLength(text + split + 1, n - split - 1, nullptr, nullptr) : 1;
  source.borderWidth = size % 7;
  FramesetSpec* frames = Attr_ParseFramesetSpec(&source);
  if (frames) {
    Attr_LayoutFrameset(frames, size, size, reference, reference);
    int64_t shown = 0, referenced = 0;
    for (int32_t i = 0; i < frames->columns; i++) shown += frames->slots[i].displaySize, referenced += frames->slots[i].referenceSize;
    // There is one border fewer than there are columns. Three columns with border 2 at size 100
    // must add up to 96; when the borders need more than the size, the columns must add up to 0.
    const int64_t borders = static_cast<int64_t>(frames->columns - 1) * frames->borderWidth;
    Check(shown == (size - borders > 0 ? size - borders : 0));
    Check(referenced == (reference - borders > 0 ? reference - borders : 0));
    // For sizes from zero up, the third argument runs from -6 to 6, so both directions are tried.
    Attr_MoveFramesetBorder(frames, 0, size % 13 - 6, reference, size, 1);
    Attr_FixFramesetSizes(frames, 1);
    Mem_Free(frames);
  }
  // Stands outside the branch so that the source is given up even when no frameset was built.
  Attr_FreeValue(&source, 0);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzHeapScope heap;
  FuzzInput input(data, size);
  const int32_t frameSize = static_cast<int32_t>(input.Take(5000));
  const int32_t reference = static_cast<int32_t>(input.Take(5000));
  size_t length = 0;
  const uint8_t* rest = input.Rest(&length);
  std::vector<char> value(rest, rest + length);  // exactly the bytes offered
  const char* p = value.data();
  const int32_t n = static_cast<int32_t>(length);
  const char* end = nullptr;
  int32_t remaining = 0, v = 0, percent = 0;
  Attr_ParseInt(p, n, &end, &remaining);
  Check(remaining >= 0 && remaining <= n);
  Attr_ParseUnsigned(p, n, &end, &remaining);
  Attr_ParseLength(p, n, 1, &v, &percent);
  Attr_ParseColor(p, n);
  // The first call has no arrays and only counts; the count sizes the vectors, and the second call
  // must come to the same number or it would not match their size.
  const int32_t count = Attr_ParseMultiLength(p, n, nullptr, nullptr);
  std::vector<int32_t> values(static_cast<size_t>(count)), kinds(static_cast<size_t>(count));
  Check(Attr_ParseMultiLength(p, n, values.data(), kinds.data()) == count);
  Attr_ParseInputType(p, n);
  Attr_ParseFlag(p, n);
  Attr_ParseAlign(p, n, 1);
  Attr_ParseValign(p, n);
  Attr_ParseMediaList(p, n);
  Attr_PickCharset(p, n, 35);
  const AttrCountedText text{p, n};
  AttrCountedText url{};
  // The address must point into the value itself, not beyond either end.
  if (Attr_ParseRefresh(&text, &v, &url) && url.bytes) Check(url.bytes >= p && url.bytes + url.length <= p + n);
  Attr_FormatLength(p, n);
  // One input serves as two texts: 7 bytes split into 3 for the handle and 4 for the text matched
  // against it.
  MemHandle handle = Str_NewHandle(p, n / 2, 0);
  if (handle) {
    Attr_MatchFormat(handle, p + n / 2, n - n / 2, 35);
    Mem_FreeHandle(handle);
  }
  AttrPairScanner pairs;
  Attr_InitTokenizer(p, n, &pairs);
  // The guard allows at most n + 1 calls, so a scanner that stopped advancing could not hang the
  // run.
  for (int32_t guard = 0; guard <= n && Attr_NextPair(&pairs); guard++) Check(pairs.remaining >= 0);
  if (char* block = Attr_DecodeToBlock(p, n, nullptr, 4, 35, 0)) Mem_Free(block);
  // Adding one keeps the reference size from being zero when the input yields zero.
  CheckFrameset(p, n, frameSize, reference + 1);
  return 0;
}
