// The camera rig: closed forms of its update, the terrain-limited pitch, sight blockers, the
// operations and default input, map data it cannot use, and whole orbits against a single-precision
// reference model (Tools/CamRigRef.py).
#include <gtest/gtest.h>

#include <spawn.h>
#include <sys/wait.h>

#include <array>
#include <cmath>
#include <cstdio>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "Client/Ui/Game/CamRig.h"
#include "Tests/Support/CamWorldDouble.h"
#include "Tests/TestSupport.h"

// Runs the camera rig inside a world double and checks it in two ways. The smaller tests set up a
// rig, call one operation or a few frames and compare the outcome with a value worked out by hand.
// The orbit tests drive hundreds of frames through a recorder that applies each operation to the
// rig and also writes it as text; a Python model then replays that text in a child process, and
// its numbers are compared with the recorded frames. In both, the world must be configured before
// the rig is updated, and the order of operations is part of the input.
extern char **environ;

namespace cam_rig_test {

constexpr double kPi = 3.14159265358979323846;
constexpr float kDeg30 = 0.5235988f;

// A rig bound to its own world. The double is installed before CamRigInit runs, and because world
// is declared first it is also destroyed after the rig. Tests may still change the world's fields
// afterwards, before the first Update.
struct Rig {
    CamWorldDouble world;
    CamRig rig;
    Rig() {
        world.Install();
        CamRigInit(&rig, CAM_FOV_DEFAULT);
    }
    // The defaults face +x with a 0.1-s step, which is long enough for the field of view to close
    // its whole gap in one frame (0.1 x 10 = 1).
    void Update(Coord3f pivot, float dt = 0.1f, float rate = 6, float dirX = 1, float dirY = 0) {
        const float dir[2] = {dirX, dirY};
        CamRigUpdate(&rig, dt, rate, &pivot, dir, CAM_FOV_DEFAULT);
    }
};

double Length(const Coord3f &a, const Coord3f &b) {
    return std::hypot(double(a.x) - b.x, double(a.y) - b.y, double(a.z) - b.z);
}

// Within 1e-4, or the same infinity.
void ExpectNear(double actual, double expected, const char *name) {
    // The difference of two equal infinities is NaN, which lies within no tolerance, so infinite
    // expectations are compared by equality. Several cases expect infinity as the rig's mark for a
    // value not set yet.
    if (std::isinf(expected))
        EXPECT_EQ(actual, expected) << name;
    else
        EXPECT_NEAR(actual, expected, 1e-4) << name;
}

// A rig looking up at -30 degrees: no terrain, so only the 60-unit rule shortens the orbit.
void LookUp(Rig &r) {
    r.world.mapLoaded = false;
    // The smoothed and the target pitch are set together; otherwise the first frames would still
    // be turning towards -30 degrees and the lengths below would not hold.
    r.rig.targetPitch = r.rig.pitch = -kDeg30;
}

}  // namespace cam_rig_test

using namespace cam_rig_test;

