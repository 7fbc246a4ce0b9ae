// The e-mail and password page: four checks run as the player types, each with its mark; and the
// account page art class. The passwords typed here are read into buffers that are wiped, and are
// cleared from the page once a request took them; none of it is logged.
#include "Client/Ui/Account/ActCrEmail.h"

#include <string.h>

#include "Base/File/File.h"
#include "Base/Rtl/Log.h"
#include "Base/Rtl/Str.h"
#include "Client/Ui/Account/ActCreate.h"
#include "Client/Ui/Controls/UiCtlSkin.h"
#include "Client/Ui/UiNameCreator.h"
#include "Engine/Controls/Ctl.h"
#include "Engine/Controls/CtlEdit.h"
#include "Engine/Controls/CtlText.h"
#include "Engine/Gr/GrFvf.h"
#include "Engine/Gr/GrGeoset.h"
#include "Engine/Gr/GrMaterial.h"
#include "Engine/Gr/GrModel.h"
#include "Engine/Gr/GrTexture.h"
#include "Engine/Gr/GrTransform.h"
#include "Engine/Text/TextCoded.h"
#include "Net/GameLib/Name.h"

// Runs the e-mail page around a fixed order of four checks: index i picks the row in kFields, the
// verdict in passed, the mark image and the error text. An edit change makes Check read the four
// edits, judge them with ActCrEmailCheck, set the marks and send one notification. A request for
// the record copies address and password out, empties the password edits and checks again. The
// page art class at the end is separate: it turns its class parameter into a look and paints a
// strip. The assertion holds because the mark images come from the name entry, whose cell numbers
// must agree.
static_assert(u32(ACT_MARK_PASSED) == u32(UI_NAME_IMAGE_PASSED) && u32(ACT_MARK_FAILED) == u32(UI_NAME_IMAGE_FAILED));

