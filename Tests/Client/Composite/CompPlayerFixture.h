// The player composite fixture: composite data whose lists dress one profession, and the model
// files its entries name, stored in the default archive.
#pragma once

#include <algorithm>
#include <initializer_list>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "Base/File/File.h"
#include "Engine/Model/MdlFile.h"
#include "Tests/Engine/Model/MdlTestFile.h"
#include "Tests/TestSupport.h"

namespace compplayer {

using mdltest::CBytes;

// The fixture's profession, and one it does not dress.
constexpr u32 PROF = 3;
constexpr u32 OTHER_PROF = 4;

constexpr u32 FILE_SKELETON = 0x8000;
constexpr u32 FILE_PART = 0x8100;

// Entries of the fixture's data file by composite id.
enum : u32 {
    ID_SKELETON = 1,
    ID_FACE_MALE,
    ID_FACE_FEMALE,
    ID_HAIR_MALE,
    ID_HAIR_FEMALE,
    ID_BODY3,
    ID_BODY4,
    ID_BODY5,
    ID_BODY6,
    ID_EMBLEM,
    ID_CHEST,          // type 15: component 3, replaces the body part
    ID_CHEST_OVERLAY,  // type 15, drawn over the body part
    ID_CHEST_OTHER,    // another profession's
    ID_CHEST_DEV,      // development only
    ID_FACE_MALE2,     // the second male face, with a texture (slot 1) whose companion is FILE_TEXTURE + 1
    ID_COUNT,
};
constexpr u32 FILE_TEXTURE = 0x8200;

inline u32 Word(u32 type, u32 profession, u32 extra = 0) {
    return 0x21 | type << 22 | profession << 18 | extra;  // files in slots 0 and 5
}

// Composite data with the fixture's lists in the sets of the races given.
inline std::string DataFile(std::initializer_list<u32> races) {
    CBytes b;
    b.U8(3);
    const std::vector<std::pair<u32, std::vector<u32>>> lists = {
        {1, {ID_SKELETON}}, {11, {ID_FACE_MALE, ID_FACE_MALE2}}, {10, {ID_FACE_FEMALE}}, {13, {ID_HAIR_MALE}},
        {12, {ID_HAIR_FEMALE}}, {3, {ID_BODY3}}, {4, {ID_BODY4}}, {5, {ID_BODY5}}, {6, {ID_BODY6}}, {9, {ID_EMBLEM}},
    };
    for (u32 set = 0; set < 3; ++set) {
        const bool dressed = std::find(races.begin(), races.end(), set) != races.end();
        for (u32 profession = 0; profession < 11; ++profession) {
            for (u32 type = 0; type < 20; ++type) {
                std::vector<u32> ids;
                for (const auto &[t, i] : lists)
                    if (t == type)
                        ids = i;
                if (!dressed || profession != PROF)
                    ids.clear();
                b.U16((u32)ids.size());
                for (u32 id : ids)
                    b.U16(id);
            }
        }
    }
    const u32 words[ID_COUNT] = {
        0,
        Word(1, PROF),
        Word(11, PROF),
        Word(10, PROF),
        Word(13, PROF),
        Word(12, PROF),
        Word(3, PROF),
        Word(4, PROF),
        Word(5, PROF),
        Word(6, PROF),
        Word(9, PROF),
        Word(15, PROF),
        Word(15, PROF, 0x4000),
        Word(15, OTHER_PROF),
        Word(15, PROF, 0x20000),
        0x3 | 11u << 22 | PROF << 18,
    };
    for (u32 id = 0; id < ID_COUNT; ++id) {
        b.U32(words[id]);
        if (!words[id])
            continue;
        const u32 file = id == ID_SKELETON ? FILE_SKELETON : FILE_PART + id;
        b.U32(file).U32(id == ID_FACE_MALE2 ? FILE_TEXTURE : file);
    }
    return b.b;
}

// A triangle over a one-bone skeleton: every file of the fixture.
inline std::string ModelFile() {
    using namespace mdltest;
    return Riff({{MDL_CHUNK_GEOMETRY, TriangleGeometry()}, {MDL_CHUNK_SKELETON, OneBoneSkeleton()}});
}

// A model in the default archive: its packed stream says it is there, its loadable one is read.
inline bool StoreModel(u32 fileId, const std::string &bytes) {
    for (unsigned stream : {(unsigned)MDL_STREAM_PACKED, (unsigned)MDL_STREAM_LOADABLE}) {
        HFile file = FileOpenArchiveStream(nullptr, fileId, stream, FILE_OPEN_WRITE, nullptr);
        if (!file)
            return false;
        const std::string contents = stream == MDL_STREAM_PACKED ? std::string("packed") : bytes;
        FileWrite(file, contents.data(), (unsigned)contents.size());
        HandleClose(file);
    }
    return true;
}

inline bool StoreFixtureModels() {
    const std::string model = ModelFile();
    bool ok = StoreModel(FILE_SKELETON, model);
    for (u32 id = ID_FACE_MALE; id < ID_COUNT; ++id)
        ok = StoreModel(FILE_PART + id, model) && ok;
    return ok;
}

// Composite data for kind 3 player composites (the interface's: the pre-game scene's, the dolls'):
// the profession's interface skeleton (part type 2) is the character, its body parts combine over
// the skeleton's bones.
inline std::string InterfaceCharacterData() {
    const std::map<u32, u32> types = {{ID_SKELETON, 2}, {ID_FACE_MALE, 11}, {ID_FACE_FEMALE, 10},
                                      {ID_HAIR_MALE, 13}, {ID_HAIR_FEMALE, 12}, {ID_BODY3, 3},
                                      {ID_BODY4, 4},      {ID_BODY5, 5},       {ID_BODY6, 6}};
    CBytes b;
    b.U8(3);
    for (u32 set = 0; set < 3; ++set)
        for (u32 profession = 0; profession < 11; ++profession)
            for (u32 type = 0; type < 20; ++type) {
                u32 id = 0;
                for (const auto &[i, t] : types)
                    if (t == type && profession == PROF)
                        id = i;
                b.U16(id ? 1 : 0);
                if (id)
                    b.U16(id);
            }
    b.U32(0);   // entry 0 is never used
    for (u32 id = 1; id <= ID_BODY6; ++id) {
        const u32 file = id == ID_SKELETON ? FILE_SKELETON : FILE_PART + id;
        b.U32(Word(types.at(id), PROF)).U32(file).U32(file);
    }
    return b.b;
}

// The interface character's skeleton and parts in the default archive.
inline bool StoreInterfaceCharacterModels() {
    bool ok = StoreModel(FILE_SKELETON, TestReadFile(TestDataPath("Model/character-skeleton.mdl")));
    const std::string head = TestReadFile(TestDataPath("Model/Combine/head.mdl"));
    const std::string body = TestReadFile(TestDataPath("Model/Combine/body.mdl"));
    for (u32 id = ID_FACE_MALE; id <= ID_BODY6; ++id)
        ok = StoreModel(FILE_PART + id, id < ID_BODY3 ? head : body) && ok;
    return ok && !head.empty() && !body.empty();
}

}  // namespace compplayer
