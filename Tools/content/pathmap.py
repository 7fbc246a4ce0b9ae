#!/usr/bin/python3
"""Path element payloads for tests, written from the path data tables of the map format: walkable
polygons (with holes) per path map are cut into horizontal trapezoids by a sweep over the vertex
heights, with a point-location graph of y nodes (one per height) over x nodes (one per edge
crossing a band), portal edges, obstacle circles on 1,024-unit cells, prop indexes and the
checksum record. Standard library only.

Input (JSON):
  {"sequence": 1, "seeds": [[x, y]], "rect": [x0, y0, x1, y1],
   "maps": [{"prop": P, "startPoints": [[x, y]],
             "polygons": [{"outer": [[x, y], ...], "holes": [[[x, y], ...]]}],
             "portals": [{"id": I, "a": [x, y], "b": [x, y], "otherMap": M, "sides": S}]}],
   "circles": [[x, y, r]], "checksum": C or null (null: the one the build gives)}
No two vertices of one path map may lie within 0.02 of each other in y.

Usage: pathmap.py INPUT.json (--strip OUT | --bloat OUT | --json)
"""
import json
import math
import struct
import sys
import zlib

MAGIC = 0xEEFE704C
FORMAT = 12
NONE32 = 0xFFFFFFFF
NONE16 = 0xFFFF
X_NODE, Y_NODE, SINK_NODE = 0, 1, 2
FIRST_Y = 0x40000000
FIRST_SINK = 0x80000000
CELL = 1024.0


def f32(v):
    return struct.unpack('<f', struct.pack('<f', v))[0]


class PathMapError(ValueError):
    pass


# --- the sweep -------------------------------------------------------------------------------

class Edge:
    def __init__(self, index, a, b, ia, ib):
        # Stored from the upper end to the lower one.
        if a[1] >= b[1]:
            self.upper, self.lower, self.iu, self.il = a, b, ia, ib
        else:
            self.upper, self.lower, self.iu, self.il = b, a, ib, ia
        self.index = index
        self.portal = NONE16

    def x_at(self, y):
        (ux, uy), (lx, ly) = self.upper, self.lower
        if y >= uy:
            return ux
        if y <= ly:
            return lx
        return lx + (ux - lx) * (y - ly) / (uy - ly)


