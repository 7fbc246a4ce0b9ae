// The sound-script interpreter and the step runner that drives the scripted sounds.
#include "Engine/Sound/SndScript.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <unordered_map>

#include "Base/File/File.h"
#include "Base/Rtl/Log.h"
#include "Base/Rtl/Random.h"
#include "Engine/Sound/Snd.h"
#include "Engine/Sound/SndEngine.h"
#include "Engine/Sound/SndEnv.h"
#include "Engine/Sound/SndMusic.h"
#include "Engine/Sound/SndSound.h"
#include "Engine/Sound/SndUtility.h"

namespace {

constexpr u8 OP_END = 10;
// The owner flags that a script's sounds inherit. Play puts the pending flags back to this set,
// plus the effect type, after each sound.
constexpr u32 BASE_FLAG_MASK = 0x8001A000;
// Kept in m_pc instead of a separate flag. As the largest u32 it can never be a valid code offset.
constexpr u32 STOPPED = ~0u;
constexpr u32 WAIT_FOR_CHILDREN_MS = 500;
constexpr u32 MAX_WAIT_MS = 300000;
constexpr float WORLD_UNITS_PER_DISTANCE = 12.0f;
// One past the last index of MODE_3D_FLAGS, so an unresolved source can never select flags.
constexpr unsigned SOURCE_UNRESOLVED = 3;
// The flags of the category 3DMode values 0, 1 and 2.
constexpr u32 MODE_3D_FLAGS[3] = {0, SND_FLAG_3D | SND_FLAG_DISTANCE,
                                  SND_FLAG_3D | SND_FLAG_MOVABLE | SND_FLAG_DISTANCE};

// One generator serves all scripts, so the numbers a script draws depend on which scripts ran
// before it.
CRandomLcg s_random;

void LogName(const char *format, const char16_t *name) {
    char16_t display[OS_MAX_PATH];
    FileDisplayNameInit(display, arrsize(display), name);
    LogMsg(LOG_TYPE_ERROR, format, display);
}

bool IsPseudoPath(const char16_t *name) {
    return ExtractArchiveFileId(name, nullptr) != 0;
}

// A relative path that stays within its folder.
bool IsSafeRelative(const std::u16string &name) {
    if (name.empty() || name[0] == u'/' || name[0] == u'\\')
        return false;
    // Whole components are compared, so "a/../b" is refused at its second part while "a..b/c"
    // passes. A trailing slash leaves start at the string's length, where substr still gives an
    // empty part.
    size_t start = 0;
    for (;;) {
        const size_t end = name.find_first_of(u"/\\", start);
        const std::u16string part = name.substr(start, end - start);
        if (part == u"..")
            return false;
        if (end == std::u16string::npos)
            return true;
        start = end + 1;
    }
}

// Filled once by SndScriptCodeLoad and only read afterwards, so several contexts can share it
// through its reference count.
class CScriptCode final : public CRefObj {
public:
    std::vector<u8> m_code;  // with the end byte appended
    std::vector<std::u16string> m_names;
    // Parallel to m_names. Refused names keep their slot, because the byte code addresses names by
    // index.
    std::vector<bool> m_allowed;
    std::u16string m_folder;  // empty for archive scripts
};

// Everything of a running script that must outlast a step. It holds a reference on the code and
// owns the handles of its children and music.
class CScriptContext final : public CRefObj {
public:
    ~CScriptContext() override;
    void CloseChildren();
    void CloseMusic();

