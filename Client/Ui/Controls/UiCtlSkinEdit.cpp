// The edit box skins and the labelled edit box.
#include <algorithm>

#include "Base/Event/EvtOs.h"
#include "Base/Os/Ime/OsIme.h"
#include "Client/Ui/Controls/UiCtlSkin.h"
#include "Client/Ui/Controls/UiCtlSkinPriv.h"
#include "Client/Ui/UiTip/UiTip.h"
#include "Engine/Controls/CtlEdit.h"
#include "Engine/Controls/CtlInstance.h"
#include "Engine/Controls/CtlTextMl.h"
#include "Engine/Gr/GrBuild.h"
#include "Engine/Text/TextCoded.h"

using namespace UiSkin;

namespace {

// The Caps Lock warning's string.
constexpr unsigned kCapsWarningText = 42;

// The three handles below are shared by the edit boxes that carry UiCtlEditBoxProc. That proc
// makes them on FRAME_MSG_CLASS_INIT and closes them on FRAME_MSG_CLASS_UNINIT; the painting code
// just borrows them.
HFrameImageList s_editImeImageList;
HGrMaterial s_editCaretMaterial, s_editSelectionMaterial;

HGrMaterial SolidMaterial(u32 argb) {
    return GrBuildSolidColorMaterialEx(&argb, 0x3E0, 0);
}

// The input-method indicator's image, or -1 for none. The language and state come from the
// desktop's input method: a conversion state with a language that has none shows nothing.
int IndicatorImage(u32 language, u32 state) {
    if (language == 0 || language == 5)
        return -1;
    // A state below 0x10000 has an empty high half: zero gives image 0, another value the image
    // numbered like the language, so language 3 with state 1 gives 3.
    if (state < 0x10000)
        return state ? int(language) : 0;
    // From here the high half is at least 1 and is added to a base for the language: state 0x20000
    // gives 2 + 4 = 6 for IME_LANG_CHT and 2 + 15 = 17 for IME_LANG_CHS.
    if (language == IME_LANG_CHT)
        return int(state >> 16) + 4;
    if (language == IME_LANG_CHS)
        return int(state >> 16) + 15;
    return -1;
}

// True means the part was dealt with and UiCtlEditBoxProc ends the message; false lets it go on to
// FrameDefProc. The flags are compared as one whole value, not as bits, so each call paints a
// single part.
bool PaintEditBackground(FrameId id, const FrameMsgPaintBackground *paint) {
    HGrModel *out = static_cast<HGrModel *>(paint->outModel);
    const Coord2f uvSize = {1, 1}, uvPos = {0, 0};
    switch (paint->flags) {
    case CTL_EDIT_PAINT_FIELD:
        // Art 134717 needs both focus and an editable box; a read-only box keeps 134716 even while
        // it has the focus.
        Nine(id, paint->rect, FrameHasFocus(id) && !CtlEditIsReadOnly(id) ? 134717 : 134716, 32, 16, paint->layer,
             out);
        return true;
    case CTL_EDIT_PAINT_CARET:
    case CTL_EDIT_PAINT_SELECTION:
        FrameAddMaterial(id, &paint->rect,
                         paint->flags == CTL_EDIT_PAINT_CARET ? s_editCaretMaterial : s_editSelectionMaterial, &uvSize,
                         &uvPos, paint->layer, out);
        return true;
    case CTL_EDIT_PAINT_INDICATOR: {
        // Without focus nothing is drawn, yet the answer is still true, so the message does not go
        // on to FrameDefProc.
        if (!FrameHasFocus(id))
            return true;
        const int image = IndicatorImage(EventGetInputIndicatorLanguage(), EventGetInputIndicatorState());
        // The sign is tested before the cast, which would turn -1 into index 0xFFFFFFFF.
        if (image >= 0)
            FrameAddImage(id, &paint->rect, s_editImeImageList, u32(image), paint->layer, out);
        return true;
    }
    default:
        return false;
    }
}

// ---- labelled edit box ----------------------------------------------------------------------------------

FrameId Edit(FrameId id) {
    return FrameGetChild(id, UI_CTL_LABELED_EDIT_CHILD_EDIT);
}
FrameId Label(FrameId id) {
    return FrameGetChild(id, UI_CTL_LABELED_EDIT_CHILD_LABEL);
}

// A missing child measures 0 by 0, so the results of Edit and Label can be passed in without a
// test.
Coord2f MeasureChild(FrameId child, Coord2f available) {
    Coord2f size = {0, 0};
    if (child)
        FrameMeasure(&size, child, &available);
    return size;
}

// The class has no fields: its state lives in the two child frames, which Edit and Label look up
// by child code each time.
class CLabeledEdit : public CtlObject {
public:
    static FrameProc Handler(u32 msgId) {
        switch (msgId) {
        case FRAME_MSG_CREATE: return OnCreate;
        case FRAME_MSG_ENABLE: return OnEnable;
        case FRAME_MSG_NOTIFY: return OnNotify;
        case FRAME_MSG_SIZE: return OnSize;
        default: return nullptr;
        }
    }

private:
    static int OnCreate(const FrameMsgHdr *hdr, void *msgData, void *) {
        // msgData points to the create parameter's pointer. That inner pointer may be null, which
        // leaves the edit box with styles 0x300 alone and the label without text.
        const auto *params = static_cast<const UiCtlLabeledEditParams *>(*static_cast<void **>(msgData));
        const FrameId id = hdr->frameId;
        FrameCreate(id, (params ? params->editStyles : 0) | 0x300, UI_CTL_LABELED_EDIT_CHILD_EDIT, UiCtlEditProc,
                    nullptr, nullptr);
        const FrameId label = FrameCreate(id, 0, UI_CTL_LABELED_EDIT_CHILD_LABEL, CtlTextMlProc,
                                          const_cast<char16_t *>(params ? params->codedLabel : nullptr), nullptr);
        if (label) {
            CtlTextMlSetTextFlags(label, 16);
            FrameSetMouseFlags(label, 0, 0xFFFFFFFFu);  // clicks reach the edit box's parent
        }
        return 0;
    }
    static int OnEnable(const FrameMsgHdr *hdr, void *msgData, void *) {
        // The new state is whether msgData is null; it is not an address to read. The label is not
        // told.
        if (const FrameId edit = Edit(hdr->frameId))
            FrameEnable(edit, msgData != nullptr);
        return 0;
    }
    static int OnNotify(const FrameMsgHdr *hdr, void *msgData, void *) {
        const auto *notify = static_cast<const FrameMsgNotify *>(msgData);
        // Ids 6 to 11 from a child are sent on as this frame's own, with data and parameter
        // unchanged, so the parent can listen to the labelled box as to a plain edit box. Ids such
        // as 5 or 12 stop here.
        if (notify->notifyId >= 6 && notify->notifyId <= 11)
            FrameNotify(hdr->frameId, notify->notifyId, notify->notifyData, notify->notifyParam);
        return 0;
    }
    // The label centred vertically against the edit box, the edit box filling the rest.
    static int OnSize(const FrameMsgHdr *hdr, void *msgData, void *) {
        const auto *size = static_cast<const FrameMsgSize *>(msgData);
        const FrameId id = hdr->frameId, edit = Edit(id), label = Label(id);
        if (!edit || !label)
            return 0;
        const Coord2f room = size->clientSize;
        const float labelH = MeasureChild(label, room).y, editH = MeasureChild(edit, room).y;
        Rect2f margins = {0, 0, room.x, room.y};
        // The label gets its own copy of the margins, so the space reserved above it does not also
        // push the edit box down.
        Rect2f labelMargins = margins;
        // The shorter child is moved down by half the difference: with a label of 10 and an edit
        // box of 16 the label drops by 3 and the matching reserve for the edit box below is max(0,
        // -3) = 0.
        FrameMarginsReserve(std::max(0.0f, (editH - labelH) / 2), FRAME_MARGINS_TOP, &labelMargins);
        FrameMarginsPlace(label, 148, &labelMargins, nullptr);
        // The label has to be placed first, because the edit box starts from the left edge that
        // placing it leaves in labelMargins.
        margins.x0 = labelMargins.x0;
        // Half the frame's text height is kept as a gap between label and edit box.
        FrameMarginsReserve(FrameGetTextHeight(id) / 2, FRAME_MARGINS_LEFT, &margins);
        FrameMarginsReserve(std::max(0.0f, (labelH - editH) / 2), FRAME_MARGINS_TOP, &margins);
        FrameMarginsPlace(edit, 48, &margins, nullptr);
        return 0;
    }
};

}  // namespace

