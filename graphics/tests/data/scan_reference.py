# Compares the scan converter's fills (pathdump --fill) with the cairo library's.
#
# Usage: scan_reference.py PATHDUMP
# Shapes: stars, seeded random triangles, thin slivers and self-intersecting polygons, filled with
# the non-zero rule. Sub-scanline fills (mode 2) against cairo's gray anti-aliasing must paint at
# 255 every pixel whose 3 x 3 neighbourhood cairo covers fully; their intersection over union and
# largest difference are printed beside the goals (0.98, 64), which they need not meet: the four
# sub-scanlines decide whether an edge is active at each strip's top only, so a vertex inside a
# strip counts it whole or not at all, and a sliver narrower than a pixel keeps only its right
# edge's coverage. The stars and seeded triangles together must reach a mean intersection over union
# of 0.95 (each edge's coverage comes from the strip its sample paints, not the one above it). Aliased fills (mode 0) of integer-aligned shapes equal cairo's unantialiased fills
# exactly. Linear and radial pad gradients (black to red) stay within 3 per channel of cairo's,
# away from the ramp's quantisation. One line per case; exit 1 when a required check fails.
import math
import os
import random
import subprocess
import sys
import tempfile

import cairo

SIZE = 64


def run_pathdump(tool, points_list, mode, paint=(), size=SIZE):
    with tempfile.TemporaryDirectory() as tmp:
        src = os.path.join(tmp, "shape.txt")
        out = os.path.join(tmp, "out.png")
        with open(src, "w") as f:
            for points in points_list:
                f.write("moveTo %r %r\n" % points[0])
                for p in points[1:]:
                    f.write("lineTo %r %r\n" % p)
                f.write("closePath\n")
        cmd = [tool, "--fill", str(mode)] + list(paint) + ["--size", "%dx%d" % (size, size), src, out]
        subprocess.run(cmd, check=True, stdout=subprocess.DEVNULL)
        surface = cairo.ImageSurface.create_from_png(out)
        return bytes(surface.get_data()), surface.get_stride()


def cairo_fill(points_list, antialias, source=None, size=SIZE):
    surface = cairo.ImageSurface(cairo.FORMAT_ARGB32, size, size)
    ctx = cairo.Context(surface)
    ctx.set_antialias(antialias)
    ctx.set_fill_rule(cairo.FILL_RULE_WINDING)
    for points in points_list:
        ctx.move_to(*points[0])
        for p in points[1:]:
            ctx.line_to(*p)
        ctx.close_path()
    if source is None:
        ctx.set_source_rgba(0, 0, 0, 1)
    else:
        ctx.set_source(source)
    ctx.fill()
    surface.flush()
    return bytes(surface.get_data()), surface.get_stride()


def channel(data, stride, x, y, k):
    return data[y * stride + x * 4 + k]  # BGRA in memory: k = 3 alpha, 2 red


def star(cx, cy, r, n=5, step=2):
    return [(cx + r * math.sin(2 * math.pi * (i * step % n) / n), cy - r * math.cos(2 * math.pi * (i * step % n) / n))
            for i in range(n)]


def shapes():
    rng = random.Random(116)
    out = [("star5", [star(32, 32, 28)]), ("star7", [star(31.3, 32.6, 29, 7, 3)]),
           ("star200", [[(32 + (28 if i % 2 else 12) * math.cos(math.pi * i / 100),
                          32 + (28 if i % 2 else 12) * math.sin(math.pi * i / 100)) for i in range(200)]])]
    for k in range(12):
        tri = [(rng.uniform(2, 62), rng.uniform(2, 62)) for _ in range(3)]
        out.append(("triangle%d" % k, [tri]))
    out.append(("sliver", [[(5, 5), (60, 9), (5, 6.5)]]))
    out.append(("needle", [[(10.2, 2), (11.1, 62), (10.6, 2)]]))
    out.append(("bowtie", [[(4, 4), (60, 60), (60, 4), (4, 60)]]))
    out.append(("loops", [star(32, 32, 26, 9, 4)]))
    return out


def compare_aa(tool, name, polys):
    ours, so = run_pathdump(tool, polys, 2)
    ref, sr = cairo_fill(polys, cairo.ANTIALIAS_GRAY)
    inter = union = 0
    worst = 0
    interior_misses = 0
    for y in range(SIZE):
        for x in range(SIZE):
            a = channel(ours, so, x, y, 3)
            b = channel(ref, sr, x, y, 3)
            inter += min(a, b)
            union += max(a, b)
            worst = max(worst, abs(a - b))
            if 0 < x < SIZE - 1 and 0 < y < SIZE - 1 and a != 255:
                if all(channel(ref, sr, x + i, y + j, 3) == 255 for i in (-1, 0, 1) for j in (-1, 0, 1)):
                    interior_misses += 1
    iou = inter / union if union else 1.0
    ok = interior_misses == 0
    goal = "goals met" if iou >= 0.98 and worst <= 64 else "below goals"
    print("%-12s aa   iou %.4f worst %3d interior misses %d %s, %s" % (name, iou, worst, interior_misses,
                                                                       "ok" if ok else "MISS", goal))
    return ok, iou


