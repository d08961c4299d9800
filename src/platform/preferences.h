#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <map>
#include <optional>
#include <variant>

namespace sorane {

// A stored value is a Boolean, a string or raw bytes.
using PreferenceValue = std::variant<bool, QString, QByteArray>;

// A typed key-value store. Reads never fail: a missing key is nullopt, and the typed
// readers answer nullopt for a value of another kind too.
class Preferences {
public:
    virtual ~Preferences() = default;
    virtual std::optional<PreferenceValue> value(const QString& key) const = 0;
    // Writes are visible to every later read at once. False when the change could not be stored:
    // then it is not made at all.
    virtual bool setValue(const QString& key, const PreferenceValue& value) = 0;
    virtual bool remove(const QString& key) = 0;
    // The stored text of a value under key that reads as no kind at all (value() answers nullopt
    // for it), so that an owner of the key can keep it before replacing it. nullopt otherwise.
    virtual std::optional<QByteArray> unreadableText(const QString&) const { return std::nullopt; }

    std::optional<bool> boolValue(const QString& key) const;
    std::optional<QString> stringValue(const QString& key) const;
    std::optional<QByteArray> dataValue(const QString& key) const;
    bool setBool(const QString& key, bool v) { return setValue(key, PreferenceValue{v}); }
    bool setString(const QString& key, const QString& v) { return setValue(key, PreferenceValue{v}); }
    bool setData(const QString& key, const QByteArray& v) { return setValue(key, PreferenceValue{v}); }
};

// Values from the launch arguments: "-key value" pairs. "YES"/"true" and "NO"/"false" read as
// Booleans, everything else as strings.
std::map<QString, PreferenceValue> argumentDomain(const QStringList& arguments);

// Keeps everything in memory; for tests, and as the store when no file can be used.
class MemoryPreferences : public Preferences {
public:
    MemoryPreferences() = default;
    explicit MemoryPreferences(std::map<QString, PreferenceValue> values) : values_(std::move(values)) {}
    std::optional<PreferenceValue> value(const QString& key) const override;
    bool setValue(const QString& key, const PreferenceValue& value) override;
    bool remove(const QString& key) override;

    const std::map<QString, PreferenceValue>& values() const { return values_; }
    // Every write and removal in order, for tests: (key, value or nullopt for a removal).
    const std::vector<std::pair<QString, std::optional<PreferenceValue>>>& writes() const { return writes_; }
    void clearWrites() { writes_.clear(); }

private:
    std::map<QString, PreferenceValue> values_;
    std::vector<std::pair<QString, std::optional<PreferenceValue>>> writes_;
};

// A store that answers nothing: an unavailable shared store.
class UnavailablePreferences final : public Preferences {
public:
    std::optional<PreferenceValue> value(const QString&) const override { return std::nullopt; }
    bool setValue(const QString&, const PreferenceValue&) override { return false; }
    bool remove(const QString&) override { return false; }
};

inline constexpr char appGroup[] = "group.com.pelgo.sorane";
inline constexpr char bundleIdentifier[] = "com.pelgo.brightfern.vuderoro";

}  // namespace sorane
