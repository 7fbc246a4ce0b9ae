// The account context, its queries and the handlers of the account messages.
#include "Client/Account/AcctCli.h"

#include <algorithm>
#include <cstring>
#include <iterator>

#include "Base/Rtl/Log.h"
#include "Base/Rtl/Prop.h"
#include "Base/Rtl/Time.h"
#include "Client/Account/AcctCliInt.h"
#include "Client/Char/CharMsg.h"
#include "Client/Char/CharRecvUiMsg.h"
#include "Client/Char/CharUiMsg.h"
#include "Client/Const/Const.h"
#include "Client/World/World.h"
#include "Net/Msg/MsgChannel.h"
#include "Net/Msg/MsgFieldShort.h"

namespace {

// ---- the receive table ---------------------------------------------------------------------------
using namespace MsgFieldShort;

// Bounds the repeated group in the message formats as well as the stack buffer in
// AccountMsgDispatch that receives it.
constexpr unsigned UNLOCK_MAX_WORDS = 64;
constexpr unsigned ACCOUNT_TEXT_UNITS = 122;  // 121 characters and the terminator

// The first entry of each row is the message id that Entry matches. An entry's position is the
// field number the dispatch passes to the reader, so reordering a row means changing its case as
// well.
const MsgField s_feature[] = {0x0F, U16, U16, U16};
const MsgField s_bitCleared[] = {0x10, U8};
const MsgField s_unlockRemoved[] = {0x11, U16};
const MsgField s_skillCleared[] = {0x12, U16};
const MsgField s_effectEnded[] = {0x13, U8};
const MsgField s_effectStarted[] = {0x14, U8, U32, U32};
const MsgField s_effectUpdated[] = {0x15, U8, U32};
const MsgField s_text[] = {0x16, STR(ACCOUNT_TEXT_UNITS)};
const MsgField s_bitSet[] = {0x17, U8, U8, U32, U32, U8};
const MsgField s_bitList[] = {0x18, C4(8), ARR};
const MsgField s_unlockAdded[] = {0x19, U16, U8, GRP(UNLOCK_MAX_WORDS), U32};
const MsgField s_unlockStaged[] = {0x1A, U16, GRP(UNLOCK_MAX_WORDS), U32};
const MsgField s_unlockCommit[] = {0x1B};
const MsgField s_skillSet[] = {0x1C, U16, U8};
const MsgField s_skillList[] = {0x1D, C4(128), ARR};

#define ACCOUNT_ROW(fields) {fields, (unsigned)std::size(fields), AccountMsgDispatch}
const MsgRecvEntry s_recv[] = {
    ACCOUNT_ROW(s_feature),       ACCOUNT_ROW(s_bitCleared),    ACCOUNT_ROW(s_unlockRemoved),
    ACCOUNT_ROW(s_skillCleared),  ACCOUNT_ROW(s_effectEnded),   ACCOUNT_ROW(s_effectStarted),
    ACCOUNT_ROW(s_effectUpdated), ACCOUNT_ROW(s_text),          ACCOUNT_ROW(s_bitSet),
    ACCOUNT_ROW(s_bitList),       ACCOUNT_ROW(s_unlockAdded),   ACCOUNT_ROW(s_unlockStaged),
    ACCOUNT_ROW(s_unlockCommit),  ACCOUNT_ROW(s_skillSet),      ACCOUNT_ROW(s_skillList),
};
#undef ACCOUNT_ROW
static_assert(std::size(s_recv) == 15);

// ---- context -------------------------------------------------------------------------------------
void *CreateSlot() {
    AccountCliContext *c = new AccountCliContext;
    c->features.SetGrowStep(21);
    c->effects.SetGrowStep(12);
    c->unlocks.SetGrowStep(21);
    c->stageUnlocks.SetGrowStep(21);
    return c;
}

void DestroySlot(void *state) {
    AccountCliContext *c = (AccountCliContext *)state;
    // The store lives inside the context, so its records have to be destroyed before the context
    // is deleted.
    AcctStoreDestroy(&c->templates);
    delete c;
}

void Post(u32 id, const void *payload) {
    WorldUiPost(id, payload);
}

void PostValue(u32 id, u32 value) {
    // The payload is the address of this function's own parameter, which exists only until the
    // call returns.
    WorldUiPost(id, &value);
}

// ---- features ------------------------------------------------------------------------------------
AccountFeature *FeatureFind(AccountCliContext *c, u32 key, unsigned *index) {
    // Binary search, which relies on the features staying sorted by key. On a miss the index is
    // still set, to the place where the key belongs: with keys 2 and 5, looking for 4 returns null
    // and index 1.
    AccountFeature *it = std::lower_bound(c->features.begin(), c->features.end(), key,
                                          [](const AccountFeature &f, u32 k) { return f.key < k; });
    *index = (unsigned)(it - c->features.begin());
    return it != c->features.end() && it->key == key ? it : nullptr;
}

void FeatureSet(AccountCliContext *c, u32 key, u32 granted, u32 used) {
    unsigned index;
    if (AccountFeature *f = FeatureFind(c, key, &index)) {
        f->granted = granted;
        f->used = used;
    } else {
        // Inserting at the index from the failed search is what keeps the array sorted for the
        // next lookup.
        c->features.Insert(AccountFeature{key, granted, used}, index);
    }
    const u32 payload[3] = {key, granted, used};
    Post(UI_MSG_ACCOUNT_FEATURE_UPDATE, payload);
}

// ---- timed effects -------------------------------------------------------------------------------
const u32 s_thresholds[] = {2700, 1800, 600, 300, 60, 30};

// Absolute times past the 32-bit range stay at its end instead of wrapping to the past.
u32 AddSeconds(u32 now, u32 seconds) {
    // The sum is made in 64 bits and then capped: 0xFFFFFFF0 plus 0x20 gives 0xFFFFFFFF, not 0x10.
    return (u32)std::min<u64>((u64)now + seconds, 0xFFFFFFFFu);
}

u32 Until(u32 time, u32 now) {
    // A time already past gives 0; a plain unsigned subtraction would wrap to a huge remaining
    // time.
    return time > now ? time - now : 0;
}

AccountEffect *EffectFind(AccountCliContext *c, u32 key, unsigned *index) {
    // The effects stand in order of arrival, with the running one at index 0, so they cannot be
    // searched by halves. Unlike the sorted lookups, a miss leaves the index unset.
    for (unsigned i = 0; i < c->effects.Count(); ++i)
        if (c->effects[i].key == key) {
            *index = i;
            return &c->effects[i];
        }
    return nullptr;
}

// The running effect counts down to its end or deadline; a waiting one has its whole duration.
u32 Remaining(const AccountEffect &e, bool running, u32 now) {
    if (running)
        return Until(std::min(e.end, e.deadline), now);
    return std::min(Until(e.deadline, now), e.duration);
}

void EffectStarted(AccountCliContext *c, u32 key, u32 duration, u32 untilDeadline) {
    u32 now = TimeGetSeconds();
    unsigned index;
    AccountEffect *e = EffectFind(c, key, &index);
    // A key that is already listed keeps its position and has its record overwritten, including
    // the warnings given so far; a new key joins the end of the queue.
    if (!e) {
        index = c->effects.Add(AccountEffect{});
        e = &c->effects[index];
    }
    *e = AccountEffect{key, duration, AddSeconds(now, duration), AddSeconds(now, untilDeadline), 0};
    bool running = index == 0;
    u32 remaining = running ? Remaining(*e, true, now) : std::min(untilDeadline, duration);
    // Thresholds already passed at the start are marked without a notice. An effect starting with
    // 500 seconds left is below 2700, 1800 and 600, so bits 0 to 2 are set and its first warning
    // comes below 300.
    for (unsigned i = 0; i < std::size(s_thresholds); ++i)
        if (remaining < s_thresholds[i])
            e->warned |= 1u << i;
    // A waiting effect is stored without a message; EffectEnded posts the status of whichever
    // effect stands first after a removal.
    if (running) {
        const u32 payload[4] = {key, remaining, untilDeadline, e->deadline};
        Post(UI_MSG_ACCOUNT_EFFECT_STATUS, payload);
    }
}

void EffectUpdated(AccountCliContext *c, u32 key, u32 duration) {
    u32 now = TimeGetSeconds();
    unsigned index;
    AccountEffect *e = EffectFind(c, key, &index);
    if (!e)
        return;
    u32 end = AddSeconds(now, duration);
    // An update can only bring the end nearer. One that would give the same or a later end leaves
    // both duration and end as they are, but the warnings below are still checked.
    if (end < e->end) {
        e->duration = duration;
        e->end = end;
    }
    u32 remaining = Remaining(*e, index == 0, now);
    // The thresholds descend, so the first one not yet reached ends the loop. Each one passed
    // sends its own notice: a drop from 2800 to 500 seconds posts three, all carrying 500, and
    // sets their bits so that they are not repeated.
    for (unsigned i = 0; i < std::size(s_thresholds); ++i) {
        if (e->warned & (1u << i))
            continue;
        if (remaining >= s_thresholds[i])
            break;
        e->warned |= 1u << i;
        const u32 payload[3] = {key, remaining, 0};
        Post(UI_MSG_ACCOUNT_ITEM_NOTICE, payload);
    }
}

void EffectEnded(AccountCliContext *c, u32 key) {
    unsigned index;
    if (!EffectFind(c, key, &index))
        return;
    // Removed before the message goes out, so AccountCliEffectGetCurrent no longer reports the
    // ended key from then on.
    c->effects.Delete(index);
    PostValue(UI_MSG_ACCOUNT_EFFECT_ENDED, key);
    if (!c->effects.Count())
        return;
    u32 now = TimeGetSeconds();
    AccountEffect &first = c->effects[0];
    first.end = AddSeconds(now, first.duration);
    const u32 payload[4] = {first.key, first.duration, Until(first.deadline, now), first.deadline};
    Post(UI_MSG_ACCOUNT_EFFECT_STATUS, payload);
}

// ---- PvP unlocks ---------------------------------------------------------------------------------
AccountUnlock *UnlockFind(TArray<AccountUnlock> &unlocks, u32 unlockIndex, unsigned *index) {
    // Needs the list sorted by unlock index, which holds for the committed list but not for the
    // staged one before UnlockCommit. On a miss the index is the insertion place.
    AccountUnlock *it = std::lower_bound(unlocks.begin(), unlocks.end(), unlockIndex,
                                         [](const AccountUnlock &u, u32 k) { return u.unlockIndex < k; });
    *index = (unsigned)(it - unlocks.begin());
    return it != unlocks.end() && it->unlockIndex == unlockIndex ? it : nullptr;
}

// Changed unlocks leave their old words in the pool; once those outnumber the live ones the pool
// is rebuilt from the records, so a long session's changes cannot grow it without end.
void PoolCompact(TArray<u32> &pool, TArray<AccountUnlock> &unlocks) {
    unsigned live = 0;
    for (const AccountUnlock &u : unlocks)
        live += u.count;
    // What the records do not cover is dead. With 100 words in the pool and 60 live, the 40 dead
    // ones stay; with 40 live, the 60 dead ones trigger the rebuild. Waiting for a majority keeps
    // the copying rare in relation to the words added.
    if (pool.Count() - live <= live)
        return;
    TArray<u32> packed;
    packed.SetAlloc(live, 0);
    for (AccountUnlock &u : unlocks) {
        unsigned start = packed.Count();
        // The copy reads through the record's old start, so start may be overwritten only
        // afterwards.
        packed.AddN(pool.Ptr() + u.start, u.count);
        u.start = start;
    }
    pool = std::move(packed);
}

void UnlockNotice(u32 unlockIndex) {
    AccountUnlockNotice notice = {unlockIndex, nullptr, nullptr, ConstItemPvpGetUnlock(unlockIndex)->values[0]};
    // The text is built from the words the account holds, so the record and its bit must be in
    // place before this call. The index must be within the constant table, which the dispatch
    // checks.
    AccountCliUnlockGetText(unlockIndex, 1, &notice.text, &notice.secondText);
    Post(UI_MSG_PVP_UNLOCK_ADDED, &notice);
}

void UnlockAdded(AccountCliContext *c, u32 unlockIndex, BOOL quiet, unsigned n, const u32 *words) {
    c->pvpUnlocks.Set(unlockIndex);
    unsigned index;
    AccountUnlock *u = UnlockFind(c->unlocks, unlockIndex, &index);
    // With an unchanged word count the old range is reused and no dead words arise. With zero
    // words there is nothing to copy, and the pool may not even have storage.
    if (u && u->count == n) {
        if (n)
            std::memcpy(c->pool.Ptr() + u->start, words, n * sizeof(u32));
    } else {
        // The new words go to the end of the pool and the record is pointed at them; a replaced
        // record's former range becomes dead, which is why compaction is considered right after.
        u32 start = c->pool.AddN(words, n);
        if (u)
            *u = AccountUnlock{unlockIndex, start, n};
        else
            c->unlocks.Insert(AccountUnlock{unlockIndex, start, n}, index);
        PoolCompact(c->pool, c->unlocks);
    }
    if (!quiet)
        UnlockNotice(unlockIndex);
}

void UnlockRemoved(AccountCliContext *c, u32 unlockIndex) {
    // Removing an unlock that is not held does nothing and posts no message.
    if (!c->pvpUnlocks.BitTest(unlockIndex))
        return;
    c->pvpUnlocks.ClearBit(unlockIndex);
    unsigned index;
    // Only the record goes; its words stay in the pool as dead ones until a later PoolCompact
    // call.
    if (UnlockFind(c->unlocks, unlockIndex, &index))
        c->unlocks.Delete(index);
    else
        LogMsg(LOG_TYPE_ERROR, "Account: PvP unlock %u was set without its record", unlockIndex);
    PostValue(UI_MSG_PVP_UNLOCK_REMOVED, unlockIndex);
}

void UnlockStaged(AccountCliContext *c, u32 unlockIndex, unsigned n, const u32 *words) {
    // Staged records are appended as they arrive, unsorted and possibly repeated. Queries read the
    // committed members, so none of this shows before UnlockCommit.
    c->stagePvpUnlocks.Set(unlockIndex);
    u32 start = c->stagePool.AddN(words, n);
    c->stageUnlocks.Add(AccountUnlock{unlockIndex, start, n});
}

// The staged list becomes the committed one, sorted for the lookups; of two records of one
// index the later wins.
void UnlockCommit(AccountCliContext *c) {
    TArray<AccountUnlock> &staged = c->stageUnlocks;
    // The sort must be stable: equal indexes then stay in arrival order, which is how the later
    // record can be recognised below.
    std::stable_sort(staged.begin(), staged.end(),
                     [](const AccountUnlock &a, const AccountUnlock &b) { return a.unlockIndex < b.unlockIndex; });
    // Compacts in place, with kept never ahead of i. Arrivals 7a, 3b, 7c are sorted to 3b, 7a, 7c;
    // 7c then overwrites 7a, leaving 3b, 7c.
    unsigned kept = 0;
    for (unsigned i = 0; i < staged.Count(); ++i) {
        if (kept && staged[kept - 1].unlockIndex == staged[i].unlockIndex)
            staged[kept - 1] = staged[i];
        else
            staged[kept++] = staged[i];
    }
    staged.SetCount(kept);
    // The records hold offsets into their own pool, so pool and records have to move together;
    // mixing a new list with the old pool would read wrong words.
    c->pool = std::move(c->stagePool);
    c->unlocks = std::move(c->stageUnlocks);
    c->pvpUnlocks = std::move(c->stagePvpUnlocks);
    // The stage is emptied explicitly after the moves, so the next list starts from nothing and
    // grows by the same step as the one CreateSlot prepared.
    c->stagePool.Free();
    c->stageUnlocks.Free();
    c->stageUnlocks.SetGrowStep(21);
    c->stagePvpUnlocks.Clear();
    // Words of overwritten duplicates came along with the staged pool and count as dead here.
    PoolCompact(c->pool, c->unlocks);
    // AccountCliReset does not clear this flag, so it stays set after a dropped connection, just
    // as the committed list does.
    c->flags |= ACCOUNT_FLAG_UNLOCKS_RECEIVED;
    Post(UI_MSG_UNLOCK_LIST_CHANGED, nullptr);
}

// ---- dispatch ------------------------------------------------------------------------------------
const MsgRecvEntry *Entry(u32 id) {
    for (const MsgRecvEntry &e : s_recv)
        if (e.cmds[0] == id)
            return &e;
    return nullptr;
}

// The words of a repeated group of one u32 (field 3 or 2 of the unlock messages).
unsigned GroupWords(const CharMsgReader &r, unsigned countField, u32 *words) {
    // Capped to the size of the caller's buffer. The word field directly follows its count field,
    // hence countField + 1 below.
    unsigned n = std::min(r.U32(countField), UNLOCK_MAX_WORDS);
    for (unsigned i = 0; i < n; ++i)
        words[i] = r.U32(countField + 1, i);
    return n;
}

// The words of a counted array of u32, as bytes for a bit set.
void ArrayWords(const CharMsgReader &r, u32 *words, unsigned *n) {
    *n = r.Count(1);
    for (unsigned i = 0; i < *n; ++i)
        words[i] = r.Element(1, i);
}

}  // namespace

