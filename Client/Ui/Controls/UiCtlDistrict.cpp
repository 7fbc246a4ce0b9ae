// The district picker: region table, district names and drop list entry values.
#include "Client/Ui/Controls/UiCtlDistrict.h"

#include "Base/Rtl/Log.h"
#include "Client/Const/Const.h"
#include "Client/Lang/LangApi.h"
#include "Client/Net/Cli/VcRequest.h"
#include "Client/Pref/Pref.h"
#include "Client/Pref/PrefTable.h"
#include "Client/Ui/Controls/UiCtl.h"
#include "Client/Ui/Controls/UiCtlSkin.h"
#include "Client/Ui/Controls/UiShellSeam.h"
#include "Engine/Controls/CtlDropList.h"
#include "Engine/Dialog/DlgMsg.h"
#include "Engine/Text/TextCoded.h"
#include "Net/GameLib/GmLib.h"

namespace {

constexpr u32 TEXT_DISTRICT_NAME = 68160;

// The language a territory's districts are named by; -1 for the district's own.
i32 TerritoryNameLanguage(i32 territory) {
    switch (territory) {
    case 1:
        return LANGUAGE_KOREAN;
    case 3:
        return LANGUAGE_CHT;
    case 4:
        return LANGUAGE_JPN;
    case 5:
    case 6:
        return LANGUAGE_CHS;
    default:
        return -1;
    }
}

}  // namespace

unsigned UiDistrictGetRegion(i32 territory) {
    switch (territory) {
    case 0:
        return 0;
    case 1:
    case 3:
    case 4:
        return 3;
    case 2:
        return 4;
    case 5:
        return 2;
    case 6:
        return 1;
    case UI_TERRITORY_INTERNATIONAL:
        return 5;
    default:
        LogMsg(LOG_TYPE_ERROR, "District: territory %d has no region", territory);
        return UI_DISTRICT_REGIONS;
    }
}

u32 UiDistrictGetRegionText(unsigned region) {
    static const u32 kText[UI_DISTRICT_REGIONS] = {68161, 68162, 68162, 68162, 68163, 68164};
    return region < UI_DISTRICT_REGIONS ? kText[region] : 0;
}

const char16_t *UiDistrictGetNameText(i32 territory, i32 language) {
    const unsigned region = UiDistrictGetRegion(territory);
    if (region == UI_DISTRICT_REGIONS)
        return u"";
    const char16_t *regionName = TextEncodeId(UiDistrictGetRegionText(region));
    if (region == 5)
        return regionName;
    const i32 named = TerritoryNameLanguage(territory);
    const i32 nameLanguage = named < 0 ? language : named;
    if (nameLanguage < 0 || nameLanguage >= LANGUAGES)
        return regionName;
    const char16_t *languageName = TextEncodeId(LangGetNameText(LANGUAGE(nameLanguage)));
    return TextEncode(TEXT_DISTRICT_NAME, TEXT_PARAM_CODED_1, regionName, TEXT_PARAM_CODED_2, languageName, 0);
}

u32 UiDistrictEntryEncode(const UiDistrictEntry &entry) {
    return (u32(entry.territory) << 24) | ((u32(entry.language) << 16) & 0xFFFFFFu) | ((entry.kind & 0xF) << 12) |
           (entry.number & UI_DISTRICT_NUMBER_MAX);
}

UiDistrictEntry UiDistrictEntryDecode(u32 value) {
    return {(value >> 12) & 0xF, i32(i8(value >> 24)), i32(i8(value >> 16)), value & UI_DISTRICT_NUMBER_MAX};
}

// ---- the control ------------------------------------------------------------------------------------

