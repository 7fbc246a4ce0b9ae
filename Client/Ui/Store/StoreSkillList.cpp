// The skill-unlock list of a pack: one group a profession with its header, two skills a row with
// their icons and names; names are decoded asynchronously and each group is sorted by name once
// all its names are in.
#include <algorithm>
#include <vector>

#include "Base/File/File.h"
#include "Base/Rtl/Log.h"
#include "Base/Rtl/Str.h"
#include "Client/Char/CharSkills.h"
#include "Client/Const/Const.h"
#include "Client/Ui/Controls/UiCtl.h"
#include "Client/Ui/Controls/UiCtlSkin.h"
#include "Client/Ui/Shared/UiShared.h"
#include "Client/Ui/Store/StoreFile.h"
#include "Client/Ui/Store/StoreProducts.h"
#include "Client/Ui/Store/StoreProductsPriv.h"
#include "Client/Ui/UiIcon.h"
#include "Engine/Controls/CtlFrameList.h"
#include "Engine/Controls/CtlScroll.h"
#include "Engine/Controls/CtlText.h"
#include "Engine/Frame/FrameImageList.h"
#include "Engine/Gr/GrTexture.h"
#include "Engine/Text/TextCoded.h"

using namespace storeprod;

namespace {

constexpr u32 kTitleText = 353;
constexpr u32 kTitleColour = 0xFFFFEAB8u;
constexpr u32 kTitleStyle = 8;
constexpr u32 kHeaderStyle = 8;
constexpr u32 kProfessionTexts[STORE_SKILL_PROFESSIONS] = {57818, 2041, 2042, 2043, 2044, 2045,
                                                           2046, 2047, 2048, 31548, 31549};
// Skills with these flags are never unlocked through the store.
constexpr u32 kExcludedFlags = 0x80000 | 0x2000000;
constexpr u32 kEliteFlag = 4;
constexpr u32 kEliteColour = 0xFFE6B932u;
constexpr u32 kNameColour = 0xFFF0F0F0u;
constexpr u32 kOverlayArt = 104946;
constexpr unsigned kOverlayCells = 5;
constexpr u32 kOverlayFrame = 0, kOverlayElite = 2;
constexpr u32 kIconTextureFlags = 48;
constexpr float kIconSide = 32;
// Handled in the same switch as STORE_SKILL_ROW_MSG_SET, so the two numbers must differ.
constexpr u32 kRowMsgGetForTest = 71;  // result: u32[2] the skills shown

// The groups a product builds: chapter, professions 0 .. professions - 1, and whether each group
// begins with the basic chapter's skills of its profession.
struct ProductGroups {
    u32 index;
    // Names the group as well as the source of its further skills; basic skills are filed under
    // this chapter too, not under chapter 0.
    u32 chapter;
    u32 professions;
    bool withBasic;
};
// Products 27 and 50 both build chapter 1 for seven professions, but 27 puts the basic skills in
// front. A product without an entry here leaves the list empty.
constexpr ProductGroups kProducts[] = {
    {27, 1, 7, true},   {28, 2, 9, true},   {29, 3, 11, true},  {49, 0, 7, false},
    {50, 1, 7, false},  {51, 2, 9, false},  {52, 3, 11, false}, {53, 4, 11, false},
};

// The request value of a name: chapter, profession and skill id.
u32 RequestValue(u32 chapter, u32 profession, u32 skillId) {
    ASSERT(chapter < 0xFF && "chapter < 0xFF");
    ASSERT(profession < 0xFF && "profession < 0xFF");
    ASSERT(skillId < 0xFFFF && "skillId < 0xFFFF");
    // Each field has its own bits, which the assertions protect: chapter 2, profession 7 and skill
    // 1500 give 0x020705DC. OnTextDecoded takes the value apart again.
    return chapter << 24 | profession << 16 | skillId;
}

struct Entry {
    StoreSkillEntry shown;
    // Kept apart from the name, because a failed decode leaves the name empty and still counts as
    // finished.
    bool decoded;
};

// ---- list ---------------------------------------------------------------------------------------

class CStoreSkillList : public UiCtlHandler {
public:
    static bool ClassMsg(const FrameMsgHdr *hdr, void *msgData, void *result, int *answer);

    void OnCreate(void *data) override;
    void OnTextDecoded(void *data) override;
    void OnSize(void *data) override;
    void OnMeasure(void *data) override;

