/*
 * Sends one crash report as an SMTP mail, configured from the settings. CrashMailSend drives the
 * dialogue strictly step by step: connect, greeting, sender, recipients, message; a failed step
 * before acceptance returns FALSE and the destructor closes the socket. CSmtpConnection holds one
 * deadline for its socket waits, which the caller can also end early through a descriptor. Text
 * from outside is checked by IsPlain or rewritten by HeaderText or BodyText, depending on where it
 * goes.
 */
#include "Client/Main/CrashMail.h"

#include <errno.h>
#include <netdb.h>
#include <poll.h>
#include <stdlib.h>
#include <string.h>
#include <sys/socket.h>
#include <time.h>
#include <unistd.h>

#include <string>

#include "Base/Os/Err.h"
#include "Base/Os/OsSetting.h"
#include "Base/Os/OsStr.h"
#include "Base/Rtl/Log.h"

static const u32 kMailTimeoutMs = 60000;

static void LoadSetting(const char16_t *name, const char16_t *defaultValue, char *dst, size_t bytes) {
    char16_t value[1024];
    OsSettingGet(name, defaultValue, arrsize(value), value);
    // A value that can't be converted or doesn't fit becomes empty rather than cut short. For the
    // server or the recipients that turns mailing off.
    if (!OsStrToUtf8Strict(dst, value, bytes))
        dst[0] = 0;
}

void CrashMailConfigLoad(CrashMailConfig *config) {
    LoadSetting(ERR_SETTING_MAIL_SERVER, nullptr, config->server, sizeof(config->server));
    LoadSetting(ERR_SETTING_MAIL_TO, nullptr, config->to, sizeof(config->to));
    LoadSetting(ERR_SETTING_MAIL_FROM, ERR_MAIL_FROM_DEFAULT, config->from, sizeof(config->from));
    LoadSetting(ERR_SETTING_MAIL_DOMAIN, ERR_MAIL_DOMAIN_DEFAULT, config->domain, sizeof(config->domain));
    config->timeoutMs = kMailTimeoutMs;
}

// Text that goes into a command or a header line as it stands.
static BOOL IsPlain(const char *text) {
    // Read as unsigned bytes, so UTF-8 above 0x7F passes; as signed chars those would be negative
    // and fail the first test.
    for (const u8 *p = (const u8 *)text; *p; ++p)
        if (*p < 0x20 || *p == 0x7F || *p == '<' || *p == '>')
            return FALSE;
    return TRUE;
}

static BOOL HasRecipient(const char *list) {
    // A list of separators alone, such as "; ;", names nobody.
    for (const char *p = list; *p; ++p)
        if (*p != ';' && *p != ' ')
            return TRUE;
    return FALSE;
}

BOOL CrashMailIsConfigured(const CrashMailConfig *config) {
    return config->server[0] && HasRecipient(config->to) && IsPlain(config->server) && IsPlain(config->to) &&
           IsPlain(config->from) && IsPlain(config->domain);
}

// ---- the connection ------------------------------------------------------------------------------

namespace {

u64 NowMs() {
    timespec ts;
    // The monotonic clock keeps a change of the system time from stretching or cutting the
    // deadline.
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return (u64)ts.tv_sec * 1000 + (u64)ts.tv_nsec / 1000000;
}

class CSmtpConnection {
public:
    // The deadline is fixed here and shared by the waits that follow; it does not start afresh
    // with each command.
    CSmtpConnection(u32 timeoutMs, int cancelFd) : m_deadline(NowMs() + timeoutMs), m_cancelFd(cancelFd) {}
    ~CSmtpConnection() {
        if (m_fd >= 0)
            close(m_fd);
    }

    BOOL Connect(const char *host, const char *port) {
        addrinfo hints = {};
        hints.ai_family = AF_UNSPEC;
        hints.ai_socktype = SOCK_STREAM;
        addrinfo *list = nullptr;
        if (getaddrinfo(host, port, &hints, &list) != 0)
            return FALSE;
        // Tries the resolved addresses in order and stops at the first that connects, as m_fd is
        // then set.
        for (addrinfo *a = list; a && m_fd < 0; a = a->ai_next) {
            // Non-blocking, so a slow peer leads to Wait, where the deadline and the cancel
            // descriptor apply, instead of a call that hangs.
            int fd = socket(a->ai_family, a->ai_socktype | SOCK_NONBLOCK | SOCK_CLOEXEC, a->ai_protocol);
            if (fd < 0)
                break;
            if (connect(fd, a->ai_addr, a->ai_addrlen) == 0 || (errno == EINPROGRESS && WaitConnected(fd)))
                m_fd = fd;
            else
                close(fd);
        }
        freeaddrinfo(list);
        return m_fd >= 0;
    }

