/*
 * Turns a call given as a name and a flat list of numbers into a typed C++ call, and its result
 * into text. Templates read each function's signature to derive how many numbers it takes, a check
 * over them and a runner, and a constant table keeps one such record per name. A caller finds the
 * record with SceneCallFind, fills the SceneArg list with SceneCallParse and then hands that list
 * to the record's run. The runner tests neither count nor range, so a successful parse for the
 * same record must come first.
 */
#include "Tools/VyScene/SceneCalls.h"

#include <float.h>
#include <stdio.h>

#include <cmath>
#include <limits>
#include <tuple>
#include <type_traits>

#include "Client/AgentView/AvApi.h"

namespace {

// ---- parameters: how many numbers each takes and what they must be ------------------------------
bool IsFloat(const SceneArg &a) {
    // NaN and infinity fail this comparison too, so a JSON number like 1e999, which reads as
    // infinity, is refused. Passing it keeps the later cast to float in range.
    return std::fabs(a.number) <= FLT_MAX;
}
template <class T>
bool IsInt(const SceneArg &a) {
    using L = std::numeric_limits<T>;
    // A number written as 5.0 has integral false and is refused even though it is whole. For u32
    // the range is 0 to 4294967295, so -1 fails; for bool it is 0 to 1, so 2 fails.
    return a.integral && a.integer >= (long long)L::min() && a.integer <= (long long)L::max();
}

// Left undefined on purpose: a table entry whose function has a parameter type without a
// specialization below does not compile.
template <class T>
struct Param;

template <class T>
    requires std::is_integral_v<T>
struct Param<T> {
    // The count of consecutive arguments that Check and Load read from a[0] on. The walks in
    // CheckAll and Run advance by it, so it must match the indexes used here.
    static constexpr unsigned kNumbers = 1;
    // True marks a parameter the called function writes, which Run prints when the function
    // returns void.
    static constexpr bool kOut = false;
    T value{};
    static bool Check(const SceneArg *a) { return IsInt<T>(a[0]); }
    void Load(const SceneArg *a) { value = (T)a[0].integer; }
    T Get() { return value; }
};

template <>
struct Param<float> {
    static constexpr unsigned kNumbers = 1;
    static constexpr bool kOut = false;
    float value = 0;
    static bool Check(const SceneArg *a) { return IsFloat(a[0]); }
    void Load(const SceneArg *a) { value = (float)a[0].number; }
    float Get() { return value; }
};

// A point given as x, y, z.
template <>
struct Param<const Coord3f *> {
    static constexpr unsigned kNumbers = 3;
    static constexpr bool kOut = false;
    Coord3f value{};
    static bool Check(const SceneArg *a) { return IsFloat(a[0]) && IsFloat(a[1]) && IsFloat(a[2]); }
    void Load(const SceneArg *a) { value = {(float)a[0].number, (float)a[1].number, (float)a[2].number}; }
    // Points into this Param, so it is valid while Run's tuple lives; an entry that kept the
    // pointer after returning would hold a dangling one.
    const Coord3f *Get() { return &value; }
};

// A map point given as x, y, plane.
template <>
struct Param<const AgentPoint *> {
    static constexpr unsigned kNumbers = 3;
    static constexpr bool kOut = false;
    AgentPoint value{};
    static bool Check(const SceneArg *a) { return IsFloat(a[0]) && IsFloat(a[1]) && IsInt<u32>(a[2]); }
    void Load(const SceneArg *a) {
        value.x = (float)a[0].number;
        value.y = (float)a[1].number;
        value.plane = (u32)a[2].integer;
    }
    const AgentPoint *Get() { return &value; }
};

// A point the entry writes: no number, and the answer.
template <>
struct Param<Coord3f *> {
    // Takes no argument, so the parameter after it reads from the same position.
    static constexpr unsigned kNumbers = 0;
    static constexpr bool kOut = true;
    Coord3f value{};
    static bool Check(const SceneArg *) { return true; }
    void Load(const SceneArg *) {}
    Coord3f *Get() { return &value; }
};

// ---- answers ------------------------------------------------------------------------------------
std::string Answer(long long value) {
    return std::to_string(value);
}
std::string Answer(unsigned long long value) {
    return std::to_string(value);
}
std::string Answer(double value) {
    // Six significant digits are kept: 123456.789 becomes "123457" and 1234567 becomes
    // "1.23457e+06". Even "-1.23457e-308" fits easily.
    char text[32];
    snprintf(text, sizeof(text), "%g", value);
    return text;
}
std::string Answer(const Coord3f *point) {
    if (!point)
        return "null";
    return Answer((double)point->x) + "," + Answer((double)point->y) + "," + Answer((double)point->z);
}
template <class T>
    requires std::is_integral_v<T>
std::string AnswerOf(T value) {
    // The explicit widening picks one Answer overload; a plain int or u32 would be ambiguous
    // between the three numeric ones. A bool is unsigned here and answers "0" or "1".
    if constexpr (std::is_signed_v<T>)
        return Answer((long long)value);
    else
        return Answer((unsigned long long)value);
}
inline std::string AnswerOf(float value) {
    return Answer((double)value);
}
inline std::string AnswerOf(const Coord3f *value) {
    return Answer(value);
}

template <class... A>
constexpr unsigned Numbers() {
    // The leading 0u gives an empty parameter list the count 0. FootprintAdd has a point and five
    // single values, so 3 + 5 = 8.
    return (0u + ... + Param<A>::kNumbers);
}

template <class... A>
bool CheckAll(const SceneArg *args) {
    // The comma fold runs left to right, so each Check starts where the previous parameter ended:
    // for FootprintAdd at 0, 3, 4, 5, 6 and 7. After a failure the && skips the remaining checks.
    unsigned at = 0;
    bool ok = true;
    ((ok = ok && Param<A>::Check(args + at), at += Param<A>::kNumbers), ...);
    return ok;
}

// The entry called with its numbers in order; a void entry answers its written point, or "-".
template <auto Fn, class R, class... A>
std::string Run(const SceneArg *args) {
    // Owns the converted values. It has to outlive both the call and the formatting, because Get
    // may hand out pointers into it and an entry may return one of them.
    std::tuple<Param<A>...> params;
    unsigned at = 0;
    std::apply([&](auto &...p) { ((p.Load(args + at), at += std::decay_t<decltype(p)>::kNumbers), ...); }, params);
    if constexpr (std::is_void_v<R>) {
        std::apply([](auto &...p) { Fn(p.Get()...); }, params);
        std::string answer = "-";
        auto written = [&](auto &p) {
            // Must be decided at compile time: Answer has no overload for a pointer to an
            // AgentPoint or an integer, and an input Coord3f would otherwise be printed as if it
            // were the result.
            if constexpr (std::decay_t<decltype(p)>::kOut)
                answer = Answer(&p.value);
        };
        std::apply([&](auto &...p) { (written(p), ...); }, params);
        return answer;
    } else {
        return AnswerOf(std::apply([](auto &...p) { return Fn(p.Get()...); }, params));
    }
}

template <auto Fn>
struct Entry;
// Deduces the return and parameter types from the function pointer itself, so a changed signature
// changes the count, check and runner without an edit to the table.
template <class R, class... A, R (*Fn)(A...)>
struct Entry<Fn> {
    // The name is stored as a bare pointer, so it must outlive the record; the macros below pass
    // string literals.
    static SceneCall Make(const char *name) { return {name, Numbers<A...>(), CheckAll<A...>, Run<Fn, R, A...>}; }
};

// Answers that are no number or point: a direction, a list of agent ids.
struct Direction {
    float v[2];
};
// Declared after Run, yet found there through argument-dependent lookup, because Direction belongs
// to this namespace. An overload for a built-in type would have to stand before Run.
inline std::string AnswerOf(Direction d) {
    return Answer((double)d.v[0]) + "," + Answer((double)d.v[1]);
}
// A type of its own rather than a std::string, whose associated namespace is std, so that Run can
// find the AnswerOf below.
struct IdList {
    std::string text;
};
inline std::string AnswerOf(const IdList &ids) {
    return ids.text.empty() ? "none" : ids.text;
}
// Keeps the array's order and any duplicates: 7, 12, 7 gives "7,12,7".
IdList Ids(const TArray<u32> &ids) {
    IdList list;
    for (u32 id : ids)
        list.text += (list.text.empty() ? "" : ",") + std::to_string(id);
    return list;
}

// Entries whose outputs are arrays, in a form the table can call.
Direction GetDirection(u32 agentId) {
    Direction d;
    AvGetDirection(d.v, agentId);
    return d;
}
Direction GetViewDirection2d() {
    // Both floats are copied out, so the answer holds no pointer into the api.
    const float *v = AvGetViewDirection2d();
    return {{v[0], v[1]}};
}
// Returning out sends Run down its non-void branch, which formats the point while the tuple
// holding it is still alive. The call takes three numbers, as out takes none.
Coord3f *MapGroundPoint(Coord3f *out, const AgentPoint *point) {
    float v[3];
    AvMapGroundPoint(v, point);
    *out = {v[0], v[1], v[2]};
    return out;
}
// A footprint at a point, facing (fx, fy).
void FootprintAdd(const Coord3f *at, u32 plane, float fx, float fy, float scale, u32 footCode) {
    // The facing arrives as two separate floats because no Param exists for a float array.
    const float facing[2] = {fx, fy};
    AvFootprintAdd(at, plane, facing, scale, footCode);
}
IdList EnumAgents(u32 kindMask) {
    TArray<u32> ids;
    AvEnumAgents(kindMask, &ids);
    return Ids(ids);
}
IdList EnumAgentsInRect(float x0, float y0, float x1, float y1, u32 kindMask) {
    // The corners go on in the order given; nothing here swaps them when x0 is greater than x1.
    const float bounds[4] = {x0, y0, x1, y1};
    TArray<u32> ids;
    AvEnumAgentsInRect(bounds, kindMask, &ids);
    return Ids(ids);
}

// The call name is the identifier exactly as written in the table, so renaming a function also
// renames the call that scenes use.
#define SCENE_CALL(fn) Entry<fn>::Make(#fn)
// Publishes a wrapper from this namespace under the api's own name.
#define SCENE_CALL_AS(name, fn) Entry<fn>::Make(#name)

// The manager's entries that take and answer numbers, in the api's order.
const SceneCall s_calls[] = {
    SCENE_CALL(AvValidate),
    SCENE_CALL(AvGetKind),
    SCENE_CALL(AvMatchesKind),
    SCENE_CALL(AvGetPosition),
    SCENE_CALL_AS(AvGetDirection, GetDirection),
    SCENE_CALL(AvGetHeight),
    SCENE_CALL(AvGetVelocity),
    SCENE_CALL_AS(AvEnumAgents, EnumAgents),
    SCENE_CALL_AS(AvEnumAgentsInRect, EnumAgentsInRect),
    SCENE_CALL(AvPickAgent),
    SCENE_CALL(AvGetViewCount),
    SCENE_CALL(AvSetControlledAgent),
    SCENE_CALL_AS(AvFootprintAdd, FootprintAdd),
    SCENE_CALL(AvGetControlledAgent),
    SCENE_CALL(AvFollowMarker),
    SCENE_CALL(AvGetCameraMarker),
    SCENE_CALL(AvGetEyePoint),
    SCENE_CALL(AvDistanceFromEye),
    SCENE_CALL_AS(AvGetViewDirection2d, GetViewDirection2d),
    SCENE_CALL(AvSetFocusPoint),
    SCENE_CALL(AvGetFocusPoint),
    SCENE_CALL(AvManagerGetFlags),
    SCENE_CALL(AvHideAll),
    SCENE_CALL(AvShowAll),
    SCENE_CALL(AvIsShown),
    SCENE_CALL(AvBeginCinematic),
    SCENE_CALL(AvEndCinematic),
    SCENE_CALL(AvIsCinematic),
    SCENE_CALL(AvSetLabelKindsA),
    SCENE_CALL(AvSetLabelKindsB),
    SCENE_CALL(AvSetMaxOpacity),
    SCENE_CALL(AvSetFloatTextStyle),
    SCENE_CALL(AvTargetNearest),
    SCENE_CALL(AvTargetNext),
    SCENE_CALL(AvTargetPrevious),
    SCENE_CALL(AvTargetNextOnScreen),
    SCENE_CALL(AvTargetPrevOnScreen),
    SCENE_CALL(AvClearTarget),
    SCENE_CALL(AvSelectAgent),
    SCENE_CALL(AvGetManualTarget),
    SCENE_CALL(AvGetAutoTarget),
    SCENE_CALL(AvGetHighlight),
    SCENE_CALL(AvSetHighlight),
    SCENE_CALL(AvSetAutoTargetFacing),
    SCENE_CALL(AvSetAutoTargetNearest),
    SCENE_CALL(AvMusicSetById),
    SCENE_CALL(AvMapGetKind),
    SCENE_CALL(AvMapGetType),
    SCENE_CALL(AvMapGetFlags),
    SCENE_CALL_AS(AvMapGroundPoint, MapGroundPoint),
    // The character operations that take numbers, in the api's order.
    SCENE_CALL(AvCharAttack),
    SCENE_CALL(AvCharAttackImpact),
    SCENE_CALL(AvCharAttackFinish),
    SCENE_CALL(AvCharAttackStop),
    SCENE_CALL(AvCharSetPendingFlag),
    SCENE_CALL(AvCharSkillCast),
    SCENE_CALL(AvCharSkillCastInterrupt),
    SCENE_CALL(AvCharSkillImpact),
    SCENE_CALL(AvCharSkillFinish),
    SCENE_CALL(AvCharSkillRelease),
    SCENE_CALL(AvCharSkillActivate),
    SCENE_CALL(AvCharSkillActivateInterrupt),
    SCENE_CALL(AvCharSetSkillActivationTime),
    SCENE_CALL(AvCharEmote),
    SCENE_CALL(AvCharEmoteProfession),
    SCENE_CALL(AvCharPlaySequenceEffect),
    SCENE_CALL(AvCharPlaySequenceEffectIndexed),
    SCENE_CALL(AvCharEquip),
    SCENE_CALL(AvUnequipChar),
    SCENE_CALL(AvCharShowWeapons),
    SCENE_CALL(AvCharQueueProjectile),
    SCENE_CALL(AvCharWaitProjectile),
    SCENE_CALL(AvCharInteract),
    SCENE_CALL(AvCharRefreshComposite),
    SCENE_CALL(AvCharSetAura),
    SCENE_CALL(AvCharCameraImpulse),
    SCENE_CALL(AvShowCharDamage),
    SCENE_CALL(AvCharSetComboState),
    SCENE_CALL(AvCharShowTextNumber),
    SCENE_CALL(AvCharShowTextNumberColored),
    SCENE_CALL(AvCharShowFloatNumber),
    SCENE_CALL(AvCharLevelUp),
    SCENE_CALL(AvCharAttackResult),
    SCENE_CALL(AvCharSetAllegiance),
    SCENE_CALL(AvCharPlayEffect),
    SCENE_CALL(AvCharPlayEffectAtPoint),
    SCENE_CALL(AvShowCharStatChange),
    SCENE_CALL(AvCharSetStatLimit),
    SCENE_CALL(AvCharSetStatMaximum),
    SCENE_CALL(AvCharSetStatRate),
    SCENE_CALL(AvCharAddEnergy),
    SCENE_CALL(AvSetCharStatus),
    SCENE_CALL(AvCharUpdateStatus),
    SCENE_CALL(AvCharQueueKnockdown),
};

}  // namespace

