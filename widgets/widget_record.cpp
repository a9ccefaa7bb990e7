#include "widgets/widget_record.h"

namespace {
bool IsSpace(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }
}  // namespace

int32_t Wst_ParseVersion(int32_t* major, int32_t* minor, int32_t* micro, const char* text, int32_t length) {
  if (!text || length <= 0) return -8;
  int32_t start = 0, end = length;
  while (start < end && IsSpace(text[start])) start++;
  while (end > start && IsSpace(text[end - 1])) end--;
  int32_t fields[3] = {0, 0, 0};
  int32_t count = 0;
  int32_t i = start;
  for (;;) {
    if (count == 3) return -8;
    int32_t digits = 0, value = 0;
    while (i < end && text[i] >= '0' && text[i] <= '9') {
      value = value * 10 + (text[i] - '0');
      if (value > 99) return -8;
      i++;
      digits++;
    }
    if (digits == 0) return -8;
    fields[count++] = value;
    if (i == end) break;
    if (text[i] != '.') return -8;
    i++;
  }
  if (count < 2) return -8;
  *major = fields[0];
  *minor = fields[1];
  *micro = fields[2];
  return 0;
}
