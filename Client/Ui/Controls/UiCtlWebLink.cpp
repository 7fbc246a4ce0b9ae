// The wiki link.
#include <string.h>

#include <string>

#include "Base/Rtl/Array.h"
#include "Base/Rtl/Str.h"
#include "Base/Services/Url.h"
#include "Client/Const/Const.h"
#include "Client/Ui/Controls/UiCtlGame.h"
#include "Client/Ui/Shared/UiShared.h"
#include "Client/Ui/UiTip/UiTip.h"
#include "Engine/Controls/CtlTextBtn.h"
#include "Engine/Text/TextCoded.h"

namespace {

// Runs a link control with one text button as its child and opens a web address when that button
// is clicked. The target is kept in a WebLink as a type and a number, with a name for guilds and a
// kind for maps. Each SET message stores its target through SetType and calls BuildTip last, since
// the tip is made from the stored fields. BuildAddress works out the address anew for the tip, for
// a click and for a caller that asks. The object hangs on hdr->param from FRAME_MSG_CREATE to
// FRAME_MSG_DESTROY.
constexpr unsigned kUrlChars = 256;
constexpr u32 kWikiPage = 20;
constexpr u32 kLinkLabelText = 3;
constexpr u32 kDefaultUrl = 4;
constexpr u32 kMapTypeExplorable = 2;

// linkType decides how value is read: as a fixed address id, or as a quest, map, skill or
// profession number. A guild link leaves value at 0 and uses guildName instead; mapKind counts for
// map links alone.
struct WebLink {
    FrameId frameId;
    u32 pageIsAvailable;
    u32 linkType;
    std::u16string guildName;
    u32 value;
    u32 mapKind;
};

// Valid between creation and destruction; a message that needs the object outside that span trips
// the assertion.
WebLink *Link(const FrameMsgHdr *hdr) {
    auto *obj = static_cast<WebLink *>(*hdr->param);
    ASSERT(obj && "obj");
    return obj;
}

void SetType(WebLink *obj, u32 type, u32 value) {
    // The name is dropped just when the type changes, so a caller must store a new guild name
    // after this call, not before it.
    if (type != obj->linkType)
        obj->guildName.clear();
    obj->linkType = type;
    obj->value = value;
}

void BuildAddress(const WebLink *obj, char *url, unsigned chars) {
    ASSERT(url && "urlText");
    ASSERT(chars && "charCount");
    // LINK_TYPES is the value a new object starts with, meaning that no target has been set yet.
    ASSERT(LINK_TYPES != obj->linkType && "LINK_TYPES != m_linkType");
    if (obj->linkType == UI_CTL_LINK_FIXED) {
        // Here the number names a complete address. The other types build a wiki page name first,
        // such as Game_link:Quest_123 for quest 123, and let UrlGet make the address.
        UrlGetDefault(obj->value, chars, url);
    } else {
        char page[kUrlChars];
        switch (obj->linkType) {
        case UI_CTL_LINK_QUEST: StrPrintf(page, kUrlChars, "Game_link:Quest_%u", obj->value); break;
        case UI_CTL_LINK_GUILD: {
            // The guild name comes from the server: spaces become '_', the rest is escaped.
            std::u16string name = obj->guildName;
            // The swap is made in a copy, so the stored name keeps its spaces, and before
            // UrlEscape, so that a name like "Blue Sky" is escaped as "Blue_Sky".
            for (char16_t &c : name)
                if (c == u' ')
                    c = u'_';
            std::string utf8(StrUtf8Bytes(name.c_str(), STR_NO_LIMIT), '\0');
            StrToUtf8(utf8.data(), name.c_str(), unsigned(utf8.size()));
            char escaped[kUrlChars];
            UrlEscape(escaped, utf8.c_str(), sizeof(escaped));
            StrPrintf(page, kUrlChars, "Guild:%s", escaped);
            break;
        }
        case UI_CTL_LINK_MAP: {
            const char *form = "Game_link:Outpost_%u";
            // An outpost is decided by mapKind alone. Otherwise the mission's client data is
            // asked: map 7 of the explorable type gives Game_link:Explorable_7, while another
            // type, or no data at all, gives Game_link:Mission_7.
            if (obj->mapKind != MISSION_MAP_OUTPOST) {
                const MissionClientData *data = ConstMissionGetClientData(obj->value);
                form = data && data->mapType == kMapTypeExplorable ? "Game_link:Explorable_%u" : "Game_link:Mission_%u";
            }
            StrPrintf(page, kUrlChars, form, obj->value);
            break;
        }
        case UI_CTL_LINK_SKILL: StrPrintf(page, kUrlChars, "Game_link:Skill_%u", obj->value); break;
        // Profession links arrive here, and so would a new link type without a case of its own.
        default: StrPrintf(page, kUrlChars, "Game_link:Skills_for_profession_%u", obj->value); break;
        }
        UrlGet(kWikiPage, page, chars, url);
    }
    ASSERT(url[0] && "urlText[0]");
}

// Turns the address into the button's tip in steps: shortened text, UTF-16, then coded text with
// the address as a literal.
void BuildTip(const WebLink *obj) {
    char url[kUrlChars], tip[kUrlChars];
    BuildAddress(obj, url, sizeof(url));
    UiCtlWebLinkTipText(url, tip, sizeof(tip));
    char16_t wide[kUrlChars];
    // The capacity is counted in characters. sizeof would do for the char buffers above, but for
    // wide it gives 512 where 256 is meant.
    StrFromUtf8(wide, tip, kUrlChars);
    TArray<char16_t> coded;
    TextBufferSet(&coded, 8, TEXT_PARAM_LITERAL_1, static_cast<const char16_t *>(wide), 0);
    const FrameId label = FrameGetChild(obj->frameId, 0);
    // The tip's data size is in bytes, so 10 coded characters are passed as 20.
    FrameSetTip(label, 0x2000, UiTipTextProc, coded.Ptr(), u32(coded.Count() * sizeof(char16_t)));
}

}  // namespace