namespace {

enum : u32 {
    TEXT_EXPLAIN = 31429,
    TEXT_POLICY = 54,
    TEXT_AGE = 79267,
    TEXT_EMAIL = 55,
    TEXT_EMAIL_VERIFY = 56,
    TEXT_PASSWORD = 172,
    TEXT_PASSWORD_VERIFY = 57,
    TEXT_ERROR_EMAIL = 52,
    TEXT_ERROR_EMAIL_VERIFY = 129,
    TEXT_ERROR_PASSWORD = 297,
    TEXT_ERROR_PASSWORD_VERIFY = 53,
};
constexpr u32 kSmallTextStyle = 8;
constexpr u32 kErrorStyles = 0x2000;
// Bit 0x4 alone selects the standard art with hue -3 and saturation 1.
constexpr u32 kArtParameter = ACT_PAGE_ART_TINT_A;
constexpr u32 kBorderFlags = 16;

// The page's marks: one list for every frame of the class.
HFrameImageList s_marks;
bool s_classInit;

// One check's row: child codes, text ids, frame names and edit style. The chars member is both the
// edit's typing limit and the size of the buffer it is read into, so the two cannot drift apart.
struct Field {
    u32 label, edit, text;
    const char16_t *labelName, *editName, *imageName, *errorName;
    u32 editStyles, chars;
};
// Row order is check order. Row 2 is the password: edit 8, mark 12 + 2 = 14, error text 17 + 2 =
// 19 and passed[2]. Moving a row also means moving its case in ErrorText, its buffer in Typed and
// its verdict in ActCrEmailCheck.
const Field kFields[ACT_CR_EMAIL_CHECKS] = {
    {ACT_CR_EMAIL_CHILD_EMAIL_TEXT, ACT_CR_EMAIL_CHILD_EMAIL, TEXT_EMAIL, u"EmailText", u"EmailEdit", u"ErrorEmailImg",
     u"ErrorEmail", 0, ACT_EMAIL_CHARS},
    {ACT_CR_EMAIL_CHILD_EMAIL_VERIFY_TEXT, ACT_CR_EMAIL_CHILD_EMAIL_VERIFY, TEXT_EMAIL_VERIFY, u"EmailVerifyText",
     u"EmailVerifyEdit", u"ErrorEmailVerifyImg", u"ErrorEmailVerify", 0, ACT_EMAIL_CHARS},
    {ACT_CR_EMAIL_CHILD_PASSWORD_TEXT, ACT_CR_EMAIL_CHILD_PASSWORD, TEXT_PASSWORD, u"PasswordText", u"PasswordEdit",
     u"ErrorPasswordImg", u"ErrorPassword", CTL_EDIT_STYLE_PASSWORD, ACT_PASSWORD_CHARS},
    {ACT_CR_EMAIL_CHILD_PASSWORD_VERIFY_TEXT, ACT_CR_EMAIL_CHILD_PASSWORD_VERIFY, TEXT_PASSWORD_VERIFY,
     u"PasswordVerifyText", u"PasswordVerifyEdit", u"ErrorPasswordVerifyImg", u"ErrorPasswordVerify",
     CTL_EDIT_STYLE_PASSWORD, ACT_PASSWORD_CHARS},
};

void *Value(uintptr_t value) {
    return reinterpret_cast<void *>(value);
}
char16_t *Coded(const char16_t *text) {
    return const_cast<char16_t *>(text);
}

const char16_t *ErrorText(unsigned check) {
    switch (check) {
    case 0: return TextEncodeId(TEXT_ERROR_EMAIL);
    case 1: return TextEncodeId(TEXT_ERROR_EMAIL_VERIFY);
    // The minimum length goes in as a number parameter, so the message follows the constant that
    // the check uses.
    case 2: return TextEncode(TEXT_ERROR_PASSWORD, TEXT_PARAM_NUM_1, ACT_CR_PASSWORD_MIN_CHARS, 0);
    default: return TextEncodeId(TEXT_ERROR_PASSWORD_VERIFY);
    }
}

// The fields' texts, wiped when they go.
struct Typed {
    // The buffers start empty, so an edit that does not exist reads as an empty string and fails
    // its check.
    char16_t email[ACT_EMAIL_CHARS] = {};
    char16_t emailVerify[ACT_EMAIL_CHARS] = {};
    char16_t password[ACT_PASSWORD_CHARS] = {};
    char16_t passwordVerify[ACT_PASSWORD_CHARS] = {};
    explicit Typed(FrameId page) {
        // Must stay in the order of kFields, since one index picks both the edit with its length
        // and the buffer.
        char16_t *const buffers[ACT_CR_EMAIL_CHECKS] = {email, emailVerify, password, passwordVerify};
        for (unsigned i = 0; i < ACT_CR_EMAIL_CHECKS; ++i)
            if (const FrameId edit = FrameGetChild(page, kFields[i].edit))
                CtlEditGetText(edit, kFields[i].chars, buffers[i]);
    }
    // An ordinary memset on an object about to end may be dropped by the optimiser; explicit_bzero
    // is not.
    ~Typed() { explicit_bzero(this, sizeof(*this)); }
    // Copying is barred so that the passwords are not spread over further objects by accident.
    Typed(const Typed &) = delete;
    Typed &operator=(const Typed &) = delete;
};

// Reads the four edits again even when one changed, because a confirmation depends on its partner:
// editing the password can undo the match below it. The texts are wiped on return, after the
// notification has been handled.
void Check(FrameId page) {
    const Typed typed(page);
    const ActCrEmailChecks checks =
        ActCrEmailCheck(typed.email, typed.emailVerify, typed.password, typed.passwordVerify);
    for (unsigned i = 0; i < ACT_CR_EMAIL_CHECKS; ++i)
        if (const FrameId image = FrameGetChild(page, ACT_CR_EMAIL_CHILD_EMAIL_IMG + i))
            CtlImageListSetImage(image, s_marks, checks.passed[i] ? ACT_MARK_PASSED : ACT_MARK_FAILED);
    FrameNotify(page, checks.All() ? ACT_CR_PAGE_NOTIFY_COMPLETE : ACT_CR_PAGE_NOTIFY_INCOMPLETE, nullptr, nullptr);
}

void Create(FrameId page) {
    const FrameId border = FrameCreate(page, 0, ACT_CR_EMAIL_CHILD_BORDER, ActBorderArtProc, nullptr, u"Border");
    if (border) {
        FrameSetLayer(border, -1);
        FrameSetClassFlags(border, ActBorderArtProc, kBorderFlags, 0);
    }
    FrameCreate(page, 0, ACT_CR_EMAIL_CHILD_EXPLAIN, CtlTextProc, Coded(TextEncodeId(TEXT_EXPLAIN)), u"EmailExplain");
    const struct {
        u32 code, text;
        const char16_t *name;
    } small[] = {{ACT_CR_EMAIL_CHILD_POLICY, TEXT_POLICY, u"EmailPolicyText"},
                 {ACT_CR_EMAIL_CHILD_AGE, TEXT_AGE, u"EmailAgeText"}};
    for (const auto &s : small)
        if (const FrameId label = FrameCreate(page, 0, s.code, CtlTextProc, Coded(TextEncodeId(s.text)), s.name))
            FrameSetTextStyle(label, kSmallTextStyle);
    // Builds one row per check: label, edit, mark and error text. The mark and error codes are
    // their base plus i, which Check and the click handling rely on.
    for (unsigned i = 0; i < ACT_CR_EMAIL_CHECKS; ++i) {
        const Field &f = kFields[i];
        FrameCreate(page, 0, f.label, CtlTextProc, Coded(TextEncodeId(f.text)), f.labelName);
        // The edit holds no more than the record's field takes.
        if (const FrameId edit = FrameCreate(page, f.editStyles | FRAME_STYLE_FOCUSABLE, f.edit, UiCtlEditProc,
                                             nullptr, f.editName))
            FrameSendMsg(edit, CTL_EDIT_MSG_SET_MAX_CHARS, Value(f.chars), nullptr);
        // No Check runs during creation, so the marks start as failed. Without an image list the
        // frame is created with no image at all.
        CtlImageListImage mark = {s_marks, ACT_MARK_FAILED};
        FrameCreate(page, 0, ACT_CR_EMAIL_CHILD_EMAIL_IMG + i, CtlImageListProc, s_marks ? &mark : nullptr,
                    f.imageName);
        // The error text takes a click: it leads to its field.
        if (const FrameId error = FrameCreate(page, kErrorStyles, ACT_CR_EMAIL_CHILD_EMAIL_ERROR + i, CtlTextProc,
                                              Coded(ErrorText(i)), f.errorName))
            FrameSetMouseFlags(error, FRAME_MOUSE_LEFT, 0);
    }
}

// Hands over the address and password. The order matters: the password must be copied before the
// edits are emptied, or the record would receive an empty one. The confirmation is not copied,
// only cleared.
void Read(FrameId page, ActEmailRecord *record) {
    if (const FrameId edit = FrameGetChild(page, ACT_CR_EMAIL_CHILD_EMAIL))
        CtlEditGetText(edit, ACT_EMAIL_CHARS, record->email);
    if (const FrameId edit = FrameGetChild(page, ACT_CR_EMAIL_CHILD_PASSWORD))
        CtlEditGetText(edit, ACT_PASSWORD_CHARS, record->password);
    record->email[ACT_EMAIL_CHARS - 1] = 0;
    record->password[ACT_PASSWORD_CHARS - 1] = 0;
    // The request takes the password from here; the edits let go of it (wiping their buffers).
    for (const u32 code : {ACT_CR_EMAIL_CHILD_PASSWORD, ACT_CR_EMAIL_CHILD_PASSWORD_VERIFY})
        if (const FrameId edit = FrameGetChild(page, code))
            CtlEditSetText(edit, u"");
    // With both password edits empty, checks 2 and 3 fail, so the page reports itself incomplete
    // until the password is typed again. The address and its confirmation stay, and so do their
    // marks.
    Check(page);
}

}  // namespace

