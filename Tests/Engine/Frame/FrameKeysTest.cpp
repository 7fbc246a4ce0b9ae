/*
 * Sends keys, characters and input-method records into the frame system and checks which frame
 * receives them and in what order. The key tests record messages as short strings, and Take()
 * returns the batch and empties it; the input-method tests store copies of the decoded fields
 * instead. Most presses are paired with a release, because held keys remember the frame that got
 * them. The last test goes in one step earlier, from SDL events to the same messages.
 */
#include <gtest/gtest.h>
#include <string.h>

#include <string>
#include <vector>

#include "Engine/Event/EvtGr.h"
#include "Tests/FrameTestHost.h"

namespace {

// Key numbers of the engine. The letter keys equal the codes of their capital letters, such as 65
// for A.
constexpr u32 kAlt = 0, kEscape = 9, kF5 = 36, kA = 65, kC = 67, kQ = 81, kW = 87;

// Key, character, focus and input-method messages as "frame what value", in arrival order.
std::vector<std::string> &Lines() {
    // A static inside a function, so the reaction lambda can reach it without capturing anything.
    static std::vector<std::string> lines;
    return lines;
}

std::string L(FrameId f, const char *what, u32 value) {
    return std::to_string(f) + " " + what + " " + std::to_string(value);
}

class FrameKeysTest : public FrameTestHost {
protected:
    void SetUp() override {
        FrameTestHost::SetUp();
        Lines().clear();
        FrameTestReact() = [](const FrameMsgHdr *hdr, void *data, void *) {
            // The cast is meaningful for key and character messages alone. A focus message has no
            // structure behind the pointer: the pointer's value is the 0 or 1 itself.
            const auto *key = static_cast<const FrameMsgKey *>(data);
            switch (hdr->msgId) {
            case FRAME_MSG_KEY_DOWN: Lines().push_back(L(hdr->frameId, "down", key->key)); break;
            case FRAME_MSG_KEY_UP: Lines().push_back(L(hdr->frameId, "up", key->key)); break;
            case FRAME_MSG_CHAR: Lines().push_back(L(hdr->frameId, "char", key->key)); break;
            case FRAME_MSG_FOCUS: Lines().push_back(L(hdr->frameId, "focus", u32(uintptr_t(data)))); break;
            default: break;
            }
            return 0;
        };
    }
    // Swapping hands over the recorded lines and leaves the list empty, so a later check sees only
    // what came after.
    static std::vector<std::string> Take() {
        std::vector<std::string> out;
        out.swap(Lines());
        return out;
    }
    // The table is set as a whole, so it is read, changed in one place and written back; the other
    // entries, including earlier remaps, survive.
    static void Remap(u32 physical, u32 logical) {
        u32 table[FRAME_KEYS];
        FrameKeyGetRemapTable(FRAME_KEYS, table);
        table[physical] = logical;
        FrameKeySetRemapTable(FRAME_KEYS, table);
    }
};
using Lines_ = std::vector<std::string>;

// Which frame receives a press among registrations and the focus. Frames: lower (a child of the
// root), upper (a child of lower, so drawn above it), focus (a sibling of lower).
TEST_F(FrameKeysTest, RegistrationsAndTheFocusCompeteForAKey) {
    // The names index ids[] in the loop below. NONE is -1 and must not be used as an index, so
    // that outcome is checked first.
    enum { NONE = -1, LOWER, UPPER, FOCUS };
    struct Reg {
        int frame;
        u32 key, flags;
    };
    // The winner gets both press and release. The reported key differs from the pressed one when a
    // registration matched through the remap table: pressing Q with W registered reports W.
    struct Case {
        const char *name;
        std::vector<Reg> regs;
        bool focus;
        u32 key, modifiers;
        int winner;
        u32 reported;
    } cases[] = {
        {"a registration without the focus", {{LOWER, kF5, 0}}, false, kF5, 0, LOWER, kF5},
        {"the frame drawn above wins", {{LOWER, kF5, 0}, {UPPER, kF5, 0}}, false, kF5, 0, UPPER, kF5},
        {"priority lets the lower win", {{LOWER, kF5, FRAME_KEY_PRIORITY}, {UPPER, kF5, 0}}, false, kF5, 0, LOWER, kF5},
        {"a function key beats the focus", {{LOWER, kF5, 0}}, true, kF5, 0, LOWER, kF5},
        {"the focus beats a letter registration", {{LOWER, kA, 0}}, true, kA, 0, FOCUS, kA},
        {"unless it has priority", {{LOWER, kA, FRAME_KEY_PRIORITY}}, true, kA, 0, LOWER, kA},
        {"ctrl alone", {{LOWER, kC, FRAME_KEY_CTRL}}, false, kC, FRAME_MOD_CTRL, LOWER, kC},
        {"ctrl and shift miss", {{LOWER, kC, FRAME_KEY_CTRL}}, false, kC, FRAME_MOD_CTRL | FRAME_MOD_SHIFT, NONE, 0},
        {"no modifier misses ctrl", {{LOWER, kC, FRAME_KEY_CTRL}}, false, kC, 0, NONE, 0},
        {"any modifiers", {{LOWER, kC, FRAME_KEY_ANY_MODIFIERS}}, false, kC, FRAME_MOD_CTRL | FRAME_MOD_SHIFT, LOWER, kC},
        {"exact beats any, whatever is above",
         {{UPPER, kA, FRAME_KEY_ANY_MODIFIERS}, {LOWER, kA, 0}}, false, kA, 0, LOWER, kA},
        {"the alt key carries its own modifier", {{LOWER, kAlt, 0}}, false, kAlt, FRAME_MOD_ALT, LOWER, kAlt},
        {"a registration through the remap table sees the logical key", {{LOWER, kW, 0}}, false, kQ, 0, LOWER, kW},
        {"the focus sees the physical key", {}, true, kQ, 0, FOCUS, kQ},
        {"the physical key's registration keeps it", {{LOWER, kQ, 0}}, false, kQ, 0, LOWER, kQ},
    };
    // In force for all cases, though it matters just to those that press Q. The focus still gets
    // Q, and a registration of Q itself takes it before the remapped W is tried.
    Remap(kQ, kW);
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Fresh frames for each case, so no registration or held key leaks into the next one.
        const FrameId lower = Make(), upper = Make(lower), focus = Make();
        const FrameId ids[] = {lower, upper, focus};
        for (const Reg &r : c.regs)
            FrameRegisterKey(ids[r.frame], r.key, r.flags);
        if (c.focus)
            FrameSetFocus(focus);
        // Drops the focus message sent when the case set a focus, leaving just key lines to
        // compare.
        Take();
        KeyDown(c.key, c.modifiers);
        KeyUp(c.key, c.modifiers);
        if (c.winner == NONE)
            EXPECT_EQ(Take(), Lines_());
        else
            EXPECT_EQ(Take(), Lines_({L(ids[c.winner], "down", c.reported), L(ids[c.winner], "up", c.reported)}));
        FrameDestroy(focus);
        // Takes upper with it, as its child.
        FrameDestroy(lower);
    }
}

