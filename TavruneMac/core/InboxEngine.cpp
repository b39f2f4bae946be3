/*
 * Judges what a conversation needs from the user by matching fixed English phrases against its
 * lower-cased messages. assess() runs the whole path: it sorts the messages, derives the topics
 * and a prayer request that go into its result whatever rule decides, then walks numbered rules
 * and returns at the first that applies. PhraseSet does the matching, compiled from the lists at
 * the top, which must be written in lower case with plain apostrophes. The public text tests lower
 * their input and then use the same helpers.
 */
#include "core/InboxEngine.h"

#include "core/AttentionState.h"
#include "core/UnicodeText.h"
#include "platform/TimeZones.h"

#include <QLocale>

#include <unicode/datefmt.h>
#include <unicode/locid.h>
#include <unicode/timezone.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>
#include <unicode/ustring.h>

#include <algorithm>
#include <array>
#include <memory>
#include <vector>

namespace InboxEngine {

// Phrases match where no letter or number touches either end: "call next" hits "call next week",
// while "schedule" misses "scheduled".
const QStringList schedulingPhrases = {
    QStringLiteral("coffee"),       QStringLiteral("dinner"),        QStringLiteral("lunch"),
    QStringLiteral("catch up"),     QStringLiteral("meet up"),       QStringLiteral("get together"),
    QStringLiteral("hang out"),     QStringLiteral("schedule"),      QStringLiteral("are you free"),
    QStringLiteral("are you available"), QStringLiteral("time to chat"), QStringLiteral("call next"),
    QStringLiteral("call tomorrow"),
};
// A question mark alone already makes a request, so these serve for texts written without one.
const QStringList requestPhrases = {
    QStringLiteral("could you"),   QStringLiteral("can you"),   QStringLiteral("please send"),
    QStringLiteral("let me know"), QStringLiteral("would you"), QStringLiteral("please confirm"),
};
const QStringList promisePhrases = {
    QStringLiteral("i'll send"),       QStringLiteral("i will send"),  QStringLiteral("i'll check"),
    QStringLiteral("i'll get back"),   QStringLiteral("i will get back"), QStringLiteral("let me check"),
    QStringLiteral("i'll book"),
};
// These close a promise when they stand in a later message of the user's own; see rule 9 in
// assess().
const QStringList completionPhrases = {
    QStringLiteral("sent it"), QStringLiteral("here it is"), QStringLiteral("attached"),
    QStringLiteral("just sent"), QStringLiteral("done"),     QStringLiteral("booked it"),
};
// Tested before the request phrases in prayerScan(), so that a refusal after an offer is not taken
// for the answer to it.
const QStringList declinePhrases = {
    QStringLiteral("no thanks"),   QStringLiteral("nothing right now"), QStringLiteral("no prayer requests"),
    QStringLiteral("no requests"), QStringLiteral("nothing at the moment"),
};
// Each phrase here and in prayerAskPhrases contains "pray", because the tests skip texts without
// those letters; a phrase lacking them would never match.
const QStringList prayerRequestPhrases = {
    QStringLiteral("please pray"),         QStringLiteral("pray for me"),
    QStringLiteral("can you pray"),        QStringLiteral("could you pray"),
    QStringLiteral("would you pray"),      QStringLiteral("prayer request"),
    QStringLiteral("prayers please"),      QStringLiteral("asking for prayer"),
    QStringLiteral("need prayer"),         QStringLiteral("keep me in your prayers"),
    QStringLiteral("keep us in your prayers"), QStringLiteral("keep them in your prayers"),
};
const QStringList prayerAskPhrases = {
    QStringLiteral("how can i pray"),       QStringLiteral("how should i pray"),
    QStringLiteral("what can i pray"),      QStringLiteral("what should i pray"),
    QStringLiteral("what to pray for"),     QStringLiteral("anything i can pray"),
    QStringLiteral("any prayer requests"),  QStringLiteral("any prayer needs"),
    QStringLiteral("do you need prayer"),   QStringLiteral("what can we pray"),
    QStringLiteral("how can we pray"),      QStringLiteral("anything to pray"),
    QStringLiteral("what do you want me to pray"), QStringLiteral("how can i be praying"),
    QStringLiteral("how can we be praying"),
};
// Compared with the whole trimmed message, not searched for inside it: "Ok!" counts, "ok, see you
// there" does not.
const QStringList acknowledgementPhrases = {
    QStringLiteral("thanks"), QStringLiteral("thank you"), QStringLiteral("ok"),   QStringLiteral("okay"),
    QStringLiteral("sounds good"), QStringLiteral("great"), QStringLiteral("sure"),
};
const QStringList unsubscribePhrases = {
    QStringLiteral("reply stop"),       QStringLiteral("text stop"),        QStringLiteral("stop to unsubscribe"),
    QStringLiteral("stop to opt out"),  QStringLiteral("stop to opt-out"),  QStringLiteral("msg & data rates"),
    QStringLiteral("message and data rates"),
};
const QStringList verificationPhrases = {
    QStringLiteral("verification code"), QStringLiteral("one-time code"), QStringLiteral("one time password"),
    QStringLiteral("security code"),     QStringLiteral("do not share this code"),
};

// The row number is the topic's bit in topicSet() and its place in the output, so reordering the
// rows reorders the topics returned. The bits live in a quint32 and the full mask shifts by the
// row count, so keep fewer than 32 rows.
const QList<TopicRule> topicRules = {
    {QStringLiteral("Getting together"),
     {QStringLiteral("coffee"), QStringLiteral("dinner"), QStringLiteral("lunch"), QStringLiteral("hang out"),
      QStringLiteral("catch up"), QStringLiteral("meet up"), QStringLiteral("get together")}},
    {QStringLiteral("Work"),
     {QStringLiteral("project"), QStringLiteral("client"), QStringLiteral("proposal"), QStringLiteral("meeting"),
      QStringLiteral("deadline"), QStringLiteral("work")}},
    {QStringLiteral("Family"),
     {QStringLiteral("family"), QStringLiteral("mom"), QStringLiteral("dad"), QStringLiteral("kids"),
      QStringLiteral("birthday")}},
    {QStringLiteral("Travel"),
     {QStringLiteral("flight"), QStringLiteral("airport"), QStringLiteral("trip"), QStringLiteral("travel"),
      QStringLiteral("hotel")}},
    {QStringLiteral("Plans"),
     {QStringLiteral("available"), QStringLiteral("schedule"), QStringLiteral("free"), QStringLiteral("tomorrow"),
      QStringLiteral("weekend")}},
};

// Stands alone when no rule matches; assess() removes it once a prayer request gives the chat a
// topic.
const QString fallbackTopic = QStringLiteral("Everyday");
const QString prayerRequestsTopic = QStringLiteral("Prayer requests");
const QString unsubscribeReason =
    QStringLiteral("Likely automated text: includes an unsubscribe or messaging-rate notice. Review before deleting.");
const QString verificationReason =
    QStringLiteral("Likely automated text: contains a sign-in or verification notice. Review before deleting.");

namespace {

constexpr char16_t rightSingleQuote = u'\u2019';

bool isLetterOrNumber(char32_t c)
{
    // ASCII is decided by ranges. Other characters are looked up by ICU category, so an accented
    // letter beside a phrase blocks the match just as a plain one does.
    if (c < 0x80)
        return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z') || (c >= u'0' && c <= u'9');
    return (U_GET_GC_MASK(UChar32(c)) & (U_GC_L_MASK | U_GC_N_MASK)) != 0;
}

// White space and newlines: the separators plus the control characters that break lines.
bool isWhiteSpaceOrNewline(char32_t c)
{
    if (c < 0x80)
        return c == u' ' || (c >= 0x09 && c <= 0x0D);
    // U+0085 is a control character outside the separator mask and needs its own test; the
    // no-break space is covered by the mask.
    return c == 0x85 || (U_GET_GC_MASK(UChar32(c)) & U_GC_Z_MASK) != 0;
}

// Symbols and emoji are not in this category, so "thanks" followed by a thumbs-up is not trimmed
// down to an acknowledgement.
bool isPunctuation(char32_t c) { return (U_GET_GC_MASK(UChar32(c)) & U_GC_P_MASK) != 0; }

// The scalar that ends right before index i (a surrogate pair counts as one).
char32_t scalarBefore(QStringView text, qsizetype i)
{
    // Needs i to be at least 1. An unpaired surrogate is returned as it stands and is neither
    // letter nor number, so it counts as a boundary.
    const char16_t low = text[i - 1].unicode();
    if (QChar::isLowSurrogate(low) && i >= 2 && QChar::isHighSurrogate(text[i - 2].unicode()))
        return QChar::surrogateToUcs4(text[i - 2].unicode(), low);
    return low;
}

// The scalar that starts at index i.
char32_t scalarAt(QStringView text, qsizetype i)
{
    // Needs i below the size of the text; acceptsAfter() tests that first.
    const char16_t high = text[i].unicode();
    if (QChar::isHighSurrogate(high) && i + 1 < text.size() && QChar::isLowSurrogate(text[i + 1].unicode()))
        return QChar::surrogateToUcs4(high, text[i + 1].unicode());
    return high;
}

// The start of the text is a boundary too, and testing it first keeps scalarBefore() from reading
// index -1.
bool acceptsBefore(QStringView text, qsizetype start) { return start == 0 || !isLetterOrNumber(scalarBefore(text, start)); }

bool acceptsAfter(QStringView text, qsizetype end) { return end >= text.size() || !isLetterOrNumber(scalarAt(text, end)); }

QString lowered(QStringView text) { return UnicodeText::lowerCased(text); }

QString withPlainApostrophes(QString text)
{
    text.replace(QChar(rightSingleQuote), QLatin1Char('\''));
    return text;
}

bool isBlank(QStringView text)
{
    // Empty text counts as blank. A scalar above U+FFFF fills two UTF-16 units, hence the step of
    // 2.
    for (qsizetype i = 0; i < text.size();) {
        const char32_t c = scalarAt(text, i);
        if (!isWhiteSpaceOrNewline(c))
            return false;
        i += c > 0xFFFF ? 2 : 1;
    }
    return true;
}

// A fixed set of phrases, each tagged with a group, searched in one pass over a lower-cased
// text. Only positions that follow no letter or number can start a whole phrase, and only
// phrases beginning with the character found there are compared.
class PhraseSet {
public:
    explicit PhraseSet(const QList<QStringList> &groups)
    {
        for (int g = 0; g < groups.size(); ++g)
            for (const QString &p : groups[g]) {
                // An empty phrase has no first character to file it under.
                if (p.isEmpty())
                    continue;
                // The buckets hold indices rather than pointers, since m_phrases may move its
                // entries as it grows.
                const int index = int(m_phrases.size());
                m_phrases.push_back({p, g});
                const char16_t first = p.front().unicode();
                // An ASCII first character has its own bucket; the others share one list, where
                // the full comparison tells them apart.
                if (first < 0x80)
                    m_byFirst[first].push_back(index);
                else
                    m_otherFirst.push_back(index);
            }
    }
    explicit PhraseSet(const QStringList &phrases) : PhraseSet(QList<QStringList>{phrases}) {}