TEST(CamRig, ClosedFormsAndExamples) {
    const struct {
        const char *name;
        std::function<double(Rig &)> run;
        // Worked out from the inputs. For the curve at 400, the two powers take 400 - 25 + 1 = 376
        // and 900 - 25 + 1 = 876; their ratio is about 0.717, which puts the pitch about 0.265
        // rad, 0.717 of the way from the near-end value to the far-end one.
        double expected;
    } cases[] = {
        {"curve at the near end", [](Rig &r) { return CamRigPitchCurve(&r.rig, 25); }, -0.3926991},
        {"curve at 400", [](Rig &r) { return CamRigPitchCurve(&r.rig, 400); },
         -0.3926991 + (0.5235988 + 0.3926991) * (std::pow(376.0, 0.35) - 1) / (std::pow(876.0, 0.35) - 1)},
        {"curve at the far end", [](Rig &r) { return CamRigPitchCurve(&r.rig, 900); }, 0.5235988},
        {"curve beyond the far end", [](Rig &r) { return CamRigPitchCurve(&r.rig, 1500); }, 0.5235988},
        {"curve nearer than its near end", [](Rig &r) { return CamRigPitchCurve(&r.rig, 2); }, -0.3926991},
        {"rate 3, then a 0.1-s frame back at 6",
         [](Rig &r) {
             // The first frame brings the rate down to 3 at once. The second asks for 6 again but
             // covers only 0.3 of the gap of 3, hence 3.3: the return is gradual.
             r.Update({0, 0, -100}, 0.1f, 3);
             r.Update({0, 0, -100}, 0.1f, 6);
             return r.rig.rate;
         },
         3.3},
        {"another rate takes effect at once",
         [](Rig &r) {
             r.Update({0, 0, -100}, 0.1f, 0.7f);
             return r.rig.rate;
         },
         0.7},
        {"pitch -30 degrees keeps the eye 120 from the pivot",
         [](Rig &r) {
             LookUp(r);
             // Twenty frames let the distance settle. At -30 degrees the eye hangs distance x sin
             // 30 below the pivot, so a drop of 60 allows 60 / 0.5 = 120 units instead of the
             // default 400. A pivot at z -500 keeps the -20 height limit out of play.
             for (int i = 0; i < 20; ++i)
                 r.Update({0, 0, -500});
             return Length(r.rig.eye.current, r.rig.target.current);
         },
         120},
        {"pivot z -5 is used at -20",
         [](Rig &r) {
             r.Update({0, 0, -5});
             return r.rig.target.current.z;
         },
         -20},
        {"an eye below -20 lifts the pivot", [](Rig &r) {
             // z points down. The shortened orbit of 120 puts the eye 60 below the pivot, at -30 +
             // 60 = 30. Bringing it up to -20 takes 50 units, and the pivot moves by the same
             // amount to -80, so the viewing angle is kept.
             LookUp(r);
             r.Update({0, 0, -30});
             return r.rig.target.current.z;
         },
         -80},
        {"... the eye", [](Rig &r) {
             LookUp(r);
             r.Update({0, 0, -30});
             return r.rig.eye.current.z;
         },
         -20},
        {"... and the mirror", [](Rig &r) {
             LookUp(r);
             r.Update({0, 0, -30});
             return r.rig.mirrorEye.current.z;
         },
         -20},
        {"a 600-unit jump snaps", [](Rig &r) {
             r.Update({0, 0, -100});
             r.Update({600, 0, -100});
             return r.rig.target.current.x;
         },
         600},
        {"a 400-unit move slides the fraction rate x dt", [](Rig &r) {
             // A 400-unit move stays under the 500-unit snap distance, so the point is still on
             // its way: after 0.05 s it has covered half the gap, a fraction of 10 per second.
             r.Update({0, 0, -100});
             r.Update({400, 0, -100}, 0.05f);
             return r.rig.target.current.x;
         },
         200},
        {"the first frame faces the direction", [](Rig &r) {
             // The direction has length 2 on purpose: only its angle counts, atan2(-2, 0) = -pi /
             // 2.
             r.Update({0, 0, -100}, 0.1f, 6, 0, -2);
             return r.rig.targetYaw;
         },
         -kPi / 2},
        {"the eye sits behind along the yaw at the pitch", [](Rig &r) {
             r.world.mapLoaded = false;
             // The smoothed pitch is 0 after CamRigInit, so a target of 0 leaves nothing to turn.
             // The cosine is then 1 and the whole default distance of 400 lies along -x.
             r.rig.targetPitch = 0;
             r.Update({0, 0, -100});
             return r.rig.eye.current.x;
         },
         -400},
        {"the field of view closes dt x 10 of the gap", [](Rig &r) {
             const Coord3f pivot = {0, 0, -100};
             const float dir[2] = {1, 0};
             CamRigUpdate(&r.rig, 0.05f, 6, &pivot, dir, 1.0f);
             return r.rig.fov;
         },
         CAM_FOV_DEFAULT + (1.0 - CAM_FOV_DEFAULT) * 0.5},
    };
    for (const auto &c : cases) {
        // Each case gets a fresh rig and world, so nothing a case changes in them reaches the next
        // one.
        Rig r;
        ExpectNear(c.run(r), c.expected, c.name);
    }
}

TEST(CamRig, StartsAtTheDefaultsAndResets) {
    Rig r;
    CamRig &g = r.rig;
    EXPECT_EQ(g.pitchMode, 1u);
    // Infinity marks a value with no history. The first frame replaces such a yaw by the facing
    // direction and such a point by its goal, with no smoothing from a false start.
    EXPECT_EQ(g.yaw, HUGE_VALF);
    EXPECT_EQ(g.targetYaw, HUGE_VALF);
    EXPECT_FLOAT_EQ(g.targetPitch, 0.224f);
    EXPECT_FLOAT_EQ(g.persistentPitch, 0.224f);
    EXPECT_EQ(g.sinceReset, 0);
    EXPECT_EQ(g.sinceZoom, HUGE_VALF);
    EXPECT_EQ(g.sinceTurn, HUGE_VALF);
    EXPECT_EQ(g.m_lineList.GrowStep(), 21u);
    EXPECT_EQ(g.eye.goal.x, HUGE_VALF);

    r.Update({0, 0, -100});
    EXPECT_FLOAT_EQ(g.sinceReset, 0.1f);
    // Infinity plus a time step is still infinity, so "never zoomed" survives any number of
    // frames, whereas sinceReset counts up from 0.
    EXPECT_EQ(g.sinceZoom, HUGE_VALF);
    // Fields are moved off their defaults first, so that the reset is seen to act. It drops the
    // free-look flag but keeps the no-terrain one, and sets fov and targetFov to the same value so
    // that no transition follows.
    g.flags = CAM_RIG_FREE_LOOK | CAM_RIG_NO_TERRAIN;
    g.rate = 2;
    g.targetHeightOffset = 7;
    CamRigReset(&g, 1.0f);
    EXPECT_EQ(g.flags, u32(CAM_RIG_NO_TERRAIN));
    EXPECT_EQ(g.yaw, HUGE_VALF);
    EXPECT_EQ(g.m_persistentAngle, HUGE_VALF);
    EXPECT_EQ(g.rate, 6);
    EXPECT_EQ(g.sinceReset, 0);
    EXPECT_EQ(g.targetHeightOffset, 0);
    EXPECT_EQ(g.fov, 1.0f);
    EXPECT_EQ(g.targetFov, 1.0f);
    EXPECT_EQ(g.mirrorEye.current.z, HUGE_VALF);
    // The next frame snaps all three points back in.
    r.Update({10, 0, -100});
    // Without the snap the point would still be sliding from 0 towards 10 here; the exact value
    // shows that the reset cleared its history.
    EXPECT_EQ(g.target.current.x, 10);
}

