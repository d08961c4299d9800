/*
 * Converts between the JSON bytes of the preferences file and a document of typed values, with
 * entries of other kinds carried along unchanged in others.
 */
#include "platform/linux/preferences_json.h"

#include <QJsonDocument>
#include <QJsonValue>

namespace sorane {

namespace {

const QString dataKey = QStringLiteral("data");

}  // namespace

std::optional<PreferencesDocument> decodePreferences(const QByteArray& json) {
    QJsonParseError error{};
    const QJsonDocument doc = QJsonDocument::fromJson(json, &error);
    if (error.error != QJsonParseError::NoError || !doc.isObject()) return std::nullopt;
    PreferencesDocument out;
    const QJsonObject object = doc.object();
    for (auto it = object.begin(); it != object.end(); ++it) {
        const QJsonValue v = it.value();
        // The kind of the JSON value picks the type: {"data": "aGk="} becomes the two bytes "hi",
        // while {"data": 5} fails the string test and goes to others.
        if (v.isBool()) out.values[it.key()] = v.toBool();
        else if (v.isString()) out.values[it.key()] = v.toString();
        else if (v.isObject() && v.toObject().value(dataKey).isString())
            out.values[it.key()] = QByteArray::fromBase64(v.toObject().value(dataKey).toString().toLatin1());
        else out.others.insert(it.key(), v);
    }
    return out;
}

QByteArray encodePreferences(const PreferencesDocument& document) {
    // Starting from others carries the unknown entries through a save; a key present in both ends
    // up with the typed value, since insert() replaces.
    QJsonObject object = document.others;
    for (const auto& [key, value] : document.values) {
        if (const bool* b = std::get_if<bool>(&value)) object.insert(key, *b);
        else if (const QString* s = std::get_if<QString>(&value)) object.insert(key, *s);
        else object.insert(key, QJsonObject{{dataKey, QString::fromLatin1(std::get<QByteArray>(value).toBase64())}});
    }
    return QJsonDocument(object).toJson(QJsonDocument::Compact);
}

}  // namespace sorane