namespace {

constexpr u32 CHILD_LIST = 0;
constexpr u32 CHILD_CONFIRM = 2;
constexpr u32 TEXT_ENTRY = 68159;
constexpr u32 TEXT_ANY_DISTRICT = 68155;
constexpr u32 TEXT_DISTRICT_NUMBER = 68157;
constexpr u32 TEXT_MORE = 68165;
constexpr u32 TEXT_CONFIRM_TRAVEL = 1144;
constexpr u32 MAP_KIND_NO_OTHER_DISTRICTS = 19;
constexpr UiDistrict kNoDistrict = {UI_MISSION_NONE, UI_TERRITORIES, UI_LANGUAGE_NONE, 0xFFFFFFFFu};

enum : u32 {
    WAIT_TYPE_COUNTS = 0,
    WAIT_TYPE_TRAVEL = 1,
    WAIT_TYPE_SELECTION_DIALOG = 2,
    WAIT_TYPE_CONFIRM = 3,
    WAIT_TYPES = 4,
};

struct UiCtlDistrict {
    FrameId m_frameId;
    UiDistrict current;   // "A": what the list is built for
    UiDistrict shown;     // "B": what the list last showed as selected
    u32 waits;
};

UiCtlDistrict *Obj(const FrameMsgHdr *hdr) {
    auto *ptr = static_cast<UiCtlDistrict *>(*hdr->param);
    ASSERT(ptr && "ptr");
    return ptr;
}

FrameId List(const UiCtlDistrict *obj) {
    return FrameGetChild(obj->m_frameId, CHILD_LIST);
}

// Districts of a language the counts do not keep count as one.
u32 CountOf(u32 mission, i32 territory, i32 language, bool *known) {
    *known = UiDistrictCountsQueryState(mission, territory) != UI_DISTRICT_COUNTS_NONE && language >= 0 &&
             language < i32(UI_DISTRICT_COUNT_LANGUAGES);
    return *known ? UiDistrictCountsGet(mission, territory, unsigned(language)) : 1;
}

u32 ListedCount(u32 mission, i32 territory, i32 language) {
    bool known;
    const u32 count = CountOf(mission, territory, language, &known);
    if (count > UI_DISTRICT_NUMBER_MAX)
        LogMsg(LOG_TYPE_ERROR, "District: %u districts listed as %u", count, UI_DISTRICT_NUMBER_MAX);
    return count == 0 ? 1 : count > UI_DISTRICT_NUMBER_MAX ? UI_DISTRICT_NUMBER_MAX : count;
}

// A number the counts say does not exist is sent as any district.
UiDistrict ApplyCountRule(UiDistrict district) {
    bool known;
    if (CountOf(district.mission, district.territory, district.language, &known) == 0 && known)
        district.instance = 0;
    return district;
}

u32 EntryValueOf(const UiDistrict &d) {
    return UiDistrictEntryEncode({d.instance ? UI_DISTRICT_ENTRY_NUMBER : UI_DISTRICT_ENTRY_ANY, d.territory,
                                  d.language, d.instance});
}

void AddAny(FrameId list, i32 territory, i32 language) {
    const char16_t *text = TextEncode(TEXT_ENTRY, TEXT_PARAM_CODED_1, UiDistrictGetNameText(territory, language),
                                      TEXT_PARAM_CODED_2, TextEncodeId(TEXT_ANY_DISTRICT), 0);
    CtlDropListAddItem(list, text, UiDistrictEntryEncode({UI_DISTRICT_ENTRY_ANY, territory, language, 0}));
}

void AddNumber(FrameId list, i32 territory, i32 language, u32 number) {
    const char16_t *text = TextEncode(TEXT_ENTRY, TEXT_PARAM_CODED_1, UiDistrictGetNameText(territory, language),
                                      TEXT_PARAM_CODED_2, TextEncode(TEXT_DISTRICT_NUMBER, TEXT_PARAM_NUM_1, number, 0),
                                      0);
    CtlDropListAddItem(list, text, UiDistrictEntryEncode({UI_DISTRICT_ENTRY_NUMBER, territory, language, number}));
}

void AddEntryOf(FrameId list, const UiDistrict &d) {
    if (d.instance)
        AddNumber(list, d.territory, d.language, d.instance);
    else
        AddAny(list, d.territory, d.language);
}

bool EntriesMatch(const UiDistrictEntry &a, const UiDistrictEntry &b) {
    if (a.kind != b.kind)
        return false;
    if (a.kind == UI_DISTRICT_ENTRY_MORE)
        return true;
    return a.territory == b.territory && a.language == b.language &&
           (a.kind != UI_DISTRICT_ENTRY_NUMBER || a.number == b.number);
}

// The last entry with the value, or -1.
u32 FindValue(FrameId list, u32 value) {
    u32 found = CTL_DROPLIST_INDEX_NULL;
    const u32 count = CtlDropListGetCount(list);
    for (u32 i = 0; i < count; ++i) {
        if (CtlDropListGetItemValue(list, i) == value)
            found = i;
    }
    return found;
}

bool TerritoryOffersOther(const UiDistrict &a, i32 territory) {
    unsigned count = 0;
    const LANGUAGE *languages = GmGetDistrictLanguages(unsigned(territory), &count);
    if (!count)
        return false;
    if (territory != a.territory)
        return true;
    for (unsigned i = 0; i < count; ++i) {
        if (languages[i] != a.language)
            return true;
    }
    return false;
}

void Rebuild(UiCtlDistrict *obj) {
    const FrameId list = List(obj);
    const UiDistrict &a = obj->current;
    const UiDistrict &b = obj->shown;

    const u32 selected = CtlDropListGetSelection(list);
    UiDistrictEntry before = {UI_DISTRICT_ENTRY_NONE, UI_TERRITORIES, UI_LANGUAGE_NONE, 0xFFFFFFFFu};
    if (selected != CTL_DROPLIST_INDEX_NULL)
        before = UiDistrictEntryDecode(CtlDropListGetItemValue(list, selected));

    const LANGUAGE uiLanguage = UiLanguageGet(0);
    const int account = VcGetAccountTerritory();
    FrameSendMsg(list, CTL_DROPLIST_MSG_CLEAR, nullptr, nullptr);

    AddAny(list, a.territory, a.language);
    const u32 count = ListedCount(a.mission, a.territory, a.language);
    for (u32 n = 1; n <= count; ++n)
        AddNumber(list, a.territory, a.language, n);
    if (a.instance > count)
        AddNumber(list, a.territory, a.language, a.instance);

    if (b.mission != UI_MISSION_NONE &&
        (b.territory != a.territory || b.language != a.language || (b.instance > count && b.instance != a.instance)))
        AddEntryOf(list, b);

    unsigned languageCount = 0;
    const LANGUAGE *languages = GmGetDistrictLanguages(unsigned(a.territory), &languageCount);
    for (unsigned i = 0; i < languageCount; ++i) {
        const LANGUAGE l = languages[i];
        if (l != a.language && (l == 0 || l == uiLanguage))
            AddAny(list, a.territory, l);
    }

    const bool internationalAllowed = GmTerritoryIsCompatible(unsigned(account), UI_TERRITORY_INTERNATIONAL);
    // Ids from the server at or past the table's end are no map: their kind is not asked.
    const bool noOtherDistricts = a.mission < UI_MISSION_NONE && internationalAllowed &&
                                  ConstMissionGetClientData(a.mission)->mapType == MAP_KIND_NO_OTHER_DISTRICTS;
    if (!noOtherDistricts) {
        static const i32 kOrder[] = {0, 2, 1, 4, 3, 6, 5, UI_TERRITORY_INTERNATIONAL};
        bool other = false;
        for (i32 t : kOrder) {
            if (GmTerritoryIsCompatible(unsigned(account), t) && TerritoryOffersOther(a, t)) {
                other = true;
                break;
            }
        }
        if (other) {
            if (a.territory == UI_TERRITORY_INTERNATIONAL) {
                const u32 t = PrefGetValue(PREF_VALUE_DISTRICT_LAST_VISITED_NON_INTERNATIONAL_LANGUAGE_2);
                const u32 l = PrefGetValue(PREF_VALUE_DISTRICT_LAST_VISITED_NON_INTERNATIONAL_LANGUAGE);
                if (t < u32(UI_TERRITORIES) && l < UI_DISTRICT_COUNT_LANGUAGES &&
                    GmTerritoryIsCompatible(unsigned(account), i32(t)) &&
                    GmGetDistrictLanguage(t, LANGUAGE(l)) == LANGUAGE(l))
                    AddAny(list, i32(t), i32(l));
                else
                    AddAny(list, account, GmGetDistrictLanguage(unsigned(account), uiLanguage));
            } else if (internationalAllowed) {
                AddAny(list, UI_TERRITORY_INTERNATIONAL,
                       GmGetDistrictLanguage(unsigned(UI_TERRITORY_INTERNATIONAL), LANGUAGE(0)));
            }
            CtlDropListAddItem(list, TextEncodeId(TEXT_MORE), UI_DISTRICT_ENTRY_MORE_VALUE);
        }
    }

    if (before.kind != UI_DISTRICT_ENTRY_NONE) {
        u32 match = CTL_DROPLIST_INDEX_NULL;
        const u32 entries = CtlDropListGetCount(list);
        for (u32 i = 0; i < entries; ++i) {
            if (EntriesMatch(UiDistrictEntryDecode(CtlDropListGetItemValue(list, i)), before))
                match = i;
        }
        if (match != CTL_DROPLIST_INDEX_NULL) {
            CtlDropListSetSelection(list, match);
            return;
        }
    }
    const u32 own = FindValue(list, EntryValueOf(a));
    ASSERT(own != CTL_DROPLIST_INDEX_NULL);
    CtlDropListSetSelection(list, own);
}

void Show(UiCtlDistrict *obj, const UiDistrict &district) {
    if (district == obj->shown)
        return;
    obj->shown = district;
    Rebuild(obj);
    const u32 index = FindValue(List(obj), EntryValueOf(obj->shown));
    const bool entryWasFound = index != CTL_DROPLIST_INDEX_NULL;
    ASSERT(entryWasFound);
    CtlDropListSetSelection(List(obj), index);
}

void ApplyEnable(UiCtlDistrict *obj) {
    FrameEnable(List(obj), FrameIsEnabled(obj->m_frameId) && !obj->waits);
}

void SetWait(UiCtlDistrict *obj, u32 waitType, bool set) {
    ASSERT(waitType < WAIT_TYPES);
    const bool waited = obj->waits != 0;
    if (set)
        obj->waits |= 1u << waitType;
    else
        obj->waits &= ~(1u << waitType);
    if (waited != (obj->waits != 0))
        ApplyEnable(obj);
}

void Travel(UiCtlDistrict *obj, const UiDistrict &district) {
    UiDistrict sent = ApplyCountRule(district);
    FrameBroadcastMsg(UI_MSG_TRAVEL_TO_DISTRICT, &sent, nullptr);
    SetWait(obj, WAIT_TYPE_TRAVEL, true);
}

void NotifySelect(UiCtlDistrict *obj, const UiDistrict &district) {
    UiDistrict sent = ApplyCountRule(district);
    FrameNotify(obj->m_frameId, UI_CTL_DISTRICT_NOTIFY_SELECT, &sent, nullptr);
}

void EndTravelWait(UiCtlDistrict *obj) {
    SetWait(obj, WAIT_TYPE_TRAVEL, false);
    Show(obj, obj->current);
}

void OnListSelect(UiCtlDistrict *obj, u32 index, bool travelMode) {
    if (index == CTL_DROPLIST_INDEX_NULL)
        return;
    const UiDistrictEntry entry = UiDistrictEntryDecode(CtlDropListGetItemValue(List(obj), index));
    const UiDistrict &a = obj->current;
    UiDistrict picked;
    bool dialog = false;
    switch (entry.kind) {
    case UI_DISTRICT_ENTRY_ANY:
        picked = {a.mission, entry.territory, entry.language, 0};
        break;
    case UI_DISTRICT_ENTRY_NUMBER:
        picked = {a.mission, entry.territory, entry.language, entry.number};
        break;
    default:
        picked = {a.mission, a.territory, a.language, 0};
        dialog = true;
        break;
    }
    Show(obj, picked);
    if (dialog) {
        // The full selection dialog is not offered yet: the list goes back to where the player is.
        LogMsg(LOG_TYPE_DEBUG, "District: selection dialog not available");
        Show(obj, a);
        return;
    }
    if (!travelMode) {
        NotifySelect(obj, picked);
        return;
    }
    const UiDistrict here = {MissionCliGetMission(), VcGetCurrentTerritory(), MissionCliGetLanguage(),
                             MissionCliGetDistrictNumber()};
    if (picked == here)
        return;
    const FrameId box = FrameCreate(obj->m_frameId, DLG_MSG_STYLE_WIDE | DLG_MSG_STYLE_IMAGE_1 |
                                                        DLG_MSG_STYLE_BTN_YES | DLG_MSG_STYLE_BTN_NO,
                                    CHILD_CONFIRM, UiCtlMsgBoxProc,
                                    const_cast<char16_t *>(TextEncodeId(TEXT_CONFIRM_TRAVEL)), nullptr);
    FrameAddClass(box, UiCtlDlgProc, 0);
    FrameSendMsg(box, DLG_MSG_MSG_SET_BTN_YES_TEXT, const_cast<char16_t *>(TextEncodeId(25)), nullptr);
    FrameSendMsg(box, DLG_MSG_MSG_SET_BTN_NO_TEXT, const_cast<char16_t *>(TextEncodeId(26)), nullptr);
    SetWait(obj, WAIT_TYPE_CONFIRM, true);
}

void OnNotify(UiCtlDistrict *obj, const FrameMsgNotify *n, bool travelMode) {
    if (n->controlId == CHILD_LIST) {
        if (n->notifyId == CTL_DROPLIST_NOTIFY_OPENED) {
            const FrameId list = List(obj);
            CtlDropListClose(list);
            if (UiDistrictCountsQueryState(obj->current.mission, obj->current.territory) == UI_DISTRICT_COUNTS_FRESH) {
                Rebuild(obj);
                CtlDropListOpen(list);
            } else {
                UiDistrictCountsRequest(obj->current.mission, obj->current.territory);
                SetWait(obj, WAIT_TYPE_COUNTS, true);
            }
        } else if (n->notifyId == CTL_DROPLIST_NOTIFY_SELECT) {
            OnListSelect(obj, u32(uintptr_t(n->notifyData)), travelMode);
        }
    } else if (n->controlId == CHILD_CONFIRM) {
        if (n->notifyId == DLG_MSG_NOTIFY_YES) {
            SetWait(obj, WAIT_TYPE_CONFIRM, false);
            Travel(obj, obj->shown);
        } else if (n->notifyId == DLG_MSG_NOTIFY_NO) {
            SetWait(obj, WAIT_TYPE_CONFIRM, false);
            Show(obj, obj->current);
        }
    }
}

void SetCurrent(UiCtlDistrict *obj, UiDistrict district) {
    if (district.instance > UI_DISTRICT_NUMBER_MAX) {
        LogMsg(LOG_TYPE_ERROR, "District: number %u shown as any district", district.instance);
        district.instance = 0;
    }
    if (district == obj->current)
        return;
    obj->current = district;
    CtlDropListClose(List(obj));
    Rebuild(obj);
    if (FrameIsEnabled(List(obj)))
        Show(obj, obj->current);
}

}  // namespace