    // The groups (bit g for group g) with a whole-phrase occurrence in the text; stops early
    // once every group of stopWhen has been seen.
    quint32 groupsIn(QStringView text, quint32 stopWhen = 1) const
    {
        quint32 found = 0;
        const qsizetype n = text.size();
        for (qsizetype i = 0; i < n; ++i) {
            const char16_t c = text[i].unicode();
            // An empty bucket settles this position before the boundary test has to look at the
            // character in front.
            const std::vector<int> &candidates = c < 0x80 ? m_byFirst[c] : m_otherFirst;
            if (candidates.empty() || !acceptsBefore(text, i))
                continue;
            for (int index : candidates) {
                const Entry &e = m_phrases[size_t(index)];
                const quint32 bit = quint32(1) << e.group;
                // A group already seen needs no second hit, so its remaining phrases are passed
                // over.
                if (found & bit)
                    continue;
                const qsizetype len = e.phrase.size();
                // The length test has to come first, since sliced() requires the range to stay
                // within the text. In "freeway" the phrase "free" compares equal but is refused
                // for the "w" after it.
                if (len > n - i || text.sliced(i, len) != QStringView(e.phrase) || !acceptsAfter(text, i + len))
                    continue;
                found |= bit;
                // With the default stopWhen of 1, a set made from a single list stops at its first
                // hit. loweredTopics() passes the bits of all rows and stops once the last missing
                // one is found.
                if ((found & stopWhen) == stopWhen)
                    return found;
            }
        }
        return found;
    }

