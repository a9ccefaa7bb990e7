// The engine heap for fuzz targets: one primary region for the whole run, and a check after each
// input that everything the input allocated was freed again and the bookkeeping is sound.
#pragma once

#include <cstddef>
#include <cstdint>

// Starts the heap on first use (idempotent).
void Fuzz_StartHeap();

// Brackets one input: FuzzHeapScope's destructor traps when the heap holds more or less than at its
// construction, or when the heap checker finds a fault.
class FuzzHeapScope {
 public:
  FuzzHeapScope();
  ~FuzzHeapScope();
  FuzzHeapScope(const FuzzHeapScope&) = delete;
  FuzzHeapScope& operator=(const FuzzHeapScope&) = delete;

 private:
  int32_t freeBytes_;
};

// Reads fuzz input as a sequence of small choices, then the rest as bytes.
class FuzzInput {
 public:
  FuzzInput(const uint8_t* data, size_t size) : data_(data), size_(size) {}
  uint32_t Take(uint32_t bound);  // a value below bound (0 when bound is 0 or the input is used up)
  const uint8_t* Rest(size_t* length) const {
    *length = size_ - used_;
    return data_ + used_;
  }

 private:
  const uint8_t* data_;
  size_t size_;
  size_t used_ = 0;
};
