// The scene fixture archive (Tests/Data/AgentView/avfixtures.dat, the output of
// Tools/content/avfixtures.py) as the default archive, and what the generator put in it: the
// character models' files, their action points, and the class records of the fixture monster and
// player as the character client keeps them.
#pragma once

#include <string>

#include "Base/Rtl/Prop.h"
#include "Tests/Engine/Model/MdlTestFile.h"
#include "Tests/TestSupport.h"

namespace avfixture {

constexpr u32 HUMANOID_ID = 0x1F001;
constexpr u32 MONSTER_ID = 0x1F002;

constexpr u32 POINT_FOOT0 = 0x0932A411;
constexpr u32 POINT_FOOT1 = 0x5F19F6F2;
constexpr u32 POINT_MAIN_HAND = 0x5F19EA9B;
constexpr u32 POINT_OFF_HAND = 0x0932B878;
constexpr u32 POINT_OFF_HAND_DRAW = 0x002AE38F;
constexpr u32 POINT_MAP_MARKER = 0x00009A20;
constexpr u32 POINT_OVERHEAD = 0x00008EBF;
constexpr u32 POINT_LAUNCH = 0xAFF10225;

// Race 1, profession 2, male.
constexpr u32 PLAYER_APPEARANCE = 1u << 30 | 2u << 20;
// Class records (words 0-7): the monster's model file and model value (scale 100 %), level 5; a
// player's appearance in word 3 and its flags (8) in word 4.
inline const u32 MONSTER_CLASS_DATA[8] = {MONSTER_ID, 0, 100u << 24, 0, 0, 0, 0, 5};
inline const u32 PLAYER_CLASS_DATA[8] = {0, 0, 0, PLAYER_APPEARANCE, 8, 2, 0, 0};

// A private copy of the archive, the default archive while open.
class CFixtureArchive {
public:
    void Open(const CTestDir &dir, PropContext *context) {
        const std::string path = dir.File("avfixtures.dat");
        TestWriteFile(path, TestReadFile(TestDataPath("AgentView/avfixtures.dat")));
        m_archive = new mdltest::CTestDefaultArchive(TestU16(path), context);
    }
    void Close(PropContext *) {
        delete m_archive;
        m_archive = nullptr;
    }
    ~CFixtureArchive() { delete m_archive; }

private:
    mdltest::CTestDefaultArchive *m_archive = nullptr;
};

}  // namespace avfixture
