/*
 * Formats log lines and sends each to one destination: the active Capture if there is one, else
 * the systemd journal, else stderr. Captures form a stack through previous_, so they must be
 * destroyed in the reverse order of their creation. One mutex guards the active pointer and the
 * lines added to a capture.
 */
#include "core/log.h"

#include <systemd/sd-journal.h>

#include <QByteArray>
#include <QStringList>

#include <cstdio>
#include <mutex>
#include <syslog.h>
#include <unistd.h>

namespace sorane::log {

namespace {

std::mutex sinkMutex;
Capture* activeCapture = nullptr;

bool writeJournal(Level level, const QByteArray& message) {
    int priority = level == Level::Error ? LOG_ERR : LOG_NOTICE;
    // The message goes through its own %s, so a percent sign inside dictated or error text is not
    // read as a directive.
    int result = sd_journal_send("MESSAGE=%s", message.constData(), "PRIORITY=%i", priority, "SUBSYSTEM=%s",
                                 subsystem, "CATEGORY=%s", category, "SYSLOG_IDENTIFIER=sorane", nullptr);
    return result >= 0;
}

// The answer is found on the first call and kept for the life of the process, so a journal that
// appears later is not noticed.
bool journalReachable() {
    // sd_journal_send succeeds silently without a journal; look for its socket instead.
    static const bool reachable = access("/run/systemd/journal/socket", W_OK) == 0;
    return reachable;
}

}  // namespace

// Arguments are used up from left to right, and the argument's own type decides how it prints:
// "%ld文字" with 3L gives "3文字". Surplus arguments are ignored.
QString format(const char* fmt, const std::vector<Arg>& args) {
    static const struct {
        const char* token;
        int kind;  // 0 text, 1 count, 2 Boolean
    } directives[] = {{"%{public}s", 0}, {"%{public}@", 0}, {"%{bool}d", 2}, {"%ld", 1}, {"%d", 1}, {"%s", 0}};
    const QString text = QString::fromUtf8(fmt);
    QString out;
    auto next = args.begin();
    for (qsizetype i = 0; i < text.size();) {
        if (text[i] == u'%') {
            bool matched = false;
            for (const auto& d : directives) {
                const QString token = QString::fromLatin1(d.token);
                if (text.mid(i, token.size()) != token) continue;
                matched = true;
                i += token.size();
                // With no argument left, the directive is already skipped and adds nothing to the
                // output.
                if (next == args.end()) break;
                std::visit(
                    [&](const auto& value) {
                        using T = std::decay_t<decltype(value)>;
                        if constexpr (std::is_same_v<T, QString>) out += value;
                        else if constexpr (std::is_same_v<T, bool>)
                            out += value ? QLatin1String("true") : QLatin1String("false");
                        else out += QString::number(value);
                    },
                    *next);
                ++next;
                break;
            }
            if (matched) continue;
        }
        // A percent sign that begins no known directive ends up here and is copied like any other
        // character, so "50%" stays whole.
        out += text[i];
        ++i;
    }
    return out;
}

void write(Level level, const QString& message) {
    {
        // The lock covers only the capture check, so a slow journal or stderr write does not hold
        // up other threads.
        std::lock_guard lock(sinkMutex);
        if (activeCapture) {
            activeCapture->lines_.push_back({level, message});
            return;
        }
    }
    const QByteArray utf8 = message.toUtf8();
    if (journalReachable() && writeJournal(level, utf8)) return;
    std::fprintf(stderr, "%s[%s] %s%s\n", subsystem, category, level == Level::Error ? "error: " : "",
                 utf8.constData());
}

Capture::Capture() {
    std::lock_guard lock(sinkMutex);
    previous_ = activeCapture;
    activeCapture = this;
}

Capture::~Capture() {
    std::lock_guard lock(sinkMutex);
    activeCapture = previous_;
}

QStringList Capture::messages() const {
    std::lock_guard lock(sinkMutex);
    QStringList out;
    for (const auto& line : lines_) out << line.message;
    return out;
}

bool Capture::contains(const QString& needle) const {
    std::lock_guard lock(sinkMutex);
    for (const auto& line : lines_)
        if (line.message.contains(needle)) return true;
    return false;
}

}  // namespace sorane::log