TEST(CamRig, PointSmoother) {
    CamPointSmoother s;
    CamPointSmootherReset(&s);
    const Coord3f a = {1, 2, 3};
    // The first goal always snaps, with snap on or off.
    CamPointSmootherUpdate(&s, 0.1f, HUGE_VALF, 5, &a, FALSE);
    EXPECT_EQ(s.current.x, 1);
    EXPECT_EQ(s.goal.z, 3);
    // 499 units do not snap; the rate closes half the gap.
    const Coord3f b = {500, 2, 3};
    // The goal moves from x 1 to 500, 499 units. The fraction is 5 x 0.1 = 0.5, giving 1 + 499 x
    // 0.5 = 250.5.
    CamPointSmootherUpdate(&s, 0.1f, HUGE_VALF, 5, &b, TRUE);
    EXPECT_FLOAT_EQ(s.current.x, 250.5f);
    // The speed limit cuts the step to limit x dt along it (the fast normalisation within 0.4 %).
    CamPointSmoother t = s;
    // Works on a copy so that s keeps its state. Half of the remaining 249.5 would be a step of
    // 124.75, but the limit allows only 100 x 0.1 = 10, so x ends near 260.5.
    CamPointSmootherUpdate(&t, 0.1f, 100, 5, &b, TRUE);
    EXPECT_NEAR(t.current.x, 260.5, 0.05);
    EXPECT_FLOAT_EQ(t.current.y, 2);
    // The rate fraction stops at 1; 500 units from the last goal snap.
    CamPointSmootherUpdate(&t, 1, HUGE_VALF, 5, &b, TRUE);
    EXPECT_EQ(t.current.x, 500);
    const Coord3f c = {500, 502, 3};
    // The goal moves exactly 500 units in y, so the threshold itself counts as a snap. Smoothing
    // would have reached only 2 + 500 x 0.05 = 27.
    CamPointSmootherUpdate(&t, 0.01f, HUGE_VALF, 5, &c, TRUE);
    EXPECT_EQ(t.current.y, 502);
}

TEST(CamRig, TerrainLimitsThePitchOnATilt) {
    // The ground rises behind the camera (towards -x, z down) in a straight line: the limited
    // eye aims at the point where the raised ground crosses the orbit circle.
    Rig r;
    r.world.tiltX = 0.5f;
    // The terrain parameters must be set before the grid is built from them; the other terrain
    // tests keep the same order.
    r.world.BuildGrid();
    const Coord3f pivot = {0, 0, -50};
    const float dir[2] = {1, 0};
    // h is the horizontal distance behind the pivot. There the ground is at z -0.5 h, or 50 - 0.5
    // h from the pivot, and it is raised by 40 h / d, which gives a = 50 and b = 0.6.
    const double d = 400, a = 50, b = 0.5 + 40 / d;   // raised ground: z = a - b h from the pivot
    // Putting z = a - b h into h^2 + z^2 = d^2 gives this quadratic, here 1.36 h^2 - 60 h - 157500
    // = 0. As qc is negative the roots have opposite signs, and only the positive one is a
    // distance behind the pivot: h is about 363 and z about -168, so the pitch is about 0.433 rad.
    const double qa = b * b + 1, qb = -2 * a * b, qc = a * a - d * d;
    const double h = (std::sqrt(qb * qb - 4 * qa * qc) - qb) / (2 * qa);
    const double expected = -std::atan((a - b * h) / h);
    EXPECT_NEAR(CamRigLimitPitchByTerrain(&r.rig, dir, 0, 400, &pivot), expected, 2e-3);
    // A lower starting pitch ends at the same limit: the terrain sets a floor for the pitch and
    // adds nothing to it.
    EXPECT_NEAR(CamRigLimitPitchByTerrain(&r.rig, dir, -0.3f, 400, &pivot), expected, 2e-3);
    // A pitch already above it, the downhill side, no direction, no terrain, no distance and no
    // map all keep the pitch as it was.
    EXPECT_EQ(CamRigLimitPitchByTerrain(&r.rig, dir, 0.7f, 400, &pivot), 0.7f);
    const float downhill[2] = {-1, 0}, none[2] = {0, 0};
    EXPECT_EQ(CamRigLimitPitchByTerrain(&r.rig, downhill, 0.1f, 400, &pivot), 0.1f);
    EXPECT_EQ(CamRigLimitPitchByTerrain(&r.rig, none, 0.1f, 400, &pivot), 0.1f);
    EXPECT_EQ(CamRigLimitPitchByTerrain(&r.rig, dir, 0.1f, 0, &pivot), 0.1f);
    r.rig.flags = CAM_RIG_NO_TERRAIN;
    EXPECT_EQ(CamRigLimitPitchByTerrain(&r.rig, dir, 0.1f, 400, &pivot), 0.1f);
    // The flag is cleared again before the map is taken away, so that each of the last two checks
    // has a single cause for leaving the pitch alone.
    r.rig.flags = 0;
    r.world.mapLoaded = false;
    EXPECT_EQ(CamRigLimitPitchByTerrain(&r.rig, dir, 0.1f, 400, &pivot), 0.1f);
}