    bool anyIn(QStringView text) const { return groupsIn(text) != 0; }

private:
    struct Entry {
        QString phrase;
        int group;
    };
    std::vector<Entry> m_phrases;
    std::array<std::vector<int>, 128> m_byFirst;
    std::vector<int> m_otherFirst;
};

// Compiled once, on first use; read-only afterwards, so shared freely between threads.
const PhraseSet &schedulingSet() { static const PhraseSet s(schedulingPhrases); return s; }
const PhraseSet &requestSet() { static const PhraseSet s(requestPhrases); return s; }
const PhraseSet &promiseSet() { static const PhraseSet s(promisePhrases); return s; }
const PhraseSet &completionSet() { static const PhraseSet s(completionPhrases); return s; }
const PhraseSet &declineSet() { static const PhraseSet s(declinePhrases); return s; }
const PhraseSet &prayerRequestSet() { static const PhraseSet s(prayerRequestPhrases); return s; }
const PhraseSet &prayerAskSet() { static const PhraseSet s(prayerAskPhrases); return s; }
const PhraseSet &unsubscribeSet() { static const PhraseSet s(unsubscribePhrases); return s; }
const PhraseSet &verificationSet() { static const PhraseSet s(verificationPhrases); return s; }
const PhraseSet &topicSet()
{
    // Group g is row g of topicRules, which loweredTopics() relies on to turn bits back into
    // titles.
    static const PhraseSet s([] {
        QList<QStringList> groups;
        for (const TopicRule &rule : topicRules)
            groups.append(rule.keywords);
        return groups;
    }());
    return s;
}

// The tests below take text that is already lower-cased.

bool loweredIsScheduling(QStringView t) { return schedulingSet().anyIn(t); }

bool loweredIsRequest(QStringView t) { return t.contains(u'?') || requestSet().anyIn(t); }

bool loweredAsks(QStringView t) { return loweredIsRequest(t) || loweredIsScheduling(t); }

// The search for "pray" is a cheap filter that spares other texts the phrase scan.
bool loweredIsPrayerAsk(QStringView t) { return t.contains(u"pray") && prayerAskSet().anyIn(t); }

bool loweredIsAcknowledgement(QStringView t)
{
    // Both ends lose white space and punctuation, one scalar at a time: " Thanks!! " becomes
    // "thanks". Text made of nothing else leaves begin equal to end, and the empty core matches no
    // phrase.
    qsizetype begin = 0;
    qsizetype end = t.size();
    while (begin < end) {
        const char32_t c = scalarAt(t, begin);
        if (!isWhiteSpaceOrNewline(c) && !isPunctuation(c))
            break;
        begin += c > 0xFFFF ? 2 : 1;
    }
    while (end > begin) {
        const char32_t c = scalarBefore(t, end);
        if (!isWhiteSpaceOrNewline(c) && !isPunctuation(c))
            break;
        end -= c > 0xFFFF ? 2 : 1;
    }
    const QStringView core = t.sliced(begin, end - begin);
    return std::any_of(acknowledgementPhrases.cbegin(), acknowledgementPhrases.cend(),
                       [core](const QString &phrase) { return core == QStringView(phrase); });
}

QStringList loweredTopics(QStringView t)
{
    // With five rows this is 32 - 1 = 31, one bit for each row.
    const quint32 all = (quint32(1) << topicRules.size()) - 1;
    const quint32 found = topicSet().groupsIn(t, all);
    QStringList out;
    // Titles come out in rule order, not in the order of the text: "trip with mom" gives Family,
    // then Travel.
    for (int row = 0; row < topicRules.size(); ++row)
        if (found & (quint32(1) << row))
            out.append(topicRules[row].title);
    if (out.isEmpty())
        out.append(fallbackTopic);
    return out;
}

// The prayer-request scan over messages oldest first with their lower-cased texts;
// the index of the found message, or -1.
qsizetype prayerScan(const std::vector<const Message *> &messages, const std::vector<QString> &lowerTexts)
{
    // True while the user's latest message is an offer to pray that still awaits an answer.
    bool asked = false;
    qsizetype found = -1;
    for (size_t i = 0; i < messages.size(); ++i) {
        const QString &t = lowerTexts[i];
        if (messages[i]->isFromMe) {
            // A newer message of the user's own that makes no offer withdraws the earlier one, so
            // a reply to it is not read as a prayer request.
            asked = loweredIsPrayerAsk(t);
            continue;
        }
        // A message without text neither answers the offer nor ends it.
        if (isBlank(t))
            continue;
        // A refusal closes the offer but leaves a request found earlier standing.
        if (declineSet().anyIn(t)) {
            asked = false;
            continue;
        }
        const bool explicitRequest = t.contains(u"pray") && prayerRequestSet().anyIn(t);
        if (asked && loweredIsAcknowledgement(t)) {
            if (explicitRequest)
                found = qsizetype(i);
        } else if (asked) {
            // The first real answer counts whatever its wording. Clearing asked keeps the small
            // talk that follows from replacing it.
            found = qsizetype(i);
            asked = false;
        } else if (explicitRequest) {
            // Overwriting the index makes the newest request win.
            found = qsizetype(i);
        }
    }
    return found;
}

// The platform's abbreviated date with its shortened time, in the user's locale and zone
// (with the system's rules for it). A formatter is kept per thread while both stay the same.
QString abbreviatedDateTime(TimePoint t)
{
    const QLocale user;
    // The C locale has no ICU data of its own; ICU reads it as POSIX English.
    const QByteArray localeName = user.language() == QLocale::C ? "en_US_POSIX" : user.name().toUtf8();
    const QByteArray zoneID = TimeZones::currentIdentifier();
    // An ICU formatter must not be used by two threads at once, so each thread keeps its own.
    thread_local struct {
        QByteArray locale, zone;
        std::unique_ptr<icu::DateFormat> format;
    } cached;
    if (!cached.format || cached.locale != localeName || cached.zone != zoneID) {
        std::unique_ptr<icu::DateFormat> format(icu::DateFormat::createDateTimeInstance(
            icu::DateFormat::kMedium, icu::DateFormat::kShort, icu::Locale(localeName.constData())));
        // Without a formatter Qt's short format stands in, and the cache is left as it was.
        if (!format)
            return user.toString(ReferenceTime::toDateTime(t), QLocale::ShortFormat);
        // The formatter takes ownership of the zone, hence release().
        format->adoptTimeZone(TimeZones::currentIcuZone().release());
        cached = {localeName, zoneID, std::move(format)};
    }
    icu::UnicodeString text;
    // ICU counts milliseconds since 1970 and toUnix() seconds.
    cached.format->format(UDate(ReferenceTime::toUnix(t) * 1000.0), text);
    // The buffer belongs to text and need not end in a zero, so the characters are copied by
    // length.
    return QString(reinterpret_cast<const QChar *>(text.getBuffer()), text.length());
}

} // namespace

// Compares without folding case, so the caller lowers both arguments. A refused hit does not end
// the search: in "dadaist dad" the "dad" at 0 fails and the one at 8 matches.
bool containsWholePhrase(QStringView phrase, QStringView text)
{
    if (phrase.isEmpty() || text.isEmpty())
        return false;
    for (qsizetype at = text.indexOf(phrase); at >= 0; at = text.indexOf(phrase, at + 1))
        if (acceptsBefore(text, at) && acceptsAfter(text, at + phrase.size()))
            return true;
    return false;
}

// Lowers the text but not the phrases, and leaves curly apostrophes as they are.
bool containsAnyPhrase(QStringView text, const QStringList &phrases)
{
    const QString t = lowered(text);
    return std::any_of(phrases.cbegin(), phrases.cend(),
                       [&t](const QString &phrase) { return containsWholePhrase(phrase, t); });
}

bool isSchedulingText(QStringView text) { return loweredIsScheduling(lowered(text)); }

// The question mark is looked for first, which saves lowering the text when there is one.
bool isRequestText(QStringView text) { return text.contains(u'?') || requestSet().anyIn(lowered(text)); }

bool isPromiseText(QStringView text) { return promiseSet().anyIn(withPlainApostrophes(lowered(text))); }

bool isAcknowledgement(QStringView text) { return loweredIsAcknowledgement(lowered(text)); }

bool isPrayerAsk(QStringView text) { return loweredIsPrayerAsk(lowered(text)); }

QStringList topics(QStringView text) { return loweredTopics(lowered(text)); }

// Expects the messages oldest first and does not sort them, unlike assess(); their order decides
// which message answers an offer. The scan works on pointers into the argument, and the result is
// a copy.
std::optional<Message> openPrayerRequest(const QList<Message> &messages)
{
    std::vector<const Message *> list;
    std::vector<QString> lowerTexts;
    list.reserve(size_t(messages.size()));
    lowerTexts.reserve(size_t(messages.size()));
    for (const Message &m : messages) {
        list.push_back(&m);
        lowerTexts.push_back(lowered(m.text));
    }
    const qsizetype found = prayerScan(list, lowerTexts);
    if (found < 0)
        return std::nullopt;
    return *list[size_t(found)];
}

// Flags a one-to-one chat the user has never written in, judged by the words of its latest message
// alone.
std::optional<QString> automatedReason(const Conversation &conversation)
{
    if (conversation.isGroup())
        return std::nullopt;
    const std::optional<Message> latest = conversation.latestMessage();
    if (!latest || latest->isFromMe)
        return std::nullopt;
    // One message of the user's own is enough to rule out an automated sender, whatever the latest
    // text says.
    if (std::any_of(conversation.messages.cbegin(), conversation.messages.cend(),
                    [](const Message &m) { return m.isFromMe; }))
        return std::nullopt;
    const QString t = withPlainApostrophes(lowered(latest->text));
    // The unsubscribe reason wins when a text carries both kinds of notice.
    if (unsubscribeSet().anyIn(t))
        return unsubscribeReason;
    if (verificationSet().anyIn(t))
        return verificationReason;
    return std::nullopt;
}

// The order of the rules is part of the result: the user's own choice comes before the group and
// automated checks, and an open promise before the question of who wrote last.
Assessment assess(const Conversation &conversation, const std::optional<Disposition> &disposition, TimePoint now)
{
    constexpr size_t topicWindow = 30;
    constexpr size_t ruleWindow = 12;

    // 1. Date order, stable; most conversations arrive sorted already.
    std::vector<const Message *> sorted;
    // Pointers into conversation.messages, so that sorting moves no messages; the conversation
    // must stay unchanged during the call.
    sorted.reserve(size_t(conversation.messages.size()));
    for (const Message &m : conversation.messages)
        sorted.push_back(&m);
    if (!std::is_sorted(sorted.begin(), sorted.end(), [](const Message *a, const Message *b) { return a->date < b->date; }))
        std::stable_sort(sorted.begin(), sorted.end(),
                         [](const Message *a, const Message *b) { return a->date < b->date; });
    const size_t n = sorted.size();

    // Every test below reads the lower-cased texts; each is lowered once.
    std::vector<QString> lowerTexts;
    // From here on lowerTexts[i] belongs to sorted[i], so neither list may be reordered alone.
    lowerTexts.reserve(n);
    for (const Message *m : sorted)
        lowerTexts.push_back(lowered(m->text));

    // 2. Topics of the last 30 messages, joined by single spaces.
    const size_t topicStart = n - std::min(n, topicWindow);
    // With 45 messages the window starts at 15, with 8 at 0; taking the minimum keeps the unsigned
    // subtraction from wrapping. The space keeps words of neighbouring messages apart, yet a
    // phrase may span two: "catch" ending one and "up" starting the next give "catch up".
    QString joined;
    {
        qsizetype length = 0;
        for (size_t i = topicStart; i < n; ++i)
            length += lowerTexts[i].size() + 1;
        joined.reserve(length);
        for (size_t i = topicStart; i < n; ++i) {
            if (i > topicStart)
                joined += QLatin1Char(' ');
            joined += lowerTexts[i];
        }
    }
    QStringList topicList = loweredTopics(joined);

    // 3. The prayer request, reported whichever rule decides.
    const qsizetype prayerIndex = prayerScan(sorted, lowerTexts);
    std::optional<QString> prayerRequestID;
    if (prayerIndex >= 0) {
        // The request supplies a topic of its own, so the fallback goes.
        topicList.removeAll(fallbackTopic);
        topicList.append(prayerRequestsTopic);
        prayerRequestID = sorted[size_t(prayerIndex)]->id;
    }

    // 4. A request after the user last marked the conversation handled is open, whatever
    // revision that mark was made for.
    const TimePoint handledAt = disposition && disposition->state == AttentionState::Handled
                                    ? disposition->updatedAt
                                    : ReferenceTime::distantPast;
    // A request dated exactly at the handled time counts as handled. Without a Handled mark the
    // bound is the distant past, so an older date does not close the request.
    const bool openPrayer = prayerIndex >= 0 && sorted[size_t(prayerIndex)]->date > handledAt;

    // Captures the topics and the prayer values by reference; they are final by now. The rules
    // below differ in state, reason, evidence and certainty.
    auto result = [&](AttentionState state, QString reason, const Message *evidence, bool uncertain) {
        return Assessment(state, std::move(reason), topicList,
                          evidence ? std::optional<QString>(evidence->id) : std::nullopt, uncertain, prayerRequestID,
                          openPrayer);
    };

    // 5. The user's own state, while the conversation is as it was when they chose it.
    if (disposition && disposition->revision == conversation.revision()) {
        if (disposition->state == AttentionState::Snoozed) {
            // A snooze that ends exactly now is over. Once over, or without an end, it leaves this
            // block without returning and the rules below decide.
            if (disposition->until && *disposition->until > now)
                return result(AttentionState::Snoozed,
                              QStringLiteral("Set aside until ") + abbreviatedDateTime(*disposition->until) +
                                  QLatin1Char('.'),
                              nullptr, false);
        } else {
            return result(disposition->state,
                          QStringLiteral("You set this conversation to ") +
                              lowered(AttentionStates::title(disposition->state)) + QLatin1Char('.'),
                          nullptr, false);
        }
    }

    // 6.
    if (n == 0)
        return result(AttentionState::Informational, QStringLiteral("No readable text in this conversation."), nullptr,
                      false);
    // An empty list has returned above, so back() is valid. Among equal newest dates this is the
    // last one given, while latestMessage() takes the first.
    const Message *latest = sorted.back();
    const QString &latestLower = lowerTexts.back();

    // 7.
    if (conversation.isGroup())
        return result(AttentionState::Informational,
                      QStringLiteral("Group conversation \u2014 review before assigning yourself a reply."), latest,
                      true);

    // 8.
    if (const std::optional<QString> reason = automatedReason(conversation))
        return result(AttentionState::Informational, *reason, latest, true);

    // 9. Only the newest promise of the window is examined.
    const size_t ruleStart = n - std::min(n, ruleWindow);
    // Testing before decrementing lets the unsigned index run down to ruleStart, even when that is
    // 0. With 20 messages the loop visits 19 down to 8.
    for (size_t i = n; i-- > ruleStart;) {
        const Message *m = sorted[i];
        if (!m->isFromMe || !promiseSet().anyIn(withPlainApostrophes(lowerTexts[i])))
            continue;
        bool completed = false;
        for (size_t j = ruleStart; j < n && !completed; ++j)
            completed = sorted[j]->isFromMe && sorted[j]->date > m->date && completionSet().anyIn(lowerTexts[j]);
        if (!completed)
            return result(AttentionState::Promised,
                          QStringLiteral("You offered to follow up. Check whether it is complete."), m, true);
        // A completed promise decides nothing, and the rules below go on.
        break;
    }

    // 10. The user wrote last.
    if (latest->isFromMe) {
        // An acknowledgement such as "Sounds good!" may leave the matter open, so the newest
        // invitation or request from the other side within the last 12 messages becomes the
        // evidence.
        if (loweredIsAcknowledgement(latestLower)) {
            for (size_t i = n; i-- > ruleStart;) {
                if (sorted[i]->isFromMe || !loweredAsks(lowerTexts[i]))
                    continue;
                // A text that is both, such as "Dinner this weekend?", is reported as Scheduling.
                return result(loweredIsScheduling(lowerTexts[i]) ? AttentionState::Scheduling : AttentionState::Reply,
                              QStringLiteral("Your acknowledgement may not have resolved this request."), sorted[i],
                              true);
            }
        }
        // Also reached by an acknowledgement with no request behind it: "Ok?" is one by its
        // trimmed text, and it asks by its question mark.
        if (loweredAsks(latestLower))
            return result(AttentionState::Waiting, QStringLiteral("Your last message appears to invite a response."),
                          latest, true);
        return result(AttentionState::Informational, QStringLiteral("You sent the latest message."), latest, false);
    }

    // 11. The other side wrote last: what arrived strictly after the user's last reply,
    // which is the distant past when the user never wrote (as for the handled time above).
    TimePoint lastReply = ReferenceTime::distantPast;
    // Searches the whole conversation, not just the rule window, so an old reply still sets the
    // bound.
    for (size_t i = n; i-- > 0;)
        if (sorted[i]->isFromMe) {
            lastReply = sorted[i]->date;
            break;
        }
    // A binary search, which needs the date order made in step 1. A message with the same date as
    // the reply is left out of the range.
    const size_t since = size_t(std::upper_bound(sorted.begin(), sorted.end(), lastReply,
                                                 [](TimePoint t, const Message *m) { return t < m->date; })
                                - sorted.begin());
    // Invitations are sought through the entire range before requests, so an older "Want coffee?"
    // wins over a newer "Did you get my file?".
    for (size_t i = n; i-- > since;)
        if (!sorted[i]->isFromMe && loweredIsScheduling(lowerTexts[i]))
            return result(AttentionState::Scheduling,
                          QStringLiteral("A possible invitation is waiting for a time or response."), sorted[i], true);
    // Goes from newest to oldest, so the latest request becomes the evidence.
    for (size_t i = n; i-- > since;)
        if (!sorted[i]->isFromMe && loweredIsRequest(lowerTexts[i]))
            return result(AttentionState::Reply,
                          QStringLiteral("They asked a question or made a request after your last reply."), sorted[i],
                          false);
    // No invitation or request was found, so the read mark decides: an unread message still gives
    // Reply, marked uncertain.
    if (latest->isRead)
        return result(AttentionState::Informational, QStringLiteral("No clear unanswered request detected."), latest,
                      false);
    return result(
        AttentionState::Reply,
        QStringLiteral("Unread in this computer\u2019s synced Messages data; check whether a reply is needed."), latest,
        true);
}

} // namespace InboxEngine