TEST_F(FrameKeysTest, RepeatsGoToTheFocusOrToRegistrationsThatAskForThem) {
    const FrameId plain = Make(), repeating = Make(), focus = Make();
    FrameRegisterKey(plain, kA, 0);
    FrameRegisterKey(repeating, kC, FRAME_KEY_REPEAT);
    KeyDown(kA);
    // The third argument marks an automatic repeat. There is no focus frame yet, so the repeat of
    // A is lost on the plain registration, while C reaches its frame twice.
    KeyDown(kA, 0, 1);
    KeyDown(kC);
    KeyDown(kC, 0, 1);
    KeyUp(kA);
    KeyUp(kC);
    EXPECT_EQ(Take(), Lines_({L(plain, "down", kA), L(repeating, "down", kC), L(repeating, "down", kC),
                              L(plain, "up", kA), L(repeating, "up", kC)}));
    FrameSetFocus(focus);
    Take();
    // A second first press of a held key is ignored; a release without a press does nothing.
    KeyDown(kW);
    KeyDown(kW);
    KeyDown(kW, 0, 1);
    KeyUp(kW);
    KeyUp(kW);
    // Five calls give three lines: the first press, the repeat and the first release. The focus
    // needs no flag to receive repeats.
    EXPECT_EQ(Take(), Lines_({L(focus, "down", kW), L(focus, "down", kW), L(focus, "up", kW)}));
}