def build_map(index, spec):
    vertices = []
    edges = []
    for polygon in spec.get('polygons', []):
        for ring in [polygon['outer']] + list(polygon.get('holes', [])):
            first = len(vertices)
            points = [(f32(x), f32(y)) for x, y in ring]
            vertices += points
            for i in range(len(points)):
                j = (i + 1) % len(points)
                edges.append(Edge(len(edges), points[i], points[j], first + i, first + j))
    ys = sorted(v[1] for v in vertices)
    for a, b in zip(ys, ys[1:]):
        if b - a < 0.02:
            raise PathMapError('map %d: two vertices within 0.02 in y (%g, %g)' % (index, a, b))
    levels = ys
    vertex_at_level = {v[1]: i for i, v in enumerate(vertices)}

    for p in spec.get('portals', []):
        a = (f32(p['a'][0]), f32(p['a'][1]))
        b = (f32(p['b'][0]), f32(p['b'][1]))
        hits = [e for e in edges if {e.upper, e.lower} == {a, b}]
        if len(hits) != 1:
            raise PathMapError('map %d: portal %d is not one edge' % (index, p['id']))
        hits[0].portal = spec['portals'].index(p)

    # Bands between consecutive heights; each inside interval is a piece of a trapezoid, and a
    # trapezoid grows upward while its two edges stay the same.
    traps = []
    bands = []  # per band: sorted edges and the trapezoid of each inside gap
    open_traps = {}
    for s in range(len(levels) - 1):
        y0, y1 = levels[s], levels[s + 1]
        ym = (y0 + y1) / 2
        active = [e for e in edges if e.lower[1] <= y0 and e.upper[1] >= y1]
        active.sort(key=lambda e: e.x_at(ym))
        if len(active) % 2:
            raise PathMapError('map %d: polygons are not closed' % index)
        now = {}
        gap_traps = {}
        for k in range(0, len(active), 2):
            key = (active[k].index, active[k + 1].index)
            t = open_traps.get(key)
            if t is None:
                t = {'left': active[k], 'right': active[k + 1], 'yBottom': y0}
                traps.append(t)
            t['yTop'] = y1
            now[key] = t
            gap_traps[k + 1] = t
        open_traps = now
        bands.append((active, gap_traps))

    for i, t in enumerate(traps):
        t['index'] = i
        yt, yb = t['yTop'], t['yBottom']
        t['xLeftTop'] = f32(t['left'].x_at(yt))
        t['xRightTop'] = f32(t['right'].x_at(yt))
        t['xLeftBottom'] = f32(t['left'].x_at(yb))
        t['xRightBottom'] = f32(t['right'].x_at(yb))
        t['portalLeft'] = t['left'].portal
        t['portalRight'] = t['right'].portal
    by_bottom = {}
    by_top = {}
    for t in traps:
        by_bottom.setdefault(t['yBottom'], []).append(t)
        by_top.setdefault(t['yTop'], []).append(t)
    for t in traps:
        above = [u for u in by_bottom.get(t['yTop'], [])
                 if min(t['xRightTop'], u['xRightBottom']) > max(t['xLeftTop'], u['xLeftBottom'])]
        below = [u for u in by_top.get(t['yBottom'], [])
                 if min(t['xRightBottom'], u['xRightTop']) > max(t['xLeftBottom'], u['xLeftTop'])]
        above.sort(key=lambda u: u['xLeftBottom'])
        below.sort(key=lambda u: u['xLeftTop'])
        if len(above) > 2 or len(below) > 2:
            raise PathMapError('map %d: more than two neighbours across an edge' % index)
        t['above'] = [u['index'] for u in above]
        t['below'] = [u['index'] for u in below]

    # The point-location graph: y nodes split the regions between heights (region 0 below the
    # lowest, the last above the highest: nothing walkable there), x nodes split a band's gaps.
    x_nodes, y_nodes = [], []

    def ref_sink(t):
        return FIRST_SINK + t['index']

    def build_x(band, lo, hi):
        active, gap_traps = bands[band]
        if hi - lo == 1:
            t = gap_traps.get(lo)
            return ref_sink(t) if t else NONE32
        mid = (lo + hi) // 2
        e = active[mid - 1]
        node = [e.iu, e.il, None, None]
        x_nodes.append(node)
        ref = len(x_nodes) - 1
        node[2] = build_x(band, lo, mid)   # left of the edge
        node[3] = build_x(band, mid, hi)   # right of it
        return ref

    def build_y(lo, hi):
        regions = len(levels) + 1
        if hi - lo == 1:
            if lo == 0 or lo == regions - 1:
                return NONE32
            band = lo - 1
            return build_x(band, 0, len(bands[band][0]) + 1)
        mid = (lo + hi) // 2
        node = [vertex_at_level[levels[mid - 1]], None, None]
        y_nodes.append(node)
        ref = FIRST_Y + len(y_nodes) - 1
        node[1] = build_y(mid, hi)   # above
        node[2] = build_y(lo, mid)   # below
        return ref

    if levels:
        build_y(0, len(levels) + 1)
        root_type = Y_NODE
    else:
        root_type = SINK_NODE

    portals = []
    portal_traps = []
    for pi, p in enumerate(spec.get('portals', [])):
        touching = [t for t in traps if t['portalLeft'] == pi or t['portalRight'] == pi]
        touching.sort(key=lambda t: -t['yTop'])
        if len(touching) >= 1024:
            raise PathMapError('map %d: portal %d touches too many trapezoids' % (index, p['id']))
        portals.append({'count': len(touching), 'first': len(portal_traps),
                        'otherMap': p['otherMap'], 'id': p['id'], 'sides': p.get('sides', 1)})
        portal_traps += [t['index'] for t in touching]

    return {'prop': spec.get('prop', NONE16),
            'startPoints': [(f32(x), f32(y)) for x, y in spec.get('startPoints', [])],
            'vertices': vertices, 'traps': traps, 'rootType': root_type,
            'xNodes': x_nodes, 'yNodes': y_nodes, 'portals': portals, 'portalTraps': portal_traps}


