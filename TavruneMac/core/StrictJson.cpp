/*
 * Reads JSON in two stages. StrictJson::parse() runs the bytes through a strict event reader,
 * whose events CanonicalWriter turns back into plain JSON text, and Qt builds the values from that
 * text instead of the input. StrictJsonReader then takes typed fields out of one object: its
 * public reads go through required() or optional(), which share one error state. Callers may
 * therefore read a whole record in a row and check ok() or result() once at the end.
 */
#include "core/StrictJson.h"

#include "core/UnicodeText.h"

#include <QJsonDocument>
#include <QJsonParseError>
#include <charconv>
#include <cmath>
#include <algorithm>
#include <limits>
#include <nlohmann/json.hpp>
#include <vector>

StrictJsonReader::StrictJsonReader(const QJsonObject &object, QString path) : m_object(object), m_path(std::move(path))
{
}

// Keeps the first message, with the path in front: path "inbox" gives "inbox: missing key "id"".
// An empty m_error is what ok() takes for success, so a message must not be empty.
void StrictJsonReader::fail(const QString &message)
{
    if (m_error.isEmpty())
        m_error = m_path.isEmpty() ? message : m_path + QStringLiteral(": ") + message;
}

// The nested error already carries the nested reader's path, and fail() puts this reader's path
// before it, so the message reads from the outer record inwards.
bool StrictJsonReader::absorb(const StrictJsonReader &nested)
{
    if (!nested.ok())
        fail(nested.error());
    return nested.ok();
}

// After a failure this returns a null value, which the callers' conversions turn into an empty
// string, false, 0 or an empty container. Such a result looks like real data, so ok() must be
// checked before it is used.
QJsonValue StrictJsonReader::required(const char *key, QJsonValue::Type type, const char *typeName)
{
    if (!ok())
        return {};
    const auto it = m_object.constFind(QLatin1String(key));
    if (it == m_object.constEnd()) {
        fail(QStringLiteral("missing key \"%1\"").arg(QLatin1String(key)));
        return {};
    }
    // The type must match exactly and nothing is converted: the text "1" is not a number, and a
    // key that is present but null fails here.
    if (it->type() != type) {
        fail(QStringLiteral("key \"%1\" is not %2").arg(QLatin1String(key), QLatin1String(typeName)));
        return {};
    }
    return *it;
}

// An empty result has two meanings: the key is missing or null, which is no failure, or the reader
// has failed, now or earlier. Only ok() tells them apart.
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

QString StrictJsonReader::string(const char *key) { return required(key, QJsonValue::String, "a string").toString(); }

bool StrictJsonReader::boolean(const char *key) { return required(key, QJsonValue::Bool, "a boolean").toBool(); }

double StrictJsonReader::number(const char *key) { return required(key, QJsonValue::Double, "a number").toDouble(); }

