#include "Client/Main/CrashHelper.h"

#include <SDL.h>
#include <errno.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "Base/Os/Err.h"
#include "Base/Os/OsSetting.h"
#include "Client/Main/CrashMail.h"
#include "Client/Main/MainAlert.h"

// The report, the program path and the ten texts, with room to spare.
static const size_t kInputMaxBytes = ERR_REPORT_MAX_BYTES + 64 * 1024;

namespace {

struct HelperInput {
    const char *report = "";
    const char *program = "";
    std::string texts[ERR_STRINGS];
};

}  // namespace

static void SplitInput(const char *input, size_t bytes, HelperInput *out) {
    std::vector<const char *> parts;
    for (size_t start = 0; start < bytes;) {
        const char *end = (const char *)memchr(input + start, 0, bytes - start);
        if (!end)
            break;  // an unterminated tail is not used
        parts.push_back(input + start);
        start = (size_t)(end - input) + 1;
    }
    if (parts.size() > 0)
        out->report = parts[0];
    if (parts.size() > 1)
        out->program = parts[1];
    for (unsigned i = 0; i < ERR_STRINGS; ++i)
        out->texts[i] = parts.size() > 2 + i ? parts[2 + i] : ErrGetString(i);
}

// A button text without its '&' mnemonic marks ("&&" stays one '&').
static std::string ButtonText(const std::string &text) {
    std::string out;
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '&' && i + 1 < text.size() && text[i + 1] != '&')
            continue;
        if (text[i] == '&')
            ++i;
        out += text[i];
    }
    return out;
}

// 1 send, 0 don't send, -1 no box could be shown.
static int AskToSend(const HelperInput &input) {
    std::string message = input.texts[2] + "\n\n" + input.texts[3];
    std::string send = ButtonText(input.texts[0]);
    std::string dontSend = ButtonText(input.texts[1]);
    SDL_MessageBoxButtonData buttons[] = {
        {SDL_MESSAGEBOX_BUTTON_RETURNKEY_DEFAULT, 1, send.c_str()},
        {SDL_MESSAGEBOX_BUTTON_ESCAPEKEY_DEFAULT, 0, dontSend.c_str()},
    };
    SDL_MessageBoxData data = {};
    data.flags = SDL_MESSAGEBOX_ERROR;
    data.title = input.program;
    data.message = message.c_str();
    data.numbuttons = (int)arrsize(buttons);
    data.buttons = buttons;
    int choice = 0;
    if (SDL_ShowMessageBox(&data, &choice) != 0)
        return -1;
    return choice == 1 ? 1 : 0;
}

int CrashHelperRun(const char *title, const char *file, unsigned line, const char *input, size_t bytes) {
    HelperInput parts;
    SplitInput(input, bytes, &parts);

    int answer = MainDisplayPresent() ? AskToSend(parts) : -1;
    BOOL send;
    if (answer >= 0) {
        send = answer == 1;
    } else {
        char16_t headless[8];
        OsSettingGet(ERR_SETTING_MAIL_HEADLESS, u"0", arrsize(headless), headless);
        send = headless[0] == u'1' && !headless[1];
    }
    if (!send)
        return 0;

    CrashMailConfig config;
    CrashMailConfigLoad(&config);
    CrashMailReport report{title, parts.program, file, line, parts.report};
    BOOL sent = CrashMailIsConfigured(&config) && CrashMailSend(&config, &report);
    if (answer >= 0)
        SDL_ShowSimpleMessageBox(sent ? SDL_MESSAGEBOX_INFORMATION : SDL_MESSAGEBOX_ERROR, parts.program,
                                 parts.texts[sent ? 6 : 7].c_str(), nullptr);
    SDL_Quit();
    return sent ? 0 : 1;
}

int CrashHelperMain(int argc, char **argv) {
    if (argc != 5 || strcmp(argv[1], CRASH_HELPER_OPTION) != 0)
        return 2;
    char *end = nullptr;
    unsigned long line = strtoul(argv[4], &end, 10);
    if (!end || *end)
        return 2;
    std::vector<char> input;
    input.reserve(1 << 16);
    char buffer[1 << 16];
    for (;;) {
        ssize_t n = read(STDIN_FILENO, buffer, sizeof(buffer));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        size_t take = input.size() + (size_t)n > kInputMaxBytes ? kInputMaxBytes - input.size() : (size_t)n;
        input.insert(input.end(), buffer, buffer + take);
    }
    return CrashHelperRun(argv[2], argv[3], (unsigned)line, input.data(), input.size());
}