TEST(CamRig, TerrainKeepsTheLineOfSightAboveSineHills) {
    Rig r;
    r.world.amplitude = 150;
    r.world.wavelength = 300;
    r.world.BuildGrid();
    unsigned limited = 0;
    // Sixteen yaws (0 to 6.0) times four pitches make 64 orbits around the same pivot, which
    // stands 92 units above the ground.
    for (float yaw = 0; yaw < 6.28f; yaw += 0.4f) {
        for (float pitch : {-0.6f, -0.2f, 0.1f, 0.4f}) {
            const float dir[2] = {std::cos(yaw), std::sin(yaw)};
            const float d = 500;
            const Coord3f pivot = {100, -50, r.world.Altitude(100, -50) - 92};
            const float out = CamRigLimitPitchByTerrain(&r.rig, dir, pitch, d, &pivot);
            ASSERT_GE(out, pitch) << yaw << " " << pitch;
            limited += out != pitch;
            // Every profile sample at 25 units or more, up to the eye's reach, lies below the
            // line of sight (the double samples at n equal steps of at most 48 units).
            const unsigned n = unsigned(std::ceil(d / 48));
            // The eye's horizontal distance at the returned pitch. Ground beyond it is behind the
            // eye and cannot cut the line of sight.
            const double reach = d * std::cos(out);
            for (unsigned k = 1; k <= n; ++k) {
                // For d = 500, n is 11 and the step about 45.5 units, so the first sample already
                // lies past 25 and only the reach leaves samples out.
                const double hk = d * k / n;
                if (hk < 25 || hk > reach)
                    continue;
                // Ground height relative to the pivot, after the same raise of up to 40 units at
                // full distance. With z down, a greater value is lower ground, so the check below
                // asks for ground at or under the sight line, with 2 units of slack.
                const double ground = r.world.Altitude(float(pivot.x - hk * dir[0]), float(pivot.y - hk * dir[1])) -
                                      40 * hk / d - pivot.z;
                EXPECT_GE(ground, -std::tan(out) * hk - 2) << yaw << " " << pitch << " at " << hk;
            }
        }
    }
    // Guards against an empty success: if the pitch were hardly ever raised, the loop would say
    // little about the limiting.
    EXPECT_GT(limited, 10u);
}

TEST(CamRig, ProfilesTheMapShouldNeverGiveKeepThePitchAndAreLoggedOnce) {
    Rig r;
    r.world.lineOverride = true;
    const Coord3f pivot = {0, 0, -50};
    const float dir[2] = {1, 0};
    CTestLog log;
    // No sample, one sample, and distances that fall at the sample leaving the circle.
    const std::vector<std::vector<Coord3f>> profiles = {
        {},
        {{0, 0, 0}},
        {{0, 0, 0}, {-100, 0, -20}, {-50, 0, -600}},
    };
    for (const auto &profile : profiles) {
        r.world.lineSamples = profile;
        EXPECT_EQ(CamRigLimitPitchByTerrain(&r.rig, dir, 0.125f, 400, &pivot), 0.125f);
    }
    // Samples at the same distance are skipped back over: a good profile still limits.
    r.world.lineSamples = {{0, 0, 0}, {-100, 0, 40}, {-200, 0, 0}, {-300, 0, -100}, {-300, 0, -300}, {-400, 0, -500}};
    EXPECT_GT(CamRigLimitPitchByTerrain(&r.rig, dir, 0.125f, 400, &pivot), 0.2f);
    // Three unusable profiles were given, yet one line is expected, so the message is limited per
    // process and not per call. A test that triggered it earlier in the same run would leave this
    // count at 0.
    unsigned logged = 0;
    for (const std::string &line : log.Take())
        logged += line.find("terrain profile") != std::string::npos;
    // No other test of this program makes an unusable profile.
    EXPECT_EQ(logged, 1u);
}

