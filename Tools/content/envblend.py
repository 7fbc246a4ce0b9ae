#!/usr/bin/python3
"""A reference of the environment blend, written from the evaluation's description alone.

    envblend.py DIR [SEED]   writes EnvCases.env (the fixed cases below) and EnvBlend.env (an environment element of random circles and
                             polygons, names "sky", "cloud", "water", "a", "b") and EnvBlend.txt:
                             a header line of field names, then per point "x y" and the
                             evaluated fields in header order (names as indexes, -1 none; a pick
                             shared by equal weights as "tie")

The element is written with map.py; the values of each row are converted here again from the
element's description so that the blend is checked against numbers computed independently.
"""

import math
import os
import random
import struct
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import map as mapfile  # noqa: E402

TWO_PI = 2 * math.pi
NAMES = ["sky", "cloud", "water", "a", "b"]
NO_NAME = 0xFFFF

FLAG_CLOUD, FLAG_POST, FLAG_FOG, FLAG_LIGHT = 1, 2, 4, 8
FLAG_EXTRA, FLAG_SKY, FLAG_WATER, FLAG_WIND = 32, 64, 128, 256
TABLE_FLAGS = [FLAG_CLOUD, FLAG_POST, FLAG_FOG, FLAG_LIGHT, FLAG_EXTRA, FLAG_SKY, FLAG_WATER,
               FLAG_WIND]

BLENDED = ["bloom", "tintA", "tintB", "tintColor", "fogColor", "fogStart", "fogEnd", "hazeA",
           "hazeB", "ambientColor", "ambientIntensity", "sunColor", "sunIntensity", "skyParam1",
           "skyParam2", "skyParam3", "cloudDirX", "cloudDirY", "sunSize", "waveAmplitude",
           "noiseScale", "perturbScale", "perturbSpeed", "patternScale", "patternSpeed",
           "fresnel", "specularStrength", "specularSize", "waterColor", "surfaceColor",
           "windAzimuth", "windElevation", "windGust", "windSpeed"]
COMPONENT = {}
for _f in ["bloom", "tintA", "tintB", "tintColor"]:
    COMPONENT[_f] = FLAG_POST
for _f in ["fogColor", "fogStart", "fogEnd", "hazeA", "hazeB"]:
    COMPONENT[_f] = FLAG_FOG
for _f in ["ambientColor", "ambientIntensity", "sunColor", "sunIntensity"]:
    COMPONENT[_f] = FLAG_LIGHT
for _f in ["skyParam1", "skyParam2", "skyParam3", "cloudDirX", "cloudDirY", "sunSize"]:
    COMPONENT[_f] = FLAG_SKY
for _f in BLENDED[19:30]:
    COMPONENT[_f] = FLAG_WATER
for _f in BLENDED[30:]:
    COMPONENT[_f] = FLAG_WIND
COLORS3 = {"tintColor", "fogColor", "ambientColor", "sunColor"}
COLORS4 = {"waterColor", "surfaceColor"}
PICKED = ["cloudStrength", "cloudBand", "cloudAltitude", "cloudTiling", "cloudScrollSpeed",
          "cloudTexture", "sunTexture", "waterKind", "waterFlags", "waterAltitude",
          "waterPatternTexture", "waterPerturbTexture"]
FIELDS = BLENDED + PICKED


def name(rng):
    return rng.choice([NO_NAME, 0, 1, 2, 3, 4])


def f32(v):
    return struct.unpack("<f", struct.pack("<f", v))[0]