// Judges the texts without touching the page. Each confirmation also requires its partner to pass;
// otherwise two empty fields would count as a match. With "abc" typed twice as the password, check
// 2 fails on length and check 3 fails with it, while "abcdefg" typed twice passes both. The four
// pointers must not be null.
ActCrEmailChecks ActCrEmailCheck(const char16_t *email, const char16_t *emailVerify, const char16_t *password,
                                 const char16_t *passwordVerify) {
    ASSERT(email && emailVerify && password && passwordVerify);
    ActCrEmailChecks checks = {};
    // Only the return value of the cleaning is used, 0 meaning accepted. The cleaned text is
    // dropped, and the confirmation is compared with the address as typed.
    char16_t cleaned[ACT_EMAIL_CHARS] = {};
    checks.passed[0] = NameCleanEmail(cleaned, email, ACT_EMAIL_CHARS, 0) == 0;
    checks.passed[1] = checks.passed[0] && StrCmp(email, emailVerify) == 0;
    checks.passed[2] = StrLen(password) >= ACT_CR_PASSWORD_MIN_CHARS;
    checks.passed[3] = checks.passed[2] && StrCmp(password, passwordVerify) == 0;
    return checks;
}

int ActCrEmailProc(const FrameMsgHdr *hdr, void *msgData, void *result) {
    const FrameId page = hdr->frameId;
    switch (hdr->msgId) {
    case FRAME_MSG_CLASS_INIT:
        ASSERT(!s_classInit && "!sm_imageList");
        s_classInit = true;
        s_marks = UiNameMarkImagesCreate();
        return 0;
    case FRAME_MSG_CLASS_UNINIT:
        ASSERT(s_classInit && "sm_imageList");
        // Cleared together with s_marks, so that the class can be initialised again later.
        s_classInit = false;
        HandleCloseSafe(s_marks);
        s_marks = nullptr;
        return 0;
    case FRAME_MSG_CREATE:
        Create(page);
        break;
    case FRAME_MSG_CREATED:
        // Classes go on once the frame is made: adding one moves the class list the create
        // message's header points into.
        FrameAddClass(page, CtlDefProc, 0);
        FrameAddClass(page, ActPageArtProc, kArtParameter);
        FrameApplyForm(page, u"ActCrEmail");
        break;
    case FRAME_MSG_NOTIFY: {
        const auto *notify = static_cast<const FrameMsgNotify *>(msgData);
        const u32 code = notify->controlId;
        if (notify->notifyId == CTL_EDIT_NOTIFY_CHANGED) {
            // Changes from a control outside the table are ignored.
            for (const Field &f : kFields)
                if (f.edit == code) {
                    Check(page);
                    break;
                }
        } else if (notify->notifyId == FRAME_NOTIFY_MOUSE && code >= ACT_CR_EMAIL_CHILD_EMAIL_ERROR &&
                   code < ACT_CR_EMAIL_CHILD_EMAIL_ERROR + ACT_CR_EMAIL_CHECKS) {
            // The distance from the first error text is the check index: code 19 gives 19 - 17 =
            // 2, the password edit. The range test above keeps the index within kFields.
            if (const FrameId edit = FrameGetChild(page, kFields[code - ACT_CR_EMAIL_CHILD_EMAIL_ERROR].edit))
                FrameSetFocus(edit);
        }
        return 0;
    }
    case ACT_MSG_GET_EMAIL_RECORD:
        if (msgData)
            Read(page, static_cast<ActEmailRecord *>(msgData));
        return 0;
    default:
        break;
    }
    return FrameDefProc(hdr, msgData, result);
}

