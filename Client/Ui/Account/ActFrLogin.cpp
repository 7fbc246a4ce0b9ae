// The login screen: the login dialog and the dialogs a sign-in may lead to, run in their order,
// the logo, the rating notice, the options and hide-interface buttons. Tells its parent 6 with
// the sign-in's record once the account is in.
#include <cstring>

#include "Base/Lang/LangApi.h"
#include "Base/Os/OsSystem.h"
#include "Base/Rtl/Log.h"
#include "Client/Const/Const.h"
#include "Client/Net/Cli/VcAuth.h"
#include "Client/Net/Cli/VcPortal.h"
#include "Client/Net/Cli/VcRequest.h"
#include "Client/Pref/Pref.h"
#include "Client/Ui/ActDlgConciseSkillTextOffer.h"
#include "Client/Ui/Account/ActDlgChooseAcct.h"
#include "Client/Ui/Account/ActDlgEula.h"
#include "Client/Ui/Account/ActDlgEmail.h"
#include "Client/Ui/Account/ActFrLogin.h"
#include "Client/Ui/Account/ActLogin.h"
#include "Client/Ui/Account/ActMatrixCard.h"
#include "Client/Ui/Account/ActMotd.h"
#include "Client/Ui/Controls/UiCtl.h"
#include "Client/Ui/Controls/UiCtlSkin.h"
#include "Client/Ui/Shared/ShellUiMsg.h"
#include "Client/Ui/Shared/UiArt.h"
#include "Client/Ui/UiError.h"
#include "Engine/Controls/CtlBtn.h"
#include "Engine/Controls/CtlText.h"
#include "Engine/Text/TextCoded.h"
#include "Engine/Text/TextDecode.h"
#include "Engine/Frame/FrameImageList.h"
#include "Engine/Gr/GrMaterial.h"
#include "Base/File/File.h"

namespace {

// Runs the login screen as a sequence of child dialogs over one LoginScreen record, which
// ActFrLogin allocates on create and frees on destroy. The login dialog is created with the screen
// and stays, hidden while a follow-up dialog is up; the follow-ups are opened on demand and
// destroyed once answered. OnSignedIn copies the sign-in's record, then the e-mail status, the
// agreement and the matrix card are checked in that order; a check either opens a dialog and
// stops, or calls the next. OnNotify, or OnInputEvent for the matrix card's result, takes up the
// chain where it stopped, until Finish notifies the parent.
enum : u32 {
    TEXT_OPTIONS = 1345,
    TEXT_RATING = 73187,
    TEXT_EMAIL_CHANGED = 315,
    TEXT_VALIDATE_SENT = 338,
    TITLE_LIMIT = 100298,

    CHILD_BOTTOM_BAR = 0,
    CHILD_HIDE_UI = 1,
    CHILD_RATING = 2,
    CHILD_RATING_REASON = 3,
    CHILD_MOTD = 4,
    CHILD_OPTIONS = 5,
    CHILD_ERROR_CHANGED = 0,
    CHILD_ERROR_VALIDATE = 6,
    CHILD_ERROR_MATRIX = 7,
    CHILD_RATING_TEXT = 9,
    CHILD_DIALOG_FIRST = 10,

    MSG_TERRITORY = VC_MSG_WELCOME,   // 10
    MSG_STORED_FILE = VC_MSG_STORED_FILE,
    MSG_MATRIX_RESULT = 191,