    // Gives 0 when the view is missing, so callers that can run in that state test the result. The
    // items live in the page inside the view, not in the view itself.
    FrameId Items() const {
        const FrameId view = FrameGetChild(m_frameId, STORE_SKILL_LIST_CHILD_VIEW);
        return view ? CtlViewGetPageFrame(view) : 0;
    }
    void Fill(u32 index, StoreSkillCounts *counts);
    // Adds the group's skills of a chapter; their number.
    u32 AddSkills(u32 group, u32 chapter, u32 profession);
    void BuildGroup(u32 chapter, u32 profession, bool withBasic, StoreSkillCounts *counts);
    void ShowGroup(u32 chapter, u32 profession);

    // Indexed by the chapter and profession a group is shown under. The vectors own the names;
    // rows are sent entries from here once a group is complete.
    std::vector<Entry> m_groups[STORE_SKILL_CHAPTERS][STORE_SKILL_PROFESSIONS];
    // Separates a group that was built but has no skills from one that was never built. The empty
    // one still occupies an item code for its hidden header, which ShowGroup has to count.
    bool m_built[STORE_SKILL_CHAPTERS][STORE_SKILL_PROFESSIONS] = {};
    // The code of the next item. Headers and rows share this one sequence, and ShowGroup
    // recomputes the codes from it instead of storing them.
    u32 m_itemCount = 0;
};

void CStoreSkillList::OnCreate(void *) {
    const FrameId title = FrameCreate(m_frameId, 0x300, STORE_SKILL_LIST_CHILD_TITLE, CtlTextProc,
                                      const_cast<char16_t *>(TextEncodeId(kTitleText)), nullptr);
    CtlTextSetColor(title, &kTitleColour);
    FrameSendMsg(title, CTL_TEXT_MSG_SET_TEXT_FLAGS, Word(FRAME_TEXT_SHADOW), nullptr);
    FrameSetTextStyle(title, kTitleStyle);
    // Only a view that was really created gets its page, the frame list that later holds headers
    // and rows.
    if (const FrameId view = FrameCreate(m_frameId, 0x20300, STORE_SKILL_LIST_CHILD_VIEW, UiCtlViewProc, nullptr,
                                         nullptr))
        CtlViewSetPage(view, 0x300, CtlFrameListProc, nullptr);
}

// The first chapter selects the group to fill, the second the chapter whose skills are read. They
// differ for basic skills, which come from chapter 0 but are shown under the product's chapter.
u32 CStoreSkillList::AddSkills(u32 chapter, u32 skillChapter, u32 profession) {
    std::vector<Entry> &group = m_groups[chapter][profession];
    u32 added = 0;
    unsigned cursor = 0, skill = 0;
    // The cursor carries the position between calls, so it must start at 0 and stay untouched
    // inside the loop.
    while (CharSkillNextUnlockable(skillChapter, profession, &cursor, &skill)) {
        if (ConstSkillGet(skill)->flags & kExcludedFlags)
            continue;
        // Every entry belongs to the group it is shown in: its name comes back to that group.
        Entry entry = {{chapter, profession, {}, skill}, false};
        group.push_back(entry);
        ++added;
    }
    return added;
}

void CStoreSkillList::BuildGroup(u32 chapter, u32 profession, bool withBasic, StoreSkillCounts *counts) {
    const FrameId items = Items();
    const FrameId header =
        CtlFrameListAddItem(items, 0x300, m_itemCount++, StoreSkillHeaderProc, Word(profession));
    // Set as soon as the header has taken its code, even if no skill follows, so that later groups
    // are located correctly.
    m_built[chapter][profession] = true;
    if (withBasic)
        counts->basic += AddSkills(chapter, 0, profession);
    // The further skills are appended after the basic ones. This order is temporary, as ShowGroup
    // sorts the whole group by name.
    counts->further += AddSkills(chapter, chapter, profession);
    std::vector<Entry> &group = m_groups[chapter][profession];
    // One row for two skills, with a last half-filled row for an odd number: five skills give i =
    // 0, 2 and 4, three rows. The rows are still blank here and get their skills from ShowGroup.
    for (size_t i = 0; i < group.size(); i += 2)
        CtlFrameListAddItem(items, 0x300, m_itemCount++, StoreSkillRowProc, nullptr);
    // The header is hidden rather than removed, so its code stays in use and the numbering holds.
    if (group.empty() && header)
        CtlFrameListShowItem(items, FrameGetChildId(header), false);
    // A name already cached comes back at once; every row exists by then.
    for (size_t i = 0; i < group.size(); ++i) {
        const u32 skill = group[i].shown.skillId;
        // ShowGroup reorders the vector, but not before the group's last name has arrived, so
        // names that come back during this loop do not disturb the index.
        FrameDecodeText(m_frameId, TextEncodeId(ConstSkillGet(skill)->nameText),
                        RequestValue(chapter, profession, skill));
    }
}

void CStoreSkillList::Fill(u32 index, StoreSkillCounts *counts) {
    // Stands in when the caller wants no counts, so BuildGroup can add to them without a test.
    StoreSkillCounts none = {};
    if (!counts)
        counts = &none;
    *counts = {};
    // Items, numbering, entries and built marks are reset together. A leftover from the previous
    // product in one of them would make ShowGroup compute codes of the wrong rows.
    if (const FrameId items = Items())
        CtlFrameListClear(items);
    m_itemCount = 0;
    for (auto &chapter : m_groups)
        for (auto &group : chapter)
            group.clear();
    for (auto &chapter : m_built)
        std::fill(std::begin(chapter), std::end(chapter), false);
    for (const ProductGroups &product : kProducts) {
        if (product.index != index)
            continue;
        // Professions are built in ascending order within one chapter, the same order in which
        // ShowGroup walks the groups.
        for (u32 profession = 0; profession < product.professions; ++profession)
            BuildGroup(product.chapter, profession, product.withBasic, counts);
    }
    // The number of items has changed, and with it the height OnMeasure reports.
    FrameInvalidateSize(m_frameId);
}

void CStoreSkillList::ShowGroup(u32 chapter, u32 profession) {
    std::vector<Entry> &group = m_groups[chapter][profession];
    // Stable, so skills with equal names, including those whose names stayed empty, keep the order
    // in which they were added.
    std::stable_sort(group.begin(), group.end(), [](const Entry &a, const Entry &b) {
        return StrCmp(a.shown.name, b.shown.name) < 0;
    });
    // The group's header is one item, then its rows; every built group before it counts the same.
    u32 code = 0;
    // Adds up the items of the built groups ahead of this one. A first group of five skills uses
    // code 0 for its header and 1 to 3 for its rows, so the next header is 4 and its rows start at
    // 5.
    for (u32 c = 0; c < STORE_SKILL_CHAPTERS; ++c)
        for (u32 p = 0; p < STORE_SKILL_PROFESSIONS; ++p) {
            if (!m_built[c][p])
                continue;
            // Rounds up to match the rows BuildGroup added: five skills give (5 + 1) / 2 = 3.
            const u32 rows = u32(m_groups[c][p].size() + 1) / 2;
            if (c == chapter && p == profession) {
                const FrameId items = Items();
                for (u32 row = 0; row < rows; ++row) {
                    // The second half starts zeroed. With an odd number of skills it keeps skill
                    // 0, which the row treats as an empty cell.
                    StoreSkillEntry pair[2] = {group[2 * row].shown, {}};
                    if (2 * row + 1 < group.size())
                        pair[1] = group[2 * row + 1].shown;
                    if (const FrameId item = CtlFrameListGetItemFrameId(items, code + 1 + row))
                        FrameSendMsg(item, STORE_SKILL_ROW_MSG_SET, pair, nullptr);
                }
                return;
            }
            code += 1 + rows;
        }
}

void CStoreSkillList::OnTextDecoded(void *data) {
    const auto *decoded = static_cast<const FrameMsgTextDecoded *>(data);
    const u32 chapter = decoded->value >> 24, profession = decoded->value >> 16 & 0xFF;
    const u32 skill = decoded->value & 0xFFFF;
    // The packed fields can hold up to 255, more than the group array has room for, so both are
    // checked before they are used as indexes.
    if (chapter >= STORE_SKILL_CHAPTERS || profession >= STORE_SKILL_PROFESSIONS) {
        LogMsgThrottled(LOG_TYPE_ERROR, __FILE__, __LINE__,
                        "StoreSkillList: a decoded name for chapter %u, profession %u ignored", chapter, profession);
        return;
    }
    std::vector<Entry> &group = m_groups[chapter][profession];
    auto entry = std::find_if(group.begin(), group.end(), [skill](const Entry &e) { return e.shown.skillId == skill; });
    // A name asked for before the list was filled again.
    if (entry == group.end())
        return;
    // A name that could not be decoded stays empty, yet the group is complete without it.
    StrCopy(entry->shown.name, decoded->text ? decoded->text : u"", STORE_SKILL_NAME_UNITS);
    // The group is shown once no entry is left undecoded; until then its rows stay blank, which
    // avoids moving skills around as names trickle in.
    entry->decoded = true;
    for (const Entry &e : group)
        if (!e.decoded)
            return;
    ShowGroup(chapter, profession);
}

void CStoreSkillList::OnSize(void *data) {
    const auto *size = static_cast<const FrameMsgSize *>(data);
    const float w = size->clientSize.x, h = size->clientSize.y;
    const FrameId title = FrameGetChild(m_frameId, STORE_SKILL_LIST_CHILD_TITLE);
    // The title is measured at the full width first, since its height decides how much is left for
    // the view.
    const float titleHeight = Measure(title, w).y;
    // With y pointing up, h - titleHeight puts the title at the upper edge and the view below it
    // from 0.
    Place(title, 0, h - titleHeight, w, titleHeight);
    Place(FrameGetChild(m_frameId, STORE_SKILL_LIST_CHILD_VIEW), 0, 0, w, h - titleHeight);
}

void CStoreSkillList::OnMeasure(void *data) {
    auto *measure = static_cast<FrameMsgMeasure *>(data);
    const float w = measure->available.x;
    const Coord2f title = Measure(FrameGetChild(m_frameId, STORE_SKILL_LIST_CHILD_TITLE), w);
    // Both children are measured at the available width, then stacked: the wider one gives the
    // width, and the heights add up.
    const Coord2f view = Measure(FrameGetChild(m_frameId, STORE_SKILL_LIST_CHILD_VIEW), w);
    *measure->size = {std::max(title.x, view.x), title.y + view.y};
}

bool CStoreSkillList::ClassMsg(const FrameMsgHdr *hdr, void *msgData, void *result, int *answer) {
    // The message needs an existing instance, so the instance pointer is checked before it is
    // used.
    if (hdr->msgId != STORE_SKILL_LIST_MSG_FILL || !hdr->param || !*hdr->param)
        return false;
    // The message data is the product index itself, not a pointer to it. The result may be null,
    // which Fill accepts.
    UiCtlInstancePtr<CStoreSkillList>(hdr)->Fill(WordOf(msgData), static_cast<StoreSkillCounts *>(result));
    *answer = 0;
    return true;
}

// ---- group header -------------------------------------------------------------------------------

class CStoreSkillHeader : public UiCtlHandler {
public:
    void OnCreate(void *data) override {
        const u32 profession = CreateWord(data);
        // A profession beyond the table yields text 0, and the header is then created without a
        // text instead of reading past the array.
        const u32 text = profession < STORE_SKILL_PROFESSIONS ? kProfessionTexts[profession] : 0;
        const FrameId name = FrameCreate(m_frameId, 0x300, 0, CtlTextProc,
                                         text ? const_cast<char16_t *>(TextEncodeId(text)) : nullptr, nullptr);
        FrameSetTextStyle(name, kHeaderStyle);
        MakeMarker(m_frameId, 1);
    }
    void OnSize(void *data) override {
        // The name at the left, the marker after it.
        const auto *size = static_cast<const FrameMsgSize *>(data);
        const FrameId name = FrameGetChild(m_frameId, 0);
        // Limited to the client width, so a long name does not extend beyond the header.
        const float h = size->clientSize.y, nameWidth = std::min(Measure(name).x, size->clientSize.x);
        Place(name, 0, 0, nameWidth, h);
        Place(FrameGetChild(m_frameId, 1), nameWidth, (h - kMarkerSide) / 2, kMarkerSide, kMarkerSide);
    }
    void OnMeasure(void *data) override {
        auto *measure = static_cast<FrameMsgMeasure *>(data);
        // Both children must fit: the width is at least the name plus the marker, and the height
        // is that of the taller one.
        const Coord2f name = Measure(FrameGetChild(m_frameId, 0));
        *measure->size = {std::max(measure->available.x, name.x + kMarkerSide), std::max(name.y, kMarkerSide)};
    }
};

// ---- row ----------------------------------------------------------------------------------------

HFrameImageList s_overlaysSkills;

class CStoreSkillRow : public UiCtlHandler {
public:
    // The row owns one image list for each cell and closes both here.
    ~CStoreSkillRow() override {
        for (Cell &cell : m_cells)
            HandleCloseSafe(cell.images);
    }
    static bool ClassMsg(const FrameMsgHdr *hdr, void *msgData, void *result, int *answer);