def random_tables(rng, rows=5):
    """Eight tables of rows as (bytes, values)."""
    tables = [[] for _ in range(8)]
    for _ in range(rows):
        c = [rng.randrange(256), rng.randrange(1, 256), rng.randrange(0, 8000), rng.randrange(256),
             rng.randrange(256), name(rng)]
        tables[0].append((mapfile.env_cloud(*c), dict(
            cloudStrength=c[0] / 256, cloudBand=c[1] / 256, cloudAltitude=float(c[2]),
            cloudTiling=1 + c[3] * 0.05859375, cloudScrollSpeed=c[4] / 256, cloudTexture=c[5])))
        p = [rng.randrange(256) for _ in range(3)]
        bgr = tuple(rng.randrange(256) for _ in range(3))
        tables[1].append((mapfile.env_post(*p, bgr), dict(
            bloom=p[0] / 256, tintA=p[1] / 256, tintB=p[2] / 256, tintColor=bgr)))
        bgr = tuple(rng.randrange(256) for _ in range(3))
        fog = [rng.randrange(0, 5000), rng.randrange(5000, 20000), rng.randrange(-500, 500),
               rng.randrange(-500, 500)]
        tables[2].append((mapfile.env_fog(bgr, *fog), dict(
            fogColor=bgr, fogStart=float(fog[0]), fogEnd=float(fog[1]), hazeA=float(fog[2]),
            hazeB=float(fog[3]))))
        amb = tuple(rng.randrange(256) for _ in range(3))
        sun = tuple(rng.randrange(256) for _ in range(3))
        ai, si = rng.randrange(256), rng.randrange(256)
        tables[3].append((mapfile.env_lighting(amb, ai, sun, si), dict(
            ambientColor=amb, ambientIntensity=ai / 256, sunColor=sun, sunIntensity=si / 256)))
        tables[4].append((mapfile.env_extra(), {}))
        s = [rng.randrange(256), name(rng), name(rng), name(rng), name(rng), rng.randrange(256),
             rng.randrange(65536), rng.randrange(65536), rng.randrange(256)]
        tables[5].append((mapfile.env_sky(*s), dict(
            skyParam1=s[0] / 256, skyParam2=0.0, skyParam3=s[5] / 256,
            cloudDirX=s[6] / 32768 - 1, cloudDirY=s[7] / 32768 - 1, sunSize=s[8] / 256,
            sunTexture=s[4])))
        nums = tuple(rng.randrange(-800, 800) / 8 for _ in range(10))
        wc, sc = rng.randrange(1 << 32), rng.randrange(1 << 32)
        kind, flags = rng.randrange(4), rng.randrange(256)
        pat, per = name(rng), name(rng)
        tables[6].append((mapfile.env_water(kind, flags, nums, wc, sc, pat, per), dict(
            waterKind=kind, waterFlags=flags & 7, waterAltitude=nums[0], waveAmplitude=nums[1],
            noiseScale=nums[2], perturbScale=nums[3], perturbSpeed=nums[4], patternScale=nums[5],
            patternSpeed=nums[6], fresnel=nums[7], specularStrength=nums[8],
            specularSize=nums[9], waterColor=wc, surfaceColor=sc, waterPatternTexture=pat,
            waterPerturbTexture=per)))
        w = [rng.randrange(256) for _ in range(4)]
        el = w[1] * TWO_PI / 256
        tables[7].append((mapfile.env_wind(*w), dict(
            windAzimuth=w[0] * TWO_PI / 256, windElevation=el - TWO_PI if el > math.pi / 2 else el,
            windGust=w[2] / 256, windSpeed=w[3] * 3.90625)))
    return tables


def values_of(tables, indexes):
    v = {}
    for t, i in enumerate(indexes):
        v.update(tables[t][i][1])
    return v


def inside_polygon(x, y, points):
    """Nonzero winding."""
    winding = 0
    n = len(points)
    for i in range(n):
        (ax, ay), (bx, by) = points[i], points[(i + 1) % n]
        cross = (bx - ax) * (y - ay) - (x - ax) * (by - ay)
        if ay <= y < by and cross > 0:
            winding += 1
        elif by <= y < ay and cross < 0:
            winding -= 1
    return winding != 0


def segment_dist_sq(x, y, a, b):
    dx, dy = b[0] - a[0], b[1] - a[1]
    length = dx * dx + dy * dy
    t = ((x - a[0]) * dx + (y - a[1]) * dy) / length if length else 0
    t = min(1, max(0, t))
    ex, ey = a[0] + t * dx - x, a[1] + t * dy - y
    return ex * ex + ey * ey


def weight(env, x, y):
    if env["points"]:
        if not inside_polygon(x, y, env["points"]):
            return 0
        fade = env["inner"] ** 2
        if fade == 0:
            return 1
        n = len(env["points"])
        d = min(segment_dist_sq(x, y, env["points"][i], env["points"][(i + 1) % n])
                for i in range(n))
        return min(1, d / fade)
    d2 = (x - env["x"]) ** 2 + (y - env["y"]) ** 2
    inner, outer = env["inner"] ** 2, env["outer"] ** 2
    if d2 > outer:
        return 0
    if d2 < inner or outer <= inner:
        return 1
    return (outer - d2) / (outer - inner)


