// The message-of-the-day panel of the login screen and its collapsible items: the file's
// sections for this client, the seasonal announcements and the two rotations, faded in when any
// is there.
#include <cstring>
#include <string>
#include <vector>

#include "Base/File/File.h"
#include "Base/Lang/LangApi.h"
#include "Base/Rtl/Handle.h"
#include "Base/Rtl/Log.h"
#include "Base/Rtl/Str.h"
#include "Base/Rtl/Time.h"
#include "Client/Net/Cli/VcAuth.h"
#include "Client/Net/Cli/VcRequest.h"
#include "Client/Ui/Account/ActMotd.h"
#include "Client/Ui/Controls/UiCtlSkin.h"
#include "Client/Ui/Shared/UiShared.h"
#include "Engine/Controls/CtlBtn.h"
#include "Engine/Controls/CtlFrameList.h"
#include "Engine/Controls/CtlScroll.h"
#include "Engine/Controls/CtlTextMl.h"
#include "Engine/Text/TextCoded.h"
#include "Engine/Text/TextDecode.h"

namespace {

enum : u32 {
    TEXT_ANNOUNCE = 33250,
    TEXT_LITERAL = 8,
    VIEW_STYLES = 0x20000,
    HEADER_STYLES = 768,
    BODY_STYLES = 769,
    HEADER_TEXT_FLAGS = 272,
    PANEL_ART = 192406,
    HAND_CURSOR = 1,
    // Capacity, in char16_t units, of the address buffer in OpenAnchor.
    URL_CHARS = 256,
    // Sent by HeaderClickClass and matched in ActMotdItemProc together with the header's child id,
    // so both ends must use the same value.
    NOTIFY_HEADER_CLICK = 6,
};
constexpr float kFadeSeconds = 0.25f;
constexpr float kTextWidth = 310, kIndent = 20, kMargin = 10, kToggleSide = 16;
constexpr u32 kHeaderColour = 0xFFF0F0F0, kHeaderColourCht = 0xFFFFFFFF;

// A nonzero return from this source means there is no territory yet; Build then leaves the list
// empty.
int (*s_territory)(int *) = VcGetAuthWelcome;

// ---- the list item ---------------------------------------------------------------------------------
struct MotdItem {
    bool expanded = false;
};

// Returns an owned string, so the header and body texts in CreateItem each stay readable until
// their frame has been made. The literal counts only when textId is ACT_MOTD_TEXT_LITERAL; a null
// literal then becomes an empty text.
std::u16string CodedText(const char16_t *literal, u32 textId) {
    if (textId == ACT_MOTD_TEXT_LITERAL)
        return TextEncode(TEXT_LITERAL, TEXT_PARAM_LITERAL_1, literal ? literal : u"", 0);
    return TextEncodeId(textId);
}

// The header reports a press to its item, which toggles.
int HeaderClickClass(const FrameMsgHdr *hdr, void *msgData, void *result) {
    if (hdr->msgId == FRAME_MSG_MOUSE_BUTTON && static_cast<const FrameMsgMouse *>(msgData)->button == 0)
        FrameNotify(hdr->frameId, NOTIFY_HEADER_CLICK, nullptr, nullptr);
    // The press goes on to the text control as well, since the class only adds the notification.
    return FrameDefProc(hdr, msgData, result);
}

// Brings the children in line with object.expanded, both at creation and after each toggle. The
// size is invalidated because ItemHeight depends on the flag.
void ApplyExpanded(FrameId item, const MotdItem &object) {
    if (const FrameId body = FrameGetChild(item, ACT_MOTD_ITEM_CHILD_BODY))
        FrameShow(body, object.expanded);
    if (const FrameId toggle = FrameGetChild(item, ACT_MOTD_ITEM_CHILD_TOGGLE))
        FrameSendMsg(toggle, CTL_BTN_MSG_SET_CHECK, reinterpret_cast<void *>(uintptr_t(object.expanded)), nullptr);
    FrameInvalidateSize(item);
}

void Toggle(FrameId item, MotdItem &object) {
    char16_t sound[3];
    FileMakeArchivePath(ACT_MOTD_CLICK_SOUND, sound);
    UiPlaySound(sound, FALSE);
    object.expanded = !object.expanded;
    ApplyExpanded(item, object);
}

bool IsWebAddress(const char16_t *address) {
    return !StrCmpI(address, u"http://", 7) || !StrCmpI(address, u"https://", 8);
}

// An anchor of the body: its parameter, or its text when it has none, as a web address. The
// file comes from the server: only absolute web addresses open.
void OpenAnchor(FrameId body, u32 anchorId) {
    // Zeroed first, so that if the parameter call writes nothing, address[0] is still 0 and the
    // anchor's text is tried next.
    char16_t address[URL_CHARS] = {};
    CtlTextMlGetAnchorParam(body, anchorId, address, URL_CHARS);
    if (!address[0])
        CtlTextMlGetAnchorText(body, anchorId, address, URL_CHARS);
    if (!address[0]) {
        LogMsg(LOG_TYPE_ERROR, "MotD: anchor %u has neither an address nor a text", anchorId);
        return;
    }
    // This check comes after both sources have been tried, so an address taken from the anchor's
    // text has to pass it too.
    if (!IsWebAddress(address)) {
        LogMsg(LOG_TYPE_ERROR, "MotD: anchor %u is no web address, not opened", anchorId);
        return;
    }
    UiOpenUrlWide(address);
}

void CreateItem(FrameId item, const ActMotdItem &param) {
    if (const FrameId toggle = FrameCreate(item, 0, ACT_MOTD_ITEM_CHILD_TOGGLE, UiCtlBtnExpandProc, nullptr, nullptr)) {
        const Coord2f side = {kToggleSide, kToggleSide};
        FrameSetSize(toggle, &side);
        FrameSetCursor(toggle, HAND_CURSOR);
    }
    // The string must live until FrameCreate returns, because its buffer is passed as the creation
    // parameter.
    const std::u16string header = CodedText(param.header, param.headerText);
    if (const FrameId text = FrameCreate(item, HEADER_STYLES, ACT_MOTD_ITEM_CHILD_HEADER, CtlTextMlProc,
                                         const_cast<char16_t *>(header.c_str()), nullptr)) {
        // LANGUAGE_CHT gets text style 1 and full white; the other languages get style 7 and the
        // slightly darker F0F0F0.
        const bool cht = TextGetLanguage() == LANGUAGE_CHT;
        FrameSetTextStyle(text, cht ? 1 : 7);
        const u32 colour = cht ? kHeaderColourCht : kHeaderColour;
        CtlTextMlSetTextColor(text, &colour);
        CtlTextMlSetTextFlags(text, HEADER_TEXT_FLAGS);
        FrameSetCursor(text, HAND_CURSOR);
        FrameAddClass(text, HeaderClickClass, 0);
    }
    // The body is made even for a collapsed item; ApplyExpanded hides it afterwards, so a toggle
    // only has to show or hide it.
    const std::u16string body = CodedText(param.body, param.bodyText);
    FrameCreate(item, BODY_STYLES, ACT_MOTD_ITEM_CHILD_BODY, CtlTextMlProc, const_cast<char16_t *>(body.c_str()),
                nullptr);
}

// The child's size when wrapped at kTextWidth, with a height bound too large to matter. A missing
// child counts as 0 by 0, so the callers can add the result without a check.
Coord2f Measured(FrameId child) {
    Coord2f size = {0, 0};
    if (child) {
        const Coord2f bound = {kTextWidth, 1e6f};
        FrameMeasure(&size, child, &bound);
    }
    return size;
}

// Must agree with LayOutItem. With a header 18 high and a body 60 high, a collapsed item is 18 +
// 20 = 38 and an expanded one 38 + 60 + 10 = 108.
float ItemHeight(FrameId item, const MotdItem &object) {
    float height = Measured(FrameGetChild(item, ACT_MOTD_ITEM_CHILD_HEADER)).y + 2 * kMargin;
    if (object.expanded)
        height += Measured(FrameGetChild(item, ACT_MOTD_ITEM_CHILD_BODY)).y + kMargin;
    return height;
}

// Places the children inside the height that ItemHeight reported. For a header of 18 and a body of
// 60, the expanded body starts at y 10 and the header at 60 + 20 = 80, ending at 98, which leaves
// the last margin of the 108. Collapsed, the header itself starts at 10.
void LayOutItem(FrameId item, const MotdItem &object) {
    const FrameId header = FrameGetChild(item, ACT_MOTD_ITEM_CHILD_HEADER);
    const FrameId body = FrameGetChild(item, ACT_MOTD_ITEM_CHILD_BODY);
    const Coord2f headerSize = {kTextWidth, Measured(header).y};
    const Coord2f bodySize = {kTextWidth, Measured(body).y};
    Coord2f headerPos = {kIndent, kMargin};
    if (object.expanded) {
        const Coord2f bodyPos = {kIndent, kMargin};
        if (body)
            FrameSetRect(body, &bodyPos, &bodySize);
        headerPos.y = bodySize.y + 2 * kMargin;
    }
    if (header)
        FrameSetRect(header, &headerPos, &headerSize);
    if (const FrameId toggle = FrameGetChild(item, ACT_MOTD_ITEM_CHILD_TOGGLE)) {
        // The toggle lines up with the header's high-y end, not its start: a header at 80 and 18
        // high puts it at 82.
        const Coord2f pos = {0, headerPos.y + headerSize.y - kToggleSide}, side = {kToggleSide, kToggleSide};
        FrameSetRect(toggle, &pos, &side);
    }
}

// ---- the panel ---------------------------------------------------------------------------------------
FrameId ListPage(FrameId panel) {
    const FrameId view = FrameGetChild(panel, ACT_MOTD_CHILD_LIST);
    return view ? CtlViewGetPageFrame(view) : 0;
}

// Refills the list from nothing, at creation and again whenever the language, the welcome or a
// stored file changes what belongs in it. The panel is faded out first and faded in only at the
// end, so each early return leaves it hidden.
void Build(FrameId panel) {
    FrameFade(panel, 1, 0, kFadeSeconds, 0);
    const FrameId list = ListPage(panel);
    if (!list)
        return;
    // Cleared before the territory is asked for, so old items go even when the rebuild stops
    // there, and repeated calls do not pile up duplicates.
    CtlFrameListClear(list);
    int territory = 0;
    if (s_territory(&territory) != 0)
        return;
    std::vector<ActMotdEntry> entries;
    HProfile profile = ProfileCreate();
    char16_t path[3];
    FileMakeArchivePath(ACT_MOTD_FILE_ID, path);
    // Without an archive, or when the file cannot be added, its sections are just skipped; the
    // built-in announcements are still collected below.
    if (FileHasDefaultArchive() && ProfileAddFile(profile, path))
        ActMotdCollectFile(profile, ActMotdClientFlags(territory, unsigned(TextGetLanguage())), &entries);
    // The profile can go now, because the entries hold their literals in strings of their own.
    HandleClose(profile);
    ActMotdCollectBuiltIn(TimeGetSeconds(), TimeGetMinutes(), &entries);
    for (u32 i = 0; i < entries.size(); ++i) {
        const ActMotdEntry &e = entries[i];
        // Only the first entry starts expanded. The item and the pointers in it last only for this
        // pass or as long as entries, so the create message has to use them up during the call.
        ActMotdItem item = {e.header.c_str(), e.body.c_str(), e.headerText, e.bodyText, i == 0};
        CtlFrameListAddItem(list, 0, i, ActMotdItemProc, &item);
    }
    if (entries.empty())
        return;
    FrameFade(panel, 0, 1, kFadeSeconds, 0);
}

void CreatePanel(FrameId panel) {
    if (const FrameId label = FrameCreate(panel, 0, ACT_MOTD_CHILD_ANNOUNCE, UiCtlTextProc,
                                          const_cast<char16_t *>(TextEncodeId(TEXT_ANNOUNCE)), u"Announce"))
        FrameSetTextStyle(label, 8);
    if (const FrameId view = FrameCreate(panel, VIEW_STYLES, ACT_MOTD_CHILD_LIST, UiCtlViewProc, nullptr, u"List"))
        CtlViewSetPage(view, 0, CtlFrameListProc, nullptr);
    FrameApplyForm(panel, u"Motd");
    FrameSetOpacity(panel, 0);
    // Both registrations are undone in the destroy case of ActMotdProc; add or remove them in
    // pairs.
    FrameRegisterMsg(panel, FRAME_MSG_LANGUAGE_CHANGED);
    FrameRegisterMsg(panel, FRAME_MSG_INPUT_EVENT);
    // Tried at once in case the territory is already known; otherwise the welcome event brings
    // Build back later.
    Build(panel);
}

void PaintPanel(FrameId panel, const FrameMsgPaint *paint) {
    // The art belongs to layer bit 0, so a repaint of other layers alone draws nothing here.
    if (!(paint->dirtyLayers & 1))
        return;
    char16_t path[3];
    FileMakeArchivePath(PANEL_ART, path);
    const Coord2u dims = {128, 128};
    FrameAddArtFrameThirds(panel, &paint->client, path, &dims, 7, 26, 0, nullptr);
}

}  // namespace

