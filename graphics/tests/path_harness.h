// Test aid: builds a source path from a list of commands, walks it, and reads back the walked
// subpaths and the fill, outline and device polygons as plain vectors.
#pragma once

#include <gtest/gtest.h>

#include <vector>

#include "graphics/path.h"
#include "graphics/path_walk.h"
#include "graphics/stroke.h"

struct HarnessCommand {
  uint16_t kind;
  std::vector<int32_t> words;
  uint16_t flags = 0;
};

using Polygon = std::vector<FxPoint>;

// Fixed24 of a whole number of units.
constexpr int32_t U(int32_t v) { return v * 256; }

inline StrokeSettings LineSettings(Fixed24 width, int32_t join = STROKE_JOIN_MITER, int32_t cap = STROKE_CAP_BUTT,
                                   Fixed24 miterLimit = 2560) {
  return StrokeSettings{width, miterLimit, join, cap};
}

class PathHarness {
 public:
  PathHarness() {
    EXPECT_EQ(Path_Init(&source_), 1);
    EXPECT_EQ(Path_Init(&walked_), 1);
    EXPECT_EQ(Path_Init(&polygons_), 1);
    EXPECT_EQ(Path_Init(&device_), 1);
  }
  ~PathHarness() {
    Path_Free(&source_);
    Path_Free(&walked_);
    Path_Free(&polygons_);
    Path_Free(&device_);
  }
  PathHarness(const PathHarness&) = delete;
  PathHarness& operator=(const PathHarness&) = delete;

  void Build(const std::vector<HarnessCommand>& commands) {
    Path_Clear(&source_);
    PathBuilder b;
    Path_BuilderInit(&b, &source_, &sourceRange_);
    for (const HarnessCommand& c : commands) {
      ASSERT_EQ(Path_AddCommand(&b, c.kind, c.flags), 0);
      for (int32_t w : c.words) ASSERT_EQ(Path_AddWord(&b, w), 0);
    }
    Path_BuilderEnd(&b);
  }

  // Walks the source; returns the walk's result.
  int32_t Walk(const StrokeSettings& settings, const FxMatrix* matrix = nullptr, int32_t stroke = 1,
               FlattenLimits limits = {PATH_FLATNESS, PATH_DEPTH}) {
    limits_ = limits;
    settings_ = settings;
    params_ = WalkParams{&limits_, matrix, stroke};
    Path_Clear(&walked_);
    PathIterator it;
    Path_IterInit(&it, &source_, &sourceRange_);
    PathBuilder b;
    Path_BuilderInit(&b, &walked_, &walkedRange_);
    const int32_t r = Strk_WalkPath(&params_, &settings_, &it, &b);
    Path_IterDone(&it);
    Path_BuilderEnd(&b);
    return r;
  }

  std::vector<std::vector<OffsetRecord>> Subpaths() {
    std::vector<std::vector<OffsetRecord>> out;
    PathIterator it;
    Path_IterInit(&it, &walked_, &walkedRange_);
    while (Path_IterNext(&it)) {
      const PathCommand* c = Path_IterCommand(&it);
      EXPECT_EQ(c->kind, PATH_CMD_SUBPATH);
      EXPECT_EQ(c->count % 4, 0u);
      const OffsetRecord* r = reinterpret_cast<const OffsetRecord*>(Path_IterWords(&it));
      out.emplace_back(r, r + c->count / 4);
    }
    Path_IterDone(&it);
    return out;
  }

  std::vector<Polygon> Fill() { return Run([](PathIterator* it, PathBuilder* b, PathHarness*) { return Strk_FillPolygons(it, b); }); }
  std::vector<Polygon> Outline() {
    return Run([](PathIterator* it, PathBuilder* b, PathHarness* h) { return Strk_Outline(it, b, &h->settings_); });
  }
  // The device polygons of the last Fill or Outline.
  std::vector<Polygon> Device() {
    Path_Clear(&device_);
    PathIterator it;
    Path_IterInit(&it, &polygons_, &polygonsRange_);
    PathBuilder b;
    Path_BuilderInit(&b, &device_, &deviceRange_);
    EXPECT_EQ(Strk_TransformPolygons(&params_, &it, &b), 0);
    Path_IterDone(&it);
    Path_BuilderEnd(&b);
    return Read(&device_, &deviceRange_);
  }
  int32_t Dash(const Fixed24* dashes, int32_t count, Fixed24 offset) {
    const StrokeStyle style{settings_, dashes, count, offset};
    return Strk_DashPath(&style, &walked_, &walkedRange_);
  }

  PathRecord* source() { return &source_; }
  PathRange* sourceRange() { return &sourceRange_; }

 private:
  template <typename F>
  std::vector<Polygon> Run(F step) {
    Path_Clear(&polygons_);
    PathIterator it;
    Path_IterInit(&it, &walked_, &walkedRange_);
    PathBuilder b;
    Path_BuilderInit(&b, &polygons_, &polygonsRange_);
    EXPECT_EQ(step(&it, &b, this), 0);
    Path_IterDone(&it);
    Path_BuilderEnd(&b);
    return Read(&polygons_, &polygonsRange_);
  }

  static std::vector<Polygon> Read(PathRecord* path, PathRange* range) {
    std::vector<Polygon> out;
    PathIterator it;
    Path_IterInit(&it, path, range);
    while (Path_IterNext(&it)) {
      const PathCommand* c = Path_IterCommand(&it);
      EXPECT_EQ(c->kind, PATH_CMD_LINETO);
      const FxPoint* p = reinterpret_cast<const FxPoint*>(Path_IterWords(&it));
      out.emplace_back(p, p + c->count / 2);
    }
    Path_IterDone(&it);
    return out;
  }

  PathRecord source_, walked_, polygons_, device_;
  PathRange sourceRange_{-1, -1}, walkedRange_{-1, -1}, polygonsRange_{-1, -1}, deviceRange_{-1, -1};
  FlattenLimits limits_{PATH_FLATNESS, PATH_DEPTH};
  StrokeSettings settings_{};
  WalkParams params_{};
};
