// The scene runner's fixture archive (Tools/content/avfixtures.py) as the default archive, what
// the generator put in it (the character models' files, their action points, the class records of
// the fixture monster and of players as the character client keeps them), and character views of
// those classes on the flat default map.
#pragma once

#include <map>
#include <string>

#include "Base/Rtl/Prop.h"
#include "Client/AgentView/AvChar.h"
#include "Client/AgentView/AvInt.h"
#include "Client/Char/CharCliQuery.h"
#include "Client/Composite/CompositeApi.h"
#include "Client/Composite/CompositeChar.h"
#include "Client/Composite/Data/CompositeData.h"
#include "Client/Param/Param.h"
#include "Client/Pref/Pref.h"
#include "Engine/Agent/Agent.h"
#include "Engine/Gr/DdiRecord/DdiRecord.h"
#include "Engine/Gr/GrDevice.h"
#include "Engine/Map/Map.h"
#include "Engine/Model/Model.h"
#include "Tests/Engine/Agent/AgentOpenField.h"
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

// Race 1, profession 2, male: the humanoid's parts (avfixtures.PLAYER_APPEARANCE); profession 5 wears
// the textured parts (avfixtures.PLAYER_PROFESSION).
constexpr u32 PLAYER_APPEARANCE = 1u << 30 | 2u << 20;
constexpr u32 TEXTURED_PLAYER_APPEARANCE = 1u << 30 | 5u << 20;
// Class records (words 0-7): the monster's model file and model value (scale 100 %), level 5; a
// player's appearance in word 3 and its flags (8) in word 4.
inline const u32 MONSTER_CLASS_DATA[8] = {MONSTER_ID, 0, 100u << 24, 0, 0, 0, 0, 5};
inline const u32 PLAYER_CLASS_DATA[8] = {0, 0, 0, PLAYER_APPEARANCE, 8, 2, 0, 0};
inline const u32 TEXTURED_PLAYER_CLASS_DATA[8] = {0, 0, 0, TEXTURED_PLAYER_APPEARANCE, 8, 5, 0, 0};

// The generator's archive, made once a process; "" when it could not run.
inline const std::string &FixtureArchiveBytes() {
    static const std::string bytes = TestPythonOutput(
        "import sys\n"
        "sys.path.insert(0, '" VY_SOURCE_DIR "/Tools/content')\n"
        "import avfixtures\n"
        "open(sys.argv[1], 'wb').write(avfixtures.archive_image())\n");
    return bytes;
}

// A model the generator makes outside the archive (keyed_model: trail points and keyed sounds;
// origin_model: an origin point alone; box_model: neither), made once a process.
inline const std::string &FixtureModelBytes(const std::string &function) {
    static std::map<std::string, std::string> s_models;
    std::string &bytes = s_models[function];
    if (bytes.empty()) {
        const std::string script = "import sys\n"
                                   "sys.path.insert(0, '" VY_SOURCE_DIR "/Tools/content')\n"
                                   "import avfixtures\n"
                                   "open(sys.argv[1], 'wb').write(avfixtures." +
                                   function + "())\n";
        bytes = TestPythonOutput(script.c_str());
    }
    return bytes;
}

// The generator's model written into dir and loaded at the point.
inline HModel LoadFixtureModel(const CTestDir &dir, const std::string &function, const Coord3f &at) {
    const std::string path = dir.File((function + ".mdl").c_str());
    TestWriteFile(path, FixtureModelBytes(function));
    return ModelCreateFromFile(TestU16(path).c_str(), &at);
}

// The recording device while it lives: models and streaks build their graphics on it.
class CRecordDevice {
public:
    CRecordDevice() : m_previous(GrDeviceSetInterfaceEntry(GR_INTERFACE_DDI, DdiRecordExecute)) {
        DdiRecordSetLogging(FALSE);
        m_device = GrDeviceCreate(GR_INTERFACE_DDI, 0, nullptr);
    }
    ~CRecordDevice() {
        HandleClose(m_device);
        DdiRecordReset();
        GrDeviceSetInterfaceEntry(GR_INTERFACE_DDI, m_previous);
    }
    CRecordDevice(const CRecordDevice &) = delete;
    CRecordDevice &operator=(const CRecordDevice &) = delete;

private:
    DdiEntry m_previous;
    HGrDevice m_device = nullptr;
};