    CScriptCode *m_code = nullptr;
    // Opcodes fill this in piece by piece and Play uses it. It survives yields, so a script may
    // set parameters, wait and then play.
    SndPlayInfo m_pending;
    std::vector<HSound> m_children;
    HMusic m_music = nullptr;
    bool m_envPending = false;
    u32 m_environment = 0;
    u32 m_baseFlags = 0;
    unsigned m_source3d = SOURCE_UNRESOLVED;
    u32 m_pc = 0;
    // Slots in use, 0 to SND_SCRIPT_STACK; also the index of the next free slot.
    u32 m_sp = 0;
    i32 m_stack[SND_SCRIPT_STACK] = {};
    i32 m_locals[SND_SCRIPT_LOCALS] = {};
    std::unordered_map<u32, int> m_variables;
};

CScriptContext::~CScriptContext() {
    CloseChildren();
    CloseMusic();
    m_code->Release();
}

// Gives up the handles only. A caller that wants the children silenced must call SndStop on them
// first, as SndScriptStop does.
void CScriptContext::CloseChildren() {
    for (HSound child : m_children)
        HandleClose(child);
    m_children.clear();
}

void CScriptContext::CloseMusic() {
    if (m_music)
        HandleClose(m_music);
    m_music = nullptr;
}

CScriptContext *Resolve(HSndScriptContext context) {
    ASSERT(context);
    return static_cast<CScriptContext *>(HandleGetObject(context, SND_SCRIPT_CONTEXT_KEY));
}

CScriptCode *ResolveCode(HSndScriptCode code) {
    ASSERT(code);
    return static_cast<CScriptCode *>(HandleGetObject(code, SND_SCRIPT_CODE_KEY));
}

// Both the opcodes and SndScriptGetFileName get their names here, so the m_allowed test covers
// them all. A negative script operand arrives as a huge unsigned index and fails the size test. On
// failure *out is left alone.
bool GetName(const CScriptContext &c, u32 index, std::u16string *out) {
    const CScriptCode &code = *c.m_code;
    if (index >= code.m_names.size() || !code.m_allowed[index])
        return false;
    const std::u16string &name = code.m_names[index];
    *out = IsPseudoPath(name.c_str()) ? name : code.m_folder + name;
    return true;
}

// One step's interpreter over a context.
class CRunner {
public:
    // The runner lives for one step and keeps nothing itself; all progress is written to the
    // context.
    explicit CRunner(CScriptContext &c) : m_c(c), m_code(c.m_code->m_code) {}
    // The milliseconds the script yields for, or 0 when it stopped.
    u32 Run();

private:
    // Only marks the script. The opcode being executed carries on with fallback values, so
    // handlers with outside effects test Stopped() first.
    void Stop() { m_c.m_pc = STOPPED; }
    bool Stopped() const { return m_c.m_pc == STOPPED; }
    i32 Pop() {
        if (!m_c.m_sp) {
            Stop();
            return m_c.m_stack[0];
        }
        return m_c.m_stack[--m_c.m_sp];
    }
    // A value pushed onto a full stack is dropped and the script goes on.
    void Push(i32 v) {
        if (m_c.m_sp < SND_SCRIPT_STACK)
            m_c.m_stack[m_c.m_sp++] = v;
    }
    // The top slot, rewritten in place; an empty stack stops and gives the bottom slot.
    i32 &Top() {
        if (!m_c.m_sp) {
            Stop();
            return m_c.m_stack[0];
        }
        return m_c.m_stack[m_c.m_sp - 1];
    }
    // v when within lo..hi, else the fallback, stopping the script.
    i32 Check(i32 v, i32 lo, i32 hi, i32 fallback) {
        if (v >= lo && v <= hi)
            return v;
        Stop();
        return fallback;
    }
    // A key past the envelope's room stops the script, as every other limit does.
    template <class T>
    void AddKey(SndEnvelope<T> *envelope, T value, u32 timeMs) {
        // A first key later than time zero is counted as two keys against the limit.
        const size_t adds = envelope->keys.empty() && timeMs > 0 ? 2 : 1;
        if (envelope->keys.size() + adds > SND_SCRIPT_MAX_ENVELOPE_KEYS) {
            LogMsg(LOG_TYPE_ERROR, "Sound script: more than %u envelope keys; stopped",
                   SND_SCRIPT_MAX_ENVELOPE_KEYS);
            Stop();
            return;
        }
        SndEnvelopeAddKey(envelope, value, timeMs);
    }
    // Operands are one byte, so 32 to 255 are possible here; they stop the script and fall back to
    // local 0, which keeps the array access in bounds.
    u32 Local(u32 n) {
        if (n < SND_SCRIPT_LOCALS)
            return n;
        Stop();
        return 0;
    }
    i32 Random(i32 a, i32 b);
    i32 RandomExcept(i32 a, i32 b, i32 x);
    void Play(i32 n);
    bool StartMusic(i32 n, i32 a, i32 b, i32 c);
    void Execute(u8 op, u32 operand, u32 *yieldMs);

