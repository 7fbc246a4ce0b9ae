#!/usr/bin/python3
"""Reference of footprint cutting, written from its description alone with Shapely: each footprint
is a rectangle 7 x size wide and 14 x size long around its foot point along its facing (on flat
ground), cut by the terrain's 96-unit squares, each split by its (1, 1) diagonal. `avfoot.py cases`
writes the case file the C++ test replays:

    print X Y FX FY SIZE CODE          one footprint, in laying order
    area C R HALF AREA                 the footprints' area inside grid triangle (C, R, HALF)

HALF is 1 for the triangle above the diagonal (y - 96 R > x - 96 C), else 0."""
import math
import sys

from shapely.geometry import Polygon, box

GRID = 96.0

# Foot points far enough apart that no two footprints overlap; across grid lines, diagonals,
# corners and cell borders, at sizes 0.5 to 6 and every foot code.
PRINTS = [
    (1000.0, 1000.0, 1.0, 0.0, 1.0, 0),
    (1056.0, 1006.0, 0.6, 0.8, 1.0, 1),
    (1152.0, 1152.0, 0.0, 1.0, 1.0, 2),
    (1247.0, 1150.0, -0.8, 0.6, 1.5, 3),
    (1340.0, 1340.0, 0.7071068, 0.7071068, 2.0, 0),
    (1440.0, 1250.0, 0.28, -0.96, 3.0, 1),
    (1536.0, 1540.0, -1.0, 0.0, 6.0, 2),
    (1700.0, 1660.0, 0.96, 0.28, 0.5, 3),
    (0.0, 0.0, 0.6, -0.8, 1.0, 0),
    (-1000.0, -2.0, 0.0, -1.0, 4.0, 1),
]


def quad(x, y, fx, fy, size):
    n = math.hypot(fx, fy)
    fx, fy = fx / n, fy / n
    sx, sy = -fy * 3.5 * size, fx * 3.5 * size
    lx, ly = fx * 7.0 * size, fy * 7.0 * size
    return Polygon([(x - sx + lx, y - sy + ly), (x + sx + lx, y + sy + ly),
                    (x + sx - lx, y + sy - ly), (x - sx - lx, y - sy - ly)])


def grid_triangle(c, r, half):
    x0, y0 = c * GRID, r * GRID
    if half:
        return Polygon([(x0, y0), (x0 + GRID, y0 + GRID), (x0, y0 + GRID)])
    return Polygon([(x0, y0), (x0 + GRID, y0), (x0 + GRID, y0 + GRID)])


def areas(prints):
    out = {}
    for x, y, fx, fy, size, _ in prints:
        q = quad(x, y, fx, fy, size)
        minx, miny, maxx, maxy = q.bounds
        for c in range(math.floor(minx / GRID), math.ceil(maxx / GRID)):
            for r in range(math.floor(miny / GRID), math.ceil(maxy / GRID)):
                if not q.intersects(box(c * GRID, r * GRID, (c + 1) * GRID, (r + 1) * GRID)):
                    continue
                for half in (0, 1):
                    a = q.intersection(grid_triangle(c, r, half)).area
                    if a > 0:
                        out[(c, r, half)] = out.get((c, r, half), 0.0) + a
    return out


def cases():
    lines = ["print %.7g %.7g %.7g %.7g %.7g %d" % p for p in PRINTS]
    for (c, r, half), a in sorted(areas(PRINTS).items()):
        lines.append("area %d %d %d %.9g" % (c, r, half, a))
    return "\n".join(lines) + "\n"


if __name__ == "__main__":
    if sys.argv[1:] == ["cases"]:
        sys.stdout.write(cases())
    else:
        sys.exit("usage: avfoot.py cases")