// Writes `out` only on success. 3.0 gives 3, while 2.5 fails the trunc test and 1e19 the range
// test.
bool StrictJsonReader::integerValue(const QJsonValue &value, qint64 &out)
{
    if (!value.isDouble())
        return false;
    const double d = value.toDouble();
    // 2^63 itself is out of range; every double below it in magnitude converts exactly.
    if (!std::isfinite(d) || std::trunc(d) != d || d < -9223372036854775808.0 || d >= 9223372036854775808.0)
        return false;
    // The range test must come first, as casting a double that qint64 cannot hold is undefined
    // behaviour.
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

QJsonArray StrictJsonReader::array(const char *key) { return required(key, QJsonValue::Array, "an array").toArray(); }

QJsonObject StrictJsonReader::object(const char *key)
{
    return required(key, QJsonValue::Object, "an object").toObject();
}

// One element of another type drops the whole list, including the strings already read. An empty
// array gives an empty list and no failure.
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
    // stringsOf() returns an empty list both for an empty array and for a failure. Without the
    // ok() test a failed read would come back as a list that is present but empty.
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

// Checks a document with a strict RFC 8259 reader and writes what it read again in a
// plain form that Qt's fast parser builds into values without loss. The reader refuses
// what the standard refuses (unpaired surrogate escapes, raw control characters, bad
// escapes, ill-formed UTF-8, numbers such as "1." or ".5", trailing content) and reads
// every number as a number reader does ("1e-400" is 0). Qt's own parser accepts some of
// that, refuses such numbers, and drops a raw U+FEFF at the start of a string; the form
// written here escapes that character, so every text is kept exactly.
class CanonicalWriter {
public:
    using json = nlohmann::json;

    // Reserves an eighth more than the input, plus 16 bytes, for escapes that grow the text: 800
    // bytes reserve 916. It is only a reservation, and longer output still fits.
    CanonicalWriter(qsizetype sizeHint) { m_out.reserve(sizeHint + sizeHint / 8 + 16); }

    // The reader calls these methods as it meets each token. Returning true lets it go on, and
    // false ends the read.
    bool null() { return value("null"); }
    bool boolean(bool v) { return value(v ? "true" : "false"); }
    bool number_integer(json::number_integer_t v) { return number(v); }
    bool number_unsigned(json::number_unsigned_t v) { return number(v); }
    bool number_float(json::number_float_t v, const json::string_t &)
    {
        // A value too small for a double has become 0; one too large was refused.
        return number(v);
    }
    bool string(json::string_t &v)
    {
        separate();
        quoted(v);
        return true;
    }
    // JSON text has no binary values, but the reader's interface requires the method.
    bool binary(json::binary_t &) { return fail(QStringLiteral("binary values are not JSON")); }
    // Writes the comma that parts this member from the one before, then the key and its colon.
    // m_afterKey keeps the member's value from getting a comma of its own. Duplicate keys are not
    // compared here: both are written.
    bool key(json::string_t &v)
    {
        separate();
        quoted(v);
        m_out.append(':');
        m_afterKey = true;
        return true;
    }
    bool start_object(std::size_t) { return open('{'); }
    bool start_array(std::size_t) { return open('['); }
    bool end_object() { return close('}'); }
    bool end_array() { return close(']'); }
    bool parse_error(std::size_t, const std::string &, const nlohmann::detail::exception &e)
    {
        return fail(QString::fromStdString(e.what()));
    }

    const QByteArray &text() const { return m_out; }
    const QString &error() const { return m_error; }

private:
    // Far deeper than any record, and within what Qt's parser takes.
    static constexpr int maxDepth = 512;

    // Returns false so that a callback can record its message and stop the reader in one
    // statement.
    bool fail(const QString &message)
    {
        if (m_error.isEmpty())
            m_error = message;
        return false;
    }
    // Has to run before each value, key and opening bracket. For [1,[2],3] the outer bracket sets
    // m_first, so 1 gets no comma; the inner bracket gets one and sets m_first again, so 2 gets
    // none; closing the inner array clears it, so 3 gets one.
    void separate()
    {
        if (m_afterKey)
            m_afterKey = false;
        else if (!m_first)
            m_out.append(',');
        m_first = false;
    }
    bool value(const char *literal)
    {
        separate();
        m_out.append(literal);
        return true;
    }
    // Integers are written from their 64-bit value without passing through a double. For a double,
    // to_chars gives the shortest text that reads back as the same value, whatever the locale:
    // 1.50 becomes 1.5.
    template <typename T> bool number(T v)
    {
        separate();
        char buffer[64];
        const auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, v);
        if (ec != std::errc())
            return fail(QStringLiteral("a number could not be read"));
        m_out.append(buffer, end - buffer);
        return true;
    }
    bool open(char bracket)
    {
        // The 512th open bracket passes and the 513th fails. parse() adds one array around the
        // text, so Qt meets at most 513 levels.
        if (++m_depth > maxDepth)
            return fail(QStringLiteral("the document is nested too deeply"));
        separate();
        m_out.append(bracket);
        m_first = true;
        return true;
    }
    bool close(char bracket)
    {
        --m_depth;
        m_out.append(bracket);
        // The closed container is now an element of its parent, so whatever follows it needs a
        // comma. This also clears the flag that an empty container leaves set.
        m_first = false;
        return true;
    }
    // The text is well-formed UTF-8 here; quotes, backslashes, control characters and
    // U+FEFF are escaped, everything else is copied.
    void quoted(const std::string &v)
    {
        static constexpr char hex[] = "0123456789abcdef";
        m_out.append('"');
        // Read as unsigned, because where char is signed the bytes of non-ASCII text would be
        // negative and pass for control characters below 0x20.
        const auto *p = reinterpret_cast<const unsigned char *>(v.data());
        const size_t n = v.size();
        // Start of the bytes not yet written. Plain bytes only move i forward and are appended in
        // one piece when an escape or the end is reached.
        size_t run = 0;
        for (size_t i = 0; i < n; ++i) {
            const unsigned char c = p[i];
            // U+FEFF is the three bytes EF BB BF in UTF-8; the length test keeps the look ahead
            // inside the string.
            const bool bom = c == 0xEF && i + 2 < n && p[i + 1] == 0xBB && p[i + 2] == 0xBF;
            if (c >= 0x20 && c != '"' && c != '\\' && !bom)
                continue;
            m_out.append(v.data() + run, qsizetype(i - run));
            if (bom) {
                m_out.append("\\ufeff");
                // Skips the other two bytes of the character. Found at index 4, it leaves i at 6
                // and the next run starts at 7.
                i += 2;
            } else if (c == '"' || c == '\\') {
                m_out.append('\\').append(char(c));
            } else {
                const char escape[] = {'\\', 'u', '0', '0', hex[c >> 4], hex[c & 0xF]};
                m_out.append(escape, 6);
            }
            run = i + 1;
        }
        // Writes what follows the last escape, which is the whole string when nothing needed one.
        m_out.append(v.data() + run, qsizetype(n - run));
        m_out.append('"');
    }

    QByteArray m_out;
    QString m_error;
    int m_depth = 0;
    bool m_first = true;
    bool m_afterKey = false;
};

}   // namespace