TEST_F(FrameKeysTest, EveryPressIsReleasedToTheFrameThatGotIt) {
    const FrameId first = Make(), second = Make(), victim = Make();
    FrameSetFocus(first);
    KeyDown(kA);
    // The focus moves while A is held. The release still goes to the first frame, so no frame is
    // left believing a key is down.
    FrameSetFocus(second);
    KeyUp(kA);
    EXPECT_EQ(Take(), Lines_({L(first, "focus", 1), L(first, "down", kA), L(first, "focus", 0),
                              L(second, "focus", 1), L(first, "up", kA)}));
    // A disabled frame gets its held keys back at once; the real release then finds nothing.
    FrameRegisterKey(victim, kC, FRAME_KEY_PRIORITY);
    KeyDown(kC);
    // Disabling sends the release of C immediately. The later KeyUp adds no second one.
    FrameEnable(victim, false);
    KeyUp(kC);
    EXPECT_EQ(Take(), Lines_({L(victim, "down", kC), L(victim, "up", kC)}));
    // A dying frame's presses and registrations go with it (its classes have ended by then).
    FrameEnable(victim, true);
    KeyDown(kC);
    FrameDestroy(victim);
    KeyUp(kC);
    // With the victim and its registration gone, C falls to the frame that has the focus.
    KeyDown(kC);
    EXPECT_EQ(Take(), Lines_({L(victim, "down", kC), L(second, "down", kC)}));
}

TEST_F(FrameKeysTest, AModalFrameShutsOutTheRestAndGivesTheFocusBack) {
    const FrameId edit = Make(), hotKey = Make();
    FrameRegisterKey(hotKey, kF5, 0);
    FrameSetFocus(edit);
    Take();
    // Creating the modal frame takes the focus away from edit, and the registration outside it
    // stops working: F5 produces no line in the list below.
    const FrameId dialog = Make(0, FRAME_STYLE_MODAL), inside = Make(dialog);
    FrameRegisterKey(inside, kC, 0);
    EXPECT_EQ(FrameGetFocus(), 0u);
    KeyDown(kF5);
    KeyUp(kF5);
    KeyDown(kC);
    KeyUp(kC);
    FrameSetFocus(inside);
    // Destroying the dialog returns the focus to the frame that had it before. The inner frame
    // gets no message about losing it.
    FrameDestroy(dialog);
    EXPECT_EQ(Take(), Lines_({L(edit, "focus", 0), L(inside, "down", kC), L(inside, "up", kC), L(inside, "focus", 1),
                              L(edit, "focus", 1)}));
    EXPECT_EQ(FrameGetFocus(), edit);
    EXPECT_TRUE(FrameHasFocus(edit));
    // The focus saved with a modal frame that died is forgotten.
    const FrameId second = Make(0, FRAME_STYLE_MODAL);
    FrameDestroy(edit);
    FrameDestroy(second);
    EXPECT_EQ(FrameGetFocus(), 0u);
}

TEST_F(FrameKeysTest, FocusFollowsVisibility) {
    const FrameId parent = Make(), child = Make(parent), hidden = Make(0, FRAME_STYLE_HIDDEN);
    // A hidden frame cannot take the focus and hears nothing of the attempt. Hiding an ancestor
    // takes the focus from a child, which is told so.
    FrameSetFocus(hidden);
    EXPECT_EQ(FrameGetFocus(), 0u);
    FrameSetFocus(child);
    FrameShow(parent, false);
    EXPECT_EQ(FrameGetFocus(), 0u);
    EXPECT_FALSE(FrameHasFocus(child));
    EXPECT_EQ(Take(), Lines_({L(child, "focus", 1), L(child, "focus", 0)}));
}