void ActMotdSetTerritorySourceForTest(int (*territory)(int *value)) {
    s_territory = territory ? territory : VcGetAuthWelcome;
}

int ActMotdItemProc(const FrameMsgHdr *hdr, void *msgData, void *result) {
    const FrameId item = hdr->frameId;
    // The frame's slot for its MotdItem: filled by the create message and null again after
    // destroy.
    auto *object = hdr->param ? static_cast<MotdItem *>(*hdr->param) : nullptr;
    switch (hdr->msgId) {
    case FRAME_MSG_CREATE: {
        ASSERT(!object && "!*hdr.param");
        // msgData points at the creation parameter, which is itself the pointer to the ActMotdItem
        // that Build passed in, hence the two steps.
        const auto *param = static_cast<const ActMotdItem *>(*static_cast<void **>(msgData));
        ASSERT(param);
        *hdr->param = object = new MotdItem;
        object->expanded = param->expanded != FALSE;
        // The object is already in the frame's slot, so a message that arrives while the children
        // are being made finds it.
        CreateItem(item, *param);
        // Has to follow CreateItem, since it looks the children up by id.
        ApplyExpanded(item, *object);
        break;
    }
    case FRAME_MSG_DESTROY:
        delete object;
        *hdr->param = nullptr;
        break;
    case FRAME_MSG_MEASURE: {
        auto *measure = static_cast<FrameMsgMeasure *>(msgData);
        *measure->size = {kIndent + kTextWidth, ItemHeight(item, *object)};
        return 0;
    }
    case FRAME_MSG_SIZE:
        LayOutItem(item, *object);
        break;
    case FRAME_MSG_NOTIFY: {
        const auto *notify = static_cast<const FrameMsgNotify *>(msgData);
        // The button and the header lead to the same toggle; the button's check mark is then set
        // from the flag by ApplyExpanded.
        if ((notify->controlId == ACT_MOTD_ITEM_CHILD_TOGGLE && notify->notifyId == CTL_BTN_NOTIFY_CLICK) ||
            (notify->controlId == ACT_MOTD_ITEM_CHILD_HEADER && notify->notifyId == NOTIFY_HEADER_CLICK)) {
            Toggle(item, *object);
            return 0;
        }
        if (notify->controlId == ACT_MOTD_ITEM_CHILD_BODY && notify->notifyId == CTL_TEXTML_NOTIFY_ANCHOR_CLICK) {
            // notifyData carries the anchor's number itself in the pointer value, not an address
            // to read from.
            OpenAnchor(notify->frameId, u32(reinterpret_cast<uintptr_t>(notify->notifyData)));
            return 0;
        }
        break;
    }
    case ACT_MOTD_ITEM_MSG_IS_EXPANDED:
        return object && object->expanded ? 1 : 0;
    default:
        break;
    }
    return FrameDefProc(hdr, msgData, result);
}