    BOOL Send(const char *data, size_t bytes) {
        while (bytes) {
            // Without MSG_NOSIGNAL a peer that has closed would raise SIGPIPE and end the process.
            // The call may take part of the data, hence the loop.
            ssize_t n = send(m_fd, data, bytes, MSG_NOSIGNAL);
            if (n > 0) {
                data += n;
                bytes -= (size_t)n;
            } else if (n < 0 && errno == EINTR) {
            } else if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
                if (!Wait(m_fd, POLLOUT))
                    return FALSE;
            } else {
                return FALSE;
            }
        }
        return TRUE;
    }
    BOOL Send(const std::string &text) { return Send(text.data(), text.size()); }

    // The code of the next reply (its last line when it has several), or -1 when the connection
    // closed, failed or ran out of time first.
    int ReadReply() {
        for (;;) {
            size_t end;
            // Bytes after the line stay in m_input for the next call. "250-a", "250 ok" returns
            // 250 at the second line; lines without three leading digits are skipped.
            while ((end = m_input.find('\n')) != std::string::npos) {
                std::string line = m_input.substr(0, end);
                m_input.erase(0, end + 1);
                if (line.size() < 3 || !IsDigit(line[0]) || !IsDigit(line[1]) || !IsDigit(line[2]))
                    continue;
                // "250-" continues a reply; "250 " (or "250" alone) ends it.
                if (line.size() > 3 && line[3] == '-')
                    continue;
                return (line[0] - '0') * 100 + (line[1] - '0') * 10 + (line[2] - '0');
            }
            if (m_input.size() > 4096)
                return -1;  // no line end in sight: not a mail server
            char buffer[1460];
            ssize_t n = recv(m_fd, buffer, sizeof(buffer), 0);
            if (n > 0)
                m_input.append(buffer, (size_t)n);
            else if (n < 0 && errno == EINTR)
                continue;
            else if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
                if (!Wait(m_fd, POLLIN))
                    return -1;
            } else {
                return -1;
            }
        }
    }

private:
    static BOOL IsDigit(char c) { return c >= '0' && c <= '9'; }

    BOOL Wait(int fd, short events) {
        for (;;) {
            u64 now = NowMs();
            if (now >= m_deadline)
                return FALSE;
            // With no cancel descriptor only the first entry is polled, and p[1].revents keeps its
            // initial 0.
            pollfd p[2] = {{fd, events, 0}, {m_cancelFd, POLLIN, 0}};
            int n = poll(p, m_cancelFd >= 0 ? 2 : 1, (int)(m_deadline - now));
            // Cancelling wins over a ready socket. An error on the socket also counts as ready,
            // and the send or recv that follows reports it.
            if (n > 0)
                return p[1].revents ? FALSE : TRUE;
            // Only an interrupted poll goes round again, with the remaining time worked out anew.
            if (n == 0 || errno != EINTR)
                return FALSE;
        }
    }

    BOOL WaitConnected(int fd) {
        // A connect that failed makes the socket writable as well, so SO_ERROR has to tell the two
        // apart.
        if (!Wait(fd, POLLOUT))
            return FALSE;
        int err = 0;
        socklen_t len = sizeof(err);
        return getsockopt(fd, SOL_SOCKET, SO_ERROR, &err, &len) == 0 && err == 0;
    }

    u64 m_deadline;
    int m_cancelFd;
    int m_fd = -1;
    std::string m_input;
};

}  // namespace

// Every line ends in CRLF and a line that begins with a dot gets a second one, so that no text
// of the report can end the message or reach the server as a command.
static std::string BodyText(const char *text) {
    std::string out;
    BOOL lineStart = TRUE;
    for (const char *p = text; *p; ++p) {
        // CRLF, a lone CR and a lone LF each become one CRLF. "a\n.b" turns into "a", CRLF, "..b",
        // and the receiving server removes the extra dot.
        if (*p == '\r' || *p == '\n') {
            if (*p == '\r' && p[1] == '\n')
                ++p;
            out += "\r\n";
            lineStart = TRUE;
            continue;
        }
        if (lineStart && *p == '.')
            out += '.';
        out += *p;
        lineStart = FALSE;
    }
    return out;
}