TEST_F(FrameKeysTest, CharactersGoToRegistrationsElseToTheFocusThatGotTheKey) {
    const FrameId focus = Make(), typist = Make(), hotKey = Make();
    FrameSetFocus(focus);
    Take();
    // The focus frame: only characters of keys it got the press of.
    Char(u'x');
    KeyDown(kA);
    Char(u'a');
    KeyUp(kA);
    // A character whose key went to a hot key never reaches the focus.
    FrameRegisterKey(hotKey, kF5, 0);
    KeyDown(kF5);
    Char(u'5');
    KeyUp(kF5);
    // A registration for all keys receives characters without a key press before them and ahead of
    // the focus.
    FrameRegisterAllKeys(typist, 0);
    Char(u'b');
    Char(u'b', 0, 1);  // a repeat without FRAME_KEY_REPEAT is swallowed
    // Registering again replaces the flags, so the same kind of repeat that was swallowed now
    // arrives.
    FrameRegisterAllKeys(typist, FRAME_KEY_REPEAT);
    Char(u'c', 0, 1);
    FrameUnregisterAllKeys(typist);
    // With the typist unregistered, the focus gets characters again, provided it got the press.
    KeyDown(kA);
    Char(u'd');
    KeyUp(kA);
    EXPECT_EQ(Take(), Lines_({L(focus, "down", kA), L(focus, "char", 'a'), L(focus, "up", kA), L(hotKey, "down", kF5),
                              L(hotKey, "up", kF5), L(typist, "char", 'b'), L(typist, "char", 'c'),
                              L(focus, "down", kA), L(focus, "char", 'd'), L(focus, "up", kA)}));
}

TEST_F(FrameKeysTest, RegistrationsAreReplacedAndRemovedByTheirFlags) {
    const FrameId f = Make();
    FrameRegisterKey(f, kA, FRAME_KEY_CTRL);
    // One press gives one message and a single unregister removes it, which shows that the
    // repeated call did not add a second entry.
    FrameRegisterKey(f, kA, FRAME_KEY_CTRL);  // the same registration once
    FrameRegisterKey(f, kA, FRAME_KEY_SHIFT);
    KeyDown(kA, FRAME_MOD_CTRL);
    KeyUp(kA);
    FrameUnregisterKey(f, kA, FRAME_KEY_CTRL);
    // This press finds nothing, as just the shift registration is left. The releases carry no
    // modifiers: they follow the press and are not matched again.
    KeyDown(kA, FRAME_MOD_CTRL);
    KeyUp(kA);
    KeyDown(kA, FRAME_MOD_SHIFT);
    KeyUp(kA);
    // Any modifiers replaces the frame's other registrations of the key.
    FrameRegisterKey(f, kA, FRAME_KEY_ANY_MODIFIERS);
    // Names shift alone, so it does not remove the registration for any modifiers, and the press
    // with alt still arrives.
    FrameUnregisterKey(f, kA, FRAME_KEY_SHIFT);
    KeyDown(kA, FRAME_MOD_ALT);
    KeyUp(kA);
    FrameUnregisterKeys(f);
    KeyDown(kA);
    KeyUp(kA);
    // Three pairs: ctrl, shift, then alt. The ctrl press after its removal and the press after
    // FrameUnregisterKeys leave no trace.
    EXPECT_EQ(Take(), Lines_({L(f, "down", kA), L(f, "up", kA), L(f, "down", kA), L(f, "up", kA), L(f, "down", kA),
                              L(f, "up", kA)}));
}

