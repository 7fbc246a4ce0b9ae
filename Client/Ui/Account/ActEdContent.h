// The account content page of the account editing wizard (form "ActEdContent"): the account's
// campaigns, its account features and a link to the web store.
#pragma once

#include "Base/Os/OsTypes.h"
#include "Engine/Frame/Frame.h"

int ActEdContentProc(const FrameMsgHdr *hdr, void *msgData, void *result);

enum : u32 {
    ACT_ED_CONTENT_CHILD_TEXT_MAJOR = 0,
    ACT_ED_CONTENT_CHILD_LIST_MAJOR = 1,
    ACT_ED_CONTENT_CHILD_TEXT_MINOR = 2,
    ACT_ED_CONTENT_CHILD_LIST_MINOR = 3,
    ACT_ED_CONTENT_CHILD_STORE = 4,
};
enum : u32 {
    ACT_ED_CONTENT_TEXT_NO_CAMPAIGN = 125,
    ACT_ED_CONTENT_TEXT_NO_FEATURE = 124,
    ACT_ED_CONTENT_TEXT_FEATURE_COUNT = 120,   // the count, then the feature's text
    ACT_ED_CONTENT_TEXT_STORE = 123,
    ACT_ED_CONTENT_TEXT_STORE_68 = 82857,      // with account feature 68
    ACT_ED_CONTENT_TEXT_STORE_70 = 91381,      // with account feature 70, without 68
};
constexpr u32 ACT_ED_CONTENT_STORE_URL = 31;

// Whether a feature's line shows its count (text 120) rather than its text alone.
bool ActEdContentFeatureShowsCount(u32 feature);