// Returns a value only when the strict read, the NUL test and Qt's parse have all passed. `error`
// may be null and is written only on failure.
std::optional<QJsonValue> parse(const QByteArray &bytes, QString *error)
{
    CanonicalWriter writer(bytes.size());
    const auto *begin = reinterpret_cast<const unsigned char *>(bytes.constData());
    bool ok = false;
    try {
        // The last two arguments make the reader demand that the whole input is one document, and
        // refuse comments.
        ok = nlohmann::json::sax_parse(begin, begin + bytes.size(), &writer, nlohmann::json::input_format_t::json, true,
                                       false);
    } catch (const std::exception &e) {
        if (error)
            *error = QString::fromStdString(e.what());
        return std::nullopt;
    }
    if (!ok) {
        if (error)
            *error = writer.error().isEmpty() ? QStringLiteral("the document is not valid JSON") : writer.error();
        return std::nullopt;
    }
    // The reader takes a NUL byte for the end of the input, so a document followed by one
    // (and anything after it) reads as complete. No NUL byte belongs in JSON text, and one
    // anywhere else has already failed the read.
    if (bytes.contains('\0')) {
        if (error)
            *error = QStringLiteral("the document is followed by a NUL byte");
        return std::nullopt;
    }
    // Wrapped in an array, so that a document of one plain value reads too.
    QJsonParseError parseError;
    // A document of just 5 becomes [5], which Qt takes as an array document. The size test then
    // makes sure that exactly one value came back, and that element is returned without the
    // wrapping.
    const QJsonDocument document = QJsonDocument::fromJson('[' + writer.text() + ']', &parseError);
    if (parseError.error != QJsonParseError::NoError || !document.isArray() || document.array().size() != 1) {
        if (error)
            *error = parseError.errorString();
        return std::nullopt;
    }
    return document.array().first();
}

// A syntax error keeps the message from parse(); only a valid document of another kind gets the
// message set here.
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

QByteArray compact(const QJsonObject &object) { return QJsonDocument(object).toJson(QJsonDocument::Compact); }

QByteArray compact(const QJsonArray &array) { return QJsonDocument(array).toJson(QJsonDocument::Compact); }

}   // namespace StrictJson
