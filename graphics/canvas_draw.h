// The canvas 2D drawing operations: building the current path, filling and stroking it, rectangles,
// images, hit testing and the current transform. The DOM's canvas bindings call them with the context
// and the script's numbers as doubles. Path coordinates are kept in user space as 24.8 fixed point
// (times 256, truncated toward zero); the transform current when the path is filled, stroked or
// hit-tested maps them to the bitmap. Rectangles and images draw at once with the current transform.
//
// Results: 0 success; -5 nothing to act on (an empty path, a point outside, no image); -8 a refused
// argument (nothing changed); -6 out of memory; -1 another failure. Engine thread only.
#pragma once

#include <cstdint>

#include "graphics/fx_math.h"

struct Bitmap;
struct CanvasContext;

// Path building.
void Cnv_BeginPath(CanvasContext* context);
int32_t Cnv_ClosePath(CanvasContext* context);
int32_t Cnv_MoveTo(CanvasContext* context, double x, double y);
int32_t Cnv_LineTo(CanvasContext* context, double x, double y);
int32_t Cnv_QuadraticCurveTo(CanvasContext* context, double cpx, double cpy, double x, double y);
int32_t Cnv_BezierCurveTo(CanvasContext* context, double cp1x, double cp1y, double cp2x, double cp2y, double x,
                          double y);
int32_t Cnv_Rect(CanvasContext* context, double x, double y, double w, double h);
// Angles in radians, growing from +x toward +y; anticlockwise non-zero sweeps the other way.
int32_t Cnv_Arc(CanvasContext* context, double x, double y, double radius, double startAngle, double endAngle,
                int32_t anticlockwise);
// Appends the whole circle of centre (x, y) and radius r (24.8) as four quarter curves.
int32_t Cnv_AddCircle(CanvasContext* context, Fixed24 x, Fixed24 y, Fixed24 r);

// Drawing the current path with the fill or the stroke style.
int32_t Cnv_Fill(CanvasContext* context);
int32_t Cnv_Stroke(CanvasContext* context);

// Rectangles, drawn through a temporary path (the current path is untouched).
int32_t Cnv_FillRect(CanvasContext* context, double x, double y, double w, double h);
int32_t Cnv_StrokeRect(CanvasContext* context, double x, double y, double w, double h);
int32_t Cnv_ClearRect(CanvasContext* context, double x, double y, double w, double h);

// Images: the source rectangle of the image drawn into the destination rectangle.
int32_t Cnv_DrawImage(CanvasContext* context, Bitmap* image, double sx, double sy, double sw, double sh, double dx,
                      double dy, double dw, double dh);
// The same with another canvas's bitmap; -8 when there is no source context.
int32_t Cnv_DrawCanvasImage(CanvasContext* context, CanvasContext* source, double sx, double sy, double sw,
                            double sh, double dx, double dy, double dw, double dh);

// 0 when the bitmap point (x, y) lies inside the current path (non-zero rule), -5 outside, -6.
int32_t Cnv_IsPointInPath(CanvasContext* context, double x, double y);

// The current transform: each but the last multiplies the current one by the new one.
void Cnv_Scale(CanvasContext* context, double sx, double sy);
void Cnv_Rotate(CanvasContext* context, double angle);
void Cnv_Translate(CanvasContext* context, double tx, double ty);
void Cnv_Transform(CanvasContext* context, double a, double b, double c, double d, double e, double f);
void Cnv_SetTransform(CanvasContext* context, double a, double b, double c, double d, double e, double f);
