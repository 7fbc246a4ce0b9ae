// The skill-unlock list on the UI test host with the real skill table: groups, headers and rows
// of the packs, the two counts, a profession without skills left without a header, and names
// arriving in any order giving the same rows, sorted by name.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "Client/Const/Const.h"
#include "Client/Ui/Store/StoreFile.h"
#include "Client/Ui/Store/StoreProducts.h"
#include "Engine/Controls/CtlFrameList.h"
#include "Engine/Controls/CtlScroll.h"
#include "Engine/Controls/CtlText.h"
#include "Engine/Text/TextDecode.h"
#include "Tests/FrameTestHost.h"
#include "Tests/TestSupport.h"

namespace StoreSkillListTest {

// The skills a pack unlocks of a chapter and profession, read from the table here: byte 51 marks
// what an account unlocks; skills of limited count (0x80000) or flag 0x2000000 are never sold.
std::vector<u32> SkillsOf(u32 chapter, u32 profession) {
    std::vector<u32> out;
    for (u32 id = 1; id < SKILLS; ++id) {
        const SkillConst *s = ConstSkillGet(id);
        if (s->smallValues[3] == 1 && s->campaign == chapter && s->profession == profession &&
            !(s->flags & (0x80000u | 0x2000000u)))
            out.push_back(id);
    }
    return out;
}

struct Row {
    u32 skills[2];
    std::u16string names[2];
    bool operator==(const Row &o) const {
        return skills[0] == o.skills[0] && skills[1] == o.skills[1] && names[0] == o.names[0] && names[1] == o.names[1];
    }
};

class StoreSkillList : public FrameTestHost {
protected:
    void SetUp() override {
        FrameTestHost::SetUp();
        // A string file that has not arrived: the list's own name requests stay pending, and the
        // test hands the names in.
        TextSetDownloadProc([](unsigned) {}, 1u << 20);
        const std::u16string strings = TestU16(m_dir.File("en"));
        const char16_t *paths[] = {strings.c_str()};
        TextSetLanguageFiles(LANGUAGE_ENGLISH, 1, paths);
        TextSetLanguage(LANGUAGE_ENGLISH);
        m_parent = Make(0, 0, 1);
        m_list = FrameCreate(m_parent, 0, 9, StoreSkillListProc, nullptr, nullptr);
        ASSERT_NE(m_list, 0u);
    }
    void TearDown() override {
        FrameDestroy(m_parent);
        StoreFileReleaseAll();
        FrameTestHost::TearDown();
    }
    StoreSkillCounts Fill(u32 product) {
        StoreSkillCounts counts = {99, 99};
        FrameSendMsg(m_list, STORE_SKILL_LIST_MSG_FILL, reinterpret_cast<void *>(uintptr_t(product)), &counts);
        return counts;
    }
    std::vector<FrameId> Items() const {
        const FrameId page = CtlViewGetPageFrame(FrameGetChild(m_list, STORE_SKILL_LIST_CHILD_VIEW));
        std::vector<FrameId> out;
        FrameId item = 0;
        u32 code = 0;
        CtlFrameListGetItem(page, CTL_FRAMELIST_REL_FIRST, 0, &item, &code);
        while (item) {
            out.push_back(item);
            FrameId next = 0;
            CtlFrameListGetItem(page, CTL_FRAMELIST_REL_AFTER, code, &next, &code);
            item = next;
        }
        return out;
    }
    void Decode(u32 chapter, u32 profession, u32 skill, const char16_t *name) {
        FrameMsgTextDecoded msg = {chapter << 24 | profession << 16 | skill, name};
        FrameForwardMsg(m_list, FRAME_MSG_TEXT_DECODED, &msg, nullptr);
    }
    static Row RowOf(FrameId item) {
        Row row = {};
        StoreSkillRowGetSkillsForTest(item, row.skills);
        for (u32 i = 0; i < 2; ++i) {
            TArray<char16_t> text;
            CtlTextGetText(FrameGetChild(item, i), &text);
            row.names[i] = text.Count() ? std::u16string(text.Ptr()) : std::u16string();
        }
        return row;
    }
    // The rows that follow the header of the profession's group (product 52: chapter 3, every
    // profession, each header then its rows).
    std::vector<Row> RowsOf(u32 profession) const {
        const std::vector<FrameId> items = Items();
        size_t at = 0;
        for (u32 p = 0; p < profession; ++p)
            at += 1 + (SkillsOf(3, p).size() + 1) / 2;
        std::vector<Row> rows;
        for (size_t i = 0; i < (SkillsOf(3, profession).size() + 1) / 2; ++i)
            rows.push_back(RowOf(items.at(at + 1 + i)));
        return rows;
    }
    // A profession of chapter 3 with exactly n skills.
    static u32 ProfessionWith(size_t n) {
        for (u32 p = 0; p < STORE_SKILL_PROFESSIONS; ++p)
            if (SkillsOf(3, p).size() == n)
                return p;
        return STORE_SKILL_PROFESSIONS;
    }

