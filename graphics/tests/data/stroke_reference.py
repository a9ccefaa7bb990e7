# Reference strokes for the stroker tests, from the cairo library.
#
# Reads one scene from the file named on the command line: lines of
#   width W | join J | cap C | limit L | matrix xx yx xy yy x0 y0 | dash OFFSET D1 D2 ...
#   grid X0 Y0 COLUMNS ROWS STEP (device space) | M x y | L x y | C x1 y1 x2 y2 x y | Z
# and prints the stroke extents in user space, then one character per grid point, row by row:
# "1" inside the stroke at both W - 1/4 px and W + 1/4 px, "0" outside at both, "?" otherwise.
# With a dash list the answer must also hold with the dash offset moved by 1/8 px either way.
import sys

import cairo

JOINS = [cairo.LINE_JOIN_MITER, cairo.LINE_JOIN_BEVEL, cairo.LINE_JOIN_ROUND]
CAPS = [cairo.LINE_CAP_BUTT, cairo.LINE_CAP_SQUARE, cairo.LINE_CAP_ROUND]


def main():
    scene = [line.split() for line in open(sys.argv[1]) if line.strip()]
    surface = cairo.ImageSurface(cairo.FORMAT_A8, 1, 1)
    ctx = cairo.Context(surface)
    width = 1.0
    grid = None
    dash = None
    pixel = 1.0  # user units per device pixel
    for words in scene:
        op, args = words[0], [float(w) for w in words[1:]]
        if op == "width":
            width = args[0]
        elif op == "join":
            ctx.set_line_join(JOINS[int(args[0])])
        elif op == "cap":
            ctx.set_line_cap(CAPS[int(args[0])])
        elif op == "limit":
            ctx.set_miter_limit(args[0])
        elif op == "matrix":
            ctx.set_matrix(cairo.Matrix(*args))
            pixel = 1.0 / abs(args[0] * args[3] - args[1] * args[2]) ** 0.5
        elif op == "dash":
            dash = args
        elif op == "grid":
            grid = args
        elif op == "M":
            ctx.move_to(*args)
        elif op == "L":
            ctx.line_to(*args)
        elif op == "C":
            ctx.curve_to(*args)
        elif op == "Z":
            ctx.close_path()
    ctx.set_line_width(width)
    if dash is not None:
        ctx.set_dash(dash[1:], dash[0])
    print(*ctx.stroke_extents())
    x0, y0, columns, rows, step = grid
    widths = (width - 0.25 * pixel, width + 0.25 * pixel)
    offsets = [None] if dash is None else [dash[0] - 0.125 * pixel, dash[0] + 0.125 * pixel]
    out = []
    for j in range(int(rows)):
        row = []
        for i in range(int(columns)):
            ux, uy = ctx.device_to_user(x0 + i * step, y0 + j * step)
            answers = set()
            for w in widths:
                ctx.set_line_width(w)
                for o in offsets:
                    if o is not None:
                        ctx.set_dash(dash[1:], o)
                    answers.add(ctx.in_stroke(ux, uy))
            row.append("?" if len(answers) > 1 else "1" if True in answers else "0")
        out.append("".join(row))
    print("\n".join(out))


main()