TEST(CamRig, SightBlockersPullTheEyeIn) {
    const struct {
        u32 flags;
        float distance;
        double eyeX;
        unsigned queries;
    } cases[] = {
        {0, 400, -200, 1},
        {CAM_RIG_NO_COLLISION, 400, -400 * std::cos(0.224), 0},
        {0, 50, -50 * std::cos(0.224), 0},   // within 55 units nothing is asked
    };
    for (const auto &c : cases) {
        Rig r;
        r.world.wall = true;
        r.world.wallX = -200;
        // Terrain limiting is off in all cases, so only the wall can shorten the orbit. Unblocked,
        // the eye stands 400 x cos 0.224, about 390 units behind the pivot, well past the wall at
        // -200.
        r.rig.flags = c.flags | CAM_RIG_NO_TERRAIN;
        r.rig.pitch = r.rig.targetPitch = 0.224f;
        r.rig.minDistance = 10;
        // Smoothed and target distance start equal, so the first frame already uses the full
        // distance and no zoom in progress blurs the expected eye.
        r.rig.distance = r.rig.targetDistance = c.distance;
        r.Update({0, 0, -100});
        EXPECT_NEAR(r.rig.eye.current.x, c.eyeX, 1e-2) << c.flags << " " << c.distance;
        EXPECT_EQ(r.world.queries["lineOfSight"], c.queries);
        // The eye stays on the line from the pivot.
        const Coord3f &e = r.rig.eye.current;
        // Both differences are negative behind and above the pivot, so their ratio is the tangent
        // of the pitch whatever the distance. Pulling the eye in must shorten the orbit without
        // tilting it.
        EXPECT_NEAR((e.z + 100) / e.x, std::tan(0.224), 1e-4);
    }
}

TEST(CamRig, PivotsThatAreNoPointLeaveTheView) {
    Rig r;
    r.Update({0, 0, -100});
    const CamRig before = r.rig;
    for (float bad : {NAN, HUGE_VALF, -HUGE_VALF}) {
        r.Update({bad, 0, -100});
        r.Update({0, 0, bad});
        EXPECT_EQ(r.rig.eye.current.x, before.eye.current.x);
        EXPECT_EQ(r.rig.target.current.z, before.target.current.z);
        EXPECT_EQ(r.rig.mirrorEye.goal.y, before.mirrorEye.goal.y);
    }
    // Time still runs during the rejected frames; only the view is held.
    EXPECT_GT(r.rig.sinceReset, before.sinceReset);
    // A facing that is no direction on the first frame looks along +x.
    Rig f;
    f.Update({0, 0, -100}, 0.1f, 6, NAN, 0);
    EXPECT_EQ(f.rig.targetYaw, 0);
    EXPECT_TRUE(std::isfinite(f.rig.eye.current.x));
}