TEST_F(FrameKeysTest, EscapeClosesTheEphemeralFrameOrReachesTheFocus) {
    const FrameId focus = Make();
    FrameSetFocus(focus);
    const FrameId menu = Make(0, FRAME_STYLE_EPHEMERAL);
    Take();
    // The first escape is used up by closing the menu, so the focus sees neither half of it. The
    // second finds no menu and goes to the focus.
    KeyDown(kEscape);
    KeyUp(kEscape);
    EXPECT_FALSE(FrameIsValid(menu));
    KeyDown(kEscape);
    KeyUp(kEscape);
    EXPECT_EQ(Take(), Lines_({L(focus, "down", kEscape), L(focus, "up", kEscape)}));
}

TEST_F(FrameKeysTest, TheRemapTableEnumeratesPhysicalKeysAndChecksItsSize) {
    const FrameId listener = Make();
    FrameRegisterMsg(listener, FRAME_MSG_KEY_REMAP_CHANGED);
    Seq();
    // Two physical keys now lead to W, and W still maps to itself. The enumeration therefore
    // yields 50, 81 and 87 in rising order.
    Remap(50, kW);
    Remap(kQ, kW);
    EXPECT_EQ(Seq({FRAME_MSG_KEY_REMAP_CHANGED}).size(), 2u);
    unsigned index = 0;
    u32 osKey = 0;
    std::vector<u32> found;
    // The index is the enumeration's cursor: it starts at 0, the call moves it on, and it stands
    // at FRAME_KEYS once there are no more matches.
    while (FrameKeyEnumOsKeys(kW, &index, &osKey))
        found.push_back(osKey);
    EXPECT_EQ(found, std::vector<u32>({50, kQ, kW}));
    EXPECT_EQ(index, FRAME_KEYS);
    u32 table[FRAME_KEYS] = {};
    EXPECT_EXIT(FrameKeySetRemapTable(FRAME_KEYS - 1, table), ::testing::ExitedWithCode(1),
                "count == arrsize\\(s_remapTable\\)");
    EXPECT_EXIT(FrameKeyEnumOsKeys(kW, nullptr, &osKey), ::testing::ExitedWithCode(1), "enumIndex");
}

TEST_F(FrameKeysTest, KeysOutsideTheKeySpaceAndShortEventsAreDropped) {
    const FrameId focus = Make();
    FrameSetFocus(focus);
    Take();
    // FRAME_KEYS is the first number past the valid keys; 0xFFFFFFFF covers the far end.
    KeyDown(FRAME_KEYS);
    KeyUp(FRAME_KEYS);
    KeyDown(0xFFFFFFFFu);
    const u32 shortPayload[2] = {kA, 0};
    // The header gives the true size of two words, so the handler can see that the record is too
    // short and must not read past it.
    EventHdr hdr = {EVENT_FLAG_LIVE, EVENT_KEY_DOWN, sizeof(shortPayload), nullptr, nullptr};
    FrameKeyDownHandler(&hdr, shortPayload);
    EXPECT_EQ(Take(), Lines_());
}

// ---- input methods ---------------------------------------------------------------------------------

struct ImeSeen {
    // Holds copies, because the message's text and run pointers lead into a payload that is gone
    // after the call.
    u32 msgId = 0;
    std::vector<u32> words;
    std::u16string text;
    bool attributes = false;
    std::vector<u32> runs;  // {start, end, attribute} each
};