// ---- the account page art class ------------------------------------------------------------------

namespace {

enum : u32 {
    ART_PAGE = 191398,
    ART_PAGE_ALT = 191400,
};

// The member order is the vertex layout that the geoset is told to expect: three position floats,
// then two texture coordinates. Changing one means changing the GR_FVF flags too.
struct ArtVertex {
    float x, y, z, u, v;
};

// Builds the strip's model anew for the paint and hands it to the frame. The handles made here are
// closed on the failure paths as well as on success, and a failure costs only the art: it is
// logged and the paint goes on.
void PaintStrip(FrameId frame, const Rect2f &rect, u32 parameter) {
    const ActPageArtLook look = ActPageArtGetLook(parameter);
    char16_t path[3];
    FileMakeArchivePath(look.art, path);
    // Opened for modification because its colours are adjusted next.
    HGrTexture texture = GrTextureCreateFromFile(path, GR_TEXTURE_NO_MIP_LEVELS | GR_TEXTURE_ENABLE_MODIFICATION);
    if (!texture) {
        LogMsg(LOG_TYPE_ERROR, "Account page art %u: no texture", look.art);
        return;
    }
    GrTextureAdjustColor(texture, 0, 1, look.hue, look.saturation, 1);
    const unsigned op = 7;
    const u32 texFlags = 0x192;
    HGrMaterial material = GrMaterialCreate(1, &texture, &op, &texFlags, nullptr, nullptr, 0x3E0, 0);
    // The material goes on using the texture after this, so only the local handle is given up. It
    // is closed before the material is tested, which covers the case where none was made.
    HandleClose(texture);
    // Y grows upwards: the strip hangs from the top edge at y1, so with y1 at 600 it ends at 220.
    // Its height is fixed, whatever the height of the rectangle, while its width follows the
    // rectangle.
    const float top = rect.y1, bottom = rect.y1 - ACT_PAGE_ART_HEIGHT;
    const ArtVertex vertices[4] = {
        {rect.x0, top, 0, 0, 0}, {rect.x1, top, 0, 1, 0}, {rect.x0, bottom, 0, 0, 1}, {rect.x1, bottom, 0, 1, 1}};
    // Two triangles share the edge from vertex 1 to vertex 2, top right to bottom left. Both run
    // in the same direction, so they face the same way.
    static const u16 kIndices[6] = {0, 1, 2, 1, 3, 2};
    HGrGeoset geoset = GrGeosetCreate(4, GR_FVF_POSITION | GR_FVF_TEXCOORD0, vertices, 6, kIndices, 0);
    // The model needs both parts. If either is null, the model is null too and one error branch
    // serves them all, which is why the two closes below must accept null.
    HGrModel model = geoset && material ? GrModelCreate(1, &geoset, &material, nullptr, nullptr) : nullptr;
    HandleCloseSafe(geoset);
    HandleCloseSafe(material);
    if (!model) {
        LogMsg(LOG_TYPE_ERROR, "Account page art %u not drawn: its model could not be made", look.art);
        return;
    }
    // The vertices are already in the frame's coordinates, so the model takes an identity world
    // transform. Push and pop leave the caller's transform as it was.
    GrTransformPush(GR_TRANSFORM_WORLD);
    GrTransformSetIdentity(GR_TRANSFORM_WORLD);
    GrModelSetTransform(model, 0);
    GrTransformPop(GR_TRANSFORM_WORLD, 1);
    GrModelSetRenderLayer(model, 6);
    FrameAddModels(frame, 1, &model, 0);
    HandleClose(model);
}

}  // namespace