    HIDE_UI_STYLES = 0x8000,
    OPTIONS_STYLES = 0x20000,
    MAIL_RETURNED = 2,
    MAIL_REJECTED = 3,
    RATED_TERRITORY = 1,
    TERRITORIES = 7,
    REQUEST_KIND_LOGIN = 1,
};

// Offsets in the sign-in's record.
constexpr unsigned kResultEmail = 4, kResultNewEmail = 132, kResultEulaVersion = 272, kResultMatrix = 288,
                   kResultMatrixCells = 292;

// One dialog's recipe for OpenDialog. The layout name may be null; the title is a text id, set on
// the box only when it is below TITLE_LIMIT.
struct DialogSpec {
    FrameProc proc;
    const char16_t *layout;
    u32 title;
};
// Indexed by the ACT_LOGIN_DLG_ numbers, so the rows must keep their order: the login row at index
// 1 becomes child code 11.
const DialogSpec kDialogs[ACT_LOGIN_DIALOGS] = {
    {ActDlgEulaProc, u"Eula", 292},
    {ActDlgLoginProc, u"Login", 173},
    {ActMatrixCardProc, u"MatrixCard", 58760},
    {ActCtlChangeEmailProc, u"Rename", 311},
    {ActDlgValidationErrorProc, u"ValidationError", 333},
    {ActDlgChooseAcctProc, u"ChooseAccount", 1},
    {ActDlgSecurityCodeProc, nullptr, 1},
};

// The screen's state between messages. The sign-in's record has to outlive the notify that brought
// it, because the later checks read it after a dialog has been answered.
struct LoginScreen {
    // -1 means the server has named no territory yet; region stands in until it does.
    int selectedTerritory = -1;
    int region = 0;
    u8 result[VC_SIGN_IN_RESULT_BYTES] = {};
    u32 emailStatus = 0;
    // Kept here and not on the stack because the matrix-card dialog is handed a pointer to this
    // array.
    u32 cells[3] = {};  // the matrix card's, checked
};

// Carries a plain number in the pointer-sized parameter of a frame message; the result must not be
// dereferenced.
void *Value(uintptr_t value) {
    return reinterpret_cast<void *>(value);
}

// Dialog numbers are shifted past the fixed children's codes: dialog 0 is child 10, dialog 6 is
// child 16. OnNotify undoes the shift.
u32 DialogCode(u32 dialog) {
    return u32(CHILD_DIALOG_FIRST) + dialog;
}

FrameId Dialog(FrameId frame, u32 dialog) {
    return FrameGetChild(frame, DialogCode(dialog));
}

// For callers that rely on the login dialog being there: Create opens it and nothing here destroys
// it. Use Dialog where it may be absent.
FrameId LoginDialog(FrameId frame) {
    const FrameId login = Dialog(frame, ACT_LOGIN_DLG_LOGIN);
    ASSERT(login && "GetDialog(frame, DLG_LOGIN)");
    return login;
}

// A missing child is no error, so callers may clear a code without knowing whether it is in use.
void DestroyChild(FrameId frame, u32 code) {
    if (const FrameId child = FrameGetChild(frame, code))
        FrameDestroy(child);
}

// At most one box per dialog number may be open, which the second assert checks; a caller that may
// be asked twice, as for the security code, destroys the old box first.
FrameId OpenDialog(FrameId frame, u32 dialog, void *param) {
    ASSERT(dialog < ACT_LOGIN_DIALOGS && "dialog < DIALOGS");
    ASSERT(!Dialog(frame, dialog) && "!FrameGetChild(frame, code)");
    const DialogSpec &spec = kDialogs[dialog];
    const FrameId box = FrameCreate(frame, 0, DialogCode(dialog), spec.proc, param, spec.layout);
    if (!box)
        return 0;
    FrameAddClass(box, UiCtlDlgProc, 0);
    if (spec.title < TITLE_LIMIT)
        FrameSetTitle(box, TextEncodeId(spec.title));
    // The form belongs to the login screen and not to the box, so it is applied to the parent
    // again after a dialog is added.
    FrameApplyForm(frame, u"ActFrLogin");
    return box;
}

void ShowMotd(FrameId frame, bool show) {
    if (const FrameId motd = FrameGetChild(frame, CHILD_MOTD))
        FrameShow(motd, show);
}

// With withMotd false the message of the day is left as it is, not shown.
void HideLogin(FrameId frame, bool withMotd) {
    FrameShow(LoginDialog(frame), false);
    if (withMotd)
        ShowMotd(frame, false);
}

// Show, enable and focus the login dialog, with the message of the day.
void ShowLogin(FrameId frame) {
    const FrameId login = LoginDialog(frame);
    FrameShow(login, true);
    FrameEnable(login, true);
    FrameSetFocus(login);
    ShowMotd(frame, true);
}

// Called when the screen is created and again for each stored-file event, so an existing frame is
// kept.
void CreateMotd(FrameId frame) {
    if (FrameGetChild(frame, CHILD_MOTD))
        return;
    const FrameId motd = FrameCreate(frame, 0, CHILD_MOTD, ActMotdProc, nullptr, u"Motd");
    // With the security-code dialog up, HideLogin has already run, so a message of the day made
    // now has to be hidden here.
    if (motd && Dialog(frame, ACT_LOGIN_DLG_SECURITY_CODE))
        FrameShow(motd, false);
}

// The rating notice's art: three 85 x 128 cells side by side, the reason picture the left 167.
constexpr u32 ART_RATING = 106033;
// Three cells of 85 take up 255 of the art's 256 columns.
constexpr Coord2u kRatingArt = {256, 128}, kRatingCell = {85, 128};
constexpr u32 kRatingCells = 3, kRatingCellShown = 2;
constexpr float kReasonWidth = 167;

// The reason picture inside a drawn frame: the panel art over the whole frame, the picture inside
// its margins.
int ActRatingReasonProc(const FrameMsgHdr *hdr, void *msgData, void *result) {
    switch (hdr->msgId) {
    case FRAME_MSG_GET_BASE:
        *static_cast<FrameMsgGetBase *>(msgData)->baseProc = CtlImgProc;
        return 0;
    case FRAME_MSG_GET_INSETS:
        *static_cast<FrameInsets *>(result) = {3, 5, 3, 12};
        return 0;
    case FRAME_MSG_PAINT: {
        const auto *paint = static_cast<const FrameMsgPaint *>(msgData);
        // The panel art is added only when bit 0 says that its layer is being redrawn.
        if (paint->dirtyLayers & 1) {
            char16_t path[3];
            FileMakeArchivePath(UI_ART_PANEL, path);
            const Coord2u dims = {128, 128};
            FrameAddArtFrameThirds(hdr->frameId, &paint->frame, path, &dims, 7, 0, 0, nullptr);
        }
        // Unlike the two cases above, painting goes on to FrameDefProc after the panel is added.
        break;
    }
    default:
        break;
    }
    return FrameDefProc(hdr, msgData, result);
}

void CreateRatingPictures(FrameId frame) {
    // A client without an archive (a tool, a test) shows the notice without its pictures.
    const bool art = FileHasDefaultArchive();
    // Stays null without an archive, and the picture frame is then created with a null parameter.
    HFrameImageList cells = nullptr;
    if (art) {
        char16_t path[3];
        FileMakeArchivePath(ART_RATING, path);
        cells = FrameImageListCreate(17, 7, 18, &kRatingCell, &kRatingArt, path, kRatingCells);
    }
    CtlImageListImage cell = {cells, kRatingCellShown};
    // The user value records which territory the notice was built for; RebuildRating compares it
    // to tell whether the notice is still right.
    if (const FrameId rating = FrameCreate(frame, 0, CHILD_RATING, CtlImageListProc, cells ? &cell : nullptr,
                                           u"RatingKorea"))
        FrameSetUserValue(rating, RATED_TERRITORY);
    // Gives up this function's own handle once the child has been created; the call is made with
    // null too when there is no art.
    HandleCloseSafe(cells);
    // The reason picture takes 167 / 256, about 0.65, of the art's width at its full height, and
    // is shown 167 x 128.
    CtlImgImage reason = {art ? UiArtCreateMaterial(ART_RATING) : nullptr,
                          {kReasonWidth / float(kRatingArt.x), 1},
                          {0, 0},
                          {kReasonWidth, float(kRatingArt.y)}};
    FrameCreate(frame, 0, CHILD_RATING_REASON, ActRatingReasonProc, reason.material ? &reason : nullptr,
                u"RatingKoreaReason");
    HandleCloseSafe(reason.material);
}

// The server's territory wins over the user's region. With none selected and region 1 the notice
// is built; if the server then names 0, the stored 1 differs, so all three children are destroyed
// and none made.
void RebuildRating(FrameId frame, const LoginScreen &screen) {
    const int territory = screen.selectedTerritory != -1 ? screen.selectedTerritory : screen.region;
    const FrameId existing = FrameGetChild(frame, CHILD_RATING);
    // Avoids destroying and making the same notice again when a welcome repeats the territory.
    if (existing && FrameGetUserValue(existing) == uintptr_t(territory))
        return;
    for (u32 code : {CHILD_RATING, CHILD_RATING_REASON, CHILD_RATING_TEXT})
        DestroyChild(frame, code);
    if (territory != RATED_TERRITORY)
        return;
    CreateRatingPictures(frame);
    if (const FrameId text = FrameCreate(frame, 0, CHILD_RATING_TEXT, UiCtlTextProc,
                                         const_cast<char16_t *>(TextEncodeId(TEXT_RATING)), u"RatingKoreaTxt"))
        FrameSetTextStyle(text, 7);
}

// ---- the sign-in sequence ---------------------------------------------------------------------------
void Finish(FrameId frame, LoginScreen &screen) {
    // The frame is disabled before the parent is told, so the dialogs take no more input. The
    // record passed on lives in LoginScreen, which is deleted with the frame; keep this the last
    // use of the screen in any path that calls it.
    FrameEnable(frame, false);
    FrameNotify(frame, ACT_FR_LOGIN_NOTIFY_SIGNED_IN, screen.result, nullptr);
}

// The last check of the chain. A zero matrix field means no card is asked for and the sign-in is
// finished at once.
void CheckMatrix(FrameId frame, LoginScreen &screen) {
    u32 matrix = 0;
    memcpy(&matrix, screen.result + kResultMatrix, 4);
    if (!matrix) {
        Finish(frame, screen);
        return;
    }
    HideLogin(frame, true);
    // The cells come from the server: one off the card gets the general error, whose box logs out.
    u32 cells[3];
    // Three 4-byte cells, bytes 292 to 303 of the record, are copied out because the record is a
    // plain byte array.
    memcpy(cells, screen.result + kResultMatrixCells, sizeof(cells));
    for (u32 cell : cells)
        if (cell >= ACT_MATRIX_CELLS) {
            LogMsg(LOG_TYPE_ERROR, "Login: matrix-card cell %u is off the card", cell);
            UiErrorDlgCreate(frame, CHILD_ERROR_MATRIX, u"", FALSE, FALSE);
            return;
        }
    // Stored only after all three cells have passed the check, so the dialog is never given an
    // index off the card.
    memcpy(screen.cells, cells, sizeof(cells));
    OpenDialog(frame, ACT_LOGIN_DLG_MATRIX_CARD, screen.cells);
}

void CheckAgreement(FrameId frame, LoginScreen &screen) {
    // The server's word: every value but -1 (none) outside the table is refused, negatives included.
    const int territory = VcGetAccountTerritory();
    // The unsigned cast folds negatives into the upper bound check: -2 becomes 4294967294, which
    // is not below 7. Such an account goes on to the matrix check after the log line.
    if (territory != -1 && unsigned(territory) >= TERRITORIES) {
        // A territory the agreement table has no record of: nothing to agree to here.
        LogMsg(LOG_TYPE_ERROR, "Login: account territory %d has no agreement record", territory);
    } else if (territory != -1) {
        const EulaConst *eula = ConstEulaGet(unsigned(territory));
        // A version of 0 means there is nothing to agree to. Otherwise the account's own version
        // is one byte of the record: with 3 in the table and 2 in the record the dialog opens,
        // with 3 in both it does not.
        if (eula->version && eula->version != screen.result[kResultEulaVersion]) {
            HideLogin(frame, true);
            OpenDialog(frame, ACT_LOGIN_DLG_EULA, Value(uintptr_t(territory)));
            return;
        }
    }
    // Reached with no territory, one off the table, or an agreement already up to date; after the
    // dialog, OnNotify calls CheckMatrix itself.
    CheckMatrix(frame, screen);
}

void OnSignedIn(FrameId frame, LoginScreen &screen, const ActLoginResult *result) {
    // Clearing first matters when the reply is short or missing: the bytes it does not cover read
    // as 0, so no matrix card is asked for, instead of keeping an earlier sign-in's values. The
    // copy is cut at the buffer's size.
    memset(screen.result, 0, sizeof(screen.result));
    if (result && result->reply)
        memcpy(screen.result, result->reply,
               result->replyBytes < sizeof(screen.result) ? result->replyBytes : sizeof(screen.result));
    screen.emailStatus = result ? result->emailStatus : 0;
    // The sign-in has gone through, so a security-code dialog left from it is closed before any
    // follow-up opens.
    DestroyChild(frame, DialogCode(ACT_LOGIN_DLG_SECURITY_CODE));
    // These two states stop the chain before the agreement; the validation dialog's answer decides
    // whether it goes on.
    if (screen.emailStatus == MAIL_RETURNED || screen.emailStatus == MAIL_REJECTED) {
        HideLogin(frame, false);
        OpenDialog(frame, ACT_LOGIN_DLG_VALIDATION_ERROR, const_cast<ActLoginResult *>(result));
        return;
    }
    CheckAgreement(frame, screen);
}

// Copies 64 characters, 128 bytes, so the address at offset 4 ends just before the new one at 132.
// The last character is forced to zero, as the record need not end the text. The returned pointer
// is the caller's buffer.
const char16_t *ResultText(const LoginScreen &screen, unsigned offset, char16_t (&buffer)[64]) {
    memcpy(buffer, screen.result + offset, sizeof(buffer));
    buffer[63] = 0;
    return buffer;
}

// Notify ids have a meaning only together with the child that sent them: 6 is consent from the
// agreement dialog but cancel from the matrix card. So the child is picked first, the id second.
void OnNotify(FrameId frame, LoginScreen &screen, const FrameMsgNotify *notify) {
    const u32 id = notify->notifyId;
    const FrameId child = notify->frameId;
    switch (notify->controlId) {
    case CHILD_HIDE_UI:
        if (id == CTL_BTN_NOTIFY_CHECKED || id == CTL_BTN_NOTIFY_UNCHECKED)
            PrefSetFlag(PREF_FLAG_AUTO_HIDE_UI, id == CTL_BTN_NOTIFY_CHECKED ? 1 : 0);
        return;
    case CHILD_OPTIONS:
        if (id == CTL_BTN_NOTIFY_CLICK)
            FrameBroadcastMsg(UI_MSG_OPTIONS_MENU_2, nullptr, nullptr);
        return;
    // Shared by two cases: cells off the card, where no matrix dialog was opened, and an answer
    // the server refused, where it is still up. DestroyChild covers both.
    case CHILD_ERROR_MATRIX:
        if (id == UI_ERROR_NOTIFY_OK) {
            FrameDestroy(child);
            DestroyChild(frame, DialogCode(ACT_LOGIN_DLG_MATRIX_CARD));
            VcLogout();
            ShowLogin(frame);
        }
        return;
    // The box shown after the validation notice; its OK takes up the chain at the agreement check.
    case CHILD_ERROR_VALIDATE:
        if (id == UI_ERROR_NOTIFY_OK) {
            FrameDestroy(child);
            CheckAgreement(frame, screen);
        }
        return;
    default:
        break;
    }
    // Keeps the subtraction below from wrapping round for the fixed children's codes.
    if (notify->controlId < CHILD_DIALOG_FIRST)
        return;
    char16_t a[64], b[64];
    switch (notify->controlId - u32(CHILD_DIALOG_FIRST)) {
    case ACT_LOGIN_DLG_EULA:
        if (id == 6) {
            // The notify's data is a number in the pointer and not an address; its low byte is
            // sent. The chain then goes on without waiting for a reply.
            VcSendAuthByte(u8(reinterpret_cast<uintptr_t>(notify->notifyData)));
            FrameDestroy(child);
            CheckMatrix(frame, screen);
        } else if (id == 7) {
            FrameDestroy(child);
            VcLogout();
            ShowLogin(frame);
        }
        break;
    case ACT_LOGIN_DLG_LOGIN:
        if (id == ACT_DLG_LOGIN_NOTIFY_SIGNED_IN) {
            OnSignedIn(frame, screen, static_cast<const ActLoginResult *>(notify->notifyData));
        } else if (id == ACT_DLG_LOGIN_NOTIFY_CREATE) {
            // The same choice as in RebuildRating, so account creation starts with the territory
            // the notice was judged by.
            const int territory = screen.selectedTerritory != -1 ? screen.selectedTerritory : screen.region;
            FrameNotify(frame, ACT_FR_LOGIN_NOTIFY_CREATE, Value(uintptr_t(territory)), nullptr);
        } else if (id == 8) {
            FrameNotify(frame, ACT_FR_LOGIN_NOTIFY_8, nullptr, nullptr);
        } else if (id == ACT_DLG_LOGIN_NOTIFY_CHOOSE_ACCOUNT) {
            HideLogin(frame, true);
            // The account chooser takes the place of a code dialog that may still be open.
            DestroyChild(frame, DialogCode(ACT_LOGIN_DLG_SECURITY_CODE));
            OpenDialog(frame, ACT_LOGIN_DLG_CHOOSE_ACCOUNT, nullptr);
        } else if (id == ACT_DLG_LOGIN_NOTIFY_SECURITY_CODE) {
            HideLogin(frame, true);
            // A wrong code asked again replaces the dialog that is up.
            DestroyChild(frame, DialogCode(ACT_LOGIN_DLG_SECURITY_CODE));
            OpenDialog(frame, ACT_LOGIN_DLG_SECURITY_CODE, notify->notifyData);
        }
        break;
    case ACT_LOGIN_DLG_MATRIX_CARD:
        if (id == ACT_MATRIX_NOTIFY_ANSWER) {
            // The answer is the card's secret: sent, never logged; the card wipes its copy.
            VcRequest26(static_cast<const char16_t *>(notify->notifyData));
            // Blocks a second answer while the first is under way; MSG_MATRIX_RESULT enables the
            // dialog again.
            FrameEnable(child, false);
        } else if (id == 6) {
            FrameDestroy(child);
            VcLogout();
            ShowLogin(frame);
        }
        break;
    case ACT_LOGIN_DLG_RENAME:
        if (id == ACT_CHANGE_EMAIL_NOTIFY_CHANGED) {
            // The addresses come from the dialog's reply record, not the sign-in's.
            const auto *reply = static_cast<const u8 *>(notify->notifyData);
            // Both addresses are copied and terminated before the dialog is destroyed, because the
            // record comes from that dialog.
            memcpy(a, reply + kResultEmail, sizeof(a));
            memcpy(b, reply + kResultNewEmail, sizeof(b));
            a[63] = b[63] = 0;
            FrameDestroy(child);
            VcLogout();
            FrameSendMsg(LoginDialog(frame), ACT_DLG_LOGIN_MSG_CLEAR_PASSWORD, nullptr, nullptr);
            ShowMotd(frame, true);
            UiErrorDlgCreate(frame, CHILD_ERROR_CHANGED,
                             TextEncode(TEXT_EMAIL_CHANGED, TEXT_PARAM_LITERAL_1, a, TEXT_PARAM_LITERAL_2, b, 0),
                             FALSE, FALSE);
        } else if (id == 7) {
            FrameDestroy(child);
            VcLogout();
            ShowMotd(frame, true);
        }
        break;
    // Id 6 leads to changing the address, 7 logs out, 8 carries on to the agreement, and the
    // choose-account id, reused here, shows a notice first and carries on when that is closed.
    case ACT_LOGIN_DLG_VALIDATION_ERROR:
        if (id == 6) {
            FrameDestroy(child);
            HideLogin(frame, false);
            OpenDialog(frame, ACT_LOGIN_DLG_RENAME, nullptr);
        } else if (id == 7) {
            FrameDestroy(child);
            VcLogout();
            ShowLogin(frame);
        } else if (id == 8) {
            FrameDestroy(child);
            CheckAgreement(frame, screen);
        } else if (id == ACT_DLG_LOGIN_NOTIFY_CHOOSE_ACCOUNT) {
            FrameDestroy(child);
            ShowLogin(frame);
            UiErrorDlgCreate(frame, CHILD_ERROR_VALIDATE,
                             TextEncode(TEXT_VALIDATE_SENT, TEXT_PARAM_LITERAL_1, ResultText(screen, kResultEmail, a), 0),
                             FALSE, FALSE);
        }
        break;
    case ACT_LOGIN_DLG_CHOOSE_ACCOUNT:
        if (id == ACT_CHOOSE_NOTIFY_CHOSEN) {
            // The login dialog signs in with the choice and waits as after its own sign-in, in
            // view, so that its reply and error boxes show.
            const FrameId login = LoginDialog(frame);
            // The choice is handed over before the chooser is destroyed, since the data comes from
            // it.
            FrameSendMsg(login, ACT_DLG_LOGIN_MSG_CHOOSE_ACCOUNT, notify->notifyData, nullptr);
            FrameDestroy(child);
            FrameShow(login, true);
            ShowMotd(frame, true);
        } else if (id == ACT_CHOOSE_NOTIFY_CANCEL) {
            FrameDestroy(child);
            // No account has been chosen at this point, so the pending login request is cancelled
            // instead of logging out as the later dialogs do.
            VcCancelRequests(REQUEST_KIND_LOGIN);
            ShowLogin(frame);
        }
        break;
    case ACT_LOGIN_DLG_SECURITY_CODE:
        if (id == ACT_CODE_NOTIFY_DONE) {
            FrameDestroy(child);
            VcCancelRequests(REQUEST_KIND_LOGIN);
            // The login dialog was hidden for the code: it comes back (its reply re-enables it).
            FrameShow(LoginDialog(frame), true);
            ShowMotd(frame, true);
        }
        break;
    default:
        break;
    }
}

void OnInputEvent(FrameId frame, LoginScreen &screen, const FrameMsgInputEvent *event) {
    // Events that carry a proc are left alone here.
    if (event->proc)
        return;
    switch (event->msgId) {
    case MSG_TERRITORY:
        // A payload too short to hold the territory is ignored and the notice stays as it was.
        if (event->bytes >= 4) {
            memcpy(&screen.selectedTerritory, event->payload, 4);
            RebuildRating(frame, screen);
        }
        break;
    case MSG_STORED_FILE:
        CreateMotd(frame);
        break;
    case MSG_MATRIX_RESULT: {
        // The dialog may have been cancelled while the answer was under way; its result is then
        // dropped.
        const FrameId matrix = Dialog(frame, ACT_LOGIN_DLG_MATRIX_CARD);
        if (!matrix)
            break;
        // Enabled before the reply is read, so that a malformed one still leaves the user a dialog
        // to answer or cancel.
        FrameEnable(matrix, true);
        ErrorRecord record;
        if (!UiErrorRecordFromReply(event->msgId, event->payload, event->bytes, &record)) {
            LogMsg(LOG_TYPE_ERROR, "Login: a matrix-card result of %u bytes, ignored", event->bytes);
            break;
        }
        // A non-zero code opens the box whose OK logs out and returns to the login dialog; zero
        // means the card was accepted and the sign-in is complete.
        if (record.code) {
            UiErrorShowCode(frame, CHILD_ERROR_MATRIX, event->msgId, &record);
        } else {
            FrameDestroy(matrix);
            Finish(frame, screen);
        }
        break;
    }
    default:
        break;
    }
}

void Create(FrameId frame, LoginScreen &screen, void *createParam) {
    if (const FrameId hide = FrameCreate(frame, HIDE_UI_STYLES, CHILD_HIDE_UI, UiCtlBtnProc, nullptr, u"HideUi"))
        if (PrefGetFlag(PREF_FLAG_AUTO_HIDE_UI))
            FrameSendMsg(hide, CTL_BTN_MSG_SET_CHECK, Value(1), nullptr);
    // Has to come before ShowLogin below, which asserts that the login dialog exists. The screen's
    // own create parameter is passed on to it.
    OpenDialog(frame, ACT_LOGIN_DLG_LOGIN, createParam);
    FrameCreate(frame, OPTIONS_STYLES, CHILD_OPTIONS, UiCtlBtnProc, const_cast<char16_t *>(TextEncodeId(TEXT_OPTIONS)),
                u"OptionsBtn");
    if (const FrameId bar = FrameCreate(frame, 0, CHILD_BOTTOM_BAR, ActBottomBarProc, nullptr, u"BottomBar")) {
        FrameSetMouseFlags(bar, 0, 0xFFFFFFFFu);
        FrameSetLayer(bar, -1);
    }
    screen.selectedTerritory = -1;
    const int region = OsGetUserRegion();
    // The user's region is only a fallback; an unknown one, -1, becomes 0 so that it names a
    // territory.
    screen.region = region == -1 ? 0 : region;
    FrameRegisterMsg(frame, FRAME_MSG_INPUT_EVENT);
    // The welcome may have come before this screen was made, with no event left to bring it, so
    // the stored one is asked for; 0 means there is one.
    int territory = 0;
    if (VcGetAuthWelcome(&territory) == 0)
        screen.selectedTerritory = territory;
    RebuildRating(frame, screen);
    ShowLogin(frame);
    CreateMotd(frame);
    // Applied once more for the children created since OpenDialog applied it.
    FrameApplyForm(frame, u"ActFrLogin");
    FrameRegisterMsg(frame, FRAME_MSG_LANGUAGE_CHANGED);
}

void PaintLogo(FrameId frame, const FrameMsgPaint *paint) {
    // One bit per layer: the logo is added only when its own layer is being redrawn.
    if (!(paint->dirtyLayers & (1u << ActLoginLogoLayer)))
        return;
    const ActLoginLogo logo = ActLoginChooseLogo(TextGetLanguage(), OsGetUserLanguage());
    char16_t path[3];
    FileMakeArchivePath(logo.artFile, path);
    // The logo is centred across and hangs from the top edge moved by its offset. For a client
    // area of 1024 x 768 and the 512 x 128 logo with offset -18, mid is 512 and top 750, so the
    // rectangle runs from 256 to 768 across and from 622 to 750 in height.
    const float mid = paint->clientWidth / 2, top = paint->clientHeight + logo.offset;
    const Rect2f rect = {mid - logo.width / 2, top - logo.height, mid + logo.width / 2, top};
    const Coord2u dims = {u32(logo.width), u32(logo.height)};
    const Coord2f uvPos = {0, 0}, uvSize = {logo.width, logo.height};
    FrameAddArt(frame, &rect, path, &dims, &uvPos, &uvSize, 7, 18, ActLoginLogoLayer, nullptr);
}

}  // namespace