# --- obstacles -------------------------------------------------------------------------------

def build_obstacles(rect, circles):
    x0, y0, x1, y1 = [f32(v) for v in rect]
    width = int(math.ceil(f32(f32(x1 - x0) / CELL)))
    height = int(math.ceil(f32(f32(y1 - y0) / CELL)))
    cells = [[] for _ in range(width * height)]
    for x, y, r in circles:
        x, y, r = f32(x), f32(y), f32(r)
        if r == 0:
            continue
        if not r >= 0:
            continue
        g = f32(r + 100)
        bx0, bx1 = max(f32(x - g), x0), min(f32(x + g), x1)
        by0, by1 = max(f32(y - g), y0), min(f32(y + g), y1)
        if not (bx0 <= bx1 and by0 <= by1):
            continue
        if bx0 == bx1 or by0 == by1:
            continue

        def span(a, b, limit):
            first = math.floor(f32(f32(a) / CELL))
            last = math.ceil(f32(f32(b) / CELL)) - 1
            return max(0, min(first, limit - 1)), max(0, min(last, limit - 1))
        r0, r1 = span(y1 - by1, y1 - by0, height)
        c0, c1 = span(bx0 - x0, bx1 - x0, width)
        for row in range(r0, r1 + 1):
            for col in range(c0, c1 + 1):
                cells[row * width + col].append((x, y, r))
    flat, table = [], []
    for lst in cells:
        first = len(flat)
        count = 0
        for c in lst:
            if count == 255 or len(flat) == 65535:
                break
            flat.append(c)
            count += 1
        table.append((count, first))
    return {'width': width, 'height': height, 'cells': table, 'circles': flat}


def obstacles_payload(obs):
    out = struct.pack('<HHH', obs['width'], obs['height'], len(obs['circles']))
    for count, first in obs['cells']:
        out += struct.pack('<BH', count, first)
    for c in obs['circles']:
        out += struct.pack('<fff', *c)
    return out


# --- payloads --------------------------------------------------------------------------------

def record(tag, payload, stage):
    if stage == 1:
        return bytes([tag]) + payload
    return struct.pack('<BI', tag, len(payload)) + payload


def seeds_payload(spec):
    seeds = spec.get('seeds', [])
    return struct.pack('<H', len(seeds)) + b''.join(struct.pack('<ff', x, y) for x, y in seeds)


def maps_payload(maps):
    out = struct.pack('<I', len(maps))
    for m in maps:
        traps = m['traps']
        counts = struct.pack('<8I', len(m['startPoints']), len(m['vertices']), len(traps),
                             len(m['xNodes']), len(m['yNodes']), len(traps), len(m['portals']),
                             len(m['portalTraps']))
        out += record(0, counts, 2)
        out += record(11, b''.join(struct.pack('<ff', *p) for p in m['startPoints']), 2)
        out += record(1, b''.join(struct.pack('<ff', *v) for v in m['vertices']), 2)
        body = b''
        for t in traps:
            nb = lambda lst, i: lst[i] if i < len(lst) else NONE32
            body += struct.pack('<4I2H6f', nb(t['above'], 0), nb(t['above'], 1),
                                nb(t['below'], 0), nb(t['below'], 1),
                                t['portalLeft'], t['portalRight'], t['yTop'], t['yBottom'],
                                t['xLeftTop'], t['xRightTop'], t['xLeftBottom'], t['xRightBottom'])
        out += record(2, body, 2)
        out += record(3, bytes([m['rootType']]), 2)
        out += record(4, b''.join(struct.pack('<4I', *n) for n in m['xNodes']), 2)
        out += record(5, b''.join(struct.pack('<3I', *n) for n in m['yNodes']), 2)
        out += record(6, b''.join(struct.pack('<I', i) for i in range(len(traps))), 2)
        out += record(10, b''.join(struct.pack('<I', i) for i in m['portalTraps']), 2)
        out += record(9, b''.join(struct.pack('<HHHHB', p['count'], p['first'], p['otherMap'],
                                              p['id'], p['sides']) for p in m['portals']), 2)
    return out