    CTestDir m_dir;
    FrameId m_parent = 0;
    FrameId m_list = 0;
};

TEST_F(StoreSkillList, APackBuildsAHeaderAndItsRowsForEveryProfessionWithSkills) {
    // Product 52: chapter 3, professions 0-10, without the basic chapter.
    const StoreSkillCounts counts = Fill(52);
    const std::vector<FrameId> items = Items();
    size_t at = 0, total = 0;
    bool sawEmpty = false, sawFive = false;
    for (u32 p = 0; p < STORE_SKILL_PROFESSIONS; ++p) {
        const size_t n = SkillsOf(3, p).size();
        total += n;
        ASSERT_LT(at, items.size());
        ASSERT_TRUE(FrameHasClass(items[at], StoreSkillHeaderProc)) << "profession " << p;
        // A profession without skills has no header to show.
        EXPECT_EQ(FrameIsShown(items[at]), n != 0) << "profession " << p;
        for (size_t r = 0; r < (n + 1) / 2; ++r)
            EXPECT_TRUE(FrameHasClass(items.at(at + 1 + r), StoreSkillRowProc)) << "profession " << p;
        at += 1 + (n + 1) / 2;
        sawEmpty |= n == 0;
        sawFive |= n == 5;
    }
    EXPECT_EQ(at, items.size());
    EXPECT_EQ(counts.basic, 0u);
    EXPECT_EQ(counts.further, total);
    // The table holds both cases this test is about.
    EXPECT_TRUE(sawEmpty);
    EXPECT_TRUE(sawFive);

    // The packs with the basic skills count those apart: product 29 is chapter 3 with chapter 0.
    size_t basic = 0;
    for (u32 p = 0; p < STORE_SKILL_PROFESSIONS; ++p)
        basic += SkillsOf(0, p).size();
    const StoreSkillCounts withBasic = Fill(29);
    EXPECT_EQ(withBasic.basic, basic);
    EXPECT_EQ(withBasic.further, total);
    // A product that unlocks no skills empties the list.
    const StoreSkillCounts none = Fill(0);
    EXPECT_EQ(none.basic, 0u);
    EXPECT_EQ(none.further, 0u);
    EXPECT_TRUE(Items().empty());
}

TEST_F(StoreSkillList, FiveSkillsMakeThreeRowsSortedByNameWhateverOrderTheNamesArriveIn) {
    const u32 p = ProfessionWith(5);
    ASSERT_LT(p, STORE_SKILL_PROFESSIONS);
    const std::vector<u32> skills = SkillsOf(3, p);
    // Names out of id order.
    const std::u16string names[5] = {u"Echo", u"Charm", u"Aegis", u"Dusk", u"Blaze"};
    std::vector<std::pair<std::u16string, u32>> sorted;
    for (size_t i = 0; i < 5; ++i)
        sorted.push_back({names[i], skills[i]});
    std::sort(sorted.begin(), sorted.end());
    const std::vector<Row> expected = {
        {{sorted[0].second, sorted[1].second}, {sorted[0].first, sorted[1].first}},
        {{sorted[2].second, sorted[3].second}, {sorted[2].first, sorted[3].first}},
        {{sorted[4].second, 0}, {sorted[4].first, u""}},
    };
    const std::vector<std::vector<size_t>> orders = {{0, 1, 2, 3, 4}, {4, 3, 2, 1, 0}, {2, 0, 4, 1, 3}};
    for (const std::vector<size_t> &order : orders) {
        Fill(52);
        ASSERT_EQ(RowsOf(p).size(), 3u);
        for (size_t k = 0; k < order.size(); ++k) {
            // The rows stay empty until the group's last name is in.
            for (const Row &row : RowsOf(p))
                EXPECT_EQ(row.skills[0], 0u) << "after " << k << " names";
            Decode(3, p, skills[order[k]], names[order[k]].c_str());
            // A name for a group beyond the chapters or professions is ignored.
            Decode(6, p, skills[order[k]], u"Zzz");
            Decode(3, 11, skills[order[k]], u"Zzz");
        }
        EXPECT_EQ(RowsOf(p), expected) << "order " << order[0] << order[1] << order[2];
    }
}

}  // namespace StoreSkillListTest