// A line break in a title or path would start a new header line; control characters become spaces.
static std::string HeaderText(const char *text) {
    std::string out = text;
    for (char &c : out)
        if ((u8)c < 0x20 || c == 0x7F)
            c = ' ';
    return out;
}

BOOL CrashMailSend(const CrashMailConfig *config, const CrashMailReport *report, int cancelFd) {
    if (!CrashMailIsConfigured(config))
        return FALSE;
    std::string host = config->server;
    unsigned long port = 25;
    // "mail:2525" gives host "mail" and port 2525. Base 0 also accepts hexadecimal, so "mail:0x19"
    // is port 25.
    if (size_t colon = host.find(':'); colon != std::string::npos) {
        char *end = nullptr;
        port = strtoul(host.c_str() + colon + 1, &end, 0);
        if (!end || *end || !port || port > 65535) {
            LogMsg(LOG_TYPE_ERROR, "Crash mail server %s has no valid port", config->server);
            return FALSE;
        }
        host.resize(colon);
    }

    CSmtpConnection smtp(config->timeoutMs, cancelFd);
    if (!smtp.Connect(host.c_str(), std::to_string(port).c_str()))
        return FALSE;
    // Our relay on another port expects this byte before the dialogue.
    if (port != 25 && !smtp.Send("\x08", 1))
        return FALSE;

    // ReadReply's -1 lies below each range used here, so a lost connection counts as a refusal.
    auto expect = [&](int low, int high) {
        int code = smtp.ReadReply();
        return code >= low && code <= high;
    };
    auto command = [&](const std::string &text) { return smtp.Send(text + "\r\n") && expect(200, 299); };

    // The server speaks first, so its greeting is read before anything is sent; && keeps the order
    // and stops at the first refusal.
    if (!expect(200, 299) || !command(std::string("helo ") + config->domain) ||
        !command(std::string("mail from:<") + config->from + ">"))
        return FALSE;
    std::string to = config->to;
    // "a; b;" gives "a" and "b", and blank entries are skipped. One refused recipient stops the
    // whole mail.
    for (size_t start = 0; start < to.size();) {
        size_t end = to.find(';', start);
        if (end == std::string::npos)
            end = to.size();
        std::string one = to.substr(start, end - start);
        start = end + 1;
        one.erase(0, one.find_first_not_of(' '));
        // For an entry of spaces alone, npos + 1 wraps to 0 and the result stays empty.
        one.erase(one.find_last_not_of(' ') + 1);
        if (!one.empty() && !command("rcpt to:<" + one + ">"))
            return FALSE;
    }
    // 354 is the go-ahead for the message; another code means it must not be sent.
    if (!smtp.Send("data\r\n") || !expect(354, 354))
        return FALSE;

    const char *file = report->file;
    if (const char *slash = strrchr(file, '/'))
        file = slash + 1;
    const BOOL hasNotes = report->notes && report->notes[0];
    // For example "Error:Assertion Vy (Main.cpp:12) (notes)", with the file's directories cut off.
    std::string subject = HeaderText(("Error:" + std::string(report->title) + " " + report->program + " (" + file +
                                      ":" + std::to_string(report->line) + ")" + (hasNotes ? " (notes)" : ""))
                                         .c_str());
    // The reply address comes from the account; one that could break the line is not used.
    const char *reply = report->replyAddress && report->replyAddress[0] && IsPlain(report->replyAddress)
                            ? report->replyAddress
                            : config->from;
    // The notes are the player's text: stuffed like the report so no line of theirs ends the message.
    std::string notes = hasNotes ? "User notes:\r\n" + BodyText(report->notes) + "\r\n" : std::string();
    // The empty line after Content-Type ends the headers. The closing dot stands alone on its
    // line, which BodyText keeps the report and notes from producing earlier.
    std::string message = std::string("From: ") + config->from + " <" + config->from + ">\r\nTo: " + config->to +
                          "\r\nSubject: " + subject + "\r\nContent-Type: text/plain; charset=\"utf-8\"\r\n\r\n" +
                          BodyText(report->text) + "\r\n*--> Email from <--*\r\n" + reply + "\r\n\r\n" + notes +
                          "\r\n.\r\n";
    // This reply is the server's acceptance, and it decides the result.
    if (!smtp.Send(message) || !expect(200, 299))
        return FALSE;
    // Accepted; the goodbye is a courtesy that nothing waits for.
    smtp.Send("quit\r\n");
    return TRUE;
}