TEST(CamRig, Operations) {
    const double pi = kPi;
    const struct {
        const char *name;
        std::function<double(CamRig &)> run;
        double expected;
    } cases[] = {
        {"wrap 3.5 pi", [](CamRig &) { return CamWrapAngle(float(3.5 * kPi)); }, -0.5 * pi},
        {"wrap -2.5 pi", [](CamRig &) { return CamWrapAngle(float(-2.5 * kPi)); }, -0.5 * pi},
        {"wrap 0.5", [](CamRig &) { return CamWrapAngle(0.5f); }, 0.5},
        {"turn yaw wraps", [](CamRig &g) {
             // 3 + 0.5 passes pi, so the target wraps to about -2.78. The smoothed yaw has to
             // shift by the same 2 pi, to about -3.28: the gap stays 0.5 and the camera does not
             // swing back the long way round.
             g.targetYaw = g.yaw = 3;
             CamRigTurnYaw(&g, 0.5f, FALSE);
             return g.targetYaw;
         },
         3.5 - 2 * pi},
        {"... and unwraps the smoothed yaw", [](CamRig &g) {
             g.targetYaw = g.yaw = 3;
             CamRigTurnYaw(&g, 0.5f, FALSE);
             return g.yaw;
         },
         3 - 2 * pi},
        {"turn yaw immediate", [](CamRig &g) {
             g.targetYaw = g.yaw = 1;
             CamRigTurnYaw(&g, 0.5f, TRUE);
             return g.yaw;
         },
         1.5},
        {"turn yaw persists", [](CamRig &g) {
             g.targetYaw = 1;
             g.flags = CAM_RIG_PERSIST;
             CamRigTurnYaw(&g, 0.5f, FALSE);
             return g.m_persistentAngle;
         },
         1.5},
        {"turn yaw without persist", [](CamRig &g) {
             g.targetYaw = 1;
             g.m_persistentAngle = 2;
             CamRigTurnYaw(&g, 0.5f, FALSE);
             return g.m_persistentAngle;
         },
         2},
        {"a turn before the first frame waits for it", [](CamRig &g) {
             CamRigTurnYaw(&g, 0.5f, FALSE);
             return g.targetYaw;
         },
         HUGE_VAL},
        {"turn pitch clamps to 54 degrees", [](CamRig &g) {
             // One sum checks three effects: the pitch and the persistent pitch both stop at
             // 0.9424779, and the turn changes pitchMode from 0 to 1.
             g.pitchMode = 0;
             g.flags = CAM_RIG_PERSIST;
             CamRigTurnPitch(&g, 2, TRUE);
             return g.pitch + g.persistentPitch + g.pitchMode;
         },
         2 * 0.9424779 + 1},
        {"turn pitch smoothed", [](CamRig &g) {
             CamRigTurnPitch(&g, -2, FALSE);
             return g.targetPitch - g.pitch;
         },
         -0.9424779},
        {"zoom clamps", [](CamRig &g) {
             g.flags = CAM_RIG_PERSIST;
             CamRigZoomBy(&g, 1000, TRUE);
             return g.distance + g.persistentDistance;
         },
         1800},
        {"zoom smoothed", [](CamRig &g) {
             CamRigZoomBy(&g, -1000, FALSE);
             // The factor 1000 keeps the two parts apart: the target stops at the minimum of 25,
             // while the smoothed distance has not left 400.
             return g.targetDistance * 1000 + g.distance;
         },
         25400},
        {"yaw from a direction", [](CamRig &g) {
             g.yaw = -3;
             g.flags = CAM_RIG_PERSIST;
             CamRigSetYawFromDir(&g, std::array<float, 2>{-1, 0.001f}.data());
             return g.yaw + g.m_persistentAngle;
         },
         -3 + 2 * pi + std::atan2(0.001, -1)},
        {"use persistent", [](CamRig &g) {
             g.m_persistentAngle = 2;
             g.persistentDistance = 300;
             // The target becomes 2 while the smoothed yaw is -2, a gap of 4, more than pi. Adding
             // 2 pi gives about 4.28, which lies only 2.28 from the target.
             g.yaw = -2;
             CamRigUsePersistent(&g);
             return g.targetYaw + g.targetDistance + g.yaw + double(g.flags & CAM_RIG_PERSIST);
         },
         2 + 300 + (-2 + 2 * pi) + 0x20},
        {"view yaw", [](CamRig &g) {
             g.eye.current = {0, 0, 0};
             g.target.current = {0, -1, 0};
             return CamRigViewYaw(&g);
         },
         -pi / 2},
        {"view yaw with NaN as -inf", [](CamRig &g) {
             // Infinity minus infinity makes the x difference NaN. Taken as -infinity, it gives
             // atan2(1, -infinity) = pi.
             g.eye.current = {HUGE_VALF, 0, 0};
             g.target.current = {HUGE_VALF, 1, 0};
             return CamRigViewYaw(&g);
         },
         pi},
        {"turn input scaled by the rate setting", [](CamRig &g) {
             g.targetYaw = g.yaw = 0;
             g.targetPitch = g.pitch = 0;
             // The settings are shared by all rigs, so the rate is put back to 1 below before the
             // next case runs.
             CamGetSettings()->rate = 2;
             const float delta[2] = {10, -5};
             CamDefaultInput(&g, CAM_INPUT_TURN | CAM_INPUT_ZOOM, delta);
             CamGetSettings()->rate = 1;
             return g.yaw * 1000 + g.pitch;
         },
         -10 * 0.0013962634 * 2 * 1000 + 5 * 0.0013962634 * 2},
        {"drag zoom out", [](CamRig &g) {
             const float delta[2] = {0, -0.1f};
             CamDefaultInput(&g, CAM_INPUT_ZOOM, delta);
             return g.distance + g.sinceZoom;
         },
         475},
        {"drag zoom in slows near the character", [](CamRig &g) {
             // 0.1 of drag is worth 75 units further out, as the neighbouring cases show; at a
             // target distance of 100 only 0.2 of that is applied, 15 units, leaving 85.
             g.targetDistance = 100;
             const float delta[2] = {0, 0.1f};
             CamDefaultInput(&g, CAM_INPUT_ZOOM, delta);
             return g.distance;
         },
         100 - 75 * 0.2},
        {"drag zoom in far away", [](CamRig &g) {
             g.targetDistance = 700;
             const float delta[2] = {0, 0.1f};
             CamDefaultInput(&g, CAM_INPUT_ZOOM, delta);
             return g.distance;
         },
         625},
        {"no input", [](CamRig &g) {
             // Only the second component zooms. With 0 there, sinceZoom stays infinite, and that
             // makes the sum infinite.
             const float delta[2] = {3, 0};
             CamDefaultInput(&g, CAM_INPUT_ZOOM, delta);
             return g.distance + g.sinceZoom;
         },
         HUGE_VAL},
        {"wheel zoom", [](CamRig &g) {
             g.flags = CAM_RIG_PERSIST;
             CamDefaultZoom(&g, 2);
             return g.distance + g.persistentDistance + g.sinceZoom;
         },
         2 * (400 - 187.5)},
        {"wheel zoom clamps", [](CamRig &g) {
             CamDefaultZoom(&g, -9);
             return g.distance;
         },
         900},
    };
    for (const auto &c : cases) {
        CamRig g;
        CamRigInit(&g, CAM_FOV_DEFAULT);
        ExpectNear(c.run(g), c.expected, c.name);
    }
}

// ---- whole orbits against the reference model ---------------------------------------------------

namespace cam_rig_test {

// Runs the rig and writes every step in the reference model's scenario language.
struct Script {
    // Operations must go through the methods below. A change made directly on the rig after
    // Terrain() would be unknown to the model, and the two would drift apart.
    Rig r;
    std::string text;
    std::vector<std::array<float, 10>> frames;

