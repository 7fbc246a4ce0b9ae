// The e-mail and password page the account wizards place in their page area (form "ActCrEmail"),
// the pass and fail marks the account pages share, and the account page art class.
#pragma once

#include "Base/Os/OsTypes.h"
#include "Engine/Frame/Frame.h"
#include "Engine/Frame/FrameImageList.h"

// Checks its fields after every change and notifies 6 when all four pass, else 7. Message 70
// (ACT_MSG_GET_EMAIL_RECORD) fills the caller's ActEmailRecord (ActCreate.h) and then clears both
// password fields: the password is typed again for another request.
int ActCrEmailProc(const FrameMsgHdr *hdr, void *msgData, void *result);

enum : u32 {
    ACT_CR_EMAIL_CHILD_EXPLAIN = 0,
    ACT_CR_EMAIL_CHILD_POLICY = 1,
    ACT_CR_EMAIL_CHILD_AGE = 2,
    ACT_CR_EMAIL_CHILD_EMAIL_TEXT = 3,
    ACT_CR_EMAIL_CHILD_EMAIL = 4,
    ACT_CR_EMAIL_CHILD_EMAIL_VERIFY_TEXT = 5,
    ACT_CR_EMAIL_CHILD_EMAIL_VERIFY = 6,
    ACT_CR_EMAIL_CHILD_PASSWORD_TEXT = 7,
    ACT_CR_EMAIL_CHILD_PASSWORD = 8,
    ACT_CR_EMAIL_CHILD_PASSWORD_VERIFY_TEXT = 9,
    ACT_CR_EMAIL_CHILD_PASSWORD_VERIFY = 10,
    ACT_CR_EMAIL_CHILD_EMAIL_IMG = 12,          // + check
    ACT_CR_EMAIL_CHILD_BORDER = 16,
    ACT_CR_EMAIL_CHILD_EMAIL_ERROR = 17,        // + check
    ACT_CR_EMAIL_CHECKS = 4,
};
enum : u32 {
    ACT_CR_PAGE_NOTIFY_COMPLETE = 6,
    ACT_CR_PAGE_NOTIFY_INCOMPLETE = 7,
};
constexpr unsigned ACT_CR_PASSWORD_MIN_CHARS = 7;

// The four checks of the page, in the order of their marks: the address has the shape "*@*.*",
// the confirmation equals it, the password has at least 7 characters, its confirmation equals it.
struct ActCrEmailChecks {
    bool passed[ACT_CR_EMAIL_CHECKS];
    bool All() const { return passed[0] && passed[1] && passed[2] && passed[3]; }
};
ActCrEmailChecks ActCrEmailCheck(const char16_t *email, const char16_t *emailVerify, const char16_t *password,
                                 const char16_t *passwordVerify);

// ---- the marks -----------------------------------------------------------------------------------
// The account pages' pass and fail marks: cells of the mark art shared with the name entry.
enum : u32 {
    ACT_MARK_PASSED = 1,
    ACT_MARK_FAILED = 3,
};

// ---- the account page art class ------------------------------------------------------------------
// Added with FrameAddClass(frame, ActPageArtProc, parameter): a strip 380 units high along the
// frame's top edge, of art 191398, or 191400 with ACT_PAGE_ART_ALT, tinted by bit 2 or bit 3.
int ActPageArtProc(const FrameMsgHdr *hdr, void *msgData, void *result);
enum : u32 {
    ACT_PAGE_ART_ALT = 0x1,
    ACT_PAGE_ART_TINT_A = 0x4,
    ACT_PAGE_ART_TINT_B = 0x8,
};
constexpr float ACT_PAGE_ART_HEIGHT = 380;
struct ActPageArtLook {
    u32 art;
    float hue;
    float saturation;
};
ActPageArtLook ActPageArtGetLook(u32 parameter);
