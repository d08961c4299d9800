/*
 * Implements typed reads on top of the virtual value lookup, the parsing of launch arguments into
 * a value map, and the in-memory store, which logs its writes beside the values.
 */
#include "platform/preferences.h"

namespace sorane {

namespace {

// No conversion takes place: the string "true" read as a Boolean gives nullopt.
template <typename T>
std::optional<T> typed(const std::optional<PreferenceValue>& value) {
    if (value && std::holds_alternative<T>(*value)) return std::get<T>(*value);
    return std::nullopt;
}

}  // namespace

std::optional<bool> Preferences::boolValue(const QString& key) const { return typed<bool>(value(key)); }
std::optional<QString> Preferences::stringValue(const QString& key) const { return typed<QString>(value(key)); }
std::optional<QByteArray> Preferences::dataValue(const QString& key) const { return typed<QByteArray>(value(key)); }

std::map<QString, PreferenceValue> argumentDomain(const QStringList& arguments) {
    std::map<QString, PreferenceValue> out;
    // Starts past the program name and stops before the last argument, so a final key without a
    // value is ignored.
    for (qsizetype i = 1; i + 1 < arguments.size(); ++i) {
        const QString& arg = arguments[i];
        if (arg.size() < 2 || arg[0] != u'-' || arg[1] == u'-') continue;
        const QString& raw = arguments[i + 1];
        PreferenceValue value = raw;
        if (raw == QLatin1String("YES") || raw == QLatin1String("true")) value = true;
        else if (raw == QLatin1String("NO") || raw == QLatin1String("false")) value = false;
        out[arg.mid(1)] = value;
        // Skips the consumed value, even one that looks like a key: "-a -b" stores "-b" under "a".
        // A repeated key keeps its last value.
        ++i;
    }
    return out;
}

std::optional<PreferenceValue> MemoryPreferences::value(const QString& key) const {
    auto it = values_.find(key);
    if (it == values_.end()) return std::nullopt;
    return it->second;
}

bool MemoryPreferences::setValue(const QString& key, const PreferenceValue& value) {
    values_[key] = value;
    writes_.emplace_back(key, value);
    return true;
}

bool MemoryPreferences::remove(const QString& key) {
    values_.erase(key);
    // Logged even when the key was absent.
    writes_.emplace_back(key, std::nullopt);
    return true;
}

}  // namespace sorane
