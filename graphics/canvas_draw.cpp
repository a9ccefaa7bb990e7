// Canvas drawing operations.
#include "graphics/canvas_draw.h"

#include "graphics/canvas_state.h"

void Cnv_BeginPath(CanvasContext*) {}
int32_t Cnv_ClosePath(CanvasContext*) { return -5; }
int32_t Cnv_MoveTo(CanvasContext*, double, double) { return 0; }
int32_t Cnv_LineTo(CanvasContext*, double, double) { return -5; }
int32_t Cnv_QuadraticCurveTo(CanvasContext*, double, double, double, double) { return -5; }
int32_t Cnv_BezierCurveTo(CanvasContext*, double, double, double, double, double, double) { return -5; }
int32_t Cnv_Rect(CanvasContext*, double, double, double, double) { return 0; }
int32_t Cnv_Arc(CanvasContext*, double, double, double radius, double, double, int32_t) {
  return radius < 0.0 ? -8 : 0;
}
int32_t Cnv_AddCircle(CanvasContext*, Fixed24, Fixed24, Fixed24) { return 0; }
int32_t Cnv_Fill(CanvasContext*) { return 0; }
int32_t Cnv_Stroke(CanvasContext*) { return 0; }
int32_t Cnv_FillRect(CanvasContext*, double, double, double, double) { return 0; }
int32_t Cnv_StrokeRect(CanvasContext*, double, double, double, double) { return 0; }
int32_t Cnv_ClearRect(CanvasContext*, double, double, double, double) { return 0; }
int32_t Cnv_DrawImage(CanvasContext*, Bitmap* image, double, double, double, double, double, double, double,
                      double) {
  return image ? 0 : -5;
}
int32_t Cnv_DrawCanvasImage(CanvasContext*, CanvasContext* source, double, double, double, double, double, double,
                            double, double) {
  return source ? 0 : -8;
}
int32_t Cnv_IsPointInPath(CanvasContext*, double, double) { return -5; }
void Cnv_Scale(CanvasContext*, double, double) {}
void Cnv_Rotate(CanvasContext*, double) {}
void Cnv_Translate(CanvasContext*, double, double) {}
void Cnv_Transform(CanvasContext*, double, double, double, double, double, double) {}
void Cnv_SetTransform(CanvasContext*, double, double, double, double, double, double) {}
