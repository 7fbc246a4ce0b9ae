#!/usr/bin/python3
"""The camera's terrain lift worked out from the geometry alone, in double precision: a sphere
moving straight down (+z; z points down) from `above` units over the eye to the eye, against every
tile triangle (TL, TR, BL) and (TR, BR, BL) near it. The first contact is the highest centre
at which the sphere meets the triangle's face (the plane offset by the radius, its touching point
inside the triangle), one of its edges (a cylinder about the edge, touching between the ends) or a
corner (a sphere about it). numpy does every eye at once.

  lift(heights, rect, eyes, radius) -> z: heights[j][i] is the sample at x = rect[0] + 96 i,
  y = rect[3] - 96 j (the edge row and column included); eyes is (N, 3). An eye outside the
  rectangle, or one the sweep never reaches the ground from, keeps its z."""
import numpy as np

TILE = 96.0
ABOVE = 10000.0


def tile_triangles(heights, rect, ci, cj):
    """The two triangles of cells (ci, cj) (arrays of one shape S): two (S + (3, 3)) arrays."""
    h = np.asarray(heights, dtype=np.float64)

    def corner(di, dj):
        x = rect[0] + TILE * (ci + di)
        y = rect[3] - TILE * (cj + dj)
        return np.stack([x, y, h[cj + dj, ci + di]], axis=-1)

    tl, tr, bl, br = corner(0, 0), corner(1, 0), corner(0, 1), corner(1, 1)
    return np.stack([tl, tr, bl], axis=-2), np.stack([tr, br, bl], axis=-2)


def _dot(a, b):
    return np.sum(a * b, axis=-1)


def sweep(tris, eyes, radius):
    """The centre z of the first contact of each eye's column with each triangle, +inf without one.
    tris: (N, T, 3, 3); eyes: (N, 3); no limit on the sweep's length."""
    r = radius
    c = eyes[:, None, None, :2]                       # (N, 1, 1, 2)
    best = np.full(tris.shape[:2], np.inf)

    # Corners: the highest centre at horizontal distance h from the corner.
    d2 = np.sum((tris[..., :2] - c) ** 2, axis=-1)    # (N, T, 3)
    with np.errstate(invalid="ignore"):
        z = tris[..., 2] - np.sqrt(r * r - d2)
    best = np.fmin(best, np.nanmin(np.where(d2 <= r * r, z, np.inf), axis=-1))

    # Edges: points at distance r from the edge's line, the foot between the ends.
    for k in range(3):
        a, b = tris[..., k, :], tris[..., (k + 1) % 3, :]
        length = np.sqrt(_dot(b - a, b - a))
        e = (b - a) / length[..., None]
        p = c[..., 0, :] - a[..., :2]                  # (N, T, 2): eye minus a, horizontally
        k2 = _dot(p, e[..., :2])
        qa = 1 - e[..., 2] ** 2
        qb = -2 * k2 * e[..., 2]
        qc = _dot(p, p) - k2 * k2 - r * r
        disc = qb * qb - 4 * qa * qc
        with np.errstate(invalid="ignore"):
            w = (-qb - np.sqrt(disc)) / (2 * qa)       # centre z - a.z, the upper root
        s = k2 + w * e[..., 2]
        ok = (disc >= 0) & (s >= 0) & (s <= length)
        best = np.fmin(best, np.where(ok, a[..., 2] + w, np.inf))

    # Faces: the plane lifted by r along its upward normal, touching inside the triangle.
    a, b, cc = tris[..., 0, :], tris[..., 1, :], tris[..., 2, :]
    n = np.cross(b - a, cc - a)
    n = n / np.sqrt(_dot(n, n))[..., None]
    n = np.where(n[..., 2:3] > 0, -n, n)               # up is -z
    z = (r + _dot(n, a) - n[..., 0] * c[..., 0, 0] - n[..., 1] * c[..., 0, 1]) / n[..., 2]
    q = np.stack([c[..., 0, 0] - r * n[..., 0], c[..., 0, 1] - r * n[..., 1]], axis=-1)
    # Barycentric coordinates of the touching point, in the horizontal projection.
    v0, v1, v2 = b[..., :2] - a[..., :2], cc[..., :2] - a[..., :2], q - a[..., :2]
    den = v0[..., 0] * v1[..., 1] - v1[..., 0] * v0[..., 1]
    u = (v2[..., 0] * v1[..., 1] - v1[..., 0] * v2[..., 1]) / den
    v = (v0[..., 0] * v2[..., 1] - v2[..., 0] * v0[..., 1]) / den
    inside = (u >= 0) & (v >= 0) & (u + v <= 1)
    best = np.fmin(best, np.where(inside, z, np.inf))
    return best


def lift(heights, rect, eyes, radius, above=ABOVE):
    h = np.asarray(heights, dtype=np.float64)
    eyes = np.asarray(eyes, dtype=np.float64)
    out = eyes[:, 2].copy()
    cols, rows = h.shape[1] - 1, h.shape[0] - 1
    inside = ((eyes[:, 0] >= rect[0]) & (eyes[:, 0] <= rect[2]) &
              (eyes[:, 1] >= rect[1]) & (eyes[:, 1] <= rect[3]))
    e = eyes[inside]
    if not len(e):
        return out
    # Every cell within two of the eye's: more than the +-radius square needs, for any radius
    # below a tile; cells off the grid are dropped below.
    span = int(np.ceil(radius / TILE)) + 1
    offs = np.arange(-span, span + 1)
    oi, oj = np.meshgrid(offs, offs, indexing="xy")
    ci = np.floor((e[:, 0] - rect[0]) / TILE).astype(np.int64)[:, None] + oi.ravel()[None, :]
    cj = np.floor((rect[3] - e[:, 1]) / TILE).astype(np.int64)[:, None] + oj.ravel()[None, :]
    valid = (ci >= 0) & (ci < cols) & (cj >= 0) & (cj < rows)
    upper, lower = tile_triangles(h, rect, np.clip(ci, 0, cols - 1), np.clip(cj, 0, rows - 1))
    tris = np.concatenate([upper, lower], axis=1)
    z = sweep(tris, e, radius)
    z = np.where(np.concatenate([valid, valid], axis=1), z, np.inf).min(axis=1)
    # The sweep runs from `above` over the eye down to the eye.
    start, end = e[:, 2] - above, e[:, 2]
    hit = (z >= start) & (z <= end)
    out[inside] = np.where(hit, z, end)
    return out