def evaluate(glob, envs, x, y):
    sums = {f: ([0.0] * 3 if f in COLORS3 else [0.0] * 4 if f in COLORS4 else 0.0)
            for f in BLENDED}
    total = 0.0
    best = {FLAG_CLOUD: None, FLAG_SKY: None, FLAG_WATER: None}
    best_w = {k: 0.0 for k in best}
    tie = {k: False for k in best}

    def accumulate(w, e):
        for f in BLENDED:
            src = e["values"] if e["flags"] & COMPONENT[f] else glob["values"]
            v = src[f]
            if f in COLORS3:
                for i in range(3):
                    sums[f][i] += w * v[i]
            elif f in COLORS4:
                for i in range(4):
                    sums[f][i] += w * ((v >> (8 * i)) & 0xFF)
            else:
                sums[f] += w * v

    for e in envs:
        if e["template"]:
            continue
        w = weight(e, x, y)
        if w <= 0:
            continue
        total += w
        for k in best:
            if e["flags"] & k:
                if w > best_w[k]:
                    best[k], best_w[k], tie[k] = e, w, False
                elif w == best_w[k]:
                    tie[k] = True
        accumulate(w, e)
    if total < 1:
        accumulate(1 - total, glob)
        total = 1
    out = {}
    for f in BLENDED:
        if f in COLORS3:
            out[f] = [int(math.floor(c / total + 0.5)) for c in sums[f]]
        elif f in COLORS4:
            b = [int(math.floor(c / total + 0.5)) for c in sums[f]]
            out[f] = b[0] | b[1] << 8 | b[2] << 16 | b[3] << 24
        else:
            out[f] = sums[f] / total
    g = glob["values"]
    c = best[FLAG_CLOUD]["values"] if best[FLAG_CLOUD] else g
    for f in PICKED[:6]:
        out[f] = "tie" if tie[FLAG_CLOUD] else c[f]
    s = best[FLAG_SKY]["values"] if best[FLAG_SKY] else g
    out["sunTexture"] = "tie" if tie[FLAG_SKY] else s["sunTexture"]
    wv = best[FLAG_WATER]["values"] if best[FLAG_WATER] else g
    for f in ["waterKind", "waterFlags", "waterAltitude"]:
        out[f] = "tie" if tie[FLAG_WATER] else wv[f]
    for f in ["waterPatternTexture", "waterPerturbTexture"]:
        v = wv[f] if wv[f] != NO_NAME else g[f]
        out[f] = "tie" if tie[FLAG_WATER] else v
    return out


def text(v):
    if v == "tie":
        return v
    if isinstance(v, list):
        return ",".join(str(c) for c in v)
    if isinstance(v, int):
        return str(-1 if v == NO_NAME else v)
    return repr(v)


def generate(seed):
    rng = random.Random(seed)
    tables = random_tables(rng)
    glob_indexes = tuple(rng.randrange(1, len(t)) for t in tables)
    glob = dict(values=values_of(tables, glob_indexes), flags=0x1EF, template=False, points=None)
    envs, locals_, polygons = [], [], []
    for i in range(16):
        indexes = tuple(rng.choice([0, rng.randrange(len(t))]) for t in tables)
        flags = sum(TABLE_FLAGS[t] for t, k in enumerate(indexes) if k)
        vals = dict(glob["values"])
        vals.update(values_of(tables, indexes))
        x, y = rng.randrange(-2500, 2500), rng.randrange(-2500, 2500)
        points = None
        if i >= 12:
            # Convex polygons: points by angle around the centre.
            n = rng.randrange(3, 8)
            angles = sorted(rng.uniform(0, TWO_PI) for _ in range(n))
            points = [(float(x + round(r * math.cos(a))), float(y + round(r * math.sin(a))))
                      for a, r in ((a, rng.randrange(300, 1500)) for a in angles)]
            inner = rng.choice([0, rng.randrange(50, 400)])
            outer = 0
            polygons.append((i, points))
        else:
            inner = rng.randrange(0, 1200)
            outer = inner + rng.randrange(1, 1500)
        locals_.append((indexes, x, y, inner, outer))
        envs.append(dict(values=vals, flags=flags, x=x, y=y, inner=inner, outer=outer,
                         points=points, template=False))
    envs[3]["template"] = True
    tags = [(40, 3, 1), (41, 5, 0)]
    element = mapfile.env_element([[row for row, _ in t] for t in tables], glob_indexes,
                                  0, locals_, tags, polygons)
    points = [(float(e["x"]), float(e["y"])) for e in envs]
    points += [(float(rng.randrange(-3500, 3500)), float(rng.randrange(-3500, 3500)))
               for _ in range(150)]
    lines = [" ".join(["x", "y"] + FIELDS)]
    for x, y in points:
        out = evaluate(glob, envs, x, y)
        lines.append(" ".join([repr(x), repr(y)] + [text(out[f]) for f in FIELDS]))
    return element, "\n".join(lines) + "\n"