AccountCliContext *AccountCliGetContext() {
    void *slot = PropGetSlot(PROP_SLOT_ACCOUNT);
    // There is no fallback: the slot must have been registered and created before any account
    // function runs.
    ASSERT(slot);
    return (AccountCliContext *)slot;
}

void AccountCliRegister() {
    PropRegisterCreate(PROP_SLOT_ACCOUNT, CreateSlot);
    PropRegisterDestroy(PROP_SLOT_ACCOUNT, DestroySlot);
}

void AccountMsgRegister() {
    MsgChannelRegister(MSG_CHANNEL_GAME, nullptr, nullptr, 0, s_recv, (unsigned)std::size(s_recv));
}

const MsgRecvEntry *AccountMsgGetRecvTable(unsigned *count) {
    *count = (unsigned)std::size(s_recv);
    return s_recv;
}

int AccountMsgDispatch(const void *msg, void *) {
    u32 id;
    // Copied bytewise because the message is an untyped buffer with no promised alignment.
    std::memcpy(&id, msg, 4);
    const MsgRecvEntry *entry = Entry(id);
    ASSERT(entry);
    CharMsgReader r(msg, entry->cmds, entry->count);
    AccountCliContext *c = AccountCliGetContext();
    switch (id) {
        case 0x0F:
            // Together with the lookup by key, this bound limits the feature list to
            // ACCOUNT_FEATURES records, however many messages arrive.
            if (r.U32(1) >= ACCOUNT_FEATURES) {
                WorldDrop(id, "feature key out of range");
                break;
            }
            FeatureSet(c, r.U32(1), r.U32(2), r.U32(3));
            break;
        case 0x10:
            c->accountBits.ClearBit(r.U32(1));
            PostValue(UI_MSG_ACCOUNT_BIT_CLEARED, r.U32(1));
            break;
        case 0x11:
        case 0x19:
        case 0x1A: {
            u32 unlockIndex = r.U32(1);
            // One check serves all three unlock messages, ahead of any bit set or constant table
            // being indexed. A rejected message is dropped, and the dispatch still returns 1.
            if (unlockIndex >= ITEM_PVP_UNLOCK_COUNT) {
                WorldDrop(id, "unlock index out of range");
                break;
            }
            u32 words[UNLOCK_MAX_WORDS];
            // GroupWords fills the buffer while the arguments are evaluated. The buffer is passed
            // by pointer, so the words are there when the callee starts, in whatever order the
            // arguments are taken.
            if (id == 0x11)
                UnlockRemoved(c, unlockIndex);
            else if (id == 0x19)
                UnlockAdded(c, unlockIndex, r.U32(2) != 0, GroupWords(r, 3, words), words);
            else
                UnlockStaged(c, unlockIndex, GroupWords(r, 2, words), words);
            break;
        }
        case 0x12:
            c->skillUnlocks.ClearBit(r.U32(1));
            PostValue(UI_MSG_SKILL_UNLOCK_CLEARED, r.U32(1));
            break;
        case 0x13:
            EffectEnded(c, r.U32(1));
            break;
        case 0x14:
            EffectStarted(c, r.U32(1), r.U32(2), r.U32(3));
            break;
        case 0x15:
            EffectUpdated(c, r.U32(1), r.U32(2));
            break;
        case 0x16: {
            char16_t text[ACCOUNT_TEXT_UNITS];
            r.String(1, text, ACCOUNT_TEXT_UNITS);
            Post(UI_MSG_ACCOUNT_TEXT, text);
            break;
        }
        case 0x17: {
            c->accountBits.Set(r.U32(1));
            // A nonzero last field suppresses the message only; the bit is set either way. Message
            // 0x1C treats its second field alike.
            if (!r.U32(5)) {
                const u32 payload[4] = {r.U32(1), r.U32(2), r.U32(3), r.U32(4)};
                Post(UI_MSG_ACCOUNT_RECORD_ADDED, payload);
            }
            break;
        }
        case 0x18:
        case 0x1D: {
            u32 words[128];
            unsigned n;
            ArrayWords(r, words, &n);
            (id == 0x18 ? c->accountBits : c->skillUnlocks).SetBytes(words, n * 4);
            Post(id == 0x18 ? UI_MSG_ACCOUNT_LIST_REPLACED : UI_MSG_SKILL_UNLOCKS_REPLACED, nullptr);
            break;
        }
        case 0x1B:
            UnlockCommit(c);
            break;
        case 0x1C:
            c->skillUnlocks.Set(r.U32(1));
            if (!r.U32(2))
                PostValue(UI_MSG_SKILL_UNLOCK_SET, r.U32(1));
            break;
    }
    return 1;
}

