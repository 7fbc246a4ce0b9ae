// The agreement dialog: the territory's agreement text in the text language, with accept and
// decline. A text that cannot be read leaves only decline.
#include <cstring>

#include "Base/File/File.h"
#include "Base/Rtl/Log.h"
#include "Client/Const/Const.h"
#include "Client/Ui/Account/ActDlgEula.h"
#include "Client/Ui/Controls/UiCtlSkin.h"
#include "Engine/Controls/CtlBtn.h"
#include "Engine/Controls/CtlScroll.h"
#include "Engine/Controls/CtlText.h"
#include "Engine/Text/TextCoded.h"
#include "Engine/Text/TextDecode.h"

namespace {

// Shows the agreement of one territory and reports the user's answer to the parent frame. Creation
// builds the child controls empty, then Load picks the file for the current text language, decodes
// it and fills the text page; a language change runs Load again. The EulaDialog behind the frame's
// parameter carries territory, version and text between messages. Load needs the children to
// exist, so Create has to run before it. A click on either button disables both and sends a single
// notification.
enum : u32 {
    TEXT_TITLE = 82,
    TEXT_ACCEPT = 83,
    TEXT_DECLINE = 84,
    VIEW_STYLES = 0x20000,
    ACCEPT_STYLES = 0x24000,
    DECLINE_STYLES = 0x22000,
    TERRITORIES = 7,
    LANGUAGES = 11,
};

struct EulaDialog {
    u32 territory = 0;
    u32 version = 0;
    std::u16string text;
};

char16_t *Coded(u32 textId) {
    return const_cast<char16_t *>(TextEncodeId(textId));
}

// Gives an empty string for a null path, a file that does not open or a read without data, so
// callers test only for emptiness. The decoded text is a copy, which lets the file data be
// released before the handle closes.
std::u16string ReadFile(const char16_t *path) {
    if (!path)
        return {};
    HFile file = FileOpen(path, FILE_OPEN_READ, nullptr);
    if (!file)
        return {};
    unsigned bytes = 0;
    const void *data = FileRead(file, &bytes);
    std::u16string text = data ? ActEulaDecode(data, bytes) : std::u16string();
    if (data)
        FileReleaseData(file, data);
    HandleClose(file);
    return text;
}

void Load(FrameId dialog, EulaDialog &object) {
    const EulaConst *eula = ConstEulaGet(object.territory);
    const u32 language = u32(TextGetLanguage());
    // A language outside the table falls back to page 0: language 10 uses its own entry, language
    // 11 uses entry 0.
    object.text = ReadFile(eula->pages[language < LANGUAGES ? language : 0]);
    object.version = eula->version;
    if (object.text.empty())
        LogMsg(LOG_TYPE_ERROR, "Agreement of territory %u: no text for language %u", object.territory, language);
    if (const FrameId view = FrameGetChild(dialog, ACT_DLG_EULA_CHILD_TEXT))
        if (const FrameId page = CtlViewGetPageFrame(view))
            CtlTextSetText(page, object.text.c_str());
    // Enabling follows the text just loaded, so a caller that wants accept to stay disabled must
    // disable it again afterwards.
    if (const FrameId accept = FrameGetChild(dialog, ACT_DLG_EULA_CHILD_ACCEPT))
        FrameEnable(accept, !object.text.empty());
}

void Create(FrameId dialog) {
    FrameCreate(dialog, 0, ACT_DLG_EULA_CHILD_TITLE, UiCtlTextProc, Coded(TEXT_TITLE), u"TxtTitle");
    if (const FrameId view = FrameCreate(dialog, VIEW_STYLES, ACT_DLG_EULA_CHILD_TEXT, UiCtlViewProc, nullptr, u"TxtEula"))
        CtlViewSetPage(view, 0, UiCtlTextProc, nullptr);
    FrameCreate(dialog, ACCEPT_STYLES, ACT_DLG_EULA_CHILD_ACCEPT, UiCtlBtnProc, Coded(TEXT_ACCEPT), u"BtnAccept");
    FrameCreate(dialog, DECLINE_STYLES, ACT_DLG_EULA_CHILD_DECLINE, UiCtlBtnProc, Coded(TEXT_DECLINE), u"BtnDecline");
    FrameApplyForm(dialog, u"ActDlgEula");
}

}  // namespace