def cases():
    """Fog rows 1-3 end at 1000, 3000, 9000 (row 1 the global one). Circles: A and B at (0, 0),
    inner 100, outer 200, fog rows 2 and 3; C at (3000, 0) with equal radii 300, fog 3 and a cloud
    layer; D at (-3000, 0), inner 100, outer 300, fog 3. Tags: 7 A, 8 the global environment,
    9 C, 10 a template copy of C at (0, 3000). E at (-3000, 3000), inner 100, outer 300, has the
    5000 cloud layer and sky row 2."""
    fog = [mapfile.env_fog(), mapfile.env_fog((10, 20, 30), 100, 1000, 0, 0),
           mapfile.env_fog((50, 60, 70), 300, 3000, 4, 5),
           mapfile.env_fog((90, 100, 110), 900, 9000, 8, 9)]
    tables = [[mapfile.env_cloud(), mapfile.env_cloud(128, 64, 3000, 10, 32, 1),
               mapfile.env_cloud(255, 0, 5000, 0, 64, 1)],
              [mapfile.env_post(), mapfile.env_post(64, 32, 16, (1, 2, 3))], fog,
              [mapfile.env_lighting(), mapfile.env_lighting((1, 2, 3), 128, (200, 150, 100), 192)],
              [mapfile.env_extra()],
              [mapfile.env_sky(), mapfile.env_sky(16, 0, 1, 1, 0, 48, 0, 65535, 8),
               mapfile.env_sky(32, 3, 1, NO_NAME, 4, 0, 49152, 32768, 0)],
              [mapfile.env_water(), mapfile.env_water(1, 7, pattern=2, perturb=2),
               mapfile.env_water(2, 1, (50, 1, 1, 1, 1, 1, 1, 0.5, 0, 0.5), pattern=3)],
              [mapfile.env_wind(), mapfile.env_wind(64, 0, 0, 10), mapfile.env_wind(0, 0, 128, 20)]]
    locals_ = [((0, 0, 2, 0, 0, 0, 0, 0), 0, 0, 100, 200),
               ((0, 0, 3, 0, 0, 2, 2, 0), 0, 0, 100, 200),
               ((2, 0, 3, 0, 0, 0, 0, 2), 3000, 0, 300, 300),
               ((0, 0, 3, 0, 0, 0, 0, 0), -3000, 0, 100, 300),
               ((2, 0, 3, 0, 0, 0, 0, 2), 0, 3000, 300, 300),
               ((2, 0, 0, 0, 0, 2, 0, 0), -3000, 3000, 100, 300)]
    tags = [(7, 0, 0), (8, 0xFFFF, 0), (9, 2, 0), (10, 4, 1)]
    return mapfile.env_element(tables, (1, 1, 1, 1, 0, 1, 1, 1), 64, locals_, tags)


def clouds():
    """The global cloud layer at 1000 and six local ones at 2000-7000 (band 0.25, "cloud"), plus a
    seventh local at 2000 again: seven altitudes in all. Local k is a circle at (1000 k, 0)."""
    rows = [mapfile.env_cloud()] + [mapfile.env_cloud(128, 64, 1000 * k, 0, 32, 1)
                                    for k in range(1, 8)]
    tables = [rows, [mapfile.env_post()], [mapfile.env_fog()], [mapfile.env_lighting()],
              [mapfile.env_extra()], [mapfile.env_sky()], [mapfile.env_water()],
              [mapfile.env_wind()]]
    locals_ = [((k, 0, 0, 0, 0, 0, 0, 0), 1000 * k, 0, 100, 200) for k in range(2, 8)]
    locals_.append(((2, 0, 0, 0, 0, 0, 0, 0), -1000, 0, 100, 200))
    return mapfile.env_element(tables, (1, 0, 0, 0, 0, 0, 0, 0), 0, locals_)


def main(argv):
    if len(argv) not in (2, 3):
        sys.stderr.write(__doc__)
        return 2
    element, expected = generate(int(argv[2]) if len(argv) == 3 else 82)
    os.makedirs(argv[1], exist_ok=True)
    with open(os.path.join(argv[1], "EnvCases.env"), "wb") as f:
        f.write(cases())
    with open(os.path.join(argv[1], "EnvClouds.env"), "wb") as f:
        f.write(clouds())
    with open(os.path.join(argv[1], "EnvBlend.env"), "wb") as f:
        f.write(element)
    with open(os.path.join(argv[1], "EnvBlend.txt"), "w") as f:
        f.write(expected)
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
