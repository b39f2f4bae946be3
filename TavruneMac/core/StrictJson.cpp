#include "core/StrictJson.h"

#include "core/UnicodeText.h"

#include <QJsonDocument>
#include <cmath>
#include <algorithm>
#include <limits>
#include <nlohmann/json.hpp>
#include <vector>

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
namespace {

// Builds Qt JSON values from the events of a strict RFC 8259 reader. The reader refuses
// what the standard refuses (unpaired surrogate escapes, raw control characters, bad
// escapes, ill-formed UTF-8, numbers such as "1." or ".5", trailing content) and keeps
// every string exactly, a leading U+FEFF included; Qt's own parser drops that character
// and accepts some of the rest.
class ValueBuilder {
public:
    using json = nlohmann::json;

    bool null() { return add(QJsonValue(QJsonValue::Null)); }
    bool boolean(bool value) { return add(QJsonValue(value)); }
    bool number_integer(json::number_integer_t value) { return add(QJsonValue(qint64(value))); }
    bool number_unsigned(json::number_unsigned_t value)
    {
        // Above the signed range Qt keeps a double, as for any other large number.
        if (value <= json::number_unsigned_t(std::numeric_limits<qint64>::max()))
            return add(QJsonValue(qint64(value)));
        return add(QJsonValue(double(value)));
    }
    bool number_float(json::number_float_t value, const json::string_t &)
    {
        // A value too small for a double reads as 0, as number readers do; one too large
        // is refused by the reader itself.
        return add(QJsonValue(double(value)));
    }
    bool string(json::string_t &value) { return add(QJsonValue(UnicodeText::fromUtf8(value))); }
    bool binary(json::binary_t &) { return fail(QStringLiteral("binary values are not JSON")); }
    bool key(json::string_t &value)
    {
        m_stack.back().key = UnicodeText::fromUtf8(value);
        return true;
    }
    bool start_object(std::size_t) { return open(Container{{}, {}, {}, true}); }
    bool start_array(std::size_t) { return open(Container{{}, {}, {}, false}); }
    bool end_object() { return close(); }
    bool end_array() { return close(); }
    bool parse_error(std::size_t, const std::string &, const nlohmann::detail::exception &e)
    {
        return fail(QString::fromStdString(e.what()));
    }

    std::optional<QJsonValue> take() { return m_error.isEmpty() && m_done ? std::optional(m_root) : std::nullopt; }
    const QString &error() const { return m_error; }

private:
    struct Container {
        std::vector<std::pair<QString, QJsonValue>> members;
        QJsonArray array;
        QString key;
        bool isObject = false;
    };
    // Far deeper than any record; keeps hostile nesting from growing the value tree.
    static constexpr size_t maxDepth = 512;

    bool fail(const QString &message)
    {
        if (m_error.isEmpty())
            m_error = message;
        return false;
    }
    bool open(Container container)
    {
        if (m_stack.size() >= maxDepth)
            return fail(QStringLiteral("the document is nested too deeply"));
        m_stack.push_back(std::move(container));
        return true;
    }
    bool close()
    {
        Container done = std::move(m_stack.back());
        m_stack.pop_back();
        return add(done.isObject ? QJsonValue(objectOf(done.members)) : QJsonValue(done.array));
    }
    // QJsonObject keeps its keys sorted: inserting them in order appends each one, so a
    // hostile object of many keys costs no more than sorting them. A repeated key keeps
    // its last value.
    static QJsonObject objectOf(std::vector<std::pair<QString, QJsonValue>> &members)
    {
        std::stable_sort(members.begin(), members.end(),
                         [](const auto &a, const auto &b) { return a.first < b.first; });
        QJsonObject object;
        for (size_t i = 0; i < members.size(); ++i)
            if (i + 1 == members.size() || members[i + 1].first != members[i].first)
                object.insert(members[i].first, members[i].second);
        return object;
    }
    bool add(QJsonValue value)
    {
        if (m_stack.empty()) {
            m_root = std::move(value);
            m_done = true;
        } else if (m_stack.back().isObject) {
            m_stack.back().members.emplace_back(std::move(m_stack.back().key), std::move(value));
        } else {
            m_stack.back().array.append(value);
        }
        return true;
    }

    std::vector<Container> m_stack;
    QJsonValue m_root;
    bool m_done = false;
    QString m_error;
};

} // namespace

std::optional<QJsonValue> parse(const QByteArray &bytes, QString *error)
{
    ValueBuilder builder;
    const auto *begin = reinterpret_cast<const unsigned char *>(bytes.constData());
    bool ok = false;
    try {
        ok = nlohmann::json::sax_parse(begin, begin + bytes.size(), &builder, nlohmann::json::input_format_t::json,
                                       true, false);
    } catch (const std::exception &e) {
        if (error)
            *error = QString::fromStdString(e.what());
        return std::nullopt;
    }
    std::optional<QJsonValue> value = ok ? builder.take() : std::nullopt;
    if (!value && error)
        *error = builder.error().isEmpty() ? QStringLiteral("the document is not valid JSON") : builder.error();
    return value;
}

std::optional<QJsonObject> parseObject(const QByteArray &bytes, QString *error)
{
    const std::optional<QJsonValue> value = parse(bytes, error);
    if (!value)
        return std::nullopt;
    if (!value->isObject()) {
        if (error)
            *error = QStringLiteral("the document is not a JSON object");
        return std::nullopt;
    }
    return value->toObject();
}

std::optional<QJsonArray> parseArray(const QByteArray &bytes, QString *error)
{
    const std::optional<QJsonValue> value = parse(bytes, error);
    if (!value)
        return std::nullopt;
    if (!value->isArray()) {
        if (error)
            *error = QStringLiteral("the document is not a JSON array");
        return std::nullopt;
    }
    return value->toArray();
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
