#pragma once

#include <QByteArray>
#include <QJsonArray>
#include <QJsonObject>
#include <QJsonValue>
#include <QStringList>
#include <QString>
#include <optional>

// Strict reads of JSON records: every required key must be present with its exact
// type, and the first failure fails the whole value (the caller drops it). Reads
// after a failure return defaults and keep the first error.
class StrictJsonReader {
public:
    explicit StrictJsonReader(const QJsonObject &object, QString path = {});

    QString string(const char *key);
    bool boolean(const char *key);
    double number(const char *key);            // any JSON number
    qint64 integer(const char *key);           // a number without fraction, in 64-bit range
    QJsonArray array(const char *key);
    QStringList strings(const char *key);      // an array whose every element is a string
    QJsonObject object(const char *key);
    std::optional<QString> optionalString(const char *key);   // missing or null: absent
    std::optional<double> optionalNumber(const char *key);
    std::optional<qint64> optionalInteger(const char *key);
    std::optional<bool> optionalBoolean(const char *key);
    std::optional<QJsonObject> optionalObject(const char *key);
    std::optional<QJsonArray> optionalArray(const char *key);
    std::optional<QStringList> optionalStrings(const char *key);

    // Element reads for arrays of plain values.
    static bool integerValue(const QJsonValue &value, qint64 &out);

    // The decoded value, or none with the first failure in *error.
    template <typename T>
    std::optional<T> result(T value, QString *error) const
    {
        if (!ok()) {
            if (error)
                *error = m_error;
            return std::nullopt;
        }
        return value;
    }

    void fail(const QString &message);
    // Takes over the failure of a nested reader (for records nested in records).
    bool absorb(const StrictJsonReader &nested);

    bool ok() const { return m_error.isEmpty(); }
    const QString &error() const { return m_error; }
    const QJsonObject &source() const { return m_object; }

private:
    QStringList stringsOf(const QJsonArray &array, const char *key);
    QJsonValue required(const char *key, QJsonValue::Type type, const char *typeName);
    std::optional<QJsonValue> optional(const char *key, QJsonValue::Type type, const char *typeName);

    QJsonObject m_object;
    QString m_path;
    QString m_error;
};

namespace StrictJson {
// Parses a whole document strictly (RFC 8259, UTF-8), keeping every string exactly.
std::optional<QJsonValue> parse(const QByteArray &bytes, QString *error = nullptr);
// Parses a whole document that must be one JSON object.
std::optional<QJsonObject> parseObject(const QByteArray &bytes, QString *error = nullptr);
// Parses a whole document that must be one JSON array.
std::optional<QJsonArray> parseArray(const QByteArray &bytes, QString *error = nullptr);
// Decodes every element of a JSON array with decode(value, error) -> std::optional<T>;
// the first element that fails fails the whole list.
template <typename T, typename Decode>
std::optional<QList<T>> decodeArray(const QJsonValue &value, const QString &what, QString *error, Decode decode)
{
    if (!value.isArray()) {
        if (error)
            *error = what + QStringLiteral(" is not an array");
        return std::nullopt;
    }
    const QJsonArray array = value.toArray();
    QList<T> out;
    out.reserve(array.size());
    for (const QJsonValue &element : array) {
        std::optional<T> decoded = decode(element, error);
        if (!decoded)
            return std::nullopt;
        out.append(std::move(*decoded));
    }
    return out;
}
// Compact JSON text of an object or array.
QByteArray compact(const QJsonObject &object);
QByteArray compact(const QJsonArray &array);
}
