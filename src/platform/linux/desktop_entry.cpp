/*
 * Reads and writes the text forms of desktop entries, which have two layers of escaping. parse()
 * splits the file into lines and undoes the value layer; an Exec value from it can then go to
 * execArguments(), which undoes the quoting layer. Writing runs the other way: quoteExecArgument()
 * for an argument, then escapeValue() on the whole value. The functions keep no state between
 * calls.
 */
#include "platform/linux/desktop_entry.h"

namespace sorane::desktop_entry {
namespace {

// An unknown escape keeps both characters and a lone backslash at the end stays, so nothing is
// lost: the Exec quoting \$ passes through for execArguments() to read.
QString unescapeValue(const QString& raw) {
    QString out;
    out.reserve(raw.size());
    for (qsizetype i = 0; i < raw.size(); ++i) {
        if (raw[i] != u'\\' || i + 1 == raw.size()) {
            out += raw[i];
            continue;
        }
        const QChar next = raw[++i];
        if (next == u's') out += u' ';
        else if (next == u'n') out += u'\n';
        else if (next == u't') out += u'\t';
        else if (next == u'r') out += u'\r';
        else if (next == u'\\') out += u'\\';
        else {
            out += u'\\';
            out += next;
        }
    }
    return out;
}

}  // namespace

std::optional<std::map<QString, QString>> parse(const QByteArray& text) {
    std::map<QString, QString> values;
    bool inGroup = false;
    bool found = false;
    for (const QByteArray& rawLine : text.split('\n')) {
        const QString line = QString::fromUtf8(rawLine).trimmed();
        if (line.isEmpty() || line.startsWith(u'#')) continue;
        if (line.startsWith(u'[')) {
            inGroup = line == QLatin1String("[Desktop Entry]");
            found = found || inGroup;
            continue;
        }
        if (!inGroup) continue;
        const qsizetype equals = line.indexOf(u'=');
        // Skips lines without an equals sign (-1) and lines with an empty key (0).
        if (equals <= 0) continue;
        // The value is trimmed before it is unescaped, so a space written as \s at either end
        // survives.
        const QString key = line.left(equals).trimmed();
        // The first occurrence counts, as in the desktop's own readers.
        values.emplace(key, unescapeValue(line.mid(equals + 1).trimmed()));
    }
    if (!found) return std::nullopt;
    return values;
}

QString escapeValue(const QString& value) {
    QString out;
    out.reserve(value.size());
    for (QChar c : value) {
        if (c == u'\\') out += QLatin1String("\\\\");
        else if (c == u'\n') out += QLatin1String("\\n");
        else if (c == u'\t') out += QLatin1String("\\t");
        else if (c == u'\r') out += QLatin1String("\\r");
        else out += c;
    }
    return out;
}

// inArgument is kept apart from current so that an empty quoted argument still counts: foo "" %U
// gives foo and an empty string, while %U sets nothing and leaves no argument.
std::optional<QStringList> execArguments(const QString& exec) {
    QStringList arguments;
    QString current;
    bool inArgument = false;
    bool quoted = false;
    for (qsizetype i = 0; i < exec.size(); ++i) {
        const QChar c = exec[i];
        if (quoted) {
            if (c == u'\\' && i + 1 < exec.size()) {
                const QChar next = exec[i + 1];
                if (next == u'"' || next == u'`' || next == u'$' || next == u'\\') {
                    current += next;
                    ++i;
                    continue;
                }
            }
            if (c == u'"') {
                quoted = false;
                continue;
            }
        } else {
            if (c == u' ' || c == u'\t' || c == u'\n') {
                if (inArgument) arguments << current;
                current.clear();
                inArgument = false;
                continue;
            }
            if (c == u'"') {
                quoted = true;
                inArgument = true;
                continue;
            }
        }
        // Applies inside quotes too; a % as the last character is kept as it is.
        if (c == u'%' && i + 1 < exec.size()) {
            // A field code stands for the files to open, none for us: it leaves no argument.
            if (exec[++i] == u'%') {
                current += u'%';
                inArgument = true;
            }
            continue;
        }
        current += c;
        inArgument = true;
    }
    if (quoted) return std::nullopt;
    if (inArgument) arguments << current;
    return arguments;
}

// The text 50% $x becomes "50%% \$x", which execArguments() reads back as the one argument 50% $x.
QString quoteExecArgument(const QString& argument) {
    QString out = QStringLiteral("\"");
    for (QChar c : argument) {
        if (c == u'"' || c == u'`' || c == u'$' || c == u'\\') out += u'\\';
        if (c == u'%') out += u'%';
        out += c;
    }
    out += u'"';
    return out;
}

// isTrue() and isFalse() are not opposites: an empty value or "1" is neither.
bool isTrue(const QString& value) { return value.compare(QLatin1String("true"), Qt::CaseInsensitive) == 0; }
bool isFalse(const QString& value) { return value.compare(QLatin1String("false"), Qt::CaseInsensitive) == 0; }

}  // namespace sorane::desktop_entry