int ActMotdProc(const FrameMsgHdr *hdr, void *msgData, void *result) {
    const FrameId panel = hdr->frameId;
    switch (hdr->msgId) {
    case FRAME_MSG_CREATE:
        CreatePanel(panel);
        break;
    case FRAME_MSG_DESTROY:
        FrameUnregisterMsg(panel, FRAME_MSG_LANGUAGE_CHANGED);
        FrameUnregisterMsg(panel, FRAME_MSG_INPUT_EVENT);
        break;
    case FRAME_MSG_LANGUAGE_CHANGED:
        // A full rebuild is needed: the language is part of the client flags that select the
        // file's sections, and it also decides the header's style and colour.
        Build(panel);
        break;
    case FRAME_MSG_INPUT_EVENT: {
        const auto *event = static_cast<const FrameMsgInputEvent *>(msgData);
        // The welcome can supply the territory that Build was missing, and a stored file may be
        // the announcements themselves. Events that carry a proc are passed over.
        if (!event->proc && (event->msgId == VC_MSG_WELCOME || event->msgId == VC_MSG_STORED_FILE))
            Build(panel);
        break;
    }
    case FRAME_MSG_PAINT:
        PaintPanel(panel, static_cast<const FrameMsgPaint *>(msgData));
        break;
    default:
        break;
    }
    return FrameDefProc(hdr, msgData, result);
}