// Either language is enough to pick a Chinese logo, and traditional is tested first: simplified
// text on a system set to traditional gets the traditional one. The offset goes with each picture
// and moves it relative to the top edge.
ActLoginLogo ActLoginChooseLogo(int textLanguage, int userLanguage) {
    if (textLanguage == LANGUAGE_CHT || userLanguage == LANGUAGE_CHT)
        return {164309, 512, 256, 0};
    if (textLanguage == LANGUAGE_CHS || userLanguage == LANGUAGE_CHS)
        return {199311, 512, 256, 26};
    return {134737, 512, 128, -18};
}

int ActFrLogin(const FrameMsgHdr *hdr, void *msgData, void *result) {
    const FrameId frame = hdr->frameId;
    // The frame's param slot holds the LoginScreen from create to destroy. It is null before that,
    // and the handlers below dereference it unchecked, so they rely on create having run.
    auto *screen = hdr->param ? static_cast<LoginScreen *>(*hdr->param) : nullptr;
    switch (hdr->msgId) {
    case FRAME_MSG_CREATE:
        ASSERT(!screen && "!obj");
        *hdr->param = screen = new LoginScreen;
        // For this message msgData points at the creator's parameter, hence the extra dereference.
        Create(frame, *screen, *static_cast<void **>(msgData));
        break;
    case FRAME_MSG_DESTROY:
        ASSERT(screen && "obj");
        // Both registrations made by Create are undone before the state is deleted, so no event is
        // delivered to a freed record.
        FrameUnregisterMsg(frame, FRAME_MSG_INPUT_EVENT);
        FrameUnregisterMsg(frame, FRAME_MSG_LANGUAGE_CHANGED);
        delete screen;
        *hdr->param = nullptr;
        break;
    case FRAME_MSG_NOTIFY:
        OnNotify(frame, *screen, static_cast<const FrameMsgNotify *>(msgData));
        break;
    case FRAME_MSG_INPUT_EVENT:
        OnInputEvent(frame, *screen, static_cast<const FrameMsgInputEvent *>(msgData));
        break;
    case FRAME_MSG_LANGUAGE_CHANGED:
        // PaintLogo reads the language on each paint, so a repaint is enough to change the logo.
        FrameInvalidateContent(frame);
        break;
    case FRAME_MSG_PAINT:
        PaintLogo(frame, static_cast<const FrameMsgPaint *>(msgData));
        break;
    default:
        break;
    }
    // Handled messages come here as well; the cases above add to the default handling and do not
    // replace it.
    return FrameDefProc(hdr, msgData, result);
}

// Signs in from outside the screen. Just the password is passed on; the other arguments are
// unnamed and have no effect.
void ActFrLoginSubmit(FrameId loginFrame, const char16_t *, const char16_t *password, const char16_t *, BOOL) {
    // A null or no longer valid frame makes this a no-op.
    if (!loginFrame || !FrameIsValid(loginFrame))
        return;
    // Uses Dialog and not LoginDialog, so a screen without its login dialog is passed over without
    // an assert.
    if (const FrameId login = Dialog(loginFrame, ACT_LOGIN_DLG_LOGIN))
        FrameSendMsg(login, ACT_DLG_LOGIN_MSG_LOGIN, const_cast<char16_t *>(password), nullptr);
}