class FrameImeTest : public FrameTestHost {
protected:
    void SetUp() override {
        FrameTestHost::SetUp();
        Seen().clear();
        FrameTestReact() = [](const FrameMsgHdr *hdr, void *data, void *) {
            // Relies on the input-method messages having consecutive ids, with the input language
            // message among them. Focus and key messages fall outside and are not recorded.
            if (hdr->msgId < FRAME_MSG_IME_CANDIDATE_CHANGE || hdr->msgId > FRAME_MSG_IME_COMPOSITION)
                return 0;
            ImeSeen s;
            s.msgId = hdr->msgId;
            if (hdr->msgId == FRAME_MSG_IME_COMPOSITION) {
                const auto *m = static_cast<const FrameMsgImeComposition *>(data);
                s.words.assign(m->words, m->words + 5);
                s.text.assign(m->text, m->textLength);
                s.attributes = m->attributes != nullptr;
                // A run is three words. The pointer is tested before copying since a composition
                // without runs brings none.
                s.runs.resize(m->attributeCount * 3);
                if (m->attributes)
                    memcpy(s.runs.data(), m->attributes, s.runs.size() * 4);
            } else if (hdr->msgId == FRAME_MSG_IME_READING) {
                const auto *m = static_cast<const FrameMsgImeReading *>(data);
                s.words.assign(m->words, m->words + 4);
                // The length word counts bytes, so it is halved to get UTF-16 units; the candidate
                // record below does the same with its eighth word.
                s.text.assign(m->text, m->words[3] / 2);
            } else if (hdr->msgId == FRAME_MSG_IME_CANDIDATE_CHANGE || hdr->msgId == FRAME_MSG_IME_CANDIDATE_OPEN) {
                const auto *m = static_cast<const FrameMsgImeCandidate *>(data);
                s.words.assign(m->words, m->words + 8);
                s.text.assign(static_cast<const char16_t *>(m->data), m->words[7] / 2);
            } else if (hdr->msgId == FRAME_MSG_INPUT_LANGUAGE) {
                const auto *m = static_cast<const FrameMsgInputLanguage *>(data);
                s.words = {m->type, m->language};
            }
            Seen().push_back(s);
            return 0;
        };
        // The edit frame gets the focus because these records are delivered to the focus frame.
        m_edit = Make();
        FrameSetFocus(m_edit);
    }
    static std::vector<ImeSeen> &Seen() {
        static std::vector<ImeSeen> seen;
        return seen;
    }
    // Words, then UTF-16 text, then more words, as one payload.
    static std::vector<u8> Payload(std::vector<u32> head, std::u16string text = u"", std::vector<u32> tail = {}) {
        // The parts are joined without padding. Text of an even number of characters, such as "ab"
        // with 4 bytes, keeps the words after it on a four-byte boundary.
        std::vector<u8> out;
        auto append = [&out](const void *p, size_t bytes) {
            out.insert(out.end(), static_cast<const u8 *>(p), static_cast<const u8 *>(p) + bytes);
        };
        append(head.data(), head.size() * 4);
        append(text.data(), text.size() * 2);
        append(tail.data(), tail.size() * 4);
        return out;
    }
    static void Send(u32 id, const std::vector<u8> &payload) {
        // The header's size comes from the payload, so a shortened payload is also announced as
        // short.
        EventHdr hdr = {EVENT_FLAG_LIVE, id, u32(payload.size()), nullptr, nullptr};
        (id == EVENT_IME_CONVERSION_STATUS ? FrameInputLanguageHandler : FrameImeHandler)(&hdr, payload.data());
    }
    FrameId m_edit = 0;
};