// A private copy of the archive, the default archive while open.
class CFixtureArchive {
public:
    void Open(const CTestDir &dir, PropContext *context) {
        const std::string path = dir.File("avfixtures.dat");
        TestWriteFile(path, FixtureArchiveBytes());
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

// Monster class index 7 and player 5 of the character client.
constexpr u32 MONSTER_CLASS = 0x20000007;
constexpr u32 PLAYER = 5;
constexpr u32 PLAYER_CLASS = 0x30000000 + PLAYER;

// The character client's answers for the fixture classes; player 5's record is chosen by Start.
inline const u32 *s_playerClassData = PLAYER_CLASS_DATA;
inline u32 s_agentClass[16];
inline const u32 *ClassGetData(u32 classId) {
    return classId == MONSTER_CLASS ? MONSTER_CLASS_DATA : classId == PLAYER_CLASS ? s_playerClassData : nullptr;
}
inline const u32 *AgentGetClassData(u32 agentId) {
    return agentId < 16 ? ClassGetData(s_agentClass[agentId]) : nullptr;
}
inline u32 AgentGetModelValue(u32 agentId) {
    const u32 *words = AgentGetClassData(agentId);
    return words ? words[2] : 0;
}
// Foes: the bar and the names in red.
inline u32 AgentGetAllegiance(u32) {
    return 3;
}
inline AvCharCliProcs MakeAvProcs() {
    AvCharCliProcs procs = {};
    procs.classGetData = ClassGetData;
    procs.appearanceGet = CharCliAppearanceGet;
    procs.agentGetAllegiance = AgentGetAllegiance;
    return procs;
}
inline const AvCharCliProcs s_avProcs = MakeAvProcs();
inline const CompositeCharProcs s_compProcs = {ClassGetData, AgentGetClassData, AgentGetModelValue, nullptr,
                                               CharCliAppearanceGet};

// The character client's part: player classes get views with their player id.
inline void CharNotify(const AgentNotifyRecord *record) {
    if (record->code != AGENT_NOTIFY_CREATE)
        return;
    const u32 classId = s_agentClass[record->agent];
    AvCreateCharEx(record->agent, classId, classId == PLAYER_CLASS ? PLAYER : 0);
}
inline void CharFactory(AgentId agent, u32 agentClass, u32, AgentNotifyFunc *notify, void **clientObject, float[3],
                        u32[3]) {
    s_agentClass[agent] = agentClass;
    *notify = CharNotify;
    *clientObject = nullptr;
}

// The archive with its composite data, the flat default map and the agent views with the fixture
// classes, from Start to Stop; Start is FALSE when the composite data did not load.
class CFixtureViews {
public:
    bool Start(const CTestDir &dir, PropContext *context, const u32 *playerClassData = PLAYER_CLASS_DATA) {
        s_playerClassData = playerClassData;
        m_archive.Open(dir, context);
        if (!CompositeDataLoad())
            return false;
        MapCreate(u"(null)", 0, nullptr, nullptr);
        m_map = true;
        float rect[4];
        MapGetRect(rect);
        AgentSetMapProcs(&AgentOpenField::s_procs);
        AgentSetWorldRect(rect);
        AvSetCharCliProcs(&s_avProcs);
        CompositeSetCharProcs(&s_compProcs);
        ParamSetFlag(PARAM_PREFRESETLOCAL, 1);  // the model build reads a preference
        PrefInitialize();
        AgentRegisterDef(1, CharFactory);
        AvInitialize();
        m_views = true;
        AvRecordTakeLog();
        return true;
    }
    void Stop(PropContext *context) {
        if (m_views) {
            AvShutdown();
            CompositeShutdown();
            CompositeSetCharProcs(nullptr);
            PrefResetForTest();
            AvSetCharCliProcs(nullptr);
            AgentSetMapProcs(nullptr);
            AvRecordTakeLog();
        }
        if (m_map)
            MapDestroy();
        CompositeDataFree();
        m_archive.Close(context);
        m_views = m_map = false;
    }
    // A standing character of the class at (x, 0) facing (dx, dy).
    static AvChar *Make(u32 id, u32 classId, float x = 0, float dx = 0, float dy = 1) {
        AgentMsgCreate m = {};
        m.id = AGENT_SMSG_CREATE;
        m.agent = id;
        m.agentClass = classId;
        m.agentDef = 1;
        m.position[0] = x;
        m.direction[0] = dx;
        m.direction[1] = dy;
        m.maxSpeed = 400;
        m.moveSpeed = 1;
        m.boundingRadius = 20;
        AgentRecvCreate(&m, nullptr);
        return AvCharFind(id);
    }

private:
    CFixtureArchive m_archive;
    bool m_map = false, m_views = false;
};

}  // namespace avfixture