def build(spec):
    maps = [build_map(i, m) for i, m in enumerate(spec['maps'])]
    obstacles = build_obstacles(spec['rect'], spec.get('circles', []))
    tag8 = maps_payload(maps)
    tag13 = obstacles_payload(obstacles)
    computed = zlib.crc32(tag8) ^ zlib.crc32(tag13)
    stored = spec.get('checksum')
    if stored is None:
        stored = computed
    return {'spec': spec, 'maps': maps, 'obstacles': obstacles, 'tag8': tag8, 'tag13': tag13,
            'stored': stored, 'mismatch': 1 if stored != computed else 0}


def stripped(model):
    spec = model['spec']
    out = struct.pack('<IBI', MAGIC, FORMAT, spec.get('sequence', 1))
    out += record(7, seeds_payload(spec), 1)
    out += record(14, struct.pack('<IB', model['stored'], 0), 1)
    out += record(255, b'', 1)
    return out


def bloated(model):
    spec = model['spec']
    out = struct.pack('<III', MAGIC, FORMAT, spec.get('sequence', 1))
    out += record(7, seeds_payload(spec), 2)
    out += record(8, model['tag8'], 2)
    props = [NONE16] + [m['prop'] for m in model['maps'][1:]]
    out += record(12, struct.pack('<H', len(props)) + b''.join(struct.pack('<H', p) for p in props), 2)
    out += record(13, model['tag13'], 2)
    out += record(14, struct.pack('<IB', model['stored'], model['mismatch']), 2)
    out += record(255, b'', 2)
    return out


def dump(model):
    """The shape `vymapel path-dump` prints."""
    maps = []
    prev_prop, prev_layer = None, 0
    for i, m in enumerate(model['maps']):
        if i == 0:
            prop, layer = NONE32, NONE32
        else:
            prop = m['prop']
            layer = 0 if (i == 1 or prop != prev_prop) else prev_layer + 1
        prev_prop, prev_layer = prop, layer
        traps = [{'above': t['above'], 'below': t['below'],
                  'portalLeft': t['portalLeft'], 'portalRight': t['portalRight'],
                  'xLeftTop': t['xLeftTop'], 'xRightTop': t['xRightTop'], 'yTop': t['yTop'],
                  'xLeftBottom': t['xLeftBottom'], 'xRightBottom': t['xRightBottom'],
                  'yBottom': t['yBottom']} for t in m['traps']]
        portals = []
        for p in m['portals']:
            pair = None
            other = model['maps'][p['otherMap']] if p['otherMap'] < len(model['maps']) else None
            if other:
                for j, q in enumerate(other['portals']):
                    if q['id'] == p['id'] and q['otherMap'] == i:
                        pair = [p['otherMap'], j]
                        break
            portals.append({'otherMap': p['otherMap'], 'sides': p['sides'], 'pair': pair,
                            'trapezoids': m['portalTraps'][p['first']:p['first'] + p['count']]})
        maps.append({'propIndex': prop, 'propLayer': layer,
                     'startPoints': [list(p) for p in m['startPoints']],
                     'trapezoids': traps, 'portals': portals})
    obs = model['obstacles']
    return {'maps': maps,
            'obstacles': {'width': obs['width'], 'height': obs['height'],
                          'cells': [list(c) for c in obs['cells']],
                          'circles': [list(c) for c in obs['circles']]},
            'outOfSync': model['mismatch']}


def main(argv):
    args = argv[1:]
    if len(args) < 2:
        sys.stderr.write(__doc__)
        return 2
    with open(args[0]) as f:
        model = build(json.load(f))
    if args[1] == '--json':
        json.dump(dump(model), sys.stdout)
        sys.stdout.write('\n')
        return 0
    if len(args) != 3 or args[1] not in ('--strip', '--bloat'):
        sys.stderr.write(__doc__)
        return 2
    with open(args[2], 'wb') as f:
        f.write(stripped(model) if args[1] == '--strip' else bloated(model))
    return 0


if __name__ == '__main__':
    sys.exit(main(sys.argv))