std::u16string ActEulaDecode(const void *data, unsigned bytes) {
    if (bytes > ACT_EULA_MAX_BYTES)
        bytes = ACT_EULA_MAX_BYTES;
    // Halving drops an odd last byte: the 7 bytes FF FE 41 00 42 00 43 give three units, and
    // without the mark the text is "AB".
    std::u16string text(bytes / 2, u'\0');
    memcpy(text.data(), data, text.size() * 2);
    if (!text.empty() && text[0] == u'\xFEFF')
        text.erase(0, 1);
    // The text ends at a zero unit, as every reader of it would stop there.
    text.resize(std::char_traits<char16_t>::length(text.c_str()));
    return text;
}

int ActDlgEulaProc(const FrameMsgHdr *hdr, void *msgData, void *result) {
    const FrameId dialog = hdr->frameId;
    auto *object = hdr->param ? static_cast<EulaDialog *>(*hdr->param) : nullptr;
    switch (hdr->msgId) {
    case FRAME_MSG_CREATE: {
        const auto territory = u32(reinterpret_cast<uintptr_t>(*static_cast<void **>(msgData)));
        // Load uses the territory to look up the agreement record, so the range is checked before
        // anything is built.
        ASSERT(territory < TERRITORIES && "m_territory < TERRITORIES");
        *hdr->param = object = new EulaDialog;
        object->territory = territory;
        Create(dialog);
        FrameRegisterMsg(dialog, FRAME_MSG_LANGUAGE_CHANGED);
        Load(dialog, *object);
        break;
    }
    case FRAME_MSG_DESTROY:
        FrameUnregisterMsg(dialog, FRAME_MSG_LANGUAGE_CHANGED);
        delete object;
        *hdr->param = nullptr;
        break;
    case FRAME_MSG_LANGUAGE_CHANGED: {
        // The buttons keep their state unless the new text cannot be read.
        const bool accept = FrameIsEnabled(FrameGetChild(dialog, ACT_DLG_EULA_CHILD_ACCEPT));
        Load(dialog, *object);
        // Load has enabled accept for any readable text. Without this step a language change after
        // a click would reopen a button that the click had disabled.
        if (!accept)
            FrameEnable(FrameGetChild(dialog, ACT_DLG_EULA_CHILD_ACCEPT), false);
        FrameInvalidateSize(dialog);
        break;
    }
    case FRAME_MSG_NOTIFY: {
        const auto *notify = static_cast<const FrameMsgNotify *>(msgData);
        const bool accept = notify->controlId == ACT_DLG_EULA_CHILD_ACCEPT;
        if (notify->notifyId != CTL_BTN_NOTIFY_CLICK || (!accept && notify->controlId != ACT_DLG_EULA_CHILD_DECLINE))
            break;
        // Both buttons go dead before the parent hears of the click, so a second click cannot send
        // another answer.
        for (u32 code : {ACT_DLG_EULA_CHILD_ACCEPT, ACT_DLG_EULA_CHILD_DECLINE})
            if (const FrameId button = FrameGetChild(dialog, code))
                FrameEnable(button, false);
        // The version travels as a pointer-sized number, not as an address; decline sends 0.
        FrameNotify(dialog, accept ? ACT_DLG_EULA_NOTIFY_ACCEPT : ACT_DLG_EULA_NOTIFY_DECLINE,
                    reinterpret_cast<void *>(uintptr_t(accept ? object->version : 0)), nullptr);
        return 0;
    }
    default:
        break;
    }
    return FrameDefProc(hdr, msgData, result);
}