// ---- connection ----------------------------------------------------------------------------------
void AccountCliOnConnect() {}

void AccountCliReset() {
    AccountCliContext *c = AccountCliGetContext();
    c->features.SetCount(0);
    c->effects.SetCount(0);
    // A half-received list must not survive the connection: its records would otherwise be merged
    // into the next list when that one is committed.
    c->stagePool.SetCount(0);
    c->stageUnlocks.SetCount(0);
    c->stagePvpUnlocks.Clear();
}

// ---- queries -------------------------------------------------------------------------------------
u32 AccountCliFeatureGetCount(unsigned key) {
    unsigned index;
    const AccountFeature *f = FeatureFind(AccountCliGetContext(), key, &index);
    return f ? f->granted : 0;
}

u32 AccountCliFeatureGetRemaining(unsigned key) {
    unsigned index;
    const AccountFeature *f = FeatureFind(AccountCliGetContext(), key, &index);
    // The comparison guards the unsigned subtraction: 3 granted and 5 used gives 0 instead of
    // wrapping.
    return f && f->used < f->granted ? f->granted - f->used : 0;
}

u32 AccountCliEffectGetCurrent() {
    AccountCliContext *c = AccountCliGetContext();
    return c->effects.Count() ? c->effects[0].key : ACCOUNT_EFFECT_NONE;
}

