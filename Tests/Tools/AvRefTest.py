#!/usr/bin/python3
"""Tools/avref: the references' own answers on the cases their descriptions fix, and the committed
case files the C++ tests replay are exactly what they write."""
import math
import os
import subprocess
import sys
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(os.path.dirname(HERE))
sys.path.insert(0, os.path.join(ROOT, "Tools", "avref"))
import avact  # noqa: E402
import avanim  # noqa: E402
import avchar  # noqa: E402
import avfoot  # noqa: E402
import avplay  # noqa: E402
import avproj  # noqa: E402
import avref  # noqa: E402
import avselect  # noqa: E402
import avstreak  # noqa: E402
import avtrig  # noqa: E402


class AvRefTest(unittest.TestCase):
    def assert_committed(self, script, cases):
        out = subprocess.run(["/usr/bin/python3", os.path.join(ROOT, "Tools", "avref", script), "cases"],
                             check=True, capture_output=True, text=True).stdout
        with open(os.path.join(ROOT, "Tests", "Data", "AgentView", cases)) as f:
            self.assertEqual(out, f.read())

    def test_the_committed_cases_are_the_references(self):
        self.assert_committed("avref.py", "avref.txt")

    def test_the_committed_arc_and_trigger_cases_are_the_references(self):
        self.assert_committed("avproj.py", "avproj.txt")

    def test_the_committed_animation_cases_are_the_references(self):
        self.assert_committed("avanim.py", "avanim.txt")

    def test_the_committed_character_view_cases_are_the_references(self):
        self.assert_committed("avchar.py", "avchar.txt")

    def test_the_committed_timeline_cases_are_the_references(self):
        self.assert_committed("avtrig.py", "avtrig.txt")

    def test_the_committed_footprint_cases_are_the_references(self):
        self.assert_committed("avfoot.py", "avfoot.txt")

    def test_footprint_areas(self):
        # A 7 x 14 footprint inside one square, across its diagonal through the centre: halves.
        cut = avfoot.areas([(48.0, 48.0, 1.0, 1.0, 1.0, 0)])
        self.assertEqual(sorted(cut), [(0, 0, 0), (0, 0, 1)])
        self.assertAlmostEqual(cut[(0, 0, 0)], 49.0, places=6)
        # Around a grid corner, each triangle of the eight around it holds a share; all sum to 98.
        cut = avfoot.areas([(96.0, 96.0, 0.6, 0.8, 1.0, 0)])
        self.assertEqual(len(cut), 6)
        self.assertAlmostEqual(sum(cut.values()), 98.0, places=6)

    def test_the_committed_target_pick_cases_are_the_references(self):
        self.assert_committed("avselect.py", "avselect.txt")

    def test_target_picks(self):
        def scene(agents, auto=0, fade=0.0):
            return {"lx": 100.0, "ly": 0.0, "focus": (0.0, 0.0, 0.0), "fade": fade, "auto": auto, "agents": agents}
        # At the focus point: no direction, never chosen; the one beside it is.
        self.assertEqual(avselect.facing_pick(scene([(0, 0, 0), (50, 0, 0)])), 2)
        self.assertEqual(avselect.facing_pick(scene([(0, 0, 0)])), 0)
        # 1,250 units ahead is a candidate, 1,250.01 is not (behind, nothing scores).
        self.assertEqual(avselect.facing_pick(scene([(1250, 0, 0)])), 1)
        self.assertEqual(avselect.facing_pick(scene([(1250.01, 0, 0)])), 0)
        self.assertEqual(avselect.facing_pick(scene([(-500, 0, 0)])), 0)
        # Equal scores: the first enumerated; the current automatic target keeps its place right
        # after a change unless another scores more than 10 % higher.
        self.assertEqual(avselect.facing_pick(scene([(0, 300, 0), (0, -300, 0)])), 0)
        self.assertEqual(avselect.facing_pick(scene([(300, 10, 0), (300, -10, 0)])), 1)
        self.assertEqual(avselect.facing_pick(scene([(300, 10, 0), (300, -10, 0)], auto=2, fade=0.2)), 2)
        self.assertEqual(avselect.facing_pick(scene([(200, 0, 0), (900, 0, 0)], auto=2, fade=0.2)), 2)
        self.assertEqual(avselect.facing_pick(scene([(200, 0, 0), (900, 0, 0)], auto=2, fade=0.0)), 1)
        self.assertEqual(avselect.facing_pick(scene([(100, 0, 0), (900, 0, 0)], auto=2, fade=0.2)), 1)
        # Nearest: 200 units in 3D at most, the first on a tie.
        self.assertEqual(avselect.nearest_pick(scene([(0, 0, 200.0), (150, 0, 0), (0, 150, 0)])), 2)
        self.assertEqual(avselect.nearest_pick(scene([(0, 0, 200.01)])), 0)

    def test_the_committed_activation_cases_are_the_references(self):
        self.assert_committed("avact.py", "avact.txt")

    def test_the_committed_streak_cases_are_the_references(self):
        self.assert_committed("avstreak.py", "avstreak.txt")

    def test_streak_spline_ends_and_fade_rounding(self):
        a, b, c = [0.0, 0.0, 0.0], [1.0, 2.0, 3.0], [5.0, 6.0, 7.0]
        self.assertEqual(avstreak.spline(0.0, a, b, c), b)
        self.assertEqual(avstreak.spline(1.0, a, b, c), c)
        pts = [[0.0, 0.0, 0.0], [0.0, 0.0, 10.0]]
        s = avstreak.Streak(2, 1.0, 10, 0.5, pts)
        s.step(0.5, pts)
        s.step(avstreak.f32(0.04), pts)  # 0.4 units: no fade
        self.assertEqual(s.vertices[2][3], 10)

    def test_activations(self):
        # 0.05 s: released after it without an animation, warm-up 0.05 twice.
        quick, _, _, _, _, _, release, w0, w1 = avact.activation(avact.f32(0.05), 5, 0, 0, 0.5, 1.0)
        self.assertTrue(quick)
        self.assertEqual((release, w0, w1), (avact.f32(0.05),) * 3)
        # 2.0 s against another with event 1 at 0.5 s: lead-in 37 now, 49 after 1.5 s, release at 2.0 s.
        quick, anim, lead_in, with_lead_in, delay, _, release, w0, w1 = avact.activation(2.0, 5, 0, 1, 0.5, 1.0)
        self.assertEqual((quick, anim, lead_in, with_lead_in, delay, release, w0, w1),
                         (False, 49, 37, True, 1.5, 2.0, 2.0, 2.0))
        # A lead of 0.1 s or less stretches the animation so that event 1 falls on the release.
        _, anim, _, with_lead_in, _, duration, _, _, _ = avact.activation(0.6, 5, 0, 0, 0.55, 1.0)
        self.assertEqual((anim, with_lead_in), (52, False))
        self.assertAlmostEqual(duration, 0.6 / 0.55, places=6)
        self.assertEqual(avact.animations(0x100, 22, 3.0, 1), (46, 38))
        self.assertEqual(avact.animations(0x100, 14, 0.2, 0), (47, 39))
        self.assertEqual([avact.animations(0, 5, a, o)[0] for a in (0.5, 1.0, 2.0) for o in (0, 1)],
                         [52, 52, 50, 51, 48, 49])

    def test_swing_timelines(self):
        # Event 1 at 0.6 s of a 1 s swing: played over 0.5 / 0.6 of its length, released at 0.5 s.
        stretched, ratio, _, total, impact, _, moments = avtrig.timeline(1.0, 0.6, avtrig.INF, avtrig.INF, 1.0, 0, 0)
        self.assertTrue(stretched)
        self.assertAlmostEqual(ratio, 0.5 / 0.6, places=6)
        self.assertAlmostEqual(total, 0.5 / 0.6, places=6)
        self.assertEqual([k for k, _ in moments], [18, 8, 6])
        # Event 1 at 0.3 s: the swing starts 0.2 s later and keeps the attack's duration.
        stretched, _, delay, total, _, _, _ = avtrig.timeline(1.0, 0.3, avtrig.INF, avtrig.INF, 1.0, 0, 0)
        self.assertFalse(stretched)
        self.assertAlmostEqual(delay, 0.2, places=6)
        self.assertEqual(total, 1.0)
        # Pending without event 21: the finish comes at 0.7 D, moved like the other events.
        _, ratio, _, _, _, _, moments = avtrig.timeline(1.0, 0.6, avtrig.INF, avtrig.INF, 1.0, 1, 0)
        self.assertAlmostEqual(dict(moments)[7], 0.7 * ratio, places=6)
        _, _, delay, _, _, _, moments = avtrig.timeline(1.0, 0.1, avtrig.INF, avtrig.INF, 1.0, 1, 0)
        self.assertAlmostEqual(dict(moments)[7], 0.7 + delay, places=6)
        # Event 19 places the held model only for main-hand class 5.
        self.assertIn(2, dict(avtrig.timeline(1.0, 0.6, 0.2, avtrig.INF, 1.0, 0, 5)[6]))
        self.assertNotIn(2, dict(avtrig.timeline(1.0, 0.6, 0.2, avtrig.INF, 1.0, 0, 28)[6]))

    def test_character_view_rules(self):
        # A dead allegiance-3 character whose class lacks 0x8 never matches; with it, 0x800 (dead of
        # allegiance 1) lets it through and 0x2000 (dead of allegiance 3) rejects it.
        self.assertEqual(avchar.kind(0, 0x8, 0, 3, 0, 0, 0x8 | 0x800), (False, 0.0))
        self.assertEqual(avchar.kind(0x8, 0x8, 0, 3, 0, 0, 0x8 | 0x800), (True, 0.0))
        self.assertEqual(avchar.kind(0x8, 0x8, 0, 3, 0, 0, 0x8 | 0x2000), (False, 0.0))
        self.assertEqual(avchar.kind(0x8, 0x8, 0, 3, 0, 0, 0x8 | 0x4000000), (True, 1.0))
        self.assertEqual(avchar.kind(0x10000, 0, 0, 1, 0, 0, 0x1), (False, None))
        self.assertEqual(avchar.kind(0, 0, 0, 2, 7, 1, 0x100 | 0x2000000), (False, 0.0))
        # A full bar: three filled quads, an empty fourth at the right end.
        full = avchar.bar(1.0, 0)
        self.assertEqual(full[0][1], -13.5)
        self.assertEqual(full[11][1], 13.5)
        self.assertEqual(full[12][1], full[13][1])
        # A thin bar shares its width between the caps.
        thin = avchar.bar(0.02, 1)
        self.assertAlmostEqual(thin[1][1] - thin[0][1], 27 * 0.01, places=5)
        self.assertEqual(thin[0][6], (32 + 2) / 128)
        self.assertEqual(avchar.color(1, 3, 0, 0, avchar.GAME, 0), 0xFFA0A0A0)
        self.assertEqual(avchar.color(0, 3, 5, 0, avchar.OUTPOST, 2), 0xFF6060FF)
    def test_the_committed_movement_cases_are_the_references(self):
        self.assert_committed("avplay.py", "avplay.txt")

    def test_movement(self):
        # Straight ahead, then square to the facing: sector 0, then 2 (walking 17, running 26).
        self.assertEqual(avplay.movement(0, 100, 0, 1, 0, 0, 0, 0), (0, 17))
        self.assertEqual(avplay.movement(100, 0, 0, 1, 0, 0, 0, 0), (2, 17))
        self.assertEqual(avplay.movement(400, 0, 0, 1, 0, 0, 0, 0), (2, 26))
        # 150 runs; 400 is no sprint for a non-player; the sprint starts at 315 for players.
        self.assertEqual(avplay.movement(0, 150, 0, 1, 0, 0, 0, 0), (0, 24))
        self.assertEqual(avplay.movement(0, 400, 0, 1, 0, 0, 0, 0), (0, 24))
        self.assertEqual(avplay.movement(0, 315, 0, 1, 0, 0, 0, 1), (0, 30))
        # The sides mirror: 1-3 one way, 5-7 the other.
        self.assertEqual([avplay.sector(math.sin(math.radians(a)), math.cos(math.radians(a)), 0, 1)
                          for a in (45, 90, 135, 180, -135, -90, -45)], [1, 2, 3, 4, 5, 6, 7])
        self.assertEqual(avplay.movement(0, 0, 0, 1, 0x4000, 0, 0, 0), (-1, 32))

    def test_animation_choice(self):
        seq = avanim.seq_id
        self.assertEqual(seq(0x337C96C1, "b"), 0x80318B58)
        stand = 0x33E46F23
        # Variant u (0): its list 0, 1, 9, 5, 3, 4, 8, 7, then 2, 6, 10, 11.
        for letters, expected in [("shu", "u"), ("hts", "s"), ("wr", "r"), ("ayp", "p"), ("", None)]:
            model = avanim.Model(sorted(seq(stand, c) for c in letters), [], False)
            run = model.select(0, 2)
            self.assertEqual(None if run is None else model.runs[run][0],
                             None if expected is None else seq(stand, expected), letters)
        # Animation 44 tries only its own letter of its own family, then its fallbacks in any.
        model = avanim.Model(sorted([seq(0x34D2901F, "s")]), [], False)
        self.assertIsNone(model.select(0, 44))
        self.assertEqual(model.runs[model.select(1, 44)][0], seq(0x34D2901F, "s"))
        model = avanim.Model(sorted([seq(0x34D2901F, "s"), seq(0x337C96C1, "d")]), [], False)
        self.assertEqual(model.runs[model.select(0, 44)][0], seq(0x337C96C1, "d"))
        # Runs of equal ids, and specials only when collected.
        model = avanim.Model([5, 7, 7, 7, 0x3036F616], [], True)
        self.assertEqual(model.runs, [[5, 0, 1], [7, 1, 3], [0x3036F616, 4, 1]])
        self.assertEqual(model.specials, [0x3036F616])
        self.assertEqual(avanim.Model([0x3036F616], [], False).specials, [])
        self.assertEqual(avanim.switch_flags(63, 41), (32, 32))
        self.assertEqual(avanim.switch_flags(55, 3), (0, 1040))

    def test_arcs(self):
        # Flat ground keeps g = 720 and lands on the target.
        ok, vx, vy, vz, g, _ = avproj.solve([0, 0, 0], [1000, 0, 0], 1.0, [[0, 0, 0], [500, 0, 0], [1000, 0, 0]])
        self.assertEqual((ok, g, vx, vy, vz), (True, 720.0, 1000.0, 0.0, -720.0))
        # A hill lifts the arc through its top.
        ok, _, _, vz, g, _ = avproj.solve([0, 0, 0], [1000, 0, 0], 1.0, [[0, 0, 0], [500, 0, -400], [1000, 0, 0]])
        self.assertTrue(ok)
        self.assertAlmostEqual((g * 0.5 + vz) * 0.5, -400)
        # 3,000 units up in half a second is too steep.
        self.assertFalse(avproj.solve([0, 0, 0], [1000, 0, -3000], 0.5, [[0, 0, 0], [1000, 0, -3000]])[0])

    def test_variants(self):
        pairs = avref.variant_pairs()
        self.assertEqual(len(pairs), 296)
        self.assertEqual(pairs[0], [0x80318B58, 0x9F04883F])

    def test_fade(self):
        for d, opacity in [(4900, 102), (5000, 0), (5001, 0), (4750, 255), (0, 255)]:
            self.assertEqual(avref.fade(d, 255), opacity, d)
        self.assertEqual(avref.fade(100, 100, cinematic=True), 255)
        self.assertEqual(avref.fade(100, 100, cinematic=True, translucent=True), 100)

    def test_turn_snaps_below_one_degree(self):
        half = math.radians(0.5)
        heading, sign = avref.turn(0.0, (math.cos(half), math.sin(half)), 0.016)
        self.assertEqual((heading, sign), (math.atan2(math.sin(half), math.cos(half)), 1))
        one = 0.017453292
        heading, sign = avref.turn(0.0, (math.cos(one), math.sin(one)), 0.001)
        self.assertAlmostEqual(heading, 0.005)  # the 5 rad/s floor
        self.assertEqual(sign, 1)
        self.assertEqual(avref.turn(0.0, (0.0, 0.0), 0.1), (0.0, 0))

    def test_vertical_rays_miss(self):
        self.assertEqual(avref.ray_cylinder((0, 0, 10, -100, 0), (0, 0, -500), (0, 0, 1), 1000), (False, 1000))
        self.assertFalse(avref.hits_ray((0, 0, 0, 10, 100, 255), (0, 0, -500), (0, 0, 1), 1000, 0.125))

    def test_next_over_equal_scores_visits_each_once(self):
        # Three views at the same distance, the facing splitting them evenly.
        views = {vid: (1000 * math.cos(a), 1000 * math.sin(a), 0.0)
                 for vid, a in ((2, 2.0), (3, -2.0), (4, math.pi))}
        cycle = avref.Cycle({2: views[2], 3: views[3]}, (0, 0), 0.0)
        self.assertAlmostEqual(cycle.score(2), cycle.score(3), places=3)
        cycle = avref.Cycle({vid: (1000.0, 0.0, 0.0) for vid in (2, 3, 4)}, (0, 0), 0.0)
        self.assertEqual([cycle.step(True) for _ in range(4)], [4, 3, 2, 4])


if __name__ == "__main__":
    unittest.main()