    CScriptContext &m_c;
    const std::vector<u8> &m_code;
};

// The bounds may come in either order. The difference is taken in 64 bits because INT32_MIN to
// INT32_MAX spans 4294967295, which overflows an i32 but fits a u32.
i32 CRunner::Random(i32 a, i32 b) {
    const i64 low = std::min(a, b), high = std::max(a, b);
    return (i32)(low + (i64)s_random.NextRange(0, (u32)(high - low)));
}

// Draws again only when the first draw hits x: it steps forward from x and wraps past the upper
// bound. With 1, 4 and x = 3, a step of 1 gives 4 and a step of 2 gives 5, which wraps to 1. When
// both bounds equal x there is no other value and x comes back.
i32 CRunner::RandomExcept(i32 a, i32 b, i32 x) {
    const i64 low = std::min(a, b), high = std::max(a, b);
    i64 r = Random(a, b);
    if (r != x)
        return (i32)r;
    const i64 span = std::max<i64>(high - low - 1, 1);
    r += 1 + (i64)s_random.NextRange(0, (u32)(span - 1));
    if (r > high)
        r -= high - low + 1;
    return (i32)r;
}

// Returns false only for a name that cannot be used, before anything has changed. Once the name is
// accepted the result is true, whatever handle SndMusicCreate gives.
bool CRunner::StartMusic(i32 n, i32 a, i32 b, i32 c) {
    std::u16string name;
    if (!GetName(m_c, (u32)n, &name))
        return false;
    SndPlayInfo &info = m_c.m_pending;
    info.flags = (info.flags & ~SND_FLAG_TYPE_MASK) | SND_TYPE_MUSIC;
    SndMusicRequestParams(a, b, c);
    // The context holds one piece of music at most, so the old handle is closed before its slot is
    // reused.
    m_c.CloseMusic();
    // The pending flags never carry this one; kept from the music's assertion all the same.
    SndPlayInfo request = info;
    request.flags &= ~SND_FLAG_NO_HANDLE;
    m_c.m_music = SndMusicCreate(name.c_str(), &request);
    return true;
}

// Starts name n with the pending parameters, as music or as a child sound depending on the pending
// type. An unusable name stops the script.
void CRunner::Play(i32 n) {
    SndPlayInfo &info = m_c.m_pending;
    if ((info.flags & SND_FLAG_TYPE_MASK) == SND_TYPE_MUSIC) {
        info.flags |= SND_FLAG_MUSIC_FILE;
        if (!StartMusic(n, 0, 0, 0))
            Stop();
    } else {
        // Looked up at the first child sound and then kept, so a category chosen later does not
        // change the 3D mode of this context.
        if (m_c.m_source3d == SOURCE_UNRESOLVED) {
            const u32 key = (info.flags & SND_FLAG_CATEGORY) ? info.category : SND_CATEGORY_DEFAULT;
            m_c.m_source3d = (unsigned)SndGetCategory(key)->Get3dMode();
        }
        if (m_c.m_source3d < arrsize(MODE_3D_FLAGS))
            info.flags |= MODE_3D_FLAGS[m_c.m_source3d];
        std::u16string name;
        if (!GetName(m_c, (u32)n, &name)) {
            Stop();
        } else {
            // A looping sound needs a handle; the pending flags never ask for none.
            SndPlayInfo request = info;
            request.flags &= ~SND_FLAG_NO_HANDLE;
            // A sound that could not be created is not recorded, and the script continues.
            if (HSound child = SndCreate(name.c_str(), &request))
                m_c.m_children.push_back(child);
        }
    }
    // The reset happens on failure too. Values such as pan or category stay in the struct, but the
    // flags that announced them are gone, so each sound must set its options again.
    info.flags = m_c.m_baseFlags;
    info.volumeEnvelope = {};
    info.frequencyEnvelope = {};
    info.panEnvelope = {};
}

// m_pc already points behind the instruction here, so jumps simply assign it. Setting *yieldMs to
// a non-zero value ends the step.
void CRunner::Execute(u8 op, u32 operand, u32 *yieldMs) {
    SndPlayInfo &info = m_c.m_pending;
    switch (op) {
    case 0:
        Push(m_c.m_locals[Local(operand)]);
        break;
    case 1: {
        const u32 n = Local(operand);
        // The value stays on the stack; a script that no longer needs it drops it with opcode 3.
        m_c.m_locals[n] = Top();
        break;
    }
    case 2:
        Push((i32)operand);
        break;
    case 3:
        // Dropping from an empty stack is tolerated, whereas Pop would stop the script.
        if (m_c.m_sp)
            --m_c.m_sp;
        break;
    case 4: {
        const i32 b = Pop();
        i32 &top = Top();
        // Added as unsigned so that overflow wraps instead of being undefined: 2147483647 + 1
        // gives -2147483648.
        top = (i32)((u32)top + (u32)b);
        break;
    }
    case 5: {
        // The right operand is on top: pushing 7 and then 3 leaves 4.
        const i32 b = Pop();
        i32 &top = Top();
        top = (i32)((u32)top - (u32)b);
        break;
    }
    case 6: {
        const i32 b = Pop();
        i32 &top = Top();
        top = top < b;
        break;
    }
    case 7:
        // Pop on an empty stack stops the script by setting m_pc. Without the Stopped() test the
        // jump would overwrite that and set the script going again.
        if (Pop() == 0 && !Stopped())
            m_c.m_pc = operand;
        break;
    case 8:
        if (Pop() != 0 && !Stopped())
            m_c.m_pc = operand;
        break;
    case 9:
        // The target needs no check here, since Run compares m_pc with the code size before each
        // fetch.
        m_c.m_pc = operand;
        break;
    case OP_END:
        Stop();
        break;
    // Waits 1 to 300000 ms. Zero is not accepted, as Run takes it to mean no yield.
    case 11:
        *yieldMs = (u32)Check(Pop(), 1, (i32)MAX_WAIT_MS, 1);
        break;
    case 12: {
        // Declarators are evaluated left to right, so a is the top of the stack. As arguments of a
        // single call the order of the pops would be unspecified.
        const i32 a = Pop(), b = Pop();
        Push(Random(a, b));
        break;
    }
    case 13:
        Play(Pop());
        break;
    case 14:
        info.pan = (float)Check(Pop(), -100, 100, -100) / 100.0f;
        info.flags |= SND_FLAG_PAN;
        break;
    case 15:
        info.volumeOffset = SndLinearToMillibels((float)Check(Pop(), 0, 100, 0) / 100.0f);
        info.flags |= SND_FLAG_KEEP_VOLUME_OFFSET;
        break;
    case 16:
        info.frequency = (float)Check(Pop(), 20, 200, 20) / 100.0f;
        info.flags |= SND_FLAG_FREQUENCY;
        break;
    case 17: {
        const i32 m = Pop();
        // A sound that already has a pan keeps it and gets no 3D flags. Values other than 1 and 2
        // are ignored.
        if (!(info.flags & SND_FLAG_PAN) && (m == 1 || m == 2))
            info.flags |= MODE_3D_FLAGS[m];
        break;
    }
    case 18:
        // The operand has no effect but must still be taken off to keep the stack balanced.
        Pop();
        break;
    case 19: {
        const i32 ms = Pop();
        // Zero asks for a looping sound rather than an empty one, unless the base flags contain
        // SND_FLAG_NO_HANDLE_CREATED.
        info.durationMs = (u32)ms;
        if (ms)
            info.flags |= SND_FLAG_TIMED;
        else if (!(m_c.m_baseFlags & SND_FLAG_NO_HANDLE_CREATED))
            info.flags |= SND_FLAG_LOOPING;
        break;
    }
    case 20: {
        // The value is on top and the time below it, so a script pushes the time first. Opcodes 21
        // and 22 use the same order.
        const i32 v = Check(Pop(), SND_MIN_VOLUME, SND_MAX_VOLUME, SND_MIN_VOLUME);
        const i32 t = Pop();
        AddKey(&info.volumeEnvelope, (int)v, (u32)t);
        info.flags |= SND_FLAG_VOLUME_ENVELOPE | SND_FLAG_KEEP_VOLUME_OFFSET;
        break;
    }
    case 21: {
        const float p = (float)Check(Pop(), -100, 100, -100) / 100.0f;
        const i32 t = Pop();
        AddKey(&info.panEnvelope, p, (u32)t);
        info.flags |= SND_FLAG_PAN_ENVELOPE | SND_FLAG_PAN;
        break;
    }
    case 22: {
        const float f = (float)Check(Pop(), 20, 200, 20) / 100.0f;
        const i32 t = Pop();
        AddKey(&info.frequencyEnvelope, f, (u32)t);
        info.flags |= SND_FLAG_FREQUENCY_ENVELOPE | SND_FLAG_FREQUENCY;
        break;
    }
    case 23: {
        const i32 v = Pop();
        // Out-of-range values become the minimum volume here and the script continues; opcode 20
        // stops it instead.
        info.volumeOffset = v >= SND_MIN_VOLUME && v <= SND_MAX_VOLUME ? v : SND_MIN_VOLUME;
        info.flags |= SND_FLAG_KEEP_VOLUME_OFFSET;
        break;
    }
    case 24: {
        const u32 key = (u32)Pop();
        info.category = key;
        // The category also decides the type bits, so choosing a category of the music type makes
        // the next Play start music.
        const u32 type = (u32)SndGetCategory(key)->GetSoundType() & SND_FLAG_TYPE_MASK;
        info.flags = (info.flags & ~SND_FLAG_TYPE_MASK) | type | SND_FLAG_CATEGORY;
        break;
    }
    case 25:
        Push(SndGetMusicMode());
        break;
    case 26: {
        const i32 n = Pop(), a = Pop(), b = Pop(), c = Pop();
        // The result is ignored: with an unusable name the script runs on, unlike in Play.
        StartMusic(n, a, b, c);
        break;
    }
    case 27:
        // Repeats itself every 500 ms until nothing is left playing. SndScriptStep removes
        // finished children and music before each run, which is what ends the wait.
        if (!m_c.m_children.empty() || m_c.m_music) {
            m_c.m_pc -= 1;  // back onto this instruction
            *yieldMs = WAIT_FOR_CHILDREN_MS;
        }
        break;
    case 28: {
        const i32 b = Pop();
        i32 &top = Top();
        top = top == b;
        break;
    }
    case 29:
        // Only recorded here; SndScriptRunDue hands it on after the step. If a step selects
        // several, the last one counts.
        m_c.m_environment = (u32)Pop();
        m_c.m_envPending = true;
        break;
    case 30:
        Push(m_c.m_music && SndMusicIsPlaying(m_c.m_music) ? 1 : 0);
        break;
    case 31:
        SndMusicStop();
        break;
    case 32:
        SndSetMusicMode(Pop(), 0);
        break;
    case 33:
        // Pushes the masked bit itself, so scripts should test for non-zero rather than for 1.
        Push((i32)(info.flags & SND_FLAG_IMPORTANT));
        break;
    case 34:
        Push(SndGetVariable(SND_VAR_MUSIC_PARAM));
        break;
    case 35: {
        const i32 n = Pop();
        // Shifting by 32 or more, or by a negative count, is undefined, so such an n gives an
        // empty mask. With a parameter of 12, n = 3 pushes 8 and n = 0 pushes 0.
        const u32 bit = n >= 0 && n < 32 ? 1u << n : 0;
        Push((i32)((u32)SndGetVariable(SND_VAR_MUSIC_PARAM) & bit));
        break;
    }
    case 36:
        info.flags |= SND_FLAG_TICKS;
        break;
    case 37: {
        const i32 key = Pop();
        // After an empty stack the key is only a fallback value, so the game is not called with
        // it.
        if (!Stopped())
            SndCallCallback((u32)key);
        break;
    }
    case 38:
        // A negative time turns into a huge unsigned one and is capped at the maximum.
        SndMusicStopFade(std::min((u32)Pop(), SND_MUSIC_MAX_FADE_MS));
        break;
    case 39: {
        const i32 a = Pop(), b = Pop(), x = Pop();
        Push(RandomExcept(a, b, x));
        break;
    }
    case 40: {
        const i32 b = Pop();
        i32 &top = Top();
        top = top != b;
        break;
    }
    case 41: {
        // Fader operands out of their ranges stop the script instead of reaching the fader.
        const i32 g = Pop(), p = Pop(), ms = Pop();
        // The three operands are popped before any check so that the log can show them as the
        // script gave them.
        const i32 group = Check(g, 0, (i32)SND_NUM_TYPES - 1, 0);
        const i32 scale = Check(p, 0, 100, 0);
        Check(ms, 0, INT32_MAX, 0);
        if (!Stopped())
            SndSetTypeScale((unsigned)group, (float)scale / 100.0f, (u32)ms);
        else
            LogMsg(LOG_TYPE_ERROR, "Sound script: volume group %d scale %d fade %d refused", g, p, ms);
        break;
    }
    case 42: {
        const i32 p = Pop(), ms = Pop();
        const i32 scale = Check(p, 0, 100, 0);
        Check(ms, 0, INT32_MAX, 0);
        if (!Stopped())
            SndSetEnvironmentScale((float)scale / 100.0f, (u32)ms);
        else
            LogMsg(LOG_TYPE_ERROR, "Sound script: environment scale %d fade %d refused", p, ms);
        break;
    }
    case 43: {
        const i32 d = Pop();
        info.distance = d > 0 ? (float)d * WORLD_UNITS_PER_DISTANCE : 0.0f;
        break;
    }
    case 44: {
        const i32 key = Pop(), v = Pop();
        // Only a new key counts against the limit; a script at the limit may still change the
        // variables it has.
        if (m_c.m_variables.size() >= SND_SCRIPT_MAX_VARIABLES && !m_c.m_variables.count((u32)key)) {
            LogMsg(LOG_TYPE_ERROR, "Sound script: more than %u variables; stopped",
                   SND_SCRIPT_MAX_VARIABLES);
            Stop();
            break;
        }
        m_c.m_variables[(u32)key] = v;
        break;
    }
    case 45: {
        const auto it = m_c.m_variables.find((u32)Pop());
        // A variable that was never set reads as 0.
        Push(it != m_c.m_variables.end() ? it->second : 0);
        break;
    }
    case 46: {
        const i32 key = Pop(), v = Pop();
        SndSetVariable((u32)key, v);
        break;
    }
    case 47:
        Push(SndGetVariable((u32)Pop()));
        break;
    default:
        // Run rejects numbers without an instruction length before they get here, so this catches
        // an opcode that was given a length but no case above.
        Stop();
        break;
    }
}

// Resumes at m_pc and executes until the script yields or stops. Running off the code, an unknown
// opcode, a truncated instruction and a used-up instruction budget all end in the Stop below.
u32 CRunner::Run() {
    const u32 size = (u32)m_code.size();
    for (unsigned count = 0; count < SND_SCRIPT_MAX_INSTRUCTIONS; ++count) {
        const u32 pc = m_c.m_pc;
        if (pc >= size)
            break;
        const u8 op = m_code[pc];
        const unsigned bytes = SndScriptInstructionBytes(op);
        if (!bytes || bytes > size - pc)
            break;
        u32 operand = 0;
        // Operands are stored low byte first, so they are gathered from the last byte back: 02 2C
        // 01 00 00 pushes 300. For one-byte instructions the loop does not run.
        for (unsigned i = bytes - 1; i >= 1; --i)
            operand = operand << 8 | m_code[pc + i];
        m_c.m_pc = pc + bytes;
        u32 yieldMs = 0;
        Execute(op, operand, &yieldMs);
        // Tested before the yield, because a wait with a bad operand sets both and must count as a
        // stop.
        if (Stopped())
            return 0;
        if (yieldMs)
            return yieldMs;
    }
    Stop();
    return 0;
}

// ---- the step runner's queue ------------------------------------------------------------------------

struct Scheduled {
    ISound *sound;
    // On the SndGetTimeMs clock, which may wrap; compare it by signed difference only.
    u32 dueMs;
    u32 pass;  // the runner pass it was queued in
};

struct Runner {
    std::vector<Scheduled> queue;
    // The sound being stepped is not in the queue, so SndScriptUnschedule uses these two fields to
    // report that it was destroyed during its own step.
    ISound *current = nullptr;
    bool currentGone = false;
    u32 pass = 0;
    bool running = false;
};
// Never destroyed, so sounds that are deleted while the program exits can still leave the queue.
Runner &s_runner = *new Runner;

}  // namespace