int UiCtlDistrictProc(const FrameMsgHdr *hdr, void *msgData, void *result) {
    const bool travelMode = (hdr->styles & UI_CTL_DISTRICT_STYLE_TRAVEL) != 0;
    switch (hdr->msgId) {
    case FRAME_MSG_CREATE: {
        ASSERT(!*hdr->param && "!*hdr.param");
        auto *obj = new UiCtlDistrict{hdr->frameId, kNoDistrict, kNoDistrict, 0};
        *hdr->param = obj;
        FrameSetMouseFlags(hdr->frameId, 0, 0xFFFFFFFFu);
        const FrameId list = FrameCreate(hdr->frameId, 0x300, CHILD_LIST, UiCtlDropListProc, nullptr, nullptr);
        CtlDropListSetListHeight(list, 150.0f);
        ApplyEnable(obj);
        FrameRegisterMsg(hdr->frameId, UI_MSG_PARTY_INVITE_ERROR);
        FrameRegisterMsg(hdr->frameId, UI_MSG_PREGAME_RESULT);
        FrameRegisterMsg(hdr->frameId, UI_MSG_PARTY_READY_STATE);
        FrameRegisterMsg(hdr->frameId, UI_MSG_DISTRICT_COUNTS);
        break;
    }
    case FRAME_MSG_DESTROY:
        delete Obj(hdr);
        *hdr->param = nullptr;
        break;
    case FRAME_MSG_ENABLE: {
        const int answer = FrameDefProc(hdr, msgData, result);
        ApplyEnable(Obj(hdr));
        return answer;
    }
    case FRAME_MSG_NOTIFY:
        OnNotify(Obj(hdr), static_cast<const FrameMsgNotify *>(msgData), travelMode);
        return 0;
    case UI_CTL_DISTRICT_MSG_SET_CURRENT:
        SetCurrent(Obj(hdr), *static_cast<const UiDistrict *>(msgData));
        return 0;
    case UI_MSG_PARTY_INVITE_ERROR:
    case UI_MSG_PREGAME_RESULT:
        EndTravelWait(Obj(hdr));
        return 0;
    case UI_MSG_PARTY_READY_STATE:
        if (msgData && *static_cast<const u32 *>(msgData) == 0)
            EndTravelWait(Obj(hdr));
        return 0;
    case UI_MSG_DISTRICT_COUNTS: {
        UiCtlDistrict *obj = Obj(hdr);
        const auto *words = static_cast<const u32 *>(msgData);
        if (words && words[0] == obj->current.mission && i32(words[1]) == obj->current.territory &&
            (obj->waits & (1u << WAIT_TYPE_COUNTS))) {
            SetWait(obj, WAIT_TYPE_COUNTS, false);
            Rebuild(obj);
            CtlDropListOpen(List(obj));
        }
        return 0;
    }
    case FRAME_MSG_MEASURE: {
        const auto *m = static_cast<const FrameMsgMeasure *>(msgData);
        Coord2f size;
        const Coord2f bound = {m->available.x, 0};
        FrameMeasure(&size, List(Obj(hdr)), &bound);
        *m->size = {m->available.x, size.y};
        return 0;
    }
    case FRAME_MSG_SIZE: {
        const auto *s = static_cast<const FrameMsgSize *>(msgData);
        const FrameId list = List(Obj(hdr));
        Coord2f size;
        const Coord2f bound = {s->clientSize.x, 0};
        FrameMeasure(&size, list, &bound);
        const Coord2f pos = {0, 0};
        const Coord2f rect = {(hdr->styles & FRAME_STYLE_FOCUSABLE) ? s->clientSize.x : size.x, size.y};
        FrameSetRect(list, &pos, &rect);
        break;
    }
    default:
        break;
    }
    return FrameDefProc(hdr, msgData, result);
}
