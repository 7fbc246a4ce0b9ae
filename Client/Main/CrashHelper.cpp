/*
 * Turns the helper's arguments and standard input into either a crash dialog or a mail sent
 * without asking. CrashHelperMain checks the arguments and collects the input, CrashHelperRun
 * splits it and picks the way. The split fields mostly point into the input buffer, so that must
 * live until the run returns.
 */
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
#include "Client/Main/CrashDialog.h"
#include "Client/Main/CrashMail.h"
#include "Client/Main/MainAlert.h"

// The report, the program path and the ten texts, with room to spare.
static const size_t kInputMaxBytes = ERR_REPORT_MAX_BYTES + 64 * 1024;

namespace {

struct HelperInput {
    const char *report = "";
    const char *program = "";
    std::string texts[ERR_STRINGS];
    const char *replyAddress = "";  // the player's, when the game knew it
};

}  // namespace

static void SplitInput(const char *input, size_t bytes, HelperInput *out) {
    std::vector<const char *> parts;
    // "rep\0vy\0" gives the parts "rep" and "vy". An empty field still counts as a part, which
    // keeps the later ones in position.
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
    // Texts are parts 2 onwards; one that was not supplied gets the built-in wording.
    for (unsigned i = 0; i < ERR_STRINGS; ++i)
        out->texts[i] = parts.size() > 2 + i ? parts[2 + i] : ErrGetString(i);
    if (parts.size() > 2 + ERR_STRINGS)
        out->replyAddress = parts[2 + ERR_STRINGS];
}

int CrashHelperRun(const char *title, const char *file, unsigned line, const char *input, size_t bytes) {
    HelperInput parts;
    SplitInput(input, bytes, &parts);

    CrashDialogParams params = {};
    params.program = parts.program;
    params.title = title;
    params.file = file;
    params.line = line;
    params.report = parts.report;
    for (unsigned i = 0; i < ERR_STRINGS; ++i)
        params.texts[i] = parts.texts[i].c_str();
    params.replyAddress = parts.replyAddress;
    CrashMailConfigLoad(&params.config);

    CRASH_DIALOG_OUTCOME outcome;
    // A dialog that could get no window falls through to the setting, as if there were no display.
    if (MainDisplayPresent() && CrashDialogRun(&params, &outcome)) {
        SDL_Quit();
        return outcome == CRASH_DIALOG_FAILED ? 1 : 0;
    }
    // No one to ask: the setting decides.
    char16_t headless[8];
    OsSettingGet(ERR_SETTING_MAIL_HEADLESS, u"0", arrsize(headless), headless);
    // Exactly "1" turns it on; "10" fails the second test.
    if (headless[0] != u'1' || headless[1])
        return 0;
    CrashMailReport report{title, parts.program, file, line, parts.report};
    report.replyAddress = parts.replyAddress;
    BOOL sent = CrashMailIsConfigured(&params.config) && CrashMailSend(&params.config, &report);
    SDL_Quit();
    return sent ? 0 : 1;
}

int CrashHelperMain(int argc, char **argv) {
    if (argc != 5 || strcmp(argv[1], CRASH_HELPER_OPTION) != 0)
        return 2;
    char *end = nullptr;
    unsigned long line = strtoul(argv[4], &end, 10);
    // Rejects trailing characters, such as "12x".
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
        // Past the limit take becomes 0, but reading goes on to the end so the writer can finish.
        size_t take = input.size() + (size_t)n > kInputMaxBytes ? kInputMaxBytes - input.size() : (size_t)n;
        input.insert(input.end(), buffer, buffer + take);
    }
    return CrashHelperRun(argv[2], argv[3], (unsigned)line, input.data(), input.size());
}
