#include "replying/IcuText.h"

#include <QHash>
#include <QMutex>
#include <memory>
#include <unicode/brkiter.h>
#include <unicode/regex.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>

namespace IcuText {
namespace {

icu::UnicodeString toIcu(const QString &text)
{
    return icu::UnicodeString(reinterpret_cast<const UChar *>(text.utf16()), int32_t(text.size()));
}

// Compiled patterns live for the whole process; ICU allows sharing them across threads.
const icu::RegexPattern *compiled(const QString &pattern, Case mode)
{
    static QMutex mutex;
    static QHash<QString, std::shared_ptr<icu::RegexPattern>> cache;
    const QString key = (mode == Case::Insensitive ? QStringLiteral("i:") : QStringLiteral("s:")) + pattern;
    QMutexLocker lock(&mutex);
    auto it = cache.find(key);
    if (it != cache.end())
        return it->get();
    UErrorCode status = U_ZERO_ERROR;
    UParseError parseError;
    std::shared_ptr<icu::RegexPattern> p(icu::RegexPattern::compile(
        toIcu(pattern), mode == Case::Insensitive ? UREGEX_CASE_INSENSITIVE : 0, parseError, status));
    if (U_FAILURE(status))
        p.reset();
    cache.insert(key, p);
    return p.get();
}

std::unique_ptr<icu::BreakIterator> characterIterator()
{
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<icu::BreakIterator> it(icu::BreakIterator::createCharacterInstance(icu::Locale::getRoot(), status));
    if (U_FAILURE(status))
        return nullptr;
    return it;
}

bool isSpace(UChar32 c) { return u_isUWhiteSpace(c); }
bool isPunctuationOrSpace(UChar32 c) { return u_isUWhiteSpace(c) || u_ispunct(c); }

template <typename Pred>
QString trimmedBy(const QString &text, Pred drop)
{
    const QList<uint> points = text.toUcs4();
    qsizetype first = 0, last = points.size();
    while (first < last && drop(UChar32(points[first])))
        ++first;
    while (last > first && drop(UChar32(points[last - 1])))
        --last;
    if (first == 0 && last == points.size())
        return text;
    return QString::fromUcs4(reinterpret_cast<const char32_t *>(points.constData() + first), last - first);
}

} // namespace

qsizetype characterCount(const QString &text)
{
    if (text.isEmpty())
        return 0;
    auto it = characterIterator();
    if (!it)
        return text.size();
    const icu::UnicodeString s = toIcu(text);
    it->setText(s);
    qsizetype count = 0;
    for (int32_t pos = it->next(); pos != icu::BreakIterator::DONE; pos = it->next())
        ++count;
    return count;
}

QString leadingCharacters(const QString &text, qsizetype count)
{
    if (count <= 0)
        return QString();
    if (text.size() <= count)   // never more clusters than UTF-16 units
        return text;
    auto it = characterIterator();
    if (!it)
        return text.left(count);
    const icu::UnicodeString s = toIcu(text);
    it->setText(s);
    int32_t end = 0;
    for (qsizetype n = 0; n < count; ++n) {
        const int32_t next = it->next();
        if (next == icu::BreakIterator::DONE)
            return text;
        end = next;
    }
    return text.left(end);
}

std::optional<Match> firstMatch(const QString &pattern, const QString &text, Case mode, qsizetype from)
{
    const icu::RegexPattern *p = compiled(pattern, mode);
    if (!p || from < 0 || from > text.size())
        return std::nullopt;
    const icu::UnicodeString s = toIcu(text);
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<icu::RegexMatcher> m(p->matcher(s, status));
    if (U_FAILURE(status) || !m->find(int64_t(from), status) || U_FAILURE(status))
        return std::nullopt;
    Match result;
    result.start = m->start(status);
    result.length = m->end(status) - result.start;
    result.text = text.mid(result.start, result.length);
    for (int32_t g = 1; g <= m->groupCount(); ++g) {
        const int32_t gs = m->start(g, status);
        const int32_t ge = m->end(g, status);
        result.groups.append(gs < 0 ? QString() : text.mid(gs, ge - gs));
    }
    if (U_FAILURE(status))
        return std::nullopt;
    return result;
}

bool contains(const QString &pattern, const QString &text, Case mode)
{
    return firstMatch(pattern, text, mode).has_value();
}

QString replace(const QString &pattern, const QString &text, const QString &replacement, Case mode, bool firstOnly)
{
    const icu::RegexPattern *p = compiled(pattern, mode);
    if (!p)
        return text;
    const icu::UnicodeString s = toIcu(text);
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<icu::RegexMatcher> m(p->matcher(s, status));
    if (U_FAILURE(status))
        return text;
    QString out;
    qsizetype copied = 0;
    while (m->find()) {
        const int32_t start = m->start(status);
        const int32_t end = m->end(status);
        if (U_FAILURE(status))
            return text;
        out += QStringView(text).mid(copied, start - copied);
        out += replacement;
        copied = end;
        if (firstOnly)
            break;
    }
    out += QStringView(text).mid(copied);
    return out;
}

QString trimmedSpace(const QString &text) { return trimmedBy(text, isSpace); }

QString trimmedPunctuationAndSpace(const QString &text) { return trimmedBy(text, isPunctuationOrSpace); }

} // namespace IcuText