// Bit 0x1 picks the art and the tint bits pick its colours, with tint A winning when both are set.
// So 0x5 gives 191400 with hue -3, 0x9 gives 191400 with hue -2.5, and 0 gives 191398 with hue 0.
// Tint B on the standard art is the one look that also lowers the saturation, to 0.46.
ActPageArtLook ActPageArtGetLook(u32 parameter) {
    if (parameter & ACT_PAGE_ART_ALT) {
        if (parameter & ACT_PAGE_ART_TINT_A)
            return {ART_PAGE_ALT, -3, 1};
        if (parameter & ACT_PAGE_ART_TINT_B)
            return {ART_PAGE_ALT, -2.5f, 1};
        return {ART_PAGE_ALT, 0, 1};
    }
    if (parameter & ACT_PAGE_ART_TINT_A)
        return {ART_PAGE, -3, 1};
    if (parameter & ACT_PAGE_ART_TINT_B)
        return {ART_PAGE, -1.6f, 0.46f};
    return {ART_PAGE, 0, 1};
}

// Adds its strip when layer bit 0 is dirty and passes the message on in any case, so the default
// handling still runs. The class flags hold the parameter given to FrameAddClass, so two frames
// can share this class with different looks.
int ActPageArtProc(const FrameMsgHdr *hdr, void *msgData, void *result) {
    if (hdr->msgId == FRAME_MSG_PAINT) {
        const auto *paint = static_cast<const FrameMsgPaint *>(msgData);
        if (paint->dirtyLayers & 1)
            PaintStrip(hdr->frameId, paint->frame, hdr->classFlags);
    }
    return FrameDefProc(hdr, msgData, result);
}
