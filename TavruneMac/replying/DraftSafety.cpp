/*
 * Judges a model's answer as plain text, using word lists and regular expressions. clean() has to
 * run before isValidPrayerReply(), which compares the opening sentence word for word and would
 * fail on a leftover preface or label. hasNoInventedCommitments() neutralises permitted wording in
 * a copy of the draft, then refuses the draft at the first forbidden pattern found in that copy.
 * The prayer checks split text into sentences and compare keyword sets with those of the request.
 * Nothing is kept between calls except constant tables.
 */
#include "replying/DraftSafety.h"

#include "core/InboxEngine.h"
#include "core/UnicodeText.h"
#include "replying/IcuText.h"

#include <QStringList>

namespace DraftSafety {
namespace {

using IcuText::Case;

// Splits at . ! ? and line feeds and drops both the mark and blank pieces, so "Hi... Ok?" gives
// "Hi" and "Ok". Callers that care about the closing mark must look at the original text.
QStringList sentences(const QString &text)
{
    QStringList result;
    QString current;
    const auto flush = [&] {
        const QString s = IcuText::trimmedSpace(current);
        if (!s.isEmpty())
            result.append(s);
        current.clear();
    };
    for (const QChar c : text) {
        if (c == u'.' || c == u'!' || c == u'?' || c == u'\n')
            flush();
        else
            current.append(c);
    }
    flush();
    return result;
}

bool sharesWord(const QSet<QString> &a, const QSet<QString> &b)
{
    return a.intersects(b);
}

} // namespace

// Strips from the outside in: preface paragraph, speaker label, then one pair of straight quotes.
// The count test at the end keeps a lone quotation mark, which is both first and last character,
// from being cut as a pair.
QString clean(const QString &answer)
{
    QString text = IcuText::trimmedSpace(answer);
    const qsizetype blank = text.indexOf(QStringLiteral("\n\n"));
    // Only the first paragraph is searched for a preface: "Here's a draft:", a blank line and "Hi
    // Ann" leave "Hi Ann".
    if (blank >= 0) {
        const QString first = UnicodeText::lowerCased(text.left(blank));
        if (first.contains(QStringLiteral("here's a draft")) || first.contains(QStringLiteral("here is a draft"))
            || first.contains(QStringLiteral("here's a text")))
            text = text.mid(blank + 2);
    }
    text = IcuText::replace(QStringLiteral("^ME:\\s*"), text, QString(), Case::Sensitive, true);
    // Trimming again puts the quotes at the very ends, so ME: "Hi" loses its label and then its
    // quotes.
    text = IcuText::trimmedSpace(text);
    // Whole characters: a quotation mark carrying a combining mark is not a plain one.
    if (IcuText::firstCharacter(text) == QLatin1String("\"") && IcuText::lastCharacter(text) == QLatin1String("\"")
        && IcuText::characterCount(text) > 1)
        text = text.mid(1, text.size() - 2);
    return text;
}

bool hasNoInventedCommitments(const QString &draft, const QString &source, bool allowsPrayer)
{
    if (draft.isEmpty() || IcuText::characterCount(draft) > maxDraftCharacters)
        return false;
    // The exceptions below edit this copy; the forbidden patterns then run on the copy, not on the
    // draft.
    QString working = draft;

    if (allowsPrayer) {
        const auto clause = IcuText::firstMatch(
            QStringLiteral("(?i)\\bi will pray\\s+(?:for|about|that)\\b[^.!?\\n]*"), draft);
        if (clause) {
            if (IcuText::contains(QStringLiteral("(?i)\\b(?:and|then|also)\\s+(?:i\\s+)?(?:send|book|pay|call|come|attend|"
                                                 "visit|join|buy|bring|give|drive|meet|schedule|arrange|do|help|follow|"
                                                 "check|take|pick|stop)\\b"),
                                  clause->text))
                return false; // a second promise riding on the prayer
            const QString allowed = IcuText::replace(QStringLiteral("(?i)^i will pray"), clause->text,
                                                     QStringLiteral("pray"), Case::Sensitive, true);
            working.replace(clause->start, clause->length, allowed);
        }
    }

    static const QStringList events{"surgery", "procedure", "appointment", "interview", "exam", "funeral"};
    static const QStringList acceptances{"let's", QStringLiteral("let\u2019s"), "available", "works for me", "free",
                                         "meet", "see you", "how about", "can do"};
    // Asking about an event on the day the other person named is not a new commitment. For "My
    // surgery is Monday", the draft "How do you feel about Monday?" is tested as "about weekday"
    // and passes, while "Tuesday" stays and fails. Wording that accepts or proposes a meeting
    // switches this exception off.
    if (InboxEngine::containsAnyPhrase(source, events) && !InboxEngine::containsAnyPhrase(draft, acceptances)) {
        static const QStringList weekdays{"monday", "tuesday", "wednesday", "thursday", "friday", "saturday", "sunday"};
        for (const QString &day : weekdays) {
            if (InboxEngine::containsAnyPhrase(source, {day}))
                working = IcuText::replace(QStringLiteral("\\b") + day + QStringLiteral("\\b"), working,
                                           QStringLiteral("weekday"), Case::Insensitive);
        }
    }

    // Matched without regard to case, with straight and curly apostrophes in the first and third
    // patterns. A month counts only before a digit, so "you may rest" passes and "May 3" does not.
    // "At 5" is caught without am or pm.
    static const QStringList forbidden{
        QStringLiteral("\\b(i['\u2019]ll|i will|i['\u2019]m going to|i am going to|i plan to|i intend to)\\b"),
        QStringLiteral("\\bi (can|could) (be|attend|join|come|make it|do|send|book|pay|reserve)\\b"),
        QStringLiteral("\\b(i['\u2019]m|i am) (attending|coming|joining|going|at)\\b"),
        QStringLiteral("\\b(monday|tuesday|wednesday|thursday|friday|saturday|sunday|tomorrow|tonight|today)\\b"),
        QStringLiteral("\\b\\d{1,2}([:.]\\d{2})?\\s*(am\\b|pm\\b|a\\.m\\.|p\\.m\\.)"),
        QStringLiteral("\\b(at|by|around|after|before)\\s+\\d{1,2}\\b"),
        QStringLiteral("\\b(january|february|march|april|may|june|july|august|september|october|november|december)\\s+\\d"),
        QStringLiteral("\\b(meet|coffee|dinner|lunch)\\b.{0,50}\\b(at|near)\\s+"),
        QStringLiteral("\\b(i have|i've|i already|just)\\s+(booked|sent|paid|reserved|confirmed)\\b"),
    };
    for (const QString &pattern : forbidden)
        if (IcuText::contains(pattern, working, Case::Insensitive))
            return false;
    return true;
}

// "Mom's knee" gives "mom" and "knee": the apostrophe ends a word, and the "s" left over is too
// short.
QSet<QString> keywords(const QString &text, const QSet<QString> &excluding)
{
    // Words are runs of letters (marks belong to their letters); their length is counted
    // in characters as the user perceives them.
    QSet<QString> words;
    const QString lower = UnicodeText::lowerCased(text);
    const QStringView view(lower);
    // Start of the word being read, or -1 between words.
    qsizetype start = -1;
    const auto flush = [&](qsizetype end) {
        if (start >= 0) {
            const QString word = lower.mid(start, end - start);
            if (IcuText::characterCount(word) >= 3 && !excluding.contains(word))
                words.insert(word);
        }
        start = -1;
    };
    for (qsizetype i = 0; i < view.size();) {
        // Surrogate pairs are joined first, so letters outside the basic plane count as letters. A
        // lone surrogate is no letter and ends the word.
        const char32_t c = QChar::isHighSurrogate(view[i].unicode()) && i + 1 < view.size()
                && QChar::isLowSurrogate(view[i + 1].unicode())
            ? QChar::surrogateToUcs4(view[i], view[i + 1])
            : view[i].unicode();
        const bool letter = QChar::isLetter(c) || QChar::isMark(c);
        if (letter && start < 0)
            start = i;
        else if (!letter)
            flush(i);
        i += c > 0xFFFF ? 2 : 1;
    }
    // A word that reaches the end of the text has no separator to close it.
    flush(view.size());
    return words;
}

// The praying vocabulary is listed along with common words; otherwise "pray" alone would make
// every promise match every request.
const QSet<QString> &stopWords()
{
    static const QSet<QString> words{
        "about", "also", "been", "being", "could", "doing", "from", "have", "having", "here", "just",
        "keep", "know", "like", "need", "please", "pray", "prayer", "prayers", "praying", "really", "request",
        "some", "that", "them", "there", "these", "they", "thing", "this", "those", "very", "want", "what",
        "when", "with", "would", "your", "thank", "thanks", "sharing", "anything", "something", "specific",
        "specifically", "right", "now", "the", "for", "and", "you", "are", "our", "has", "can", "out",
        "get", "had", "but", "her", "his", "she", "him", "all", "was", "not",
    };
    return words;
}

bool prayerIntentionMatches(const QString &sentence, const QString &request)
{
    const QSet<QString> requestKeys = keywords(request, stopWords());
    if (requestKeys.isEmpty())
        return sentence.contains(QStringLiteral("pray"), Qt::CaseInsensitive);
    static const QStringList genericAsks{"how can i pray", "what should i pray for", "anything specific",
                                         "anything in particular", "what would you like me to pray"};
    if (InboxEngine::containsAnyPhrase(sentence, genericAsks))
        return false;
    const QSet<QString> sentenceKeys = keywords(sentence, stopWords());
    if (sharesWord(sentenceKeys, requestKeys))
        return true;
    // The same group must meet both sides, as when the request says "mom" and the sentence
    // "mother". Entries must be lower case, at least three letters long and not stop words, or
    // keywords() would not produce them.
    static const QList<QSet<QString>> synonyms{
        {"knee", "knees"},
        {"ankle", "ankles"},
        {"injury", "injured", "injuries"},
        {"mother", "mom", "mum"},
        {"father", "dad"},
        {"operation", "surgery", "procedure"},
        {"recover", "recovery", "recovering", "heal", "heals", "healing"},
        {"anxiety", "anxious", "worried"},
        {"job", "work", "employment"},
    };
    for (const QSet<QString> &group : synonyms)
        if (sharesWord(group, requestKeys) && sharesWord(group, sentenceKeys))
            return true;
    return false;
}

bool isValidPrayerReply(const QString &draft, const QString &request)
{
    const QStringList parts = sentences(draft);
    if (parts.size() < 3)
        return false;
    if (UnicodeText::lowerCased(parts.first()) != QLatin1String("thank you for sharing that with me"))
        return false;
    // Points into `parts`, which is const and outlives it. The first promise found is the one
    // judged; later ones are not looked at.
    const QString *promise = nullptr;
    for (const QString &s : parts) {
        if (IcuText::startsWithCharacters(UnicodeText::lowerCased(s), u"i will pray ")) {
            promise = &s;
            break;
        }
    }
    if (!promise || !prayerIntentionMatches(*promise, request))
        return false;
    // sentences() has dropped the question mark, so it is looked for in the draft. The space in
    // "how " keeps "However" out.
    if (!IcuText::startsWithCharacters(UnicodeText::lowerCased(parts.last()), u"how ")
        || !IcuText::endsWithCharacters(IcuText::trimmedSpace(draft), u"?"))
        return false;
    return prayerIntentionMatches(parts.last(), request);
}

} // namespace DraftSafety
