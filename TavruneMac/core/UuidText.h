#pragma once

#include <QString>
#include <optional>

// UUIDs as text: written upper case 8-4-4-4-12, accepted in any case.
namespace UuidText {
QString make();
// The canonical upper-case form of a UUID string, or nothing when it is not one.
std::optional<QString> canonical(const QString &text);
bool isValid(const QString &text);
}