// The match is exact and case-sensitive. The result points into the static table, so it stays
// valid and is not to be freed.
const SceneCall *SceneCallFind(const std::string &name) {
    for (const SceneCall &call : s_calls)
        if (name == call.name)
            return &call;
    // Callers must test for this before SceneCallParse, which dereferences the record.
    return nullptr;
}

bool SceneCallParse(const SceneCall *call, const SceneJson &args, std::vector<SceneArg> *out, std::string *why) {
    // Numbers from an earlier call must not count towards this one. After a failure the list may
    // be partly filled and is not fit to run.
    out->clear();
    if (args.kind != SceneJson::ARRAY) {
        *why = "args is a list";
        return false;
    }
    for (const SceneJson &v : args.items) {
        SceneArg a;
        if (v.kind == SceneJson::NUMBER) {
            a.number = v.number;
            a.integral = v.integral;
            a.integer = v.integer;
        } else if (v.kind == SceneJson::STRING && v.text.size() > 2 && v.text.size() <= 10 && v.text[0] == '0' &&
                   (v.text[1] == 'x' || v.text[1] == 'X') &&
                   v.text.find_first_not_of("0123456789abcdefABCDEF", 2) == std::string::npos) {
            // At most eight digits get here, so the largest value is 0xFFFFFFFF and stoll cannot
            // overflow; at least one digit is certain, so it cannot throw on an empty string
            // either. "0x1F" gives 31.
            a.integral = true;
            a.integer = std::stoll(v.text.substr(2), nullptr, 16);
            // Lets a hex string also serve a float parameter.
            a.number = (double)a.integer;
        } else {
            *why = "an argument is neither a number nor a 0x string";
            return false;
        }
        out->push_back(a);
    }
    // Has to precede the check, which reads that many elements without knowing the list's length.
    // A point counts as three numbers.
    if (out->size() != call->numbers) {
        *why = std::string(call->name) + " takes " + std::to_string(call->numbers) + " numbers";
        return false;
    }
    // With no numbers data() may be null, which is fine because no Param then reads through it.
    if (!call->check(out->data())) {
        *why = "an argument does not fit its parameter";
        return false;
    }
    return true;
}
