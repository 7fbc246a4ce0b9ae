// The account field: an edit that marks characters no account name has and shows the regional
// suffix a name without '@' is completed with.
#include <vector>

#include "Base/Lang/LangApi.h"
#include "Base/Rtl/Char.h"
#include "Base/Rtl/Str.h"
#include "Client/Net/Cli/VcRequest.h"
#include "Client/Ui/Account/ActLogin.h"
#include "Client/Ui/Controls/UiCtlSkin.h"
#include "Engine/Controls/CtlEdit.h"
#include "Engine/Controls/CtlText.h"
#include "Engine/Text/TextDecode.h"
#include "Net/GameLib/Name.h"

namespace {

// Extends the edit control into an account field that marks characters an account name cannot hold
// and shows a regional suffix after the typed text. ActCtlLoginAccountProc is the entry point: the
// frame's slot owns an AccountField with the chosen territory, and changes of text, territory or
// language run RefreshSuffix, with RefreshMarks added when the text changed. The label's user
// value holds the suffix kind, and reading the account appends the text for that kind. The label
// is therefore state as well as display, and must be up to date before the account is read.
enum : u32 {
    SUFFIX_NONE = 7,
    EDIT_STYLE_ACCOUNT = 0x400000,
    SUFFIX_LABEL_STYLES = 0x20100,
    NAME_FLAG_SEPARATORS = 4,   // ';' and the backslash stand in an account name
    MARK = 1,
};
constexpr u32 kSuffixColor = 0x60FFFFFF;
constexpr float kSuffixGap = 4;

struct AccountField {
    u32 territory = ACT_LOGIN_TERRITORY_NONE;
};

// The welcome's territory while connected; none otherwise.
int ServerTerritory() {
    int value = 0;
    return VcGetAuthWelcome(&value) == 0 ? value : 0;
}

std::u16string TypedText(FrameId field) {
    // The extra unit makes room for the terminator. The resize below cuts it off again, together
    // with anything behind an earlier zero.
    std::u16string text(CtlEditGetTextLength(field) + 1, u'\0');
    CtlEditGetText(field, u32(text.size()), text.data());
    text.resize(StrLen(text.c_str()));
    return text;
}

void PlaceSuffix(FrameId field, FrameId label, const std::u16string &typed) {
    // Just right of the typed text, as tall as the field.
    Coord2f textSize = {0, 0};
    if (!typed.empty()) {
        // The huge bounds keep the field's own width out of the measurement.
        const Rect2f unbounded = {0, 0, 1e6f, 1e6f};
        FrameMeasureText(&textSize, field, typed.c_str(), int(typed.size()), &unbounded, 0, FRAME_TEXT_STYLE_DEFAULT, 0,
                         nullptr);
    }
    // The left inset is the text width plus the gap: text 60 wide puts the label at 64, an empty
    // field at 4.
    const FramePlacement place = {FRAME_ANCHOR_LEFT | FRAME_ANCHOR_RIGHT | FRAME_ANCHOR_BOTTOM | FRAME_ANCHOR_TOP,
                                  textSize.x + kSuffixGap, 0, 0, 0};
    FrameSetPlacement(label, &place);
}

// Brings the label in line with the text and territory: it is destroyed when no suffix applies and
// created on first need. If the kind is unchanged and force is false, the label only moves.
void RefreshSuffix(const AccountField &object, FrameId field, bool force) {
    const FrameId existing = FrameGetChild(field, ACT_LOGIN_ACCOUNT_CHILD_SUFFIX);
    const std::u16string typed = TypedText(field);
    const u32 kind = typed.find(u'@') != std::u16string::npos
                         ? SUFFIX_NONE
                         : ActLoginSuffixKind(object.territory, TextGetLanguage(), ServerTerritory());
    if (kind == SUFFIX_NONE) {
        if (existing)
            FrameDestroy(existing);
        return;
    }
    FrameId label = existing;
    if (!label) {
        label = FrameCreate(field, SUFFIX_LABEL_STYLES, ACT_LOGIN_ACCOUNT_CHILD_SUFFIX, UiCtlTextProc, nullptr, nullptr);
        if (!label)
            return;
        CtlTextSetColor(label, &kSuffixColor);
        FrameSetMouseFlags(label, 0, 0xFFFFFFFFu);
    } else if (FrameGetUserValue(label) == kind && !force) {
        PlaceSuffix(field, label, typed);
        return;
    }
    CtlTextSetText(label, ActLoginSuffixText(kind));
    // The kind is kept on the label for two readers: the unchanged test above and
    // ACT_LOGIN_ACCOUNT_MSG_GET.
    FrameSetUserValue(label, kind);
    PlaceSuffix(field, label, typed);
}

void RefreshMarks(FrameId field) {
    const std::u16string typed = TypedText(field);
    std::vector<u32> marks(typed.size());
    const u32 count = ActLoginMarkChars(typed.c_str(), marks.data(), u32(marks.size()));
    const CtlEditCharClasses classes = {count, marks.data()};
    FrameSendMsg(field, CTL_EDIT_MSG_SET_CHAR_CLASSES, const_cast<CtlEditCharClasses *>(&classes), nullptr);
}

}  // namespace

