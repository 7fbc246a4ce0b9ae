// The host of the login screen's tests: preferences, web addresses, the screens' stand-ins and
// an installation whose registry stays inside the test's folder.
#pragma once

#include <cstdlib>

#include "Base/Os/Install/Install.h"
#include "Base/Services/Url.h"
#include "Client/Pref/Pref.h"
#include "Client/Ui/Seams/UiSeam.h"
#include "Tests/Engine/Controls/CtlTestHost.h"

class ActLoginHost : public CtlTestHost {
protected:
    void SetUp() override {
        CtlTestHost::SetUp();
        PrefResetForTest();
        PrefInitialize();
        UiSeamsRegister();
        UrlSetLanguage(0);
        setenv("XDG_DATA_HOME", (m_dir.Path() + "/data").c_str(), 1);
        setenv("XDG_CONFIG_HOME", (m_dir.Path() + "/config").c_str(), 1);
        static const char *const texts[INSTALL_STRINGS] = {
            "Veyrmont", "&Location", "&Folders", "Select", "Invalid", "Error", "OK", "Cancel", "/opt", "Site",
            "Support", "https://www.example.com/", "https://support.example.com/", "Space", "Uninstalled"};
        static const u32 gameId[4] = {1, 2, 3, 4};
        InstallResetForTest();
        InstallInitialize(texts, gameId);
    }
    void TearDown() override {
        CtlTestHost::TearDown();
        PrefResetForTest();
        InstallResetForTest();
    }
};
