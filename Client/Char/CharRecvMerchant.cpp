// Server messages on merchants, quotes and accumulated lists: values gathered in two lists are
// handed to the vendor windows by a closing message, with the merchant agent and its flag.
#include <algorithm>
#include <vector>

#include "Client/Char/CharCliInt.h"
#include "Client/Char/CharRecvShared.h"
#include "Client/Char/CharStore.h"

namespace {

// The merchant of the dialogue: values of the module, not of a context. Every accumulated-list
// notice clears the flag after it is posted.
AgentId s_merchantAgent;
// Set to 1 when a merchant is announced and cleared by PostAccum, so the first notice after the
// announcement carries 1 and later ones carry 0.
u32 s_merchantFlag;

// Copies the agent and flag as they are now. It must be built before PostAccum runs, which clears
// the flag.
CharAccumNotice Head(u32 kind, u32 word2 = 0) {
    return {kind, s_merchantAgent, word2, s_merchantFlag};
}

// The payloads point at locals and at list storage that callers empty straight afterwards, so
// receivers must be done with them when the post returns.
void PostAccum(const void *payload) {
    CharCliPost(UI_MSG_ACCUM_INT_LIST, payload);
    s_merchantFlag = 0;
}

void EmptyBoth(CharCliContext *c) {
    c->accumIntList[0].SetCount(0);
    c->accumIntList[1].SetCount(0);
}

// Works on list 0 alone, except that the refused 0xc4 empties both. Cases that hand the list over
// empty it after the post, or its values would turn up in the next list.
void Accum(CharCliContext *c, const CharMsgReader &r) {
    TArray<u32> &list0 = c->accumIntList[0];
    u32 kind = r.U32(1);
    switch (r.Id()) {
        case 0xc2: {
            CharAccumNotice n = Head(kind, r.U32(2));
            PostAccum(&n);
            return;
        }
        case 0xc4: {
            // The notice needs a first element; with an empty list the count less one would wrap
            // to a huge number.
            if (!list0.Count()) {
                WorldDrop(r.Id(), "no list to close");
                EmptyBoth(c);
                return;
            }
            char16_t text[122];
            r.String(2, text, 122);
            // The first value is split off from the rest: a list of 7, 8, 9 is sent as two values
            // starting at 8, with 7 in the last member.
            CharAccumText n = {Head(kind), 1.0f, list0.Count() - 1, list0.Ptr() + 1, text, list0[0]};
            PostAccum(&n);
            list0.SetCount(0);
            return;
        }
        case 0xc6: {
            u32 values[16];
            unsigned count = r.Count(3);
            for (unsigned i = 0; i < count; ++i)
                values[i] = r.Element(3, i);
            CharAccumList n = {Head(kind, r.U32(2)), count, values};
            PostAccum(&n);
            return;
        }
        case 0xc7: {
            CharAccumWords n = {Head(kind), {r.U32(2), r.U32(3), 0}};
            PostAccum(&n);
            return;
        }
        case 0xc8: {
            CharAccumWords n = {Head(kind), {r.U32(2), 0, 0}};
            PostAccum(&n);
            return;
        }
        case 0xc9: {
            CharAccumFloatList n = {Head(kind), r.Float(2), list0.Count(), list0.Ptr()};
            PostAccum(&n);
            list0.SetCount(0);
            return;
        }
        case 0xca:
            // The top bit of a value is a separate mark: 0x80000005 becomes the pair 5 and 1,
            // while 5 becomes 5 and 0. Other kinds post nothing, which leaves the merchant flag
            // set, but the list is emptied all the same.
            if (kind == 10) {
                std::vector<CharAccumPair> pairs;
                for (u32 v : list0)
                    pairs.push_back({v & 0x7FFFFFFF, v >> 31});
                CharAccumPairs n = {Head(kind), (u32)pairs.size(), pairs.data()};
                PostAccum(&n);
            }
            list0.SetCount(0);
            return;
        case 0xcc:
            // Kind 12 brings a third word; for kind 13 it is sent as 0. Other kinds post nothing.
            if (kind == 12 || kind == 13) {
                CharAccumWords n = {Head(kind), {r.U32(2), r.U32(3), kind == 12 ? r.U32(4) : 0}};
                PostAccum(&n);
            }
            return;
    }
}

// Closes the gathered lists into a vendor or skill capture notice. Both are emptied at the end,
// also after a refusal, so a bad quote does not spoil the next one.
void Quotes(CharCliContext *c, const CharMsgReader &r) {
    TArray<u32> &list0 = c->accumIntList[0], &list1 = c->accumIntList[1];
    switch (r.Id()) {
        // Returns early, so values waiting in list 1 are kept.
        case 0x84: {
            CharVendorQuote15 n = {r.U32(1), list0.Count(), list0.Ptr()};
            CharCliPost(UI_MSG_VENDOR_QUOTE_15, &n);
            list0.SetCount(0);
            return;
        }
        case 0x85:
            // The notice has one count for both lists, so they must be equally long. Message 0xe0
            // sends two counts and needs no such test.
            if (list0.Count() != list1.Count()) {
                WorldDrop(r.Id(), "quote lists differ in length");
            } else {
                CharVendorQuote n = {r.U32(1), list0.Count(), list0.Ptr(), list1.Ptr()};
                CharCliPost(UI_MSG_VENDOR_QUOTE, &n);
            }
            break;
        case 0xe0: {
            CharVendorQuote16 n = {r.U32(1), list0.Count(), list0.Ptr(), list1.Count(), list1.Ptr()};
            CharCliPost(UI_MSG_VENDOR_QUOTE_16, &n);
            break;
        }
        // The lists change places here: list 1 goes first in the payload.
        case 0xd3: {
            CharSkillCapture n = {list1.Count(), list1.Ptr(), list0.Count(), list0.Ptr()};
            CharCliPost(UI_MSG_OPEN_SKILL_CAPTURE, &n);
            break;
        }
    }
    EmptyBoth(c);
}

void Results(const CharMsgReader &r) {
    switch (r.Id()) {
        case 0xd4:
            CharCliPost(UI_MSG_SKILL_CAPTURE_DONE, nullptr);
            return;
        case 0xc5:
        case 0xf6: {
            CharWordPair n = {r.U32(1), r.U32(2)};
            CharCliPost(r.Id() == 0xc5 ? UI_MSG_TRANSACTION_RESULT : UI_MSG_VENDOR_PRICE, &n);
            return;
        }
        case 0xcb: {
            u32 kind = r.U32(1);
            CharCliPost(UI_MSG_TRANSACTION_DONE, &kind);
            return;
        }
        case 0xcd: {
            const u32 n[3] = {15, r.U32(1), r.U32(2)};
            CharCliPost(UI_MSG_VENDOR_ITEMS, n);
            return;
        }
    }
}

// Fields 3 to 7 are parallel arrays read at the same index, with at most 32 heroes taken. Entries
// start zeroed, and values[1] is not filled from the message. The vector must outlive the post, as
// the payload points into it.
void UnlockHeroes(const CharMsgReader &r) {
    unsigned count = std::min(r.U32(2), 32u);
    std::vector<CharCliHeroData> heroes(count, CharCliHeroData{});
    for (unsigned i = 0; i < count; ++i) {
        CharCliHeroData &h = heroes[i];
        h.hero = r.U32(3, i);
        h.level = 20;
        h.values[0] = r.U32(4, i);
        h.values[2] = r.U32(5, i);
        h.values[3] = r.U32(6, i);
        h.flags = r.U32(7, i) ? 2 : 0;
    }
    CharUnlockHeroResult n = {r.U32(1), count, heroes.data()};
    CharCliPost(UI_MSG_UNLOCK_HERO_RESULT, &n);
}

}  // namespace

