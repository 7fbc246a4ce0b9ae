#!/usr/bin/python3
"""Writes the scene runner's fixture archive: the model the test view shows, as a loadable model
stream, and the composite data fixture set (compositedata.py) whose parts show that model, in a
local archive written from the archive format's description (no engine code).

Usage: /usr/bin/python3 Tools/content/avfixtures.py OUT.dat

The model is a box of BOX_RADIUS half-width standing BOX_HEIGHT units above the ground (z grows
downward), one bone, one cylinder of the same size. The output is deterministic.
"""
import os
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
sys.path.insert(0, os.path.dirname(HERE))
import mdl  # noqa: E402
import ArchiveFixtures  # noqa: E402
import compositedata  # noqa: E402

# The test view's model file id; the views' code names the same id.
TEST_MODEL_ID = 0x1F000
# The stream a loader reads (the packed form would be stream 0).
LOADABLE_STREAM = 2
BOX_RADIUS = 30.0
BOX_HEIGHT = 100.0


def box_model():
    r, h = BOX_RADIUS, -BOX_HEIGHT
    corners = [(x, y, z) for z in (0.0, h) for y in (-r, r) for x in (-r, r)]
    # Two triangles per face, wound outward.
    faces = [(0, 2, 3, 1), (4, 5, 7, 6), (0, 1, 5, 4), (2, 6, 7, 3), (0, 4, 6, 2), (1, 3, 7, 5)]
    indices = []
    for a, b, c, d in faces:
        indices += [a, b, c, a, c, d]
    geom = mdl.geometry(layered=[{'layers': [{'flags': 0x10}]}],
                        geosets=[mdl.geoset(indices, corners)])
    skel = mdl.skeleton(cylinders=[(0, BOX_HEIGHT, BOX_RADIUS, 0.0)])
    return mdl.simple(geom, skel)


def archive_image():
    a = ArchiveFixtures.Archive()
    a.add_file([TEST_MODEL_ID], [ArchiveFixtures.verbatim(LOADABLE_STREAM, box_model())], [16])
    a.add_file([compositedata.FILE_ID], [ArchiveFixtures.verbatim(0, compositedata.fixture(TEST_MODEL_ID))], [17])
    offset, size, _ = a.commit(generation=1)
    a.header(offset, size)
    return bytes(a.image)


def main(argv):
    if len(argv) != 2:
        sys.stderr.write(__doc__)
        return 2
    out = argv[1]
    tmp = out + '.tmp'
    with open(tmp, 'wb') as f:
        f.write(archive_image())
    os.replace(tmp, out)
    return 0


if __name__ == '__main__':
    sys.exit(main(sys.argv))