// One opcode byte plus the operand: one byte for a local's index, four for a constant, two for a
// jump target. Jumps therefore reach offsets 0 to 65535. A change here changes how existing
// scripts are read.
unsigned SndScriptInstructionBytes(unsigned opcode) {
    if (opcode >= SND_SCRIPT_OPCODES)
        return 0;
    switch (opcode) {
    case 0:
    case 1:
        return 2;
    case 2:
        return 5;
    case 7:
    case 8:
    case 9:
        return 3;
    default:
        return 1;
    }
}

HSndScriptCode SndScriptCodeLoad(const char16_t *path, HRiff riff) {
    CScriptCode *code = new CScriptCode;
    const bool archive = IsPseudoPath(path);
    if (!archive) {
        const std::u16string p = path;
        const size_t slash = p.find_last_of(u"/\\");
        // The separator is kept so that GetName can simply join folder and name.
        if (slash != std::u16string::npos)
            code->m_folder = p.substr(0, slash + 1);
    }
    unsigned bytes = 0;
    if (const void *data = RiffChunkRead(riff, SND_SCRIPT_CHUNK_NAMES, &bytes)) {
        // The units are copied out first: the chunk may sit at any address.
        std::vector<char16_t> units(bytes / 2 + 1, 0);
        // An odd last byte is dropped: 7 bytes give 3 units. The vector has one extra zero unit
        // behind them.
        memcpy(units.data(), data, bytes / 2 * 2);
        RiffChunkRelease(riff, SND_SCRIPT_CHUNK_NAMES);
        const char16_t *cursor = units.data();
        const void *end = units.data() + bytes / 2;
        while (const char16_t *name = RiffReadString(&cursor, end)) {
            code->m_names.emplace_back(name);
            const bool allowed = IsPseudoPath(name) || (!archive && IsSafeRelative(name));
            code->m_allowed.push_back(allowed);
            if (!allowed)
                LogName("Sound script names a file it may not open: '%S'", name);
        }
    }
    if (const void *data = RiffChunkRead(riff, SND_SCRIPT_CHUNK_CODE, &bytes)) {
        code->m_code.assign((const u8 *)data, (const u8 *)data + bytes);
        RiffChunkRelease(riff, SND_SCRIPT_CHUNK_CODE);
    }
    // Code that lacks its own end stops here, and a file without a code chunk becomes a script
    // that ends at once.
    code->m_code.push_back(OP_END);
    return HandleCreate<HSndScriptCode>(code, "HSndScriptCode", SND_SCRIPT_CODE_KEY);
}