void AccountCliGetPvpUnlocks(TArray<u32> *out) {
    AccountCliContext *c = AccountCliGetContext();
    out->Assign(c->pvpUnlocks.Ptr(), c->pvpUnlocks.Count());
}

void AccountCliGetSkillUnlocks(TArray<u32> *out) {
    AccountCliContext *c = AccountCliGetContext();
    out->Assign(c->skillUnlocks.Ptr(), c->skillUnlocks.Count());
}

BOOL AccountCliAccountBitTest(unsigned bit) {
    return AccountCliGetContext()->accountBits.BitTest(bit);
}

BOOL AccountCliUnlocksReceived() {
    return (AccountCliGetContext()->flags & ACCOUNT_FLAG_UNLOCKS_RECEIVED) != 0;
}

// The committed record of an unlock the account holds; null when it holds none.
static const AccountUnlock *HeldUnlock(AccountCliContext *c, unsigned unlockIndex) {
    unsigned index;
    // The bit decides whether the unlock is held; a set bit without a record also ends in null.
    return c->pvpUnlocks.BitTest(unlockIndex) ? UnlockFind(c->unlocks, unlockIndex, &index) : nullptr;
}

const u32 *AccountCliUnlockGetWords(unsigned unlockIndex, unsigned *count) {
    AccountCliContext *c = AccountCliGetContext();
    const AccountUnlock *u = HeldUnlock(c, unlockIndex);
    *count = u ? u->count : 0;
    // Points into the pool, so it is good only until the next unlock message, which may move or
    // rebuild the pool. An unlock held with no words gives null too.
    return u && u->count ? c->pool.Ptr() + u->start : nullptr;
}

void AccountCliUnlockGetText(unsigned unlockIndex, unsigned flags, const char16_t **text,
                             const char16_t **secondText) {
    ASSERT(text);
    ASSERT(secondText);
    *text = *secondText = nullptr;
    // Returns with both texts null, and keeps a bad index away from the constant table.
    if (unlockIndex >= ITEM_PVP_UNLOCK_COUNT)
        return;
    AccountCliContext *c = AccountCliGetContext();
    const u32 *words;
    unsigned count;
    // A held unlock with zero words still takes this branch and is described by its empty list,
    // not by the constant record.
    if (const AccountUnlock *u = HeldUnlock(c, unlockIndex)) {
        words = c->pool.Ptr() + u->start;
        count = u->count;
    } else {
        // The constant record: its item kind, then its modifier words.
        const ItemPvpUnlockConst *record = ConstItemPvpGetUnlock(unlockIndex);
        words = record->values + 1;
        count = (unsigned)std::size(record->values) - 1;
    }
    ItemCliPvpUnlockGetText(unlockIndex, flags, count, words, text, secondText);
}