TEST_F(FrameImeTest, RecordsReachTheFocusWithPointersIntoTheirPayload) {
    // Nine head words: five that are passed on, then one run, 4 bytes of text, 12 bytes of runs
    // and their sum, 16. The text is "ab" and the run covers 0 to 2 with attribute 1.
    Send(EVENT_IME_COMPOSITION, Payload({0, 0, 1, 1, 0, 1, 4, 12, 16}, u"ab", {0, 2, 1}));
    // The eighth word gives 6 bytes of data, the three characters of "xyz".
    Send(EVENT_IME_CANDIDATE_OPEN, Payload({1, 2, 3, 4, 5, 6, 7, 6}, u"xyz"));
    Send(EVENT_IME_READING, Payload({0, 1, 0, 4}, u"rd"));
    Send(EVENT_IME_READING, Payload({0, 0, 0, 0}));  // no reading: closes it
    Send(EVENT_IME_SELECTION, Payload({3, 1, 2}));
    Send(EVENT_IME_CANDIDATE_CLOSE, {});
    // Stops the test on a wrong count, as the lines below index all six.
    ASSERT_EQ(Seen().size(), 6u);
    EXPECT_EQ(Seen()[0].msgId, FRAME_MSG_IME_COMPOSITION);
    EXPECT_EQ(Seen()[0].words, std::vector<u32>({0, 0, 1, 1, 0}));
    EXPECT_EQ(Seen()[0].text, u"ab");
    EXPECT_EQ(Seen()[0].runs, std::vector<u32>({0, 2, 1}));
    EXPECT_EQ(Seen()[1].msgId, FRAME_MSG_IME_CANDIDATE_OPEN);
    EXPECT_EQ(Seen()[1].text, u"xyz");
    EXPECT_EQ(Seen()[2].msgId, FRAME_MSG_IME_READING);
    EXPECT_EQ(Seen()[2].text, u"rd");
    EXPECT_EQ(Seen()[3].msgId, FRAME_MSG_IME_READING_CLOSE);
    EXPECT_EQ(Seen()[4].msgId, FRAME_MSG_IME_COMPOSITION_CURSOR);
    EXPECT_EQ(Seen()[5].msgId, FRAME_MSG_IME_CANDIDATE_CLOSE);
    // A composition without runs has no attribute pointer.
    Seen().clear();
    Send(EVENT_IME_COMPOSITION, Payload({0, 0, 0, 1, 0, 0, 2, 0, 2}, u"k"));
    ASSERT_EQ(Seen().size(), 1u);
    EXPECT_FALSE(Seen()[0].attributes);
    // Without a focus frame nothing is delivered.
    FrameSetFocus(0);
    Send(EVENT_IME_CANDIDATE_CLOSE, {});
    EXPECT_EQ(Seen().size(), 1u);
}

TEST_F(FrameImeTest, RecordsWhoseLengthsDoNotFitAreDropped) {
    // Each payload has a length that disagrees with its real size. With 0x40000000 runs of 12
    // bytes, the product wraps to 0 in 32 bits and would match the stated 0. A candidate length of
    // 0xFFFFFFF0 plus the 32-byte head wraps to 16, less than the 36 bytes present. Such sums must
    // not be trusted in 32 bits.
    struct Case {
        const char *name;
        u32 id;
        std::vector<u8> payload;
    } cases[] = {
        {"composition head short", EVENT_IME_COMPOSITION, Payload({0, 0, 0, 1, 0, 0, 0, 0})},
        {"composition text beyond", EVENT_IME_COMPOSITION, Payload({0, 0, 0, 1, 0, 0, 40, 0, 40}, u"ab")},
        {"composition text length odd", EVENT_IME_COMPOSITION, Payload({0, 0, 0, 1, 0, 0, 3, 0, 3}, u"ab")},
        {"composition runs beyond", EVENT_IME_COMPOSITION, Payload({0, 0, 0, 1, 0, 5, 4, 60, 64}, u"ab", {0, 2, 1})},
        {"composition runs wrap", EVENT_IME_COMPOSITION, Payload({0, 0, 0, 1, 0, 0x40000000u, 4, 0, 4}, u"ab")},
        {"candidate head short", EVENT_IME_CANDIDATE_CHANGE, Payload({1, 2, 3})},
        {"candidate data beyond", EVENT_IME_CANDIDATE_CHANGE, Payload({1, 2, 3, 4, 5, 6, 7, 0xFFFFFFF0u}, u"xy")},
        {"reading short", EVENT_IME_READING, Payload({0, 1})},
        {"reading string beyond", EVENT_IME_READING, Payload({0, 1, 0, 100}, u"rd")},
        {"cursor short", EVENT_IME_SELECTION, Payload({3})},
        {"composed character short", EVENT_IME_CHAR, Payload({'a'})},
        {"language short", EVENT_IME_CONVERSION_STATUS, Payload({0, 1})},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        Seen().clear();
        Send(c.id, c.payload);
        EXPECT_TRUE(Seen().empty());
    }
}