HSndScriptContext SndScriptContextCreate(HSndScriptCode codeHandle, const Coord3f *position,
                                         float distance, u32 ownerFlags) {
    CScriptCode *code = ResolveCode(codeHandle);
    CScriptContext *c = new CScriptContext;
    // The context's own reference, released in its destructor; it lets the caller close the code
    // handle while the script runs.
    code->AddRef();
    c->m_code = code;
    c->m_baseFlags = (ownerFlags & BASE_FLAG_MASK) | SND_TYPE_EFFECT;
    c->m_pending.flags = c->m_baseFlags;
    c->m_pending.position = *position;
    c->m_pending.distance = distance;
    return HandleCreate<HSndScriptContext>(c, "HSndScriptContext", SND_SCRIPT_CONTEXT_KEY);
}

u32 SndScriptStep(HSndScriptContext context) {
    CScriptContext *c = Resolve(context);
    // A callback may close the context's last handle during the step.
    c->AddRef();
    // Finished sounds are cleared out before the script runs, so that its wait and music tests see
    // the present state.
    std::erase_if(c->m_children, [](HSound child) {
        if (SndIsPlaying(child))
            return false;
        HandleClose(child);
        return true;
    });
    if (c->m_music && !SndMusicIsPlaying(c->m_music))
        c->CloseMusic();
    u32 result = 0;
    if (c->m_pc != STOPPED)
        result = CRunner(*c).Run();
    // A finished script whose sounds still play keeps being polled. Returning 0 here makes
    // SndScriptRunDue delete the owning sound.
    if (!result && (!c->m_children.empty() || c->m_music))
        result = SND_SCRIPT_POLL_MS;
    // Last use of c, as this may free the context.
    c->Release();
    return result;
}

