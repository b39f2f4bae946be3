/*
 * Shared reading steps that report bad input through the reader or an optional error pointer and
 * hand back an empty value.
 */
#include "deletion/DeletionJsonRead.h"

#include "core/UuidText.h"

namespace DeletionJsonRead {

QString uuid(StrictJsonReader &reader, const char *key)
{
    const QString text = reader.string(key);
    // Without this exit, a key that could not be read would also be reported as a malformed UUID.
    if (!reader.ok())
        return {};
    const auto canonical = UuidText::canonical(text);
    if (!canonical) {
        reader.fail(QStringLiteral("key \"%1\" is not a UUID").arg(QLatin1String(key)));
        return {};
    }
    return *canonical;
}

std::optional<QJsonObject> object(const QJsonValue &value, const char *what, QString *error)
{
    if (value.isObject())
        return value.toObject();
    if (error)
        *error = QStringLiteral("%1 is not an object").arg(QLatin1String(what));
    return std::nullopt;
}

} // namespace DeletionJsonRead
