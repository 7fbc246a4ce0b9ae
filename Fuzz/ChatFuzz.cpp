// The chat client's outside input. Byte 0 picks: 45 to 50, a client message of that id with the
// rest as its data (the network layer's whispers and notices: unterminated names and texts, coded
// texts that do not check); anything else, the rest as the player's ChatFilter.ini (any encoding,
// any profile text), then a fixed text through the filter, which may only empty the text or turn
// units into '-'. Nothing may crash, leak or assert.
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "Base/Os/Install/Install.h"
#include "Base/Os/OsStr.h"
#include "Base/Rtl/Prop.h"
#include "Client/Chat/Chat.h"
#include "Client/Chat/ChatInt.h"
#include "Client/Main/ProgramModules.h"
#include "Client/Pref/Pref.h"
#include "Engine/Text/TextContext.h"
#include "Fuzz/FuzzTempDir.h"

namespace {

std::string g_userData;

void RemoveUserData() {
    rmdir(g_userData.c_str());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    static bool s_init = [] {
        ProgramRegisterModules();
        PrefInitialize();
        setenv("XDG_DATA_HOME", fuzz::TempDir(), 1);
        char16_t folder[1024];
        InstallGetUserDataPath(folder, 1024);
        char folder8[4096];
        if (!OsStrToUtf8Strict(folder8, folder, sizeof(folder8)))
            abort();
        g_userData = folder8;
        mkdir(g_userData.c_str(), 0700);
        atexit(RemoveUserData);
        return true;
    }();
    (void)s_init;
    if (size < 1 || size > 1 << 16)
        return 0;
    PropContext *previous = PropContextGet();
    PropContext *context = PropContextCreate(PROP_CONTEXT_INTERACTIVE);
    PropContextSet(context);
    ChatInit();
    ChatLogReleaseWhispers();
    if (data[0] >= 45 && data[0] <= 50) {
        ChatOnClientMessage(data[0], data + 1, (u32)(size - 1));
    } else {
        const std::string path = g_userData + "/ChatFilter.ini";
        FILE *f = fopen(path.c_str(), "wb");
        if (!f)
            abort();
        fwrite(data + 1, 1, size - 1, f);
        fclose(f);
        ChatFilterResetForTest();
        const char16_t sample[] = u"Wolf bear, a wolfish \"bear\"; BEAR-wolf <x> w\u00f6lf.";
        char16_t text[sizeof(sample) / sizeof(sample[0])];
        memcpy(text, sample, sizeof(sample));
        const BOOL suppressed = ChatFilterText(text, 0);
        if (suppressed ? text[0] != 0 : false)
            abort();
        for (size_t i = 0; !suppressed && i < sizeof(sample) / sizeof(sample[0]); ++i)
            if (text[i] != sample[i] && text[i] != u'-')
                abort();
        unlink(path.c_str());
        ChatFilterResetForTest();
    }
    ChatClear();
    TextReleaseBuffers();
    PropContextSet(previous);
    PropContextDestroy(context);
    return 0;
}