bool CharCliRecvMerchantMsg(const CharMsgReader &r) {
    CharCliContext *c = CharCliGetContext();
    switch (r.Id()) {
        // Opens the dialogue: later notices take the agent from here through Head. The player's
        // character, if there is one, turns to the merchant.
        case 0xc3: {
            AgentId agent = r.U32(1);
            if (c->playerControlledChar)
                c->playerControlledChar->FaceAgent(agent);
            s_merchantAgent = agent;
            s_merchantFlag = 1;
            return true;
        }
        case 0xc2: case 0xc4: case 0xc6: case 0xc7: case 0xc8: case 0xc9: case 0xca: case 0xcc:
            Accum(c, r);
            return true;
        case 0x84: case 0x85: case 0xe0: case 0xd3:
            Quotes(c, r);
            return true;
        case 0xd4: case 0xc5: case 0xcb: case 0xcd: case 0xf6:
            Results(r);
            return true;
        case 0x77:
            UnlockHeroes(r);
            return true;
    }
    return false;
}

// Fills the lists that the closing messages hand over. The list number must be 0 or 1, as it is
// not tested. Repeated calls add to the end, so a long list may come in pieces.
void CharCliRecvListAppend(unsigned list, unsigned count, const u32 *values) {
    CharCliGetContext()->accumIntList[list].Append(values, count);
}

void CharCliRecvMerchantItems(BOOL toList1, unsigned count, const u32 *items) {
    CharCliRecvListAppend(toList1 ? 1 : 0, count, items);
}