// CtlEditProc is the base and the look is added as a separate class, which lets UiCtlEditAutoProc
// put the same UiCtlEditBoxProc on a different base.
int UiCtlEditProc(const FrameMsgHdr *hdr, void *msgData, void *result) {
    switch (hdr->msgId) {
    case FRAME_MSG_GET_BASE:
        return Base(msgData, CtlEditProc);
    case FRAME_MSG_CREATE: {
        const int answer = FrameDefProc(hdr, msgData, result);
        // The class is added after the default creation has run, and just to a frame that is still
        // valid; the answer of that creation is returned either way.
        if (FrameIsValid(hdr->frameId))
            FrameAddClass(hdr->frameId, UiCtlEditBoxProc, 0);
        return answer;
    }
    default:
        break;
    }
    return FrameDefProc(hdr, msgData, result);
}

int UiCtlEditBoxProc(const FrameMsgHdr *hdr, void *msgData, void *result) {
    const FrameId id = hdr->frameId;
    switch (hdr->msgId) {
    case FRAME_MSG_CLASS_INIT:
        // The caret material also serves as the mark that the shared handles exist. A second init
        // without an uninit between would overwrite open handles.
        ASSERT(!s_editCaretMaterial && "!s_editCaretMaterial");
        // The list holds 24 images of 17 by 17 texels, and IndicatorImage returns indices into it.
        s_editImeImageList = MakeList(0, 17, 8959, 128, 128, 24);
        // The top byte is the alpha: the caret is opaque, while the selection has 0x60, or 96 of
        // 255, and lets what lies beneath show through.
        s_editCaretMaterial = SolidMaterial(0xFFF0F0F0u);
        s_editSelectionMaterial = SolidMaterial(0x60A096DCu);
        break;
    case FRAME_MSG_CLASS_UNINIT:
        HandleCloseSafe(s_editImeImageList);
        HandleCloseSafe(s_editCaretMaterial);
        HandleCloseSafe(s_editSelectionMaterial);
        // Nulling the handles lets the assertion above hold if the class is initialised again.
        s_editImeImageList = nullptr;
        s_editCaretMaterial = s_editSelectionMaterial = nullptr;
        break;
    case FRAME_MSG_PAINT_BACKGROUND:
        if (PaintEditBackground(id, static_cast<const FrameMsgPaintBackground *>(msgData)))
            return 0;
        break;
    case FRAME_MSG_GET_INSETS:
        return Answer(result, {6, 3, 6, 3});
    case FRAME_MSG_ENABLE:
        // CTL_EDIT_MSG_DRAW_TEXT picks its colour by the enabled state, so the content must be
        // drawn anew when that changes.
        FrameInvalidateContent(id);
        break;
    case CTL_EDIT_MSG_DRAW_TEXT: {
        const auto *record = static_cast<const FrameTextRecord *>(msgData);
        FrameAddText(id, record->text, record->length, &record->rect, record->alignFlags, FRAME_TEXT_STYLE_DEFAULT,
                     record->textFlags, FrameIsEnabled(id) ? kLight : kGrey, nullptr, record->models, 6);
        return 0;
    }
    case CTL_EDIT_MSG_GET_CAPS_WARNING:
        *static_cast<CtlEditCapsWarning *>(result) = {TextEncodeId(kCapsWarningText), UiCtlTipProc};
        return 0;
    case CTL_EDIT_MSG_GET_CHILD_PROCS:
        ASSERT(result && "param");
        *static_cast<CtlEditChildProcs *>(result) = {UiCtlImeCandProc, UiCtlImeReadingProc, UiCtlScrollProc};
        return 0;
    default:
        break;
    }
    return FrameDefProc(hdr, msgData, result);
}

