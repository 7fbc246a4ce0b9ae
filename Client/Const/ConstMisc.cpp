// Account features and promotions, observer mode, tournaments, guild services, glows, markers,
// effects, auras, agreements, credits, feats, streaks and music modes.
#include "Client/Const/Const.h"
#include "Client/Const/ConstGetter.h"
#include "Engine/Text/TextCoded.h"

#include "Client/Const/ConstMiscData.inc"

// Looks up texts, file ids and records for accounts, observer mode, guild services, effects,
// credits and similar features. Most lookups assert their index, while those taking a message or
// match type accept any value and fall back to a default. The checks here tie four tables to their
// public counts, so a loop up to such a count stays inside its table.
static_assert(arrsize(s_effect) == EFFECTS);
static_assert(arrsize(s_aura) == AURAS);
static_assert(arrsize(s_promotion) == ACCOUNT_PROMOTIONS);
static_assert(arrsize(s_guildService) == GUILD_SERVICES);

// Observed game types 1..24 and 100..102 have texts.
constexpr unsigned OBSERVE_TYPE_HIGH_FIRST = 100;
// Indexed by match type 0 to 4; other types use OBSERVE_MATCH_TEXT_OTHER.
static constexpr u32 s_observeMatchText[] = {73504, 73499, 73500, 73501, 73497};
constexpr u32 OBSERVE_MATCH_TEXT_OTHER = 73496;

// Promotion message types that come with a promotion.
constexpr unsigned PROMOTION_MSG_FIRST = 78;
constexpr unsigned PROMOTION_MSG_LAST = 97;

u32 ConstAccountGetFeatureText(unsigned accountFeature) {
    ASSERT(accountFeature < ACCOUNT_FEATURES);
    // Features 44 and 45 share the texts of 2 and 3. STRINGS is the result for a feature without a
    // text, so callers must test for it before using the id.
    switch (accountFeature) {
        case 1: return 2073;
        case 2: return 2074;
        case 3: return 2075;
        case 4: return 2077;
        case 5: return 2076;
        case 44: return 2074;
        case 45: return 2075;
        case 36: return 78987;
        default: return STRINGS;
    }
}

u32 ConstAccountGetPromotion(unsigned promotion) {
    ASSERT(promotion < ACCOUNT_PROMOTIONS);
    return s_promotion[promotion].type;
}

u32 ConstAccountGetPromotionName(unsigned promotion, unsigned msgType) {
    ASSERT(promotion < ACCOUNT_PROMOTIONS);
    // Message 79 has a name of its own that replaces the promotion's, but the promotion must still
    // be a valid index.
    return msgType == 79 ? 82764 : s_promotion[promotion].nameText;
}

u32 ConstAccountGetPromotionDetail(unsigned promotion, unsigned msgType) {
    ASSERT(promotion < ACCOUNT_PROMOTIONS);
    switch (msgType) {
        case 79: return 82766;
        case 81: return 88083;
        case 82: return 88082;
        default: return s_promotion[promotion].detailText;
    }
}

u32 ConstAccountGetPromotionFormat(unsigned msgType) {
    // Message 78 has its own format, 79 to 97 share one, and everything outside that range gets
    // the third.
    if (msgType == PROMOTION_MSG_FIRST)
        return 82404;
    if (msgType > PROMOTION_MSG_FIRST && msgType <= PROMOTION_MSG_LAST)
        return 82405;
    return 81955;
}

u32 ConstAccountGetPromotionText1(unsigned msgType) {
    return msgType == PROMOTION_MSG_FIRST ? 82799 : 81953;
}

u32 ConstAccountGetPromotionText2(unsigned msgType) {
    return msgType == PROMOTION_MSG_FIRST ? 82800 : 81954;
}

u32 ConstAccountGetPromotionFileId(unsigned msgType) {
    switch (msgType) {
        case 79: return 345011;
        case 80: return 344388;
        case 81: return 359267;
        case 82: return 359265;
        // 0 means the message has no file.
        default: return 0;
    }
}

CONST_GET_VALUE(ConstObserveGetCategoryText, u32, index, s_categoryName)

u32 ConstObserveGetTypeText(unsigned type) {
    // Low types count from 1, so type 24 reads slot 23. Type 0 and the gap between the two ranges
    // end at STRINGS.
    if (type >= 1 && type <= arrsize(s_observeType))
        return s_observeType[type - 1];
    // The first comparison keeps the unsigned subtraction from wrapping. Type 101 reads slot 1.
    if (type >= OBSERVE_TYPE_HIGH_FIRST && type - OBSERVE_TYPE_HIGH_FIRST < arrsize(s_observeTypeHigh))
        return s_observeTypeHigh[type - OBSERVE_TYPE_HIGH_FIRST];
    return STRINGS;
}

const char16_t *ConstObserveFormatMatch(const ObserveMatch *match) {
    ASSERT(match);
    u32 text = match->type < arrsize(s_observeMatchText) ? s_observeMatchText[match->type]
                                                          : OBSERVE_MATCH_TEXT_OTHER;
    return TextEncode(text, TEXT_PARAM_NUM_1, match->number1, TEXT_PARAM_NUM_2, match->number2, 0);
}

CONST_GET_VALUE(ConstTournamentGetTicketText, u32, index, s_ticketName)

void ConstGuildGetService(unsigned service, u32 *outValue, u32 *outZero) {
    // The second output is 0 for every service, but its pointer is still required.
    ASSERT(service < GUILD_SERVICES);
    ASSERT(outValue);
    ASSERT(outZero);
    *outValue = s_guildService[service];
    *outZero = 0;
}

CONST_GET_RECORD(ConstGlowGet, GlowConst, index, s_glow)

CONST_GET_RECORD(ConstNpcBangGet, NpcBangConst, index, s_npcBang)

CONST_GET_RECORD(ConstEffectGet, EffectConst, index, s_effect)

CONST_GET_RECORD(ConstAuraGet, AuraConst, index, s_aura)

const EulaConst *ConstEulaGet(unsigned index) {
    ASSERT(index < arrsize(s_eula));
    // Records must stay in territory order, since the index is taken as the territory and this
    // check is what ties the two together.
    ASSERT(s_eula[index].territory == index);
    return &s_eula[index];
}

// Returns the next record of a category per call, then null. The caller starts the cursor at 0;
// entries of a category need not be adjacent, because others are stepped over.
const CreditsConst *ConstCreditsEnum(unsigned category, unsigned *cursor) {
    ASSERT(cursor);
    for (; *cursor < arrsize(s_credits); ++*cursor) {
        if (s_credits[*cursor].category == category)
            return &s_credits[(*cursor)++];
    }
    return nullptr;
}

CONST_GET_RECORD(ConstFeatGet, FeatConst, index, s_featData)

CONST_GET_RECORD(ConstStreakGetClass, StreakClassConst, index, s_streakClass)

// Callers keep the index within the agent view's music states.
CONST_GET_RECORD(ConstMusicGetMode, MusicModeConst, index, s_musicMode)