void SndScriptStop(HSndScriptContext context, u32 fadeMs) {
    CScriptContext *c = Resolve(context);
    c->m_pc = STOPPED;
    // The children must be stopped while their handles are still open. The music gets no fade
    // time; its handle is just closed.
    for (HSound child : c->m_children)
        SndStop(child, fadeMs);
    c->CloseChildren();
    c->CloseMusic();
}

// Variables, pending play info and the resolved 3D mode are kept over the restart.
void SndScriptReset(HSndScriptContext context) {
    CScriptContext *c = Resolve(context);
    c->CloseChildren();
    c->CloseMusic();
    c->m_pc = 0;
    c->m_sp = 0;
    std::fill(std::begin(c->m_stack), std::end(c->m_stack), 0);
    std::fill(std::begin(c->m_locals), std::end(c->m_locals), 0);
}

void SndScriptSetPosition(HSndScriptContext context, const Coord3f *position) {
    CScriptContext *c = Resolve(context);
    // Children started later take their position from the pending info, so it has to move along
    // with those already playing.
    c->m_pending.position = *position;
    for (HSound child : c->m_children)
        SndSetPosition(child, position);
}

void SndScriptSetVolume(HSndScriptContext context, float volume) {
    CScriptContext *c = Resolve(context);
    for (HSound child : c->m_children)
        SndSetHandleVolume(child, volume);
    if (c->m_music)
        SndMusicSetVolume(c->m_music, volume);
}

