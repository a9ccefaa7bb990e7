// The fake view host and browser of the control tests, shared by every test of the controls.
//
// It installs the view-host calls and the browser calls of paint/controls/view_host.h, logs each
// call as one line ("name arg,arg,..."), and rasterises fills, borders, text, images and area scrolls
// into a 32-bit ARGB Bitmap so that tests can look at pixels or write the picture as PNG. Text
// uses a fixed-metric test font whose handle is its pixel size: every glyph advances half the
// size, the ascent is three quarters of it and the descent a quarter, and every glyph but a blank
// is drawn as a filled cell, so that output is the same on every machine.
//
// The browser side keeps small tables: each fake frame names its window and its view control,
// each fake window its root, top frame, override frame and flags; frame painting fills the
// painted rectangle with the frame's colour.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "graphics/bitmap.h"
#include "paint/controls/control_manager.h"

struct FakeFrame {
  WindowRecord* window = nullptr;
  CtlHandle view = nullptr;
  uint32_t flags = 0;
  int32_t hasDocument = 1;
  uint32_t colour = 0xFF336699u;
  CtlHandle hit = nullptr;  // what a hit test on the frame's document answers
};
struct FakeWindow {
  ControlRoot* root = nullptr;
  FrameRecord* topFrame = nullptr;
  FrameRecord* overrideFrame = nullptr;
  uint32_t flags = 0;
};

class FakeViewHost {
 public:
  // Installs both tables; width x height > 0 makes a back buffer filled with opaque black.
  FakeViewHost(int32_t width = 0, int32_t height = 0);
  ~FakeViewHost();

  std::vector<std::string> log;
  int32_t refuseBegin = 0;  // non-zero: setOriginAndClip yields no context
  ControlRegistry** holder = nullptr;  // what the browser keeps as the registry's holder

  // Fake frames and windows: stable addresses, typed as the engine's records.
  FrameRecord* NewFrame();
  WindowRecord* NewWindow();
  FakeFrame& Frame(FrameRecord* frame);
  FakeWindow& Window(WindowRecord* window);

  int32_t Count(const std::string& name) const;  // log lines that start with name
  std::vector<std::string> Lines(const std::string& name) const;
  uint32_t Pixel(int32_t x, int32_t y);
  bool WritePng(const char* path);
  Bitmap* Buffer() { return hasBuffer_ ? &bitmap_ : nullptr; }

  // Called by the installed tables.
  void Log(const std::string& line) { log.push_back(line); }
  void Fill(const Rect& client, uint32_t colour);
  void Scroll(const Rect& client, int32_t dx, int32_t dy);
  // The source placed at placement (client space), drawn where it meets client and the clip.
  void Blit(Bitmap* source, const Rect& placement, const Rect& client);
  Rect clip;  // client coordinates of the current pass's clip
  bool inPass = false;

 private:
  PixelFormatTable table_;
  Bitmap bitmap_;
  bool hasBuffer_ = false;
  std::vector<std::vector<uint8_t>> frames_;
  std::vector<std::vector<uint8_t>> windows_;
  std::map<const void*, FakeFrame> frameFacts_;
  std::map<const void*, FakeWindow> windowFacts_;
};

FakeViewHost* FakeViewHost_Current();
std::string RectText(const Rect& rect);
