// The store's content (Tools/content/store.py) as a local archive, made once a process, and a
// private copy of it as the default archive while open.
#pragma once

#include <string>

#include "Engine/Model/MdlFile.h"
#include "Engine/Model/Model.h"
#include "Tests/Engine/Model/MdlTestFile.h"
#include "Tests/TestSupport.h"

inline const std::string &StoreContentArchiveBytes() {
    static const std::string bytes = TestPythonOutput(
        "import sys\n"
        "sys.path.insert(0, '" VY_SOURCE_DIR "/Tools/content')\n"
        "import store\n"
        "open(sys.argv[1], 'wb').write(store.archive_image())\n");
    return bytes;
}

class CStoreContentArchive {
public:
    void Open(const CTestDir &dir, PropContext *context) {
        const std::string path = dir.File("store.dat");
        TestWriteFile(path, StoreContentArchiveBytes());
        m_archive = new mdltest::CTestDefaultArchive(TestU16(path), context);
    }
    void Close() {
        delete m_archive;
        m_archive = nullptr;
    }
    ~CStoreContentArchive() { Close(); }

private:
    mdltest::CTestDefaultArchive *m_archive = nullptr;
};