// The login territory outranks the text language, which outranks the server's territory. Territory
// 2 gives 6 even with Korean text; with no login territory and a language not listed here, server
// territory 3 gives 3.
u32 ActLoginSuffixKind(u32 loginTerritory, u32 textLanguage, int serverTerritory) {
    if (loginTerritory == 2)
        return 6;
    if (loginTerritory == 1)
        return 5;
    switch (textLanguage) {
    case LANGUAGE_KOREAN: return 1;
    case LANGUAGE_CHT: return 3;
    case LANGUAGE_JPN: return 4;
    default: break;
    }
    switch (serverTerritory) {
    case 1: return 1;
    case 3: return 3;
    case 4: return 4;
    default: return SUFFIX_NONE;
    }
}

const char16_t *ActLoginSuffixText(u32 kind) {
    switch (kind) {
    case 1: return u"@Sarvik";
    case 3: return u"@svtaiwan";
    case 4: return u"@svjapan";
    case 5: return u"@china-ct";
    case 6: return u"@china-cnc";
    default: return u"";
    }
}

u32 ActLoginMarkChars(const char16_t *text, u32 *marks, u32 maxMarks) {
    // A pasted zero unit ends the scan: the text stops there for every reader.
    u32 count = 0;
    // The limit is tested before the text is read, so an empty text with maxMarks 0 touches
    // neither array.
    for (; count < maxMarks && text[count]; ++count)
        marks[count] = NameValidateEmailChar(CharToLowerAscii(text[count]), NAME_FLAG_SEPARATORS) ? 0u : u32(MARK);
    return count;
}

int ActCtlLoginAccountProc(const FrameMsgHdr *hdr, void *msgData, void *result) {
    const FrameId field = hdr->frameId;
    // The object is null until FRAME_MSG_CREATE has filled the slot, so GET_BASE must not use it.
    auto *object = hdr->param ? static_cast<AccountField *>(*hdr->param) : nullptr;
    switch (hdr->msgId) {
    case FRAME_MSG_GET_BASE: {
        const auto *base = static_cast<FrameMsgGetBase *>(msgData);
        *base->styles |= EDIT_STYLE_ACCOUNT;
        *base->baseProc = UiCtlEditProc;
        return 0;
    }
    case FRAME_MSG_CREATE:
        *hdr->param = new AccountField;
        break;
    case FRAME_MSG_CREATED:
        FrameSendMsg(field, CTL_EDIT_MSG_SET_MAX_CHARS, reinterpret_cast<void *>(uintptr_t(ACT_LOGIN_ACCOUNT_CHARS + 1)),
                     nullptr);
        RefreshSuffix(*object, field, false);
        break;
    case FRAME_MSG_DESTROY:
        delete object;
        *hdr->param = nullptr;
        break;
    case ACT_LOGIN_ACCOUNT_MSG_GET: {
        const auto *get = static_cast<const ActLoginAccountGet *>(msgData);
        if (!get || !get->buffer || !get->bufferChars)
            return 0;
        CtlEditGetText(field, get->bufferChars, get->buffer);
        // A label exists only while a suffix applies, so "bob" with kind 1 is returned as
        // "bob@Sarvik", and a name typed with '@' is returned as typed.
        if (const FrameId label = FrameGetChild(field, ACT_LOGIN_ACCOUNT_CHILD_SUFFIX))
            StrCat(get->buffer, ActLoginSuffixText(u32(FrameGetUserValue(label))), get->bufferChars);
        return 0;
    }
    case ACT_LOGIN_ACCOUNT_MSG_SET_TERRITORY: {
        const auto territory = u32(reinterpret_cast<uintptr_t>(msgData));
        ASSERT(territory < LOGIN_TERRITORIES && "territory < LOGIN_TERRITORIES");
        object->territory = territory;
        // Forced, so the label's text is set again even if the new territory gives the same kind.
        RefreshSuffix(*object, field, true);
        return 0;
    }
    case CTL_EDIT_MSG_SET_TEXT: {
        // The base edit stores the text first, because both refreshes read it back from the field.
        // Returning its answer here keeps the message from reaching the base a second time below.
        const int answer = FrameDefProc(hdr, msgData, result);
        RefreshMarks(field);
        RefreshSuffix(*object, field, false);
        FrameInvalidateSize(field);
        return answer;
    }
    case FRAME_MSG_LANGUAGE_CHANGED:
        // Without a login territory the kind follows the text language, so a language change can
        // add, replace or remove the label.
        RefreshSuffix(*object, field, false);
        FrameInvalidateSize(field);
        break;
    case FRAME_MSG_NOTIFY_SELF:
        if (static_cast<const FrameMsgNotify *>(msgData)->notifyId == CTL_EDIT_NOTIFY_CHANGED) {
            RefreshMarks(field);
            RefreshSuffix(*object, field, false);
        }
        break;
    case FRAME_MSG_SIZE:
        if (const FrameId label = FrameGetChild(field, ACT_LOGIN_ACCOUNT_CHILD_SUFFIX))
            PlaceSuffix(field, label, TypedText(field));
        break;
    default:
        break;
    }
    return FrameDefProc(hdr, msgData, result);
}