float SndScriptGetLevel(HSndScriptContext context) {
    CScriptContext *c = Resolve(context);
    for (HSound child : c->m_children)
        if (const float level = SndGetLevel(child))
            return level;
    return 0.0f;
}

void SndScriptSetVariable(HSndScriptContext context, u32 key, int value) {
    Resolve(context)->m_variables[key] = value;
}

BOOL SndScriptTakeEnvironment(HSndScriptContext context) {
    CScriptContext *c = Resolve(context);
    const bool pending = c->m_envPending;
    c->m_envPending = false;
    return pending ? TRUE : FALSE;
}

u32 SndScriptGetEnvironment(HSndScriptContext context) {
    return Resolve(context)->m_environment;
}

BOOL SndScriptGetFileName(HSndScriptContext context, unsigned index, char16_t *buffer, unsigned size) {
    std::u16string name;
    // Equality is refused as well because the terminator needs a unit: a name of 5 units needs a
    // size of at least 6.
    if (!GetName(*Resolve(context), index, &name) || name.size() >= size)
        return FALSE;
    std::copy(name.begin(), name.end(), buffer);
    buffer[name.size()] = 0;
    return TRUE;
}

// ---- the engine's part -----------------------------------------------------------------------------

void SndScriptSeed(u32 seed) {
    s_random.Seed(seed);
}

