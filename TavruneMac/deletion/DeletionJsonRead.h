#pragma once

#include "core/StrictJson.h"

#include <QStringList>
#include <optional>

// Reads shared by the deletion records' strict JSON form.
namespace DeletionJsonRead {
// A UUID string under key, in either case; answered in its upper-case form.
QString uuid(StrictJsonReader &reader, const char *key);
// Object check with the same error reporting as the records use.
std::optional<QJsonObject> object(const QJsonValue &value, const char *what, QString *error);
}
