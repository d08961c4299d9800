#pragma once

#include <QString>

#include <functional>
#include <initializer_list>
#include <variant>
#include <vector>

namespace sorane::log {

inline constexpr char subsystem[] = "com.pelgo.brightfern.vuderoro";
inline constexpr char category[] = "input";

enum class Level { Default, Error };

struct Line {
    Level level;
    QString message;
};

// One argument of a format string: %{public}s takes text, %ld a count, %{bool}d a Boolean.
using Arg = std::variant<QString, long, bool>;

// Formats the log's own format strings; unknown directives are copied as they stand.
QString format(const char* fmt, const std::vector<Arg>& args);

void write(Level level, const QString& message);

inline void info(const char* fmt, const std::vector<Arg>& args = {}) { write(Level::Default, format(fmt, args)); }
inline void error(const char* fmt, const std::vector<Arg>& args = {}) { write(Level::Error, format(fmt, args)); }

// Replaces the sinks while alive and keeps every line, for tests.
class Capture {
public:
    Capture();
    ~Capture();
    Capture(const Capture&) = delete;
    Capture& operator=(const Capture&) = delete;
    const std::vector<Line>& lines() const { return lines_; }
    QStringList messages() const;
    bool contains(const QString& needle) const;

private:
    friend void write(Level level, const QString& message);
    std::vector<Line> lines_;
    Capture* previous_;
};

}  // namespace sorane::log