void SndScriptSchedule(ISound *sound) {
    // Due at once, but tagged with the current pass. Between updates that tag is the previous
    // pass's, so the next SndScriptRunDue accepts it.
    s_runner.queue.push_back({sound, SndGetTimeMs(), s_runner.pass});
}

void SndScriptUnschedule(ISound *sound) {
    std::erase_if(s_runner.queue, [sound](const Scheduled &s) { return s.sound == sound; });
    if (sound == s_runner.current)
        s_runner.currentGone = true;
}

void SndScriptRunDue() {
    Runner &r = s_runner;
    // A script's callback may lead back here; the nested call returns at once and leaves the queue
    // to the outer one.
    if (r.running)
        return;
    r.running = true;
    ++r.pass;
    // Read once, so that due times are judged and set against the same moment throughout the pass.
    const u32 now = SndGetTimeMs();
    for (;;) {
        // The earliest due script; those queued during this pass wait for the next one, so that
        // scripts playing scripts cannot chain within one update.
        auto best = r.queue.end();
        // The signed difference stays right when the clock wraps: due at 5 with the time at
        // 4294967291 is 10 ms ahead, not long past.
        for (auto it = r.queue.begin(); it != r.queue.end(); ++it)
            if (it->pass != r.pass && (best == r.queue.end() || (int)(it->dueMs - best->dueMs) < 0))
                best = it;
        if (best == r.queue.end() || (int)(best->dueMs - now) > 0)
            break;
        ISound *sound = best->sound;
        // Removed before the step, since the script may add or remove queue entries and invalidate
        // the iterator.
        r.queue.erase(best);
        HSndScriptContext context = sound->GetContext();
        r.current = sound;
        r.currentGone = false;
        const u32 ms = SndScriptStep(context);
        r.current = nullptr;
        // The sound was destroyed during its step, so neither it nor the context handle may be
        // touched again.
        if (r.currentGone)
            continue;
        // Must come before the delete below, because the environment is passed on together with
        // the sound.
        if (SndScriptTakeEnvironment(context))
            SndEnvListSet(sound, SndScriptGetEnvironment(context));
        // Otherwise the sound is queued again under this pass, so even a 1 ms wait cannot run
        // twice in one update.
        if (!ms)
            delete sound;
        else
            r.queue.push_back({sound, now + ms, r.pass});
    }
    r.running = false;
}

// ---- for tests ---------------------------------------------------------------------------------------

void SndScriptGetStateForTest(HSndScriptContext context, SndScriptStateForTest *state) {
    const CScriptContext *c = Resolve(context);
    state->pc = (int)c->m_pc;
    state->stack.assign(c->m_stack, c->m_stack + c->m_sp);
    std::copy(std::begin(c->m_locals), std::end(c->m_locals), state->locals);
    state->pending = c->m_pending;
    state->children = (unsigned)c->m_children.size();
    state->music = c->m_music ? TRUE : FALSE;
}

// Replaces the stack only; locals and m_pc stay as they are. Values beyond the stack's size are
// dropped.
void SndScriptSetStackForTest(HSndScriptContext context, const std::vector<int> &stack) {
    CScriptContext *c = Resolve(context);
    c->m_sp = 0;
    for (int v : stack)
        if (c->m_sp < SND_SCRIPT_STACK)
            c->m_stack[c->m_sp++] = v;
}