    void OnCreate(void *) override {
        for (u32 i = 0; i < 2; ++i) {
            FrameCreate(m_frameId, 0x300, i, CtlTextProc, nullptr, nullptr);
            m_cells[i].images = UiIconCreateSkillList(m_frameId, 0);
            // One entry is allocated for the life of the cell; OnPaint replaces its image instead
            // of allocating again.
            m_cells[i].entry = FrameImageListAllocIndex(m_cells[i].images);
        }
        // The tick lets the row poll for icon files that were not ready when the skills were set.
        // OnDestroy undoes the registration.
        FrameRegisterMsg(m_frameId, FRAME_MSG_UPDATE_TICK);
    }
    void OnDestroy() override { FrameUnregisterMsg(m_frameId, FRAME_MSG_UPDATE_TICK); }
    void OnUpdateTick(void *) override {
        bool changed = false;
        // A cell is polled until its icon file is ready and then no more, since ready stays true
        // until the next Set. Empty cells are skipped.
        for (Cell &cell : m_cells)
            if (cell.skill && !cell.ready && StoreFileIsReady(UiSkillGetIcon(cell.skill)))
                changed = cell.ready = true;
        if (changed)
            FrameInvalidateContent(m_frameId);
    }
    void OnPaint(void *data) override;
    void OnSize(void *data) override;
    void OnMeasure(void *data) override;

