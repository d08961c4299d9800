#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <map>
#include <optional>

namespace sorane::desktop_entry {

// The keys of the "[Desktop Entry]" group, values unescaped; nothing when the text has no
// such group. Localized keys ("Name[ja]") are kept under their full names.
std::optional<std::map<QString, QString>> parse(const QByteArray& text);

// A string value as the file writes it (backslash, line breaks and tabs escaped).
QString escapeValue(const QString& value);

// The program and arguments of an Exec value (already unescaped), with the quoting rules of
// desktop entries; field codes are dropped, "%%" is "%". Nothing for an unbalanced quote.
std::optional<QStringList> execArguments(const QString& exec);
// One argument as an Exec value holds it: always quoted, so any path is safe.
QString quoteExecArgument(const QString& argument);

bool isTrue(const QString& value);
bool isFalse(const QString& value);

}  // namespace sorane::desktop_entry
