#!/usr/bin/env python3
"""Checks the item_events driver: its golden outputs, and the image-map hit test against a reference.

usage: item_events_compare.py DRIVER DATA_DIR

1. Every NAME.html in DATA_DIR with a NAME.script is played by the driver and its output compared
   with NAME.out.
2. Random rectangles, circles and polygons, some with coordinates near the ends of the 32-bit range,
   are tested at random points with `item_events --areas`. The expected inside/outside of
   rectangles and polygons is shapely's (GEOS's point-in-area test, an even-odd count of ray
   crossings, which also holds for self-intersecting rings); circles, which shapely only
   approximates, and a second opinion on the others are computed here with exact integer
   arithmetic, written independently of the engine: rectangles half-open, circles strict
   (d^2 < r^2), polygons by the even-odd rule of a ray to the right. Points on a shape's boundary are
   left out of the comparison (the engine's tests pin them down in a table), and so are points level
   with a polygon vertex, where the engine's crossing rule decides by its own half-open convention.
   The two references must agree wherever both answer.
"""
import os
import random
import subprocess
import sys
import tempfile

from shapely.geometry import Point, Polygon, box
from shapely.prepared import prep

INT_MIN, INT_MAX = -2**31, 2**31 - 1


def polygon_reference(points, x, y):
    """None on the boundary or level with a vertex, else True inside (even-odd)."""
    n = len(points)
    if any(py == y for _, py in points):
        return None
    inside = False
    for i in range(n):
        ax, ay = points[i]
        bx, by = points[(i + 1) % n]
        # On the segment: collinear and within its box.
        cross = (bx - ax) * (y - ay) - (by - ay) * (x - ax)
        if cross == 0 and min(ax, bx) <= x <= max(ax, bx) and min(ay, by) <= y <= max(ay, by):
            return None
        if (ay > y) != (by > y):
            # The edge crosses the ray's line; compare x with the crossing point exactly:
            # x < ax + (y - ay) * (bx - ax) / (by - ay).
            lhs = (x - ax) * (by - ay)
            rhs = (y - ay) * (bx - ax)
            if (by - ay) > 0:
                crossing_right = lhs < rhs
            else:
                crossing_right = lhs > rhs
            if lhs == rhs:
                return None
            if crossing_right:
                inside = not inside
    return inside


def rect_reference(c, x, y):
    left, right = sorted((c[0], c[2]))
    top, bottom = sorted((c[1], c[3]))
    if x in (left, right) or y in (top, bottom):
        return None
    return left < x < right and top < y < bottom


def circle_reference(c, x, y):
    d = (x - c[0]) ** 2 + (y - c[1]) ** 2
    r = c[2] ** 2
    if d == r:
        return None
    return d < r


def clamp(v):
    return max(INT_MIN, min(INT_MAX, v))


def random_cases(rng, count):
    cases = []
    for _ in range(count):
        large = rng.random() < 0.4
        span = 2**31 if large else 200
        lo, hi = (INT_MIN, INT_MAX) if large else (-20, 220)
        kind = rng.choice(["rect", "circle", "poly"])
        if kind == "rect":
            c = [rng.randint(lo, hi) for _ in range(4)]
            bounds = (min(c[0], c[2]), min(c[1], c[3]), max(c[0], c[2]), max(c[1], c[3]))
        elif kind == "circle":
            r = rng.randint(0, span if large else 100)
            r = min(r, INT_MAX)
            c = [rng.randint(lo, hi), rng.randint(lo, hi), r]
            bounds = (clamp(c[0] - r), clamp(c[1] - r), clamp(c[0] + r), clamp(c[1] + r))
        else:
            n = rng.randint(3, 25)
            points = [(rng.randint(lo, hi), rng.randint(lo, hi)) for _ in range(n)]
            c = [v for p in points for v in p]
            xs, ys = [p[0] for p in points], [p[1] for p in points]
            bounds = (min(xs), min(ys), max(xs), max(ys))
        for _ in range(8):
            x = rng.randint(bounds[0] - 2, bounds[2] + 2)
            y = rng.randint(bounds[1] - 2, bounds[3] + 2)
            x, y = clamp(x), clamp(y)
            if kind == "rect":
                expected = rect_reference(c, x, y)
            elif kind == "circle":
                expected = circle_reference(c, x, y)
            else:
                expected = polygon_reference(list(zip(c[0::2], c[1::2])), x, y)
            if expected is None:
                continue
            if kind != "circle":
                exact = expected
                expected = shapely_reference(kind, c, x, y)
                if expected != exact:
                    disagreements.append((kind, c, x, y))
            cases.append((kind, ",".join(map(str, c)), x, y, expected))
    return cases


# Points where the two references answered differently.
disagreements = []


def shapely_reference(kind, c, x, y):
    if kind == "rect":
        shape = box(min(c[0], c[2]), min(c[1], c[3]), max(c[0], c[2]), max(c[1], c[3]))
    else:
        shape = Polygon(list(zip(c[0::2], c[1::2])))
    return prep(shape).contains(Point(x, y))


def main():
    if len(sys.argv) != 3:
        print(__doc__, file=sys.stderr)
        return 2
    driver, data = sys.argv[1], sys.argv[2]
    failures = 0

    played = 0
    for name in sorted(os.listdir(data)):
        if not name.endswith(".html"):
            continue
        base = os.path.join(data, name[:-5])
        if not os.path.exists(base + ".script"):
            continue
        run = subprocess.run([driver, base + ".html", base + ".script"], capture_output=True, text=True, timeout=60)
        with open(base + ".out") as f:
            expected = f.read()
        if run.returncode != 0 or run.stdout != expected:
            failures += 1
            print(f"{name}: output differs (exit {run.returncode})\n{run.stderr}")
            for i, (a, b) in enumerate(zip(run.stdout.splitlines(), expected.splitlines())):
                if a != b:
                    print(f"  line {i + 1}: got {a!r}, expected {b!r}")
                    break
        played += 1
    if played == 0:
        print("no golden documents found")
        failures += 1

    rng = random.Random(7301)
    cases = random_cases(rng, 1500)
    with tempfile.NamedTemporaryFile("w", suffix=".txt", delete=False) as f:
        for kind, coords, x, y, _ in cases:
            f.write(f"{kind};{coords};{x};{y}\n")
        path = f.name
    try:
        run = subprocess.run([driver, "--areas", path], capture_output=True, text=True, timeout=120)
    finally:
        os.unlink(path)
    got = run.stdout.split()
    if run.returncode != 0 or len(got) != len(cases):
        print(f"--areas failed (exit {run.returncode}, {len(got)} of {len(cases)} answers)\n{run.stderr}")
        failures += 1
    else:
        wrong = [(c, g) for c, g in zip(cases, got) if (g == "1") != c[4]]
        for (kind, coords, x, y, expected), g in wrong[:10]:
            print(f"{kind} {coords} at {x},{y}: engine {g}, reference {int(expected)}")
        failures += len(wrong)
        print(f"{len(cases)} area points compared, {len(wrong)} differ")
    for kind, coords, x, y in disagreements[:10]:
        print(f"references disagree: {kind} {coords} at {x},{y}")
    failures += len(disagreements)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