    // Expects an array of two entries, left cell first; skill 0 empties a cell.
    void Set(const StoreSkillEntry *pair);

    struct Cell {
        HFrameImageList images = nullptr;
        u32 entry = 0;
        // 0 marks an empty cell, which is neither polled nor painted.
        u32 skill = 0;
        bool elite = false;
        bool ready = false;
    };
    Cell m_cells[2];
};

void CStoreSkillRow::Set(const StoreSkillEntry *pair) {
    for (u32 i = 0; i < 2; ++i) {
        Cell &cell = m_cells[i];
        const u32 skill = pair[i].skillId;
        // An id outside the skill table is turned into 0 here, before it is used to look up flags
        // and icon.
        cell.skill = skill > 0 && skill < SKILLS ? skill : 0;
        cell.elite = cell.skill && (ConstSkillGet(cell.skill)->flags & kEliteFlag);
        // Starts at true if the file is already there; otherwise OnUpdateTick sets it later and
        // asks for the repaint.
        cell.ready = cell.skill && StoreFileIsReady(UiSkillGetIcon(cell.skill));
        const FrameId text = FrameGetChild(m_frameId, i);
        // Text and colour are written for empty cells too, so nothing of an earlier skill remains
        // when a row is reused.
        CtlTextSetText(text, cell.skill ? pair[i].name : u"");
        const u32 colour = cell.elite ? kEliteColour : kNameColour;
        CtlTextSetColor(text, &colour);
    }
    FrameInvalidateContent(m_frameId);
}

void CStoreSkillRow::OnPaint(void *data) {
    const auto *paint = static_cast<const FrameMsgPaint *>(data);
    if (!(paint->dirtyLayers & 1))
        return;
    const float w = paint->client.x1 - paint->client.x0, top = paint->client.y1;
    const float half = FrameGetTextHeight(m_frameId) / 2;
    for (u32 i = 0; i < 2; ++i) {
        const Cell &cell = m_cells[i];
        // A cell whose icon is still missing shows its name alone; the repaint that follows the
        // tick adds the picture.
        if (!cell.skill || !cell.ready || !cell.images)
            continue;
        char16_t path[3];
        FileMakeArchivePath(UiSkillGetIcon(cell.skill), path);
        HGrTexture icon = GrTextureCreateFromFile(path, kIconTextureFlags);
        // The art has a 4-texel border the frame replaces.
        const Coord2u inner = {4, 4};
        FrameImageListSetImage(cell.images, cell.entry, icon, &inner, 0, 0);
        // The texture is created anew on each paint, so this handle is released right after the
        // image list has been given the icon.
        HandleCloseSafe(icon);
        // The frame is copied over the icon first and the elite overlay is blended on top of it,
        // so the order of the two copies matters. Without the shared overlays the bare icon is
        // drawn.
        if (s_overlaysSkills) {
            FrameImageListCopy(cell.images, cell.entry, s_overlaysSkills, kOverlayFrame, FRAME_IMAGE_LAYER1);
            if (cell.elite)
                FrameImageListCopy(cell.images, cell.entry, s_overlaysSkills, kOverlayElite,
                                   FRAME_IMAGE_LAYER1 | FRAME_IMAGE_BLEND);
        }
        const float x = paint->client.x0 + float(i) * w / 2;
        // The icon hangs half a text line below the upper edge. At a text height of 16 it spans
        // from top - 40 to top - 8, which fills the 32 + 8 = 40 that OnMeasure asks for.
        const Rect2f rect = {x, top - half - kIconSide, x + kIconSide, top - half};
        FrameAddImage(m_frameId, &rect, cell.images, cell.entry, 0, nullptr);
    }
}

void CStoreSkillRow::OnSize(void *data) {
    // Two columns; each name to the right of its cell's icon.
    const auto *size = static_cast<const FrameMsgSize *>(data);
    const float w = size->clientSize.x, h = size->clientSize.y;
    // Leaves room for the icon OnPaint draws at the start of the column, plus half a text line of
    // space.
    const float indent = kIconSide + FrameGetTextHeight(m_frameId) / 2;
    for (u32 i = 0; i < 2; ++i)
        Place(FrameGetChild(m_frameId, i), float(i) * w / 2 + indent, 0, w / 2 - indent, h);
}

void CStoreSkillRow::OnMeasure(void *data) {
    auto *measure = static_cast<FrameMsgMeasure *>(data);
    const float half = FrameGetTextHeight(m_frameId) / 2;
    // The least height is the icon with its offset from the top; a taller name, for example one
    // that wraps, raises it.
    float height = kIconSide + half;
    for (u32 i = 0; i < 2; ++i)
        height = std::max(height, Measure(FrameGetChild(m_frameId, i)).y);
    *measure->size = {measure->available.x, height};
}

bool CStoreSkillRow::ClassMsg(const FrameMsgHdr *hdr, void *msgData, void *result, int *answer) {
    (void)result;
    switch (hdr->msgId) {
    case FRAME_MSG_CLASS_INIT: {
        // The overlay art is shared by the rows and created once for the class, so a second
        // initialisation without a release in between is an error.
        ASSERT(!s_overlaysSkills && "!s_overlaysSkills");
        char16_t path[3];
        FileMakeArchivePath(kOverlayArt, path);
        const Coord2u cell = {56, 56}, art = {256, 128};
        s_overlaysSkills = FrameImageListCreate(0, 7, 18, &cell, &art, path, kOverlayCells);
        return false;
    }
    case FRAME_MSG_CLASS_UNINIT:
        HandleCloseSafe(s_overlaysSkills);
        // Reset so that OnPaint does not use a closed list and a later class initialisation passes
        // the assertion.
        s_overlaysSkills = nullptr;
        return false;
    case STORE_SKILL_ROW_MSG_SET:
        // Both the instance and the pair are needed; without either, the message is left
        // unhandled.
        if (!hdr->param || !*hdr->param || !msgData)
            return false;
        UiCtlInstancePtr<CStoreSkillRow>(hdr)->Set(static_cast<const StoreSkillEntry *>(msgData));
        *answer = 0;
        return true;
    case kRowMsgGetForTest: {
        if (!hdr->param || !*hdr->param || !result)
            return false;
        const CStoreSkillRow *row = UiCtlInstancePtr<CStoreSkillRow>(hdr);
        // Reports the ids after the range check in Set, so a rejected skill reads 0.
        for (u32 i = 0; i < 2; ++i)
            static_cast<u32 *>(result)[i] = row->m_cells[i].skill;
        *answer = 0;
        return true;
    }
    default:
        return false;
    }
}

}  // namespace

int StoreSkillListProc(const FrameMsgHdr *hdr, void *msgData, void *result) {
    return UiCtlInstance<CStoreSkillList>::Proc(hdr, msgData, result);
}

int StoreSkillHeaderProc(const FrameMsgHdr *hdr, void *msgData, void *result) {
    return UiCtlInstance<CStoreSkillHeader>::Proc(hdr, msgData, result);
}

int StoreSkillRowProc(const FrameMsgHdr *hdr, void *msgData, void *result) {
    return UiCtlInstance<CStoreSkillRow>::Proc(hdr, msgData, result);
}

void StoreSkillRowGetSkillsForTest(FrameId row, u32 out[2]) {
    // Cleared first, so a frame that is missing or not a row gives two zeros.
    out[0] = out[1] = 0;
    // The class is checked because the number of the test message has this meaning for rows only.
    if (!row || !FrameHasClass(row, StoreSkillRowProc))
        return;
    FrameSendMsg(row, kRowMsgGetForTest, nullptr, out);
}