// A wiki address is cut down to its host, another one loses just its scheme. The wiki test looks
// at how the address begins, so it is made before the scheme is skipped, and the cut is made in
// out, leaving the address unchanged.
void UiCtlWebLinkTipText(const char *address, char *out, unsigned chars) {
    // Our sites are https: both schemes go, or the cut below would leave "https:".
    const bool wiki = UiUrlIsWiki(address);
    const char *rest = address;
    if (!strncmp(rest, "https://", 8))
        rest += 8;
    else if (!strncmp(rest, "http://", 7))
        rest += 7;
    // The "%s" form copies the text as it is; an address with escaped characters contains '%'
    // signs, which must not be read as a format.
    StrPrintf(out, chars, "%s", rest);
    if (wiki)
        if (char *slash = strchr(out, '/'))
            *slash = 0;
}

void UiCtlWebLinkGetAddress(FrameId frameId, char *url, unsigned chars) {
    // result carries the buffer's capacity into the message here, not an answer out of it; the
    // text comes back through msgData.
    FrameSendMsg(frameId, UI_CTL_WEBLINK_MSG_GET_ADDRESS, url, &chars);
}

int UiCtlWebLinkProc(const FrameMsgHdr *hdr, void *msgData, void *result) {
    const FrameId id = hdr->frameId;
    switch (hdr->msgId) {
    case FRAME_MSG_CREATE: {
        ASSERT(!*hdr->param && "!obj");
        auto *obj = new WebLink{id, 1, LINK_TYPES, {}, 0, MISSION_MAP_OUTPOST};
        *hdr->param = obj;
        FrameCreate(id, 0x300, 0, CtlTextBtnProc, const_cast<char16_t *>(TextEncodeId(kLinkLabelText)), nullptr);
        // The order matters: the button must exist because the tip is attached to it, and a target
        // must be set because BuildAddress asserts that the type is no longer LINK_TYPES.
        SetType(obj, UI_CTL_LINK_FIXED, kDefaultUrl);
        BuildTip(obj);
        FrameRegisterMsg(id, FRAME_MSG_LANGUAGE_CHANGED);
        break;
    }
    case FRAME_MSG_DESTROY:
        delete static_cast<WebLink *>(*hdr->param);
        *hdr->param = nullptr;
        break;
    case FRAME_MSG_LANGUAGE_CHANGED:
        BuildTip(Link(hdr));
        break;
    case FRAME_MSG_NOTIFY: {
        const auto *notify = static_cast<const FrameMsgNotify *>(msgData);
        // Notifications from a control other than the button are left to FrameDefProc.
        if (notify->controlId != 0)
            break;
        if (notify->notifyId == CTL_TEXTBTN_NOTIFY_CLICK) {
            char url[kUrlChars];
            BuildAddress(Link(hdr), url, sizeof(url));
            UiOpenUrlString(url);
        } else if (notify->notifyId == CTL_TEXTBTN_NOTIFY_DECODED) {
            // The button's data goes to the parent unchanged, under the link's own notification
            // id.
            FrameNotify(id, UI_CTL_WEBLINK_NOTIFY_DECODED, notify->notifyData, nullptr);
        }
        break;
    }
    case FRAME_MSG_SIZE: {
        const auto *size = static_cast<const FrameMsgSize *>(msgData);
        Rect2f margins = {0, 0, size->clientSize.x, size->clientSize.y};
        FrameMarginsParams params = {};
        if (const FrameId label = FrameGetChild(id, 0))
            FrameMarginsPlace(label, FRAME_MARGINS_LEFT | FRAME_MARGINS_FILL_V | FRAME_MARGINS_CONSUME_H, &margins,
                              &params);
        break;
    }
    case FRAME_MSG_MEASURE: {
        auto *measure = static_cast<FrameMsgMeasure *>(msgData);
        *measure->size = {0, 0};
        if (const FrameId label = FrameGetChild(id, 0))
            FrameMeasure(measure->size, label, &measure->available);
        // The tall style adds 8 to the label's height, so 14 becomes 22; without a label the
        // height is 8.
        if (FrameTestStyles(id, UI_CTL_WEBLINK_STYLE_TALL))
            measure->size->y += 8;
        return 0;
    }
    case UI_CTL_WEBLINK_MSG_SET_URL: {
        // The id is carried in the pointer value itself; the quest, skill and profession messages
        // do the same.
        const u32 urlId = u32(uintptr_t(msgData));
        ASSERT(urlId != URL_ID_NONE && "urlId != URL_ID_NONE");
        ASSERT(urlId < URL_IDS && "urlId < URL_IDS");
        SetType(Link(hdr), UI_CTL_LINK_FIXED, urlId);
        BuildTip(Link(hdr));
        return 0;
    }
    case UI_CTL_WEBLINK_MSG_SET_QUEST: {
        const u32 challengeId = u32(uintptr_t(msgData));
        ASSERT(challengeId < CHALLENGES && "challengeId < CHALLENGES");
        SetType(Link(hdr), UI_CTL_LINK_QUEST, challengeId);
        BuildTip(Link(hdr));
        return 0;
    }
    case UI_CTL_WEBLINK_MSG_SET_GUILD: {
        const auto *guildName = static_cast<const char16_t *>(msgData);
        ASSERT(guildName && "guildName");
        ASSERT(guildName[0] && "guildName[0]");
        WebLink *obj = Link(hdr);
        // The type is set first because a change of type clears guildName, which would lose a name
        // stored earlier.
        SetType(obj, UI_CTL_LINK_GUILD, 0);
        // The string keeps its own copy, so the sender's buffer is not needed once the message
        // returns.
        obj->guildName = guildName;
        BuildTip(obj);
        return 0;
    }
    case UI_CTL_WEBLINK_MSG_SET_MAP: {
        const auto *msg = static_cast<const UiCtlWebLinkMap *>(msgData);
        ASSERT(msg && "msg");
        ASSERT(msg->missionId < MISSIONS && "msg.missionId < MISSIONS");
        ASSERT(msg->missionMap < MISSION_MAPS && "msg.missionMap < MISSION_MAPS");
        WebLink *obj = Link(hdr);
        SetType(obj, UI_CTL_LINK_MAP, msg->missionId);
        // mapKind must be stored before BuildTip, which chooses the page's form from it.
        obj->mapKind = msg->missionMap;
        BuildTip(obj);
        return 0;
    }
    case UI_CTL_WEBLINK_MSG_SET_SKILL: {
        const u32 skillId = u32(uintptr_t(msgData));
        ASSERT(skillId < SKILLS && "skillId < SKILLS");
        SetType(Link(hdr), UI_CTL_LINK_SKILL, skillId);
        BuildTip(Link(hdr));
        return 0;
    }
    case UI_CTL_WEBLINK_MSG_SET_PROFESSION: {
        const u32 professionId = u32(uintptr_t(msgData));
        ASSERT(professionId < CHAR_PROFESSIONS && "professionId < CHAR_PROFESSIONS");
        SetType(Link(hdr), UI_CTL_LINK_PROFESSION, professionId);
        BuildTip(Link(hdr));
        return 0;
    }
    case UI_CTL_WEBLINK_MSG_GET_TEXT: {
        auto *decodedText = static_cast<TArray<char16_t> *>(msgData);
        ASSERT(decodedText && "decodedText");
        const FrameId label = FrameGetChild(id, 0);
        u32 length = 0;
        FrameSendMsg(label, CTL_TEXTBTN_MSG_GET_TEXT_LENGTH, nullptr, &length);
        // One element more than the length leaves room for the terminator: a text of 5 needs 6.
        // The pointer is taken after the resize, which may move the storage.
        decodedText->SetCount(length + 1);
        CtlTextBtnGetText(label, decodedText->Ptr(), length + 1);
        return 0;
    }
    case UI_CTL_WEBLINK_MSG_GET_PAGE_AVAILABLE: {
        auto *pageIsAvailable = static_cast<u32 *>(msgData);
        ASSERT(pageIsAvailable && "pageIsAvailable");
        *pageIsAvailable = Link(hdr)->pageIsAvailable;
        return 0;
    }
    case UI_CTL_WEBLINK_MSG_SET_LABEL:
        CtlTextBtnSetCodedText(FrameGetChild(id, 0), static_cast<const char16_t *>(msgData));
        return 0;
    case UI_CTL_WEBLINK_MSG_GET_ADDRESS: {
        BuildAddress(Link(hdr), static_cast<char *>(msgData), *static_cast<unsigned *>(result));
        return 0;
    }
    default:
        break;
    }
    return FrameDefProc(hdr, msgData, result);
}
