// Server messages on challenges, missions, the explored map and markers. Messages that break the
// order the server keeps (a challenge not listed, map data nobody expects) are dropped with the
// dispatch's line; nothing here ends the connection.
#include <algorithm>
#include <cstring>

#include "Base/Rtl/Log.h"
#include "Client/Char/CharCliInt.h"
#include "Client/Char/CharRecvShared.h"
#include "Client/Const/ConstTypes.h"

namespace {

// 0x4b sets this bit when it stores both descriptions, and 0x53 changes the second description
// only while the bit is set. 0x4f refuses a message that carries the bit, because that message has
// no descriptions to back it.
constexpr u32 CHALLENGE_FLAG_DESC_FILLED = 1;
// 0x4c sets this bit on the listed challenge before posting, so the bit travels in the flags of
// that notice and of later ones until 0x4f overwrites the flags.
constexpr u32 CHALLENGE_FLAG_STATE = 2;
// Explored-map data is about 16 bits a band record at worst; no real map comes near this.
constexpr u32 MAP_DATA_LIMIT = 16u << 20;

// Binary search, so challengeSortArray has to stay sorted by id. On a miss, at still receives the
// place where the id belongs: with ids 3, 7, 9 and a search for 8, at is 2 and the result is null.
// In an empty list at is 0.
CharCliQuest *QuestFind(CharCliContext *c, u32 id, unsigned *at = nullptr) {
    CharCliQuest *begin = c->challengeSortArray.Ptr(), *end = c->challengeSortArray.Term();
    CharCliQuest *q = std::lower_bound(begin, end, id, [](const CharCliQuest &a, u32 key) { return a.id < key; });
    if (at)
        *at = (unsigned)(q - begin);
    // lower_bound gives the first entry not below id, which may be a larger id or the end, so both
    // are ruled out before the entry counts as found.
    return q != end && q->id == id ? q : nullptr;
}

// The challenge of a message that needs one listed; null, with the drop line, when it is not.
CharCliQuest *QuestListed(CharCliContext *c, const CharMsgReader &r) {
    // Field 1 holds the challenge id in the messages that come through here.
    CharCliQuest *q = QuestFind(c, r.U32(1));
    if (!q)
        WorldDrop(r.Id(), "challenge not listed");
    return q;
}

// Gives the challenge named in field 1, making a blank one if needed. Null means the list is full
// and the drop line is already written. *added lets the caller initialise only new entries. The
// pointer aims into the array, so it is good only until the next insert or delete.
CharCliQuest *QuestFindOrInsert(CharCliContext *c, const CharMsgReader &r, bool *added) {
    unsigned at;
    u32 id = r.U32(1);
    *added = false;
    if (CharCliQuest *q = QuestFind(c, id, &at))
        return q;
    // Only a new id needs room; a challenge already listed can still be updated when the list is
    // at its limit.
    if (!CharRecvListRoom(r, c->challengeSortArray.Count(), 1))
        return nullptr;
    // Zeroing leaves the text pointers null, which matters because CharRecvTextReplace frees
    // whatever a slot holds before filling it.
    CharCliQuest q = {};
    q.id = id;
    // Values for an entry with no mission and no marker. 0x4f writes the same pair, and they hold
    // until a message brings a real marker.
    q.mission = MISSIONS;
    q.marker = AGENT_INVALID_POSITION;
    c->challengeSortArray.Insert(q, at);
    *added = true;
    // Looked up again by index, since the local q is only the source of the insert and the list's
    // own entry is the one callers must change.
    return &c->challengeSortArray[at];
}

// Reads three texts from consecutive fields starting at firstField, so 0x48 uses fields 6 to 8 and
// 0x4f uses 3 to 5. Each replaces the heap copy the challenge owns, and an empty one leaves null.
void QuestTexts(CharCliQuest *q, const CharMsgReader &r, unsigned firstField) {
    char16_t text[8];
    char16_t **slots[] = {&q->name, &q->text2, &q->text3};
    for (unsigned i = 0; i < 3; ++i) {
        r.String(firstField + i, text, 8);
        CharRecvTextReplace(slots[i], text);
    }
}

// A marker and mission from (point, plane, mission) at field.
void QuestMarker(CharCliQuest *q, const CharMsgReader &r, unsigned field) {
    // The point takes two parts of a single field, the plane the next field and the mission the
    // one after: with field 2, the plane is field 3 and the mission field 4.
    q->marker = {r.Float(field, 0), r.Float(field, 1), r.U32(field + 1), nullptr};
    q->mission = r.U32(field + 2);
}

// flags is passed separately because 0x48 reports the flags of the message, while the other
// callers report the stored ones. The notice lives on this stack frame, so its address means
// nothing once the call returns.
void PostQuest(u32 msg, const CharCliQuest *q, u32 flags) {
    CharQuestNotice n = {q->id, q->marker.x, q->marker.y, q->marker.plane, 0, q->mission, flags};
    CharCliPost(msg, &n);
}

// Used by both 0x49 and 0x51. The removal notice goes out even when the id is not listed, and no
// drop line is written in that case.
void QuestRemove(CharCliContext *c, u32 id) {
    unsigned at;
    if (CharCliQuest *q = QuestFind(c, id, &at)) {
        // The entry owns these five heap texts. They have to be freed before Delete, which takes
        // away the pointers to them.
        char16_t *texts[] = {q->name, q->text2, q->text3, q->description, q->description2};
        for (char16_t *t : texts)
            FREE(t);
        c->challengeSortArray.Delete(at);
        // Cleared so that activeQuest does not go on naming a challenge that is no longer listed.
        if (c->activeQuest == id)
            c->activeQuest = 0;
    }
    CharCliPost(UI_MSG_QUEST_REMOVED, &id);
}

// One reward {4, a, c, b}, none when the tested fields are all 0.
void PostReward(u32 msg, u32 a, u32 b, u32 c, bool none) {
    // The last two values swap places: fields 5, 6, 7 passed as a, b, c become {4, 5, 7, 6}.
    CharReward reward = {4, a, c, b};
    CharRewardNotice n = {0, none ? 0u : 1u, none ? nullptr : &reward};
    CharCliPost(msg, &n);
}

void Challenge(CharCliContext *c, const CharMsgReader &r) {
    bool added;
    char16_t desc[128];
    switch (r.Id()) {
        case 0x48: {
            CharCliQuest *q = QuestFindOrInsert(c, r, &added);
            if (!q)
                return;
            // A challenge already listed keeps its stored flags, so a repeated 0x48 does not lose
            // the mark that its descriptions are filled. The notice below still carries the flags
            // of the message.
            if (added)
                q->flags = r.U32(5);
            QuestTexts(q, r, 6);
            QuestMarker(q, r, 2);
            q->value = r.U32(9);
            // 0x48 also makes the challenge the active one, which 0x4f does not.
            c->activeQuest = q->id;
            PostQuest(UI_MSG_QUEST_ADDED, q, r.U32(5));
            return;
        }
        case 0x4f: {
            // Tested before the lookup, so a refused message leaves no blank entry in the list.
            if (r.U32(2) & CHALLENGE_FLAG_DESC_FILLED) {
                WorldDrop(r.Id(), "challenge flags carry descriptions");
                return;
            }
            CharCliQuest *q = QuestFindOrInsert(c, r, &added);
            if (!q)
                return;
            // Unlike 0x48 this overwrites the flags even for a listed challenge. The filled bit is
            // therefore off afterwards, and 0x53 has no effect until 0x4b brings the descriptions
            // again.
            q->flags = r.U32(2);
            QuestTexts(q, r, 3);
            q->marker = AGENT_INVALID_POSITION;
            q->mission = MISSIONS;
            q->value = r.U32(6);
            PostQuest(UI_MSG_QUEST_ADDED, q, q->flags);
            return;
        }
        // Stores both descriptions and marks them filled, which opens the way for 0x53. desc is
        // reused for each text because CharRecvTextReplace makes its own copy.
        case 0x4b:
            if (CharCliQuest *q = QuestListed(c, r)) {
                q->flags |= CHALLENGE_FLAG_DESC_FILLED;
                r.String(2, desc, 128);
                CharRecvTextReplace(&q->description, desc);
                r.String(3, desc, 128);
                CharRecvTextReplace(&q->description2, desc);
                PostQuest(UI_MSG_QUEST_UPDATED, q, q->flags);
            }
            return;
        case 0x53:
            // Two ways to do nothing: an unlisted challenge writes the drop line, while a listed
            // one whose descriptions were not filled is passed over silently.
            if (CharCliQuest *q = QuestListed(c, r); q && (q->flags & CHALLENGE_FLAG_DESC_FILLED)) {
                r.String(2, desc, 128);
                CharRecvTextReplace(&q->description2, desc);
                PostQuest(UI_MSG_QUEST_UPDATED, q, q->flags);
            }
            return;
        case 0x4c:
            if (CharCliQuest *q = QuestListed(c, r)) {
                q->flags |= CHALLENGE_FLAG_STATE;
                QuestMarker(q, r, 2);
                PostQuest(UI_MSG_QUEST_STATE, q, q->flags);
            }
            return;
        case 0x50:
            if (CharCliQuest *q = QuestListed(c, r)) {
                // The marker is stored for any listed challenge, but the notice goes out only for
                // the active one. A later 0x52 brings its own marker and posts in any case.
                QuestMarker(q, r, 2);
                if (c->activeQuest == q->id)
                    PostQuest(UI_MSG_QUEST_MARKER, q, q->flags);
            }
            return;
        case 0x52:
            if (CharCliQuest *q = QuestListed(c, r)) {
                QuestMarker(q, r, 2);
                c->activeQuest = q->id;
                PostQuest(UI_MSG_QUEST_ACTIVE, q, q->flags);
            }
            return;
        case 0x49:
            // The completed bit is written before QuestRemove posts, so a receiver of the removal
            // notice already finds the challenge marked completed. 0x51 removes without touching
            // the bit.
            CharRecvBitWrite(&c->completedChallenges, r.U32(1), true);
            QuestRemove(c, r.U32(1));
            return;
        case 0x51:
            QuestRemove(c, r.U32(1));
            return;
        case 0x4a:
            // Replaces the whole set, so a bit written by an earlier 0x49 survives only if the
            // array carries it too.
            CharRecvBitsLoad(&c->completedChallenges, r, 1);
            return;
    }
}

void Rewards(CharCliContext *c, const CharMsgReader &r) {
    switch (r.Id()) {
        case 0x4d:
        case 0x6b:
            PostReward(r.Id() == 0x4d ? UI_MSG_QUEST_COMPLETE : UI_MSG_QUEST_COMPLETE_2, r.U32(1), r.U32(2),
                       r.U32(3), !r.U32(1) && !r.U32(2) && !r.U32(3));
            return;
        case 0x95: {
            u32 a = r.U32(3), b = r.U32(4), cc = r.U32(5);
            CharReward reward = {4, a, cc, b};
            // Only a and cc decide here; b alone does not make a reward. With a and cc 0 and b 9,
            // the notice has count 0 and a null pointer.
            bool none = !a && !cc;
            // The masks keep the low two bits of each field, so a value of 6 goes out as 2. Field
            // 2 comes before field 1 in the notice.
            UiMsgQuestCompleteMissionNonMedal n = {{0, none ? 0u : 1u, none ? nullptr : &reward},
                                                   r.U32(2) & 3, r.U32(1) & 3};
            CharCliPost(UI_MSG_QUEST_COMPLETE_MISSION_NON_MEDAL, &n);
            return;
        }
        case 0x97:
            // Medals gather here one message at a time, without a notice, until 0x96 hands them
            // over together.
            if (CharRecvListRoom(r, c->medals.Count(), 1))
                c->medals.Add({r.U32(1), r.U32(2), r.U32(3), r.U32(4), {}});
            return;
        case 0x96: {
            char16_t text[128];
            r.String(2, text, 128);
            // Borrows the gathered medals and the stack text, so the post has to come before Free.
            // Freeing afterwards keeps these medals out of the next mission's notice.
            CharMedalNotice n = {text, c->medals.Count(), c->medals.Ptr(), r.U32(1)};
            CharCliPost(UI_MSG_QUEST_COMPLETE_MISSION_MEDAL, &n);
            c->medals.Free();
            return;
        }
        case 0xfa: {
            CharRecvBitWrite(&c->sixthBits, r.U32(1), true);
            CharReward reward = {4, r.U32(2), 0, r.U32(3)};
            CharRewardNotice n = {0, 1, &reward};
            CharCliPost(UI_MSG_QUEST_COMPLETE_4, &n);
            return;
        }
    }
}

void MissionBits(CharCliContext *c, const CharMsgReader &r) {
    switch (r.Id()) {
        case 0xf9:
            CharRecvBitsLoad(&c->sixthBits, r, 1);
            return;
        case 0x93:
            // Five sets follow each other, each with a count field and its array, so the count
            // fields are 1, 3, 5, 7 and 9. One notice covers all five once they are replaced.
            for (unsigned i = 0; i < 5; ++i)
                CharRecvBitsLoad(&c->missionBits[i], r, 1 + 2 * i);
            CharCliPost(UI_MSG_CHAR_BITSETS, nullptr);
            return;
        case 0x94: {
            u32 flags = r.U32(2);
            // Bit 2 of flags picks sets 2 and 3 instead of 0 and 1; bits 0 and 1 are the values
            // for the first and second set of the pair. With flags 5, the bit is set in
            // missionBits[2] and cleared in missionBits[3].
            TArray<u32> *pair = &c->missionBits[flags & 4 ? 2 : 0];
            CharRecvBitWrite(&pair[0], r.U32(1), flags & 1);
            CharRecvBitWrite(&pair[1], r.U32(1), flags & 2);
            CharCliPost(UI_MSG_CHAR_BITSETS, nullptr);
            return;
        }
        case 0x98: {
            CharRecvBitWrite(&c->missionBits[4], r.U32(1), true);
            CharWordPair n = {r.U32(1), r.U32(2)};
            CharCliPost(UI_MSG_CHAR_BIT_SET, &n);
            return;
        }
    }
}

// Same search and same insert position as QuestFind, so questLog must stay sorted by id.
CharCliQuestLogEntry *LogFind(CharCliContext *c, u32 id, unsigned *at = nullptr) {
    CharCliQuestLogEntry *begin = c->questLog.Ptr(), *end = c->questLog.Term();
    CharCliQuestLogEntry *e =
        std::lower_bound(begin, end, id, [](const CharCliQuestLogEntry &a, u32 key) { return a.id < key; });
    if (at)
        *at = (unsigned)(e - begin);
    return e != end && e->id == id ? e : nullptr;
}

void QuestLog(CharCliContext *c, const CharMsgReader &r) {
    char16_t text[128];
    u32 id = r.U32(1);
    switch (r.Id()) {
        case 0xba: {
            unsigned at;
            // An entry already logged is left as it is, silently. The lookup runs first because it
            // also fills at, which the insert below needs.
            if (LogFind(c, id, &at) || !CharRecvListRoom(r, c->questLog.Count(), 1))
                return;
            r.String(3, text, 128);
            // text starts null because CharRecvTextReplace frees the old value of the slot. After
            // the insert the list entry owns the heap copy.
            CharCliQuestLogEntry e = {id, nullptr, r.U32(2)};
            CharRecvTextReplace(&e.text, text);
            c->questLog.Insert(e, at);
            CharQuestLogNotice n = {id, text, e.value};
            CharCliPost(UI_MSG_QUEST_LOG_ENTRY, &n);
            return;
        }
        case 0xbb:
            if (CharCliQuestLogEntry *e = LogFind(c, id)) {
                // The entry is only marked, with bit 1 of value, and stays in the list. A later
                // 0xba with the same id is therefore ignored, while 0xbc can still change its
                // text.
                e->value |= 2;
                CharCliPost(UI_MSG_QUEST_LOG_REMOVED, &id);
            }
            return;
        case 0xbc:
            if (CharCliQuestLogEntry *e = LogFind(c, id)) {
                r.String(2, text, 128);
                CharRecvTextReplace(&e->text, text);
                CharCliPost(UI_MSG_QUEST_LOG_DATA, &id);
            }
            return;
    }
}

void Labels(CharCliContext *c, const CharMsgReader &r) {
    switch (r.Id()) {
        case 0xb8: {
            if (!CharRecvListRoom(r, c->labels.Count(), 1))
                return;
            char16_t text[128];
            r.String(1, text, 128);
            // Checked before the label is built, so a refused text leaves neither a list entry nor
            // a heap copy behind.
            if (!CharRecvCodedTexts(r, {text}))
                return;
            CharCliValueText label = {r.U32(2), nullptr};
            CharRecvTextReplace(&label.text, text);
            c->labels.Add(label);
            CharTextValue n = {text, label.value};
            CharCliPost(UI_MSG_CHAR_NAME_TEXT, &n);
            return;
        }
        case 0xb9:
            // Every label owns its text separately, so the texts go first, while the list still
            // holds their pointers.
            for (CharCliValueText &label : c->labels)
                FREE(label.text);
            c->labels.Free();
            CharCliPost(UI_MSG_CHAR_TEXT_CLEARED, nullptr);
            return;
        case 0xb7: {
            const u32 n[3] = {0, 0, 1};
            CharCliPost(UI_MSG_ACCOUNT_ITEM_NOTICE, n);
            return;
        }
    }
}

// ---- the explored map
void MapDataEnd(CharCliContext *c) {
    c->accumMapInitData.Free();
    c->accumMapInitOffset = 0;
}

void ExploredMap(CharCliContext *c, const CharMsgReader &r) {
    switch (r.Id()) {
        case 0x8a: {
            u32 x = r.U32(1), y = r.U32(2), bytes = r.U32(3);
            // A new header discards any transfer still in progress, even when the header itself is
            // refused below.
            MapDataEnd(c);
            if (bytes > MAP_DATA_LIMIT || !CharCliMapDimsValid(x, y)) {
                c->accumMapInitDims = {};
                WorldDrop(r.Id(), "explored map out of bounds");
                return;
            }
            c->accumMapInitDims = {x, y};
            // The byte count sets how much 0x89 may deliver; the offset starts at 0 from
            // MapDataEnd.
            c->accumMapInitData.SetCount(bytes);
            // With no bytes announced, 0x89 would be refused as not expected, so the map is built
            // here at once.
            if (!bytes)
                CharCliMapBitsBuild();
            return;
        }
        case 0x89: {
            unsigned size = c->accumMapInitData.Count();
            // Covers both a chunk with no header before it, where size is 0, and one that arrives
            // after the data is complete.
            if (c->accumMapInitOffset >= size) {
                WorldDrop(r.Id(), "explored map data not expected");
                return;
            }
            // Chunks come as whole words, and the last may reach past the announced size. With
            // size 10 and three words, n is 10 and the final step copies only 2 bytes.
            unsigned n = std::min(r.Count(1) * 4, size - c->accumMapInitOffset);
            u8 *to = c->accumMapInitData.Ptr() + c->accumMapInitOffset;
            for (unsigned i = 0; i < n; i += 4) {
                u32 word = r.Element(1, i / 4);
                std::memcpy(to + i, &word, std::min(4u, n - i));
            }
            c->accumMapInitOffset += n;
            // The build reads the gathered data, so the buffer is released only after it. A chunk
            // that does not complete the size just moves the offset.
            if (c->accumMapInitOffset == size) {
                CharCliMapBitsBuild();
                MapDataEnd(c);
            }
            return;
        }
        case 0x8b: {
            u32 x = r.U32(1), y = r.U32(2);
            const Coord2u dims = c->mapDims;
            // Without built map bits there is nothing to mark, and the message is ignored without
            // a drop line.
            if (!c->mapBits.Count())
                return;
            if (x >= dims.x || y >= dims.y) {
                WorldDrop(r.Id(), "explored mark outside the map");
                return;
            }
            // Marks the square of 3 by 3 around the point, cut at the edges. On a 10 by 10 map, x
            // 5 gives x0 4 and span 3; x 0 gives x0 0 and span 2, as the subtraction cannot go
            // below 0.
            u32 x0 = x - std::min(x, 1u);
            u32 span = std::min(x + 2, dims.x) - x0;
            // At an edge the clamped row repeats: y 0 gives rows 0, 0, 1, and y 9 of 10 gives 8,
            // 9, 9.
            const u32 rows[] = {y - std::min(y, 1u), y, std::min(y + 1, dims.y - 1)};
            for (u32 row : rows)
                CharCliMapBitsMark(x0, row, span);
            CharCliPost(UI_MSG_MAP_EXPLORED_CHANGED, nullptr);
            return;
        }
    }
}

// ---- markers
CharCliMarker *MarkerValid(CharCliContext *c, u32 index) {
    // A slot is in use when its id equals its own index. A zeroed gap at index 5 has id 0 and is
    // turned away, so the messages that change or remove a marker pass over it silently.
    if (index >= c->markers.Count() || c->markers[index].id != index)
        return nullptr;
    return &c->markers[index];
}

void Markers(CharCliContext *c, const CharMsgReader &r) {
    u32 index = r.U32(1);
    switch (r.Id()) {
        case 0x8c: {
            if (index >= c->markers.Count()) {
                unsigned old = c->markers.Count();
                c->markers.SetCount(index + 1);
                // New slots must start zeroed: the text pointer is freed by CharRecvTextReplace
                // when the slot is first filled, and MarkerValid reads the id of gaps.
                c->markers.Zero(old, index + 1 - old);
            }
            CharCliMarker &m = c->markers[index];
            char16_t name[8];
            r.String(7, name, 8);
            m.id = index;
            // One field supplies the first two values as its parts. Entries 4 to 6 take the fields
            // of the same number, and 0x8e and 0x8f later change entries 4 and 6 alone.
            m.data[0] = r.U32Part(2, 0);
            m.data[1] = r.U32Part(2, 1);
            m.data[2] = r.U32(3);
            m.data[3] = 0;
            m.data[4] = r.U32(4);
            m.data[5] = r.U32(5);
            m.data[6] = r.U32(6);
            CharRecvTextReplace(&m.text, name);
            break;
        }
        case 0x8d:
            if (CharCliMarker *m = MarkerValid(c, index)) {
                // Freed before the reset, which would otherwise lose the only pointer to the text.
                FREE(m->text);
                *m = {};
                break;
            }
            return;
        case 0x8e:
            if (CharCliMarker *m = MarkerValid(c, index)) {
                m->data[4] = r.U32(2);
                break;
            }
            return;
        case 0x8f:
            if (CharCliMarker *m = MarkerValid(c, index)) {
                m->data[6] = r.U32(2);
                break;
            }
            return;
    }
    // Reached by break only, after a marker really changed; the paths that found no valid marker
    // return earlier. The notice carries just the index.
    CharCliPost(UI_MSG_MAP_MARKER, &index);
}

void Compass(CharCliContext *c, const CharMsgReader &r) {
    switch (r.Id()) {
        case 0x66: {
            c->partyFlag[0] = r.Float(1, 0);
            c->partyFlag[1] = r.Float(1, 1);
            c->partyFlagValues[0] = r.U32(2);
            c->partyFlagValues[1] = 0;
            CharFlagPoint n = {c->partyFlag[0], c->partyFlag[1], c->partyFlagValues[0], 0};
            CharCliPost(UI_MSG_PARTY_FLAG_POINT, &n);
            return;
        }
        case 0x91: {
            u32 packed = r.U32(1);
            // Two signed 16-bit values share a word, the low half first: 0xFFFE0003 gives 3 and
            // -2.
            CharCompassPath n = {(int16_t)(packed & 0xffff), (int16_t)(packed >> 16), r.U32(2)};
            CharCliPost(UI_MSG_COMPASS_PATH, &n);
            return;
        }
        case 0x92: {
            AgentId agent = r.U32(1);
            u32 value = r.U32(2);
            if (!CharRecvListRoom(r, c->effectPairs.Count(), 1))
                return;
            for (CharCliIdValue &pair : c->effectPairs)
                if (pair.id == agent)
                    pair.value = value;
            c->effectPairs.Add({agent, value});
            CharWordPair n = {agent, value};
            CharCliPost(UI_MSG_EFFECT_LIST_ADD, &n);
            return;
        }
        case 0xfb: {
            c->statusPair[0] = r.U32(1);
            c->statusPair[1] = r.U32(2);
            CharWordPair n = {c->statusPair[0], c->statusPair[1]};
            CharCliPost(UI_MSG_EFFECT_STATUS_PAIR, &n);
            return;
        }
    }
}

// ---- the score history
void Scores(CharCliContext *c, const CharMsgReader &r) {
    TArray<u32> &list = c->scoreHistory;
    switch (r.Id()) {
        case 0xbe: {
            unsigned n = r.Count(1);
            // The whole chunk is tested at once, so one that does not fit adds nothing and leaves
            // the earlier values in place.
            if (!CharRecvListRoom(r, list.Count(), n))
                return;
            for (unsigned i = 0; i < n; ++i)
                list.Add(r.Element(1, i));
            return;
        }
        case 0xc0:
            if (ScoreHistorySet(&c->scoreState, r.U32(1), r.U32(2), list.Count(), list.Ptr()))
                CharCliPost(UI_MSG_SCORE_HISTORY_REPLACED, nullptr);
            else
                WorldDrop(r.Id(), "score values do not match");
            list.Free();
            return;
        case 0xc1:
            if (ScoreHistoryAdd(&c->scoreState, r.U32(1), r.U32(2), list.Count(), list.Ptr())) {
                // Read after the add succeeded, so the notice reports the count the score state
                // now holds.
                u32 slices = c->scoreState.m_timeSliceCount;
                CharCliPost(UI_MSG_SCORE_HISTORY_SLICE_ADDED, &slices);
            } else {
                WorldDrop(r.Id(), "score values do not match");
            }
            list.SetCount(0);
            return;
    }
}

}  // namespace