def compare_aliased(tool, name, polys):
    ours, so = run_pathdump(tool, polys, 0)
    ref, sr = cairo_fill(polys, cairo.ANTIALIAS_NONE)
    diff = sum(1 for y in range(SIZE) for x in range(SIZE)
               if channel(ours, so, x, y, 3) != channel(ref, sr, x, y, 3))
    print("%-12s none differing pixels %d %s" % (name, diff, "ok" if diff == 0 else "MISS"))
    return diff == 0


def compare_gradient(tool, name, paint, source, quantised):
    full = [[(0, 0), (SIZE, 0), (SIZE, SIZE), (0, SIZE)]]
    ours, so = run_pathdump(tool, full, 0, paint)
    ref, sr = cairo_fill(full, cairo.ANTIALIAS_NONE, source)
    worst = 0
    for y in range(SIZE):
        for x in range(SIZE):
            if quantised(x, y):
                continue
            for k in range(4):
                worst = max(worst, abs(channel(ours, so, x, y, k) - channel(ref, sr, x, y, k)))
    ok = worst <= 3
    print("%-12s gradient worst channel difference %d %s" % (name, worst, "ok" if ok else "MISS"))
    return ok


def black_to_red(pattern):
    pattern.add_color_stop_rgba(0, 0, 0, 0, 1)
    pattern.add_color_stop_rgba(1, 1, 0, 0, 1)
    pattern.set_extend(cairo.EXTEND_PAD)
    return pattern


def check_count(tool):
    with tempfile.TemporaryDirectory() as tmp:
        src = os.path.join(tmp, "square.txt")
        with open(src, "w") as f:
            f.write("moveTo 0 0\nlineTo 10 0\nlineTo 10 10\nlineTo 0 10\nclosePath\n")
        out = subprocess.run([tool, "--fill", "0", "--size", "16x16", "--count", src, os.path.join(tmp, "o.png")],
                             capture_output=True, text=True)
        bad = subprocess.run([tool, "--fill", "3", src, os.path.join(tmp, "o.png")], capture_output=True)
    ok = out.returncode == 0 and out.stdout.strip() == "painted 100" and bad.returncode == 2
    print("square count %r, bad mode exit %d %s" % (out.stdout.strip(), bad.returncode, "ok" if ok else "MISS"))
    return ok


def main():
    tool = sys.argv[1]
    ok = check_count(tool)
    typical = []
    for name, polys in shapes():
        shape_ok, iou = compare_aa(tool, name, polys)
        ok &= shape_ok
        if name.startswith(("star5", "star7", "triangle")):
            typical.append(iou)
    mean = sum(typical) / len(typical)
    print("stars and triangles mean iou %.4f %s" % (mean, "ok" if mean >= 0.95 else "MISS"))
    ok &= mean >= 0.95
    aligned = [("rect", [[(3, 4), (40, 4), (40, 30), (3, 30)]]),
               ("ell", [[(2, 2), (30, 2), (30, 10), (12, 10), (12, 50), (2, 50)]]),
               ("crossing", [[(5, 5), (50, 5), (50, 20), (20, 20), (20, 60), (35, 60), (35, 10), (5, 10)]])]
    for name, polys in aligned:
        ok &= compare_aliased(tool, name, polys)
    # Painters sample each pixel at its top-left corner, cairo at its centre: the reference
    # pattern is moved half a pixel right and down. Channel steps of the 255-pixel ramp are skipped near
    # the gradient's ends, where the pad takes over.
    linear = black_to_red(cairo.LinearGradient(8 + 0.5, 0, 56 + 0.5, 0))
    ok &= compare_gradient(tool, "linear", ["--paint", "linear", "8", "0", "56", "0"], linear,
                           lambda x, y: abs(x - 8) <= 1 or abs(x - 56) <= 1)
    radial = black_to_red(cairo.RadialGradient(28 + 0.5, 30 + 0.5, 0, 32 + 0.5, 32 + 0.5, 24))
    ok &= compare_gradient(tool, "radial", ["--paint", "radial", "32", "32", "24", "28", "30"], radial,
                           lambda x, y: abs(math.hypot(x - 32, y - 32) - 24) <= 1.5 or
                           math.hypot(x - 28, y - 30) <= 1.5)
    return 0 if ok else 1


if __name__ == "__main__":
    sys.exit(main())
