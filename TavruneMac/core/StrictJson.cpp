#include "core/StrictJson.h"

#include <QJsonDocument>
#include <QJsonParseError>
#include <cmath>

StrictJsonReader::StrictJsonReader(const QJsonObject &object, QString path)
    : m_object(object), m_path(std::move(path)) {}

void StrictJsonReader::fail(const QString &message)
{
    if (m_error.isEmpty())
        m_error = m_path.isEmpty() ? message : m_path + QStringLiteral(": ") + message;
}

bool StrictJsonReader::absorb(const StrictJsonReader &nested)
{
    if (!nested.ok())
        fail(nested.error());
    return nested.ok();
}

QJsonValue StrictJsonReader::required(const char *key, QJsonValue::Type type, const char *typeName)
{
    if (!ok())
        return {};
    const auto it = m_object.constFind(QLatin1String(key));
    if (it == m_object.constEnd()) {
        fail(QStringLiteral("missing key \"%1\"").arg(QLatin1String(key)));
        return {};
    }
    if (it->type() != type) {
        fail(QStringLiteral("key \"%1\" is not %2").arg(QLatin1String(key), QLatin1String(typeName)));
        return {};
    }
    return *it;
}

std::optional<QJsonValue> StrictJsonReader::optional(const char *key, QJsonValue::Type type, const char *typeName)
{
    if (!ok())
        return std::nullopt;
    const auto it = m_object.constFind(QLatin1String(key));
    if (it == m_object.constEnd() || it->isNull())
        return std::nullopt;
    if (it->type() != type) {
        fail(QStringLiteral("key \"%1\" is not %2").arg(QLatin1String(key), QLatin1String(typeName)));
        return std::nullopt;
    }
    return *it;
}

QString StrictJsonReader::string(const char *key)
{
    return required(key, QJsonValue::String, "a string").toString();
}

bool StrictJsonReader::boolean(const char *key)
{
    return required(key, QJsonValue::Bool, "a boolean").toBool();
}

double StrictJsonReader::number(const char *key)
{
    return required(key, QJsonValue::Double, "a number").toDouble();
}

bool StrictJsonReader::integerValue(const QJsonValue &value, qint64 &out)
{
    if (!value.isDouble())
        return false;
    const double d = value.toDouble();
    // 2^63 itself is out of range; every double below it in magnitude converts exactly.
    if (!std::isfinite(d) || std::trunc(d) != d || d < -9223372036854775808.0 || d >= 9223372036854775808.0)
        return false;
    out = static_cast<qint64>(d);
    return true;
}

qint64 StrictJsonReader::integer(const char *key)
{
    const QJsonValue v = required(key, QJsonValue::Double, "a number");
    if (!ok())
        return 0;
    qint64 out = 0;
    if (!integerValue(v, out))
        fail(QStringLiteral("key \"%1\" is not an integer").arg(QLatin1String(key)));
    return out;
}

QJsonArray StrictJsonReader::array(const char *key)
{
    return required(key, QJsonValue::Array, "an array").toArray();
}

QJsonObject StrictJsonReader::object(const char *key)
{
    return required(key, QJsonValue::Object, "an object").toObject();
}

QStringList StrictJsonReader::stringsOf(const QJsonArray &array, const char *key)
{
    QStringList out;
    out.reserve(array.size());
    for (const QJsonValue &v : array) {
        if (!v.isString()) {
            fail(QStringLiteral("key \"%1\" holds a value that is not a string").arg(QLatin1String(key)));
            return {};
        }
        out.append(v.toString());
    }
    return out;
}

QStringList StrictJsonReader::strings(const char *key)
{
    const QJsonArray list = array(key);
    return ok() ? stringsOf(list, key) : QStringList();
}

std::optional<QStringList> StrictJsonReader::optionalStrings(const char *key)
{
    const auto list = optionalArray(key);
    if (!list)
        return std::nullopt;
    QStringList out = stringsOf(*list, key);
    return ok() ? std::optional<QStringList>(std::move(out)) : std::nullopt;
}

std::optional<QString> StrictJsonReader::optionalString(const char *key)
{
    const auto v = optional(key, QJsonValue::String, "a string");
    return v ? std::optional<QString>(v->toString()) : std::nullopt;
}

std::optional<double> StrictJsonReader::optionalNumber(const char *key)
{
    const auto v = optional(key, QJsonValue::Double, "a number");
    return v ? std::optional<double>(v->toDouble()) : std::nullopt;
}

std::optional<qint64> StrictJsonReader::optionalInteger(const char *key)
{
    const auto v = optional(key, QJsonValue::Double, "a number");
    if (!v)
        return std::nullopt;
    qint64 out = 0;
    if (!integerValue(*v, out)) {
        fail(QStringLiteral("key \"%1\" is not an integer").arg(QLatin1String(key)));
        return std::nullopt;
    }
    return out;
}

std::optional<bool> StrictJsonReader::optionalBoolean(const char *key)
{
    const auto v = optional(key, QJsonValue::Bool, "a boolean");
    return v ? std::optional<bool>(v->toBool()) : std::nullopt;
}

std::optional<QJsonObject> StrictJsonReader::optionalObject(const char *key)
{
    const auto v = optional(key, QJsonValue::Object, "an object");
    return v ? std::optional<QJsonObject>(v->toObject()) : std::nullopt;
}

std::optional<QJsonArray> StrictJsonReader::optionalArray(const char *key)
{
    const auto v = optional(key, QJsonValue::Array, "an array");
    return v ? std::optional<QJsonArray>(v->toArray()) : std::nullopt;
}

namespace StrictJson {

std::optional<QJsonObject> parseObject(const QByteArray &bytes, QString *error)
{
    QJsonParseError parseError;
    const QJsonDocument doc = QJsonDocument::fromJson(bytes, &parseError);
    if (parseError.error != QJsonParseError::NoError) {
        if (error)
            *error = parseError.errorString();
        return std::nullopt;
    }
    if (!doc.isObject()) {
        if (error)
            *error = QStringLiteral("the document is not a JSON object");
        return std::nullopt;
    }
    return doc.object();
}

std::optional<QJsonArray> parseArray(const QByteArray &bytes, QString *error)
{
    QJsonParseError parseError;
    const QJsonDocument doc = QJsonDocument::fromJson(bytes, &parseError);
    if (parseError.error != QJsonParseError::NoError) {
        if (error)
            *error = parseError.errorString();
        return std::nullopt;
    }
    if (!doc.isArray()) {
        if (error)
            *error = QStringLiteral("the document is not a JSON array");
        return std::nullopt;
    }
    return doc.array();
}

QByteArray compact(const QJsonObject &object)
{
    return QJsonDocument(object).toJson(QJsonDocument::Compact);
}

QByteArray compact(const QJsonArray &array)
{
    return QJsonDocument(array).toJson(QJsonDocument::Compact);
}

} // namespace StrictJson
