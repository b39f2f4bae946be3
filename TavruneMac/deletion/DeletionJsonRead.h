#pragma once

#include "core/StrictJson.h"

#include <QStringList>
#include <optional>

// Reads shared by the deletion records' strict JSON form.
namespace DeletionJsonRead {
// An array of strings under key; any other element fails the reader.
QStringList strings(StrictJsonReader &reader, const char *key);
// A UUID string under key, in either case; answered in its upper-case form.
QString uuid(StrictJsonReader &reader, const char *key);
QJsonArray strings(const QStringList &list);
// Object check with the same error reporting as the records use.
std::optional<QJsonObject> object(const QJsonValue &value, const char *what, QString *error);
template <typename T>
std::optional<T> finish(const StrictJsonReader &reader, T value, QString *error)
{
    if (!reader.ok()) {
        if (error)
            *error = reader.error();
        return std::nullopt;
    }
    return value;
}
}