int UiCtlLabeledEditProc(const FrameMsgHdr *hdr, void *msgData, void *result) {
    const FrameId id = hdr->frameId;
    switch (hdr->msgId) {
    case FRAME_MSG_MEASURE: {
        // The class handles the message first and its answer is kept, but the size is then
        // overwritten below: the full width on offer and the height of the taller child, inside
        // which OnSize centres the shorter one.
        const int answer = CtlInstance<CLabeledEdit>::Proc(hdr, msgData, result);
        auto *measure = static_cast<FrameMsgMeasure *>(msgData);
        const float h = std::max(MeasureChild(Edit(id), measure->available).y,
                                 MeasureChild(Label(id), measure->available).y);
        *measure->size = {measure->available.x, h};
        return answer;
    }
    // The room of 1e6 by 1e6 keeps the space on offer from limiting the label's size.
    case UI_CTL_LABELED_EDIT_MSG_GET_LABEL_SIZE:
        *static_cast<Coord2f *>(result) = MeasureChild(Label(id), {1e6f, 1e6f});
        return 0;
    case UI_CTL_LABELED_EDIT_MSG_SET_LABEL_COLOR:
        if (const FrameId label = Label(id))
            CtlTextMlSetTextColor(label, static_cast<const u32 *>(msgData));
        return 0;
    default:
        // Messages 70 to 81, both ends included, go straight to the edit box. Without one the
        // answer is 0 and result stays untouched.
        if (hdr->msgId >= 70 && hdr->msgId <= 81) {
            const FrameId edit = Edit(id);
            return edit ? FrameSendMsg(edit, hdr->msgId, msgData, result) : 0;
        }
        break;
    }
    return CtlInstance<CLabeledEdit>::Proc(hdr, msgData, result);
}

Coord2f UiCtlLabeledEditGetLabelSize(FrameId frameId) {
    // The size starts at zero, so the caller gets 0 by 0 if the message is not answered.
    Coord2f size = {0, 0};
    FrameSendMsg(frameId, UI_CTL_LABELED_EDIT_MSG_GET_LABEL_SIZE, nullptr, &size);
    return size;
}

void UiCtlLabeledEditSetLabelColor(FrameId frameId, u32 argb) {
    FrameSendMsg(frameId, UI_CTL_LABELED_EDIT_MSG_SET_LABEL_COLOR, &argb, nullptr);
}