TEST_F(FrameImeTest, TheInputLanguageReachesTheFocusAndIsBroadcastWhenItChanges) {
    const FrameId listener = Make();
    FrameRegisterMsg(listener, FRAME_MSG_INPUT_LANGUAGE_CHANGED);
    std::vector<std::pair<u32, u32>> changes;
    // The fixture's reaction is copied and called from the new one, so Seen() keeps filling while
    // broadcasts are recorded.
    auto previous = FrameTestReact();
    FrameTestReact() = [&](const FrameMsgHdr *hdr, void *data, void *result) {
        if (hdr->msgId == FRAME_MSG_INPUT_LANGUAGE_CHANGED) {
            const auto *m = static_cast<const FrameMsgInputLanguageChanged *>(data);
            changes.push_back({m->oldLanguage, m->newLanguage});
        }
        return previous(hdr, data, result);
    };
    const HGrDevice device = EventGetGrDevice();
    // Both metrics are first set to the opposite of what is expected at the end, so the final
    // checks prove that the handler changed them.
    GrDeviceSetModeMetric(device, GR_MODE_FULLSCREEN, GR_METRIC_LOCKABLE_BACK_BUFFER, 0);
    GrDeviceSetModeMetric(device, GR_MODE_FULLSCREEN, GR_METRIC_ANTIALIAS, 4);
    Send(EVENT_IME_CONVERSION_STATUS, Payload({0, 7, 3}));
    Send(EVENT_IME_CONVERSION_STATUS, Payload({0, 8, 3}));
    Send(EVENT_IME_CONVERSION_STATUS, Payload({0, 9, 1}));
    ASSERT_EQ(Seen().size(), 3u);
    EXPECT_EQ(Seen()[0].words, std::vector<u32>({7, 3}));
    // The third word is the language: 3, 3, 1. All three records reach the focus, but the repeated
    // 3 is no change, which leaves two broadcasts.
    EXPECT_EQ(changes, (std::vector<std::pair<u32, u32>>{{0, 3}, {3, 1}}));
    // Simplified Chinese input in full screen wants a lockable back buffer without antialiasing.
    EXPECT_EQ(GrDeviceGetModeMetric(device, GR_MODE_FULLSCREEN, GR_METRIC_LOCKABLE_BACK_BUFFER), 1u);
    EXPECT_EQ(GrDeviceGetModeMetric(device, GR_MODE_FULLSCREEN, GR_METRIC_ANTIALIAS), 0u);
}

// ---- end to end: SDL events through the adapter into the loop step ---------------------------------

SDL_Event Key(bool down, SDL_Scancode scancode, SDL_Keycode sym) {
    // Zeroed first, so the event carries no modifiers and is not a repeat. Position and layout
    // symbol are set separately, which lets a test make them disagree.
    SDL_Event e = {};
    e.type = down ? SDL_KEYDOWN : SDL_KEYUP;
    e.key.keysym.scancode = scancode;
    e.key.keysym.sym = sym;
    return e;
}

TEST_F(FrameKeysTest, AKeyIsReportedByPositionAndItsCharacterByTheLayout) {
    SDL_Event text = {};
    text.type = SDL_TEXTINPUT;
    strcpy(text.text.text, "a");
    const FrameId hotKey = Make(), typist = Make();
    // The key press goes to the registration of Q, while the character goes to the frame
    // registered for all keys, although another frame got the press.
    FrameRegisterKey(hotKey, kQ, 0);
    FrameRegisterAllKeys(typist, 0);
    Take();
    // The key labelled A on a French layout sits where Q is.
    Feed({WindowSize(1024, 768), Key(true, SDL_SCANCODE_Q, 'a'), text, Key(false, SDL_SCANCODE_Q, 'a')});
    EXPECT_EQ(Take(), Lines_({L(hotKey, "down", kQ), L(typist, "char", 'a'), L(hotKey, "up", kQ)}));
}

}  // namespace
