/*
 * Wraps ICU so that QString text can be searched, trimmed and counted in characters as the user
 * perceives them. Each call copies its text into an ICU string with the same UTF-16 units, so
 * positions ICU reports can cut the QString directly. Compiled patterns sit in one cache behind a
 * mutex, while matchers and break iterators, which carry a position, are made per call. When ICU
 * fails, the functions return a plain fallback: UTF-16 units for characters, no match, or the
 * unchanged text.
 */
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
    // Held through lookup, compilation and insertion. The pointer returned stays valid after
    // unlocking because entries are not removed and the pattern lives outside the hash's own
    // storage.
    static QMutex mutex;
    static QHash<QString, std::shared_ptr<icu::RegexPattern>> cache;
    // The prefix keeps the two case modes of one pattern apart.
    const QString key = (mode == Case::Insensitive ? QStringLiteral("i:") : QStringLiteral("s:")) + pattern;
    QMutexLocker lock(&mutex);
    auto it = cache.find(key);
    if (it != cache.end())
        return it->get();
    UErrorCode status = U_ZERO_ERROR;
    UParseError parseError;
    std::shared_ptr<icu::RegexPattern> p(icu::RegexPattern::compile(
        toIcu(pattern), mode == Case::Insensitive ? UREGEX_CASE_INSENSITIVE : 0, parseError, status));
    // A pattern that does not compile is stored as null, so it is tried once and later calls get
    // null straight away. Callers must test for it.
    if (U_FAILURE(status))
        p.reset();
    cache.insert(key, p);
    return p.get();
}

// The root locale makes boundaries independent of the user's settings. Null on failure.
std::unique_ptr<icu::BreakIterator> characterIterator()
{
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<icu::BreakIterator> it(icu::BreakIterator::createCharacterInstance(icu::Locale::getRoot(), status));
    if (U_FAILURE(status))
        return nullptr;
    return it;
}

bool isSpace(UChar32 c) { return u_isUWhiteSpace(c); }
// Symbols such as "$" and "+" are not punctuation to ICU and stay.
bool isPunctuationOrSpace(UChar32 c) { return u_isUWhiteSpace(c) || u_ispunct(c); }

template <typename Pred>
QString trimmedBy(const QString &text, Pred drop)
{
    // Cut on the UTF-16 text itself: rebuilding it from code points would lose a
    // leading U+FEFF, which is content here, not a byte-order mark.
    const QStringView view(text);
    // The kept range is [first, last). If everything is dropped the two meet and the result is
    // empty.
    qsizetype first = 0, last = view.size();
    while (first < last) {
        const char32_t c = QChar::isHighSurrogate(view[first].unicode()) && first + 1 < last
                && QChar::isLowSurrogate(view[first + 1].unicode())
            ? QChar::surrogateToUcs4(view[first], view[first + 1])
            : view[first].unicode();
        if (!drop(UChar32(c)))
            break;
        first += c > 0xFFFF ? 2 : 1;
    }
    while (last > first) {
        // Read backwards, a pair shows its low half first. The bound keeps the read from reaching
        // before `first`.
        const char32_t c = QChar::isLowSurrogate(view[last - 1].unicode()) && last - 2 >= first
                && QChar::isHighSurrogate(view[last - 2].unicode())
            ? QChar::surrogateToUcs4(view[last - 2], view[last - 1])
            : view[last - 1].unicode();
        if (!drop(UChar32(c)))
            break;
        last -= c > 0xFFFF ? 2 : 1;
    }
    if (first == 0 && last == view.size())
        return text;
    return text.mid(first, last - first);
}

} // namespace

qsizetype characterCount(const QString &text)
{
    if (text.isEmpty())
        return 0;
    auto it = characterIterator();
    // UTF-16 units are at least as many as characters, so a length limit gets stricter here, not
    // looser.
    if (!it)
        return text.size();
    const icu::UnicodeString s = toIcu(text);
    // The iterator refers to `s` and does not own it, so `s` must live as long as the iterator is
    // used.
    it->setText(s);
    qsizetype count = 0;
    // One step is one character: "e" with a combining accent counts 1, though it is two units
    // long.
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
        // The text has fewer characters than asked for, so it is returned whole.
        if (next == icu::BreakIterator::DONE)
            return text;
        end = next;
    }
    return text.left(end);
}

namespace {
bool isCharacterBoundary(const QString &text, qsizetype offset)
{
    // Both ends count as boundaries, which also makes an empty prefix or suffix match.
    if (offset <= 0 || offset >= text.size())
        return true;
    auto it = characterIterator();
    if (!it)
        return true;
    const icu::UnicodeString s = toIcu(text);
    it->setText(s);
    return it->isBoundary(int32_t(offset));
}
}   // namespace

// The boundary test refuses a prefix "e" when the text's "e" carries a combining accent.
bool startsWithCharacters(const QString &text, QStringView prefix)
{
    return text.startsWith(prefix) && isCharacterBoundary(text, prefix.size());
}

bool endsWithCharacters(const QString &text, QStringView suffix)
{
    return text.endsWith(suffix) && isCharacterBoundary(text, text.size() - suffix.size());
}

QString firstCharacter(const QString &text) { return leadingCharacters(text, 1); }

QString lastCharacter(const QString &text)
{
    if (text.isEmpty())
        return QString();
    auto it = characterIterator();
    if (!it)
        return text.right(1);
    const icu::UnicodeString s = toIcu(text);
    it->setText(s);
    // From the end, one step back is the start of the last character.
    it->last();
    const int32_t start = it->previous();
    return text.mid(start);
}

// `from` and the positions in the result count UTF-16 units. A bad pattern or a start outside the
// text gives no match.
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
    // groups[0] is group 1. A group that took no part has start -1 and gets a null string, so
    // later groups keep their places.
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

// The replacement goes in literally: "$1" is not expanded.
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
        // An error midway returns the original, not a half-replaced text.
        if (U_FAILURE(status))
            return text;
        out += QStringView(text).mid(copied, start - copied);
        out += replacement;
        copied = end;
        if (firstOnly)
            break;
    }
    // Adds what follows the last match, or the whole text when there was none.
    out += QStringView(text).mid(copied);
    return out;
}

QString trimmedSpace(const QString &text) { return trimmedBy(text, isSpace); }

QString trimmedPunctuationAndSpace(const QString &text) { return trimmedBy(text, isPunctuationOrSpace); }

} // namespace IcuText