    // Formats that use fewer values ignore the spare arguments. %.9g is enough to carry a float
    // through text unchanged; plain %g keeps six digits, which suits the small integers and flags.
    void Line(const char *format, double a = 0, double b = 0) {
        char line[128];
        snprintf(line, sizeof(line), format, a, b);
        text += line;
        text += '\n';
    }
    // Writes the world and the rig's starting values as they are now, so it is called once after
    // all set-up and before the first operation.
    void Terrain() {
        const CamWorldDouble &w = r.world;
        char line[256];
        snprintf(line, sizeof(line), "terrain %.9g %.9g %.9g %.9g %u %d %.9g %.9g %.9g %.9g %d\n", w.base, w.tiltX,
                 w.amplitude, w.wavelength, w.cells, w.wall, w.wallX, w.wallY0, w.wallY1, w.wallTop, w.mapLoaded);
        text += line;
        snprintf(line, sizeof(line), "rig %u %u %.9g %.9g %.9g %.9g %.9g\n", r.rig.flags, r.rig.pitchMode,
                 r.rig.targetPitch, r.rig.targetDistance, r.rig.minDistance, r.rig.maxDistance,
                 r.rig.targetHeightOffset);
        text += line;
    }
    void TurnYaw(float d, BOOL now) { Line("turnYaw %.9g %g", d, now), CamRigTurnYaw(&r.rig, d, now); }
    void TurnPitch(float d, BOOL now) { Line("turnPitch %.9g %g", d, now), CamRigTurnPitch(&r.rig, d, now); }
    void Zoom(float d, BOOL now) { Line("zoom %.9g %g", d, now), CamRigZoomBy(&r.rig, d, now); }
    void YawFromDir(float x, float y) {
        Line("yawFromDir %.9g %.9g", x, y);
        const float dir[2] = {x, y};
        CamRigSetYawFromDir(&r.rig, dir);
    }
    void Persist() { Line("persist"), CamRigUsePersistent(&r.rig); }
    // Replaces the whole mask, so a caller must repeat each flag it wants to keep.
    void Flags(u32 flags) { Line("flags %g", flags), r.rig.flags = flags; }
    void PitchMode(u32 mode) { Line("pitchMode %g", mode), r.rig.pitchMode = mode; }
    void HeightOffset(float v) { Line("heightOffset %.9g", v), r.rig.targetHeightOffset = v; }
    void Frame(float dt, float rate, const Coord3f &pivot, float dx, float dy, float fov = CAM_FOV_DEFAULT) {
        char line[256];
        snprintf(line, sizeof(line), "frame %.9g %.9g %.9g %.9g %.9g %.9g %.9g %.9g\n", dt, rate, pivot.x, pivot.y,
                 pivot.z, dx, dy, fov);
        text += line;
        const float dir[2] = {dx, dy};
        CamRigUpdate(&r.rig, dt, rate, &pivot, dir, fov);
        const CamRig &g = r.rig;
        // The order of these ten values is the order in which Compare reads the model's output.
        frames.push_back({g.eye.current.x, g.eye.current.y, g.eye.current.z, g.mirrorEye.current.x,
                          g.mirrorEye.current.y, g.mirrorEye.current.z, g.target.current.x, g.target.current.y,
                          g.target.current.z, g.fov});
    }
    // An agent standing on the ground, the pivot 92 units above it.
    Coord3f OnGround(float x, float y, float above = 92) { return {x, y, r.world.Altitude(x, y) - above}; }

    // The reference model's frames, compared with the rig's.
    void Compare(const char *name) {
        CTestDir dir;
        const std::string scenario = dir.File("scenario.txt"), out = dir.File("out.txt");
        TestWriteFile(scenario, text);
        const std::string tool = std::string(VY_SOURCE_DIR) + "/Tools/CamRigRef.py";
        const char *argv[] = {"/usr/bin/python3", tool.c_str(), scenario.c_str(), out.c_str(), nullptr};
        pid_t pid;
        // Starts as a failure, so a waitpid that stores nothing cannot pass for a clean exit.
        int status = -1;
        ASSERT_EQ(posix_spawn(&pid, argv[0], nullptr, nullptr, (char *const *)argv, environ), 0);
        waitpid(pid, &status, 0);
        // A non-zero exit covers the model's own assertions as well. ASSERT only leaves this
        // function; the calling test goes on to its next scenario.
        ASSERT_EQ(status, 0) << name;
        std::istringstream in(TestReadFile(out));
        unsigned bad = 0;
        for (size_t f = 0; f < frames.size(); ++f) {
            for (unsigned k = 0; k < 10; ++k) {
                std::string word;
                in >> word;
                ASSERT_FALSE(word.empty()) << name << " frame " << f;
                const float want = std::strtof(word.c_str(), nullptr);
                const float got = frames[f][k];
                // Written as a negated <= so that NaN on either side counts as a mismatch. Each
                // mismatch is counted, but only the first ten are printed.
                if (!(std::fabs(double(got) - want) <= 1e-3) && bad++ < 10)
                    ADD_FAILURE() << name << " frame " << f << " value " << k << ": rig " << got << ", model " << want;
            }
        }
        EXPECT_EQ(bad, 0u) << name;
    }
};

// Every third frame is twice as long, so smoothing that depended on a constant step would show up.
float Dt(int i) {
    return i % 3 == 0 ? 1.0f / 30 : 1.0f / 60;
}

}  // namespace cam_rig_test

