#!/usr/bin/python3
"""Writes the sound engine's category and environment files in the profile format: UTF-16
little-endian text starting with U+FEFF, "[section]" lines and "Key = value" lines (lists
comma-separated), CR LF line ends.

    sndini.py categories OUT     the client's sound categories (CATEGORIES)
    sndini.py environments OUT   the environments scripts select (ENVIRONMENTS)

Categories: one section per category, named by its short ASCII name (the engine keys it by the
name's key), with Volume and Effects (mB), MinSounds, MaxSounds, SoundType (volume group 0
background, 1 effects, 2 interface, 3 music, 4 dialog), 3DMode (0 2-D, 1 3-D, 2 3-D movable),
Solo and Mute. Environments: one section per environment, numbered from 0 in file order, with the
listener reverberation keys; ReflectionsPan and ReverbPan take three values.
"""
import sys

CATEGORIES = [
    ("default", dict(Volume=0, Effects=-10000, MinSounds=4, MaxSounds=12, SoundType=1, **{"3DMode": 0})),
    ("ui", dict(Volume=0, Effects=-10000, MinSounds=4, MaxSounds=8, SoundType=2, **{"3DMode": 0})),
    ("ambient", dict(Volume=-300, Effects=-600, MinSounds=2, MaxSounds=8, SoundType=0, **{"3DMode": 1})),
    ("effects", dict(Volume=0, Effects=-300, MinSounds=4, MaxSounds=16, SoundType=1, **{"3DMode": 1})),
    ("music", dict(Volume=0, Effects=-10000, MinSounds=1, MaxSounds=2, SoundType=3, **{"3DMode": 0})),
    ("dialog", dict(Volume=0, Effects=-10000, MinSounds=2, MaxSounds=4, SoundType=4, **{"3DMode": 0})),
]

# Listener reverberation presets, the values within each key's range.
ENVIRONMENTS = [
    ("outdoors", dict(RoomEffect=-1000, RoomEffectHF=-2500, DecayTime=1.49, DecayHFRatio=0.5,
                      Reflections=-2560, ReflectionsDelay=0.007, Reverb=-1229, ReverbDelay=0.011,
                      EnvironmentDiffusion=1.0)),
    ("room", dict(RoomEffect=-1000, RoomEffectHF=-454, DecayTime=0.4, DecayHFRatio=0.83,
                  Reflections=-1646, ReflectionsDelay=0.002, Reverb=53, ReverbDelay=0.003,
                  EnvironmentDiffusion=1.0)),
    ("cave", dict(RoomEffect=-1000, RoomEffectHF=0, DecayTime=2.91, DecayHFRatio=1.3,
                  Reflections=-602, ReflectionsDelay=0.015, Reverb=-302, ReverbDelay=0.022,
                  EnvironmentDiffusion=1.0, ReflectionsPan=(0, 0, 0), ReverbPan=(0, 0, 0))),
]


def _value(v):
    if isinstance(v, (tuple, list)):
        return ", ".join(_value(x) for x in v)
    if isinstance(v, float):
        return repr(v)
    return str(v)


def profile_text(sections):
    """sections: [(name, {key: value})] -> the text, U+FEFF first."""
    lines = []
    for name, keys in sections:
        lines.append("[%s]" % name)
        lines += ["%s = %s" % (key, _value(value)) for key, value in keys.items()]
        lines.append("")
    return "\ufeff" + "\r\n".join(lines)


def profile_bytes(sections):
    return profile_text(sections).encode("utf-16-le")


def categories():
    # The engine keeps a category's name in eight units with its terminator.
    assert all(len(name) <= 7 for name, _ in CATEGORIES)
    return profile_bytes(CATEGORIES)


def environments():
    return profile_bytes(ENVIRONMENTS)


def main(argv):
    kinds = {"categories": categories, "environments": environments}
    if len(argv) != 3 or argv[1] not in kinds:
        sys.stderr.write(__doc__)
        return 2
    with open(argv[2], "wb") as f:
        f.write(kinds[argv[1]]())
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