// True means the id belongs to this group, even if the handler dropped the message; false leaves
// it to the caller. The handlers ignore ids their own switch lacks, so a new message needs a case
// both here and in its handler.
bool CharCliRecvMissionMsg(const CharMsgReader &r) {
    CharCliContext *c = CharCliGetContext();
    switch (r.Id()) {
        case 0x48: case 0x4f: case 0x4b: case 0x53: case 0x4c: case 0x50: case 0x52: case 0x51:
        case 0x49: case 0x4a:
            Challenge(c, r);
            return true;
        case 0x4d: case 0x6b: case 0x95: case 0x97: case 0x96: case 0xfa:
            Rewards(c, r);
            return true;
        case 0xf9: case 0x93: case 0x94: case 0x98:
            MissionBits(c, r);
            return true;
        case 0xba: case 0xbb: case 0xbc:
            QuestLog(c, r);
            return true;
        case 0xb8: case 0xb9: case 0xb7:
            Labels(c, r);
            return true;
        case 0x8a: case 0x89: case 0x8b:
            ExploredMap(c, r);
            return true;
        case 0x8c: case 0x8d: case 0x8e: case 0x8f:
            Markers(c, r);
            return true;
        case 0x66: case 0x91: case 0x92: case 0xfb:
            Compass(c, r);
            return true;
        case 0xbe: case 0xc0: case 0xc1:
            Scores(c, r);
            return true;
    }
    return false;
}

// The knots stay the caller's: the notice only carries the pointer and count, and nothing is
// stored in the context.
void CharCliRecvMinimapKnots(u32 source, u32 value, unsigned count, const CharKnot *knots) {
    CharCompassPing n = {source, value, count, knots};
    CharCliPost(UI_MSG_COMPASS_PING, &n);
}