TEST(CamRig, OrbitsMatchTheReferenceModel) {
    // Plane and tilt: the eye may come near the ground, so collision (and with it the terrain
    // lift) is off; the pitch is limited by the terrain.
    {
        Script s;
        s.r.rig.flags = CAM_RIG_NO_COLLISION;
        s.Terrain();
        for (int i = 0; i < 300; ++i) {
            if (i == 20)
                s.Persist();
            if (i >= 30 && i < 60)
                s.TurnYaw(0.03f, FALSE);
            if (i == 70)
                s.TurnPitch(-0.7f, FALSE);
            if (i == 90)
                s.Zoom(-200, FALSE);
            if (i == 120)
                s.TurnPitch(0.9f, TRUE);
            if (i == 140)
                s.PitchMode(0);
            if (i >= 150 && i < 170)
                s.Zoom(20, FALSE);
            if (i == 180)
                s.Flags(CAM_RIG_NO_COLLISION | CAM_RIG_GROUND_CLEARANCE);
            if (i == 200)
                s.Flags(CAM_RIG_NO_COLLISION | CAM_RIG_PERSIST);
            if (i == 210)
                s.HeightOffset(62);
            if (i == 230)
                s.TurnPitch(-1.0f, FALSE);
            if (i == 250)
                s.YawFromDir(-1, 0.2f);
            const float rate = i >= 100 && i < 130 ? 3.0f : i >= 190 && i < 200 ? 0.7f : 6.0f;
            // From frame 270 the pivot is 700 units further on, beyond the snap distance, so all
            // points jump once in mid-run.
            const float x = 2.0f * float(i) + (i >= 270 ? 700.0f : 0.0f), y = 100 * std::sin(float(i) / 50);
            s.Frame(Dt(i), rate, s.OnGround(x, y), std::cos(float(i) / 80), std::sin(float(i) / 80));
        }
        s.Compare("plane");
    }
    {
        Script s;
        s.r.world.tiltX = 0.35f;
        s.r.world.BuildGrid();
        s.r.rig.flags = CAM_RIG_NO_COLLISION;
        s.Terrain();
        for (int i = 0; i < 300; ++i) {
            // Odd frames turn at once and even frames smoothly, mixing both kinds of turn while
            // the yaw wraps.
            if (i < 150)
                s.TurnYaw(0.05f, i % 2);
            if (i == 60)
                s.TurnPitch(-0.5f, FALSE);
            if (i == 120)
                s.Zoom(300, TRUE);
            if (i == 200)
                s.TurnPitch(0.6f, FALSE);
            if (i == 240)
                s.Zoom(-600, FALSE);
            const float x = 300 * std::cos(float(i) / 40), y = 300 * std::sin(float(i) / 40);
            s.Frame(Dt(i), 6, s.OnGround(x, y), 0, 1);
        }
        s.Compare("tilt");
    }
    {
        Script s;
        s.r.world.amplitude = 150;
        s.r.world.wavelength = 350;
        s.r.world.BuildGrid();
        s.r.rig.flags = CAM_RIG_NO_COLLISION | CAM_RIG_PERSIST;
        s.Terrain();
        for (int i = 0; i < 300; ++i) {
            s.TurnYaw(-0.02f, FALSE);
            if (i % 50 == 10)
                s.TurnPitch(i % 100 == 10 ? -0.6f : 0.7f, FALSE);
            // Zooms out by 350 at frames 30 and 170 and in by 250 at 100 and 240. From 400 the
            // target goes 750, 500, 850, 600, never reaching the limits of 25 and 900.
            if (i % 70 == 30)
                s.Zoom(i % 140 == 30 ? 350 : -250, FALSE);
            const float x = -400 + 3.0f * float(i), y = 200 * std::cos(float(i) / 60);
            s.Frame(Dt(i), i < 150 ? 6 : 8, s.OnGround(x, y), 1, 0);
        }
        s.Compare("hills");
    }
    // Gentle hills far below the zero level with a wall: collision is on; the model asserts that
    // every eye stays 100 units or more above the ground, so the terrain lift never moves it.
    {
        Script s;
        CamWorldDouble &w = s.r.world;
        w.base = 200;
        w.amplitude = 30;
        w.wavelength = 400;
        w.wall = true;
        w.wallX = -100;
        w.wallY0 = -2000;
        w.wallY1 = 2000;
        w.wallTop = -400;
        w.BuildGrid();
        s.Terrain();
        unsigned pulled = 0;
        for (int i = 0; i < 300; ++i) {
            s.TurnYaw(0.025f, FALSE);
            if (i == 80)
                s.TurnPitch(0.6f, FALSE);
            if (i == 150)
                s.Zoom(400, FALSE);
            if (i == 220)
                s.TurnPitch(-1.2f, FALSE);
            const float x = 50 * std::sin(float(i) / 30), y = 2.0f * float(i) - 300;
            s.Frame(Dt(i), 6, s.OnGround(x, y), 1, 0);
            // Counts frames in which the eye is clearly nearer than the rig's distance. Together
            // with the query count below, it shows that the wall really took part in the
            // comparison.
            pulled += Length(s.r.rig.eye.current, s.r.rig.target.current) < 0.8 * s.r.rig.distance;
        }
        EXPECT_GT(pulled, 50u);
        EXPECT_GT(s.r.world.queries["lineOfSight"], 250u);
        s.Compare("hills and a wall");
    }
}
