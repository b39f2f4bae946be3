/*
 * Builds replies from fixed phrases chosen by rules. templateReply() finds the message to answer,
 * contextualReply() walks its rules from specific to general and returns at the first hit, and
 * applyingDelayApology() then adds an apology if the message is old enough. Open prayer requests
 * go to prayerReply(), which fills its sentences with the wording prayerSubject() extracts. Rule
 * order matters throughout, since one message can satisfy several rules. applyingTone() restyles
 * finished text separately and can be applied repeatedly.
 */
#include "replying/Drafts.h"

#include "core/InboxEngine.h"
#include "core/UnicodeText.h"
#include "replying/IcuText.h"
#include "replying/ReplyContext.h"

#include <QStringList>

namespace Drafts {
namespace {

using IcuText::Case;

bool has(const QString &text, const QStringList &phrases) { return InboxEngine::containsAnyPhrase(text, phrases); }

const QString thanks = QStringLiteral("Thank you for sharing that with me. ");
const QString promise = QStringLiteral("Thank you for sharing that with me. I will pray for ");

// Picks the most specific form that fits: negation, injury, surgery, interview, named subject,
// named relative, then a general reply.
QString prayerReply(const QString &r)
{
    std::optional<QString> person;
    // List order decides, not order in the text: "my sister and my mom" gives "your mom".
    for (const char *relation : {"mom", "dad", "mother", "father", "sister", "brother", "son", "daughter", "wife", "husband"}) {
        if (has(r, {QStringLiteral("my ") + QLatin1String(relation)})) {
            person = QStringLiteral("your ") + QLatin1String(relation);
            break;
        }
    }
    const std::optional<QString> subject = prayerSubject(r);
    const bool negated = has(r, {"not", "no", "never", QStringLiteral("wasn\u2019t"), "wasn't", QStringLiteral("didn\u2019t"),
                                 "didn't", QStringLiteral("isn\u2019t"), "isn't"});
    const std::optional<QString> personQuestion =
        person ? std::optional<QString>(QStringLiteral("How is ") + *person + QStringLiteral(" doing?")) : std::nullopt;

    if (negated)
        return thanks
            + (subject ? QStringLiteral("I will pray for ") + *subject + QLatin1Char('.')
                       : QStringLiteral("I will pray about what you shared."))
            + QLatin1Char(' ') + personQuestion.value_or(QStringLiteral("How are things going for you now?"));

    if (has(r, {"broke", "broken", "fracture", "fractured", "sprained", "injured"})) {
        std::optional<QString> part;
        for (const char *p : {"ankle", "wrist", "knee", "arm", "leg", "foot", "hand", "shoulder", "finger", "toe"}) {
            if (has(r, {QLatin1String(p)})) {
                part = QLatin1String(p);
                break;
            }
        }
        // An injury without a listed body part falls through to the rules below.
        if (part) {
            const bool healingAsked = has(r, {"healing", "heal", "heals", "recovery"});
            const bool goodHealth = has(r, {"good health"});
            const bool ownPart = has(r, {QStringLiteral("my ") + *part});
            QString what;
            if (healingAsked && !person && ownPart)
                what = QStringLiteral("your ") + *part + QStringLiteral(" to heal")
                    + (goodHealth ? QStringLiteral(" and for good health") : QString());
            else if (healingAsked)
                what = goodHealth ? QStringLiteral("healing and good health") : QStringLiteral("healing");
            else
                what = subject.value_or(QStringLiteral("a smooth recovery"));
            // The relative comes before the writer's own body part here too: "my son broke his
            // wrist" asks "How is your son doing with the wrist injury?"
            QString question;
            if (person)
                question = QStringLiteral("How is ") + *person + QStringLiteral(" doing with the ") + *part
                    + QStringLiteral(" injury?");
            else if (ownPart)
                question = QStringLiteral("How is your ") + *part + QStringLiteral(" doing now?");
            else
                question = QStringLiteral("How is recovery from the ") + *part + QStringLiteral(" injury going?");
            return promise + what + QStringLiteral(". ") + question;
        }
    }

    if (has(r, {"surgery", "operation"})) {
        QString day;
        for (const char *weekday : {"Monday", "Tuesday", "Wednesday", "Thursday", "Friday", "Saturday", "Sunday"}) {
            const QString lower = UnicodeText::lowerCased(QString::fromLatin1(weekday));
            for (const char *word : {"surgery", "operation"}) {
                const QString w = QLatin1String(word);
                // The day must directly follow the word, as in "surgery Friday" or "surgery on
                // Friday"; a weekday elsewhere may belong to something else.
                if (has(r, {w + QLatin1Char(' ') + lower, w + QStringLiteral(" on ") + lower})) {
                    day = QStringLiteral(" on ") + QLatin1String(weekday);
                    break;
                }
            }
            // The inner break leaves only the loop over the two words.
            if (!day.isEmpty())
                break;
        }
        const QString surgery = QStringLiteral("the surgery") + day;
        QString what;
        if (!subject)
            what = surgery;
        else if (*subject == person || subject->contains(QStringLiteral("surgery"), Qt::CaseInsensitive))
            what = *subject;
        else
            what = *subject + QStringLiteral(" around ") + surgery;
        // When the promise names just the relative, the question brings in the surgery; otherwise
        // it asks about the person.
        const QString question = subject && person && *subject == *person
            ? QStringLiteral("How are things going with ") + surgery + QLatin1Char('?')
            : personQuestion.value_or(QStringLiteral("How are you holding up?"));
        return promise + what + QStringLiteral(". ") + question;
    }

    if (has(r, {"interview"}))
        return promise + subject.value_or(QStringLiteral("the interview"))
            + QStringLiteral(". How are you feeling about the interview?");
    if (subject)
        return promise + *subject + QStringLiteral(". ")
            + personQuestion.value_or(QStringLiteral("How are things going with that?"));
    if (person)
        return promise + *person + QStringLiteral(". How is ") + *person + QStringLiteral(" doing?");
    return QStringLiteral("Thank you for sharing that with me. I will pray for you. How are you holding up?");
}

} // namespace

// applyingDelayApology() finds an earlier apology by this exact text, so a draft carrying
// different wording would gain a second one.
const QString &delayApology()
{
    static const QString text = QStringLiteral(
        "Please forgive my delay. It\u2019s been a really back-to-back season, but I wanted to make sure I got back to you.");
    return text;
}

QString applyingDelayApology(const QString &text, TimePoint messageDate, TimePoint now)
{
    // At exactly 604800 seconds the apology is added. A younger message, or one dated after `now`,
    // returns the text untouched.
    if (now - messageDate < apologyAge)
        return text;
    QString rest = text;
    // Removing existing copies before adding one makes repeated calls give the same result. If
    // nothing else remains, the result is empty, not an apology on its own.
    rest.remove(delayApology(), Qt::CaseSensitive);
    rest = IcuText::trimmedSpace(rest);
    if (rest.isEmpty())
        return QString();
    return delayApology() + QStringLiteral("\n\n") + rest;
}

QString templateReply(const Conversation &conversation, AttentionState, const std::optional<QString> &targetMessageID,
                      TimePoint now)
{
    const QList<Message> target = ReplyContext::targetMessages(conversation, targetMessageID);
    if (target.isEmpty())
        return QString();
    // The first target message supplies both the text to answer and the date its age is measured
    // from.
    return applyingDelayApology(contextualReply(target.first(), conversation), target.first().date, now);
}

QString contextualReply(const Message &target, const Conversation &conversation)
{
    const QString &text = target.text;
    // For rules that need the whole message to match: "Thanks!!" becomes "thanks" and hits, while
    // "Thanks, but call me" does not.
    const QString normalized = IcuText::trimmedPunctuationAndSpace(UnicodeText::lowerCased(text));
    const auto is = [&](std::initializer_list<QString> options) {
        for (const QString &o : options)
            if (normalized == o)
                return true;
        return false;
    };

    if (is({"thanks", "thank you", "thank you so much"}))
        return QStringLiteral("You\u2019re welcome!");
    const auto prayer = InboxEngine::openPrayerRequest(ReplyContext::contextMessages(conversation, target.id));
    // An open request in another message of the context does not turn the answer to this one into
    // a prayer reply.
    if (prayer && prayer->id == target.id)
        return prayerReply(prayer->text);
    if (is({"made it home", "i made it home", "home safe", "made it home safe", "just got home"}))
        return QStringLiteral("Glad you made it home!");
    if (is({"running late", QStringLiteral("i\u2019m running late"), "i'm running late", "i am running late"}))
        return QStringLiteral("Thanks for letting me know. What time do you think you\u2019ll get here?");
    if (is({"i got the job", "got the job"}))
        return QStringLiteral("Congratulations on the new job! When do you start?");
    // From here on a phrase inside a longer message is enough. Coffee stands before scheduling so
    // that it gets its own question and not the general starter.
    if (has(text, {"want to grab coffee", "want to get coffee", "coffee next week", "coffee this week"}))
        return QStringLiteral("What day did you have in mind for coffee?");
    if (InboxEngine::isSchedulingText(text))
        return starter(AttentionState::Scheduling);
    // Comes after scheduling, so a message that both thanks and proposes a time gets an answer
    // about the time.
    if (has(text, {"thank you", "thanks for"}))
        return QStringLiteral("You\u2019re welcome!");
    if (InboxEngine::isRequestText(text))
        return QStringLiteral("Thanks for asking. Let me give that some thought.");
    return QStringLiteral("Thanks for letting me know.");
}

QString starter(AttentionState state)
{
    switch (state) {
    case AttentionState::Scheduling:
        return QStringLiteral("I'd like to find a time. What days tend to work best for you?");
    case AttentionState::Promised:
        return QStringLiteral("I haven't forgotten about this. Let me follow up with you.");
    case AttentionState::Waiting:
        return QStringLiteral("Just checking in on this when you have a chance.");
    default:
        return QStringLiteral("Thanks for reaching out. Let me get back to you on this.");
    }
}

QString applyingTone(const QString &draft, const QString &tone)
{
    const QString trimmed = IcuText::trimmedSpace(draft);
    if (trimmed.isEmpty())
        return QString();
    static const QString opening = QStringLiteral("Thanks for reaching out! ");
    // Removing the warm opening first stops it from piling up: Warm twice adds it once, and
    // Natural after Warm gives the body back.
    const QString body = IcuText::startsWithCharacters(trimmed, opening) ? trimmed.mid(opening.size()) : trimmed;
    if (tone == QLatin1String("Warm"))
        return opening + body;
    if (tone == QLatin1String("Brief")) {
        QString brief = body;
        brief.remove(QStringLiteral("Just wanted to let you know that "), Qt::CaseInsensitive);
        brief.replace(QStringLiteral("I would like to "), QStringLiteral("I'd like to "), Qt::CaseInsensitive);
        return brief;
    }
    if (tone == QLatin1String("Natural"))
        return body;
    // Replaces the draft altogether; its content is not kept. An empty draft has already returned
    // empty above.
    if (tone == QLatin1String("Politely decline"))
        return QStringLiteral("Thanks for thinking of me. I'll have to pass, but I appreciate the invitation.");
    // An unknown tone, including one in different letter case, gives the trimmed draft with its
    // opening left in place.
    return trimmed;
}

std::optional<QString> prayerSubject(const QString &request)
{
    QStringList parts;
    QString current;
    // Splitting first keeps a negation in one sentence from cancelling a request in the next.
    // Pieces keep their leading spaces, which the pattern below allows for.
    for (const QChar c : request) {
        if (c == u'.' || c == u'!' || c == u'?' || c == u';' || c == u'\n') {
            parts.append(current);
            current.clear();
        } else {
            current.append(c);
        }
    }
    parts.append(current);

    static const QStringList negations{"don't", QStringLiteral("don\u2019t"), "do not", "not", "no need to", "never"};
    std::optional<QString> kept;
    for (const QString &sentence : parts) {
        // Accepts "pray for ..." anywhere in the piece, or "for ..." at its start. With a negation
        // before it, as in "don't pray for rain", the piece is skipped and the next one tried.
        const auto match = IcuText::firstMatch(
            QStringLiteral("(?i)(?:\\b(?:pray|prayers?|praying)\\s+for\\s+|^\\s*for\\s+)([^.!?;\\n]+)"), sentence);
        if (!match || has(sentence.left(match->start), negations))
            continue;
        kept = match->text;
        break;
    }
    if (!kept)
        return std::nullopt;

    // The match still holds its lead-in; cutting through the first "for" turns "prayers for my
    // knee" into "my knee".
    QString subject = IcuText::trimmedSpace(
        IcuText::replace(QStringLiteral("(?i)^.*?\\bfor\\s+"), *kept, QString(), Case::Sensitive, true));
    qsizetype words = 0;
    bool inWord = false;
    for (const QChar c : subject) {
        if (c.isSpace()) {
            inWord = false;
        } else if (!inWord) {
            inWord = true;
            ++words;
        }
    }
    // Sixteen words still pass, seventeen do not: a long run is more likely a story than a subject
    // that fits the sentence.
    if (subject.isEmpty() || IcuText::characterCount(subject) > maxPrayerSubjectCharacters || words > 16)
        return std::nullopt;
    // These pronouns have no entry in the swap below and would read wrongly from the other side,
    // so the caller falls back to general wording.
    if (has(subject, {"i", "we", "you", "your", "mine", "ours", "myself", "yourself"}))
        return std::nullopt;
    const QString lower = UnicodeText::lowerCased(subject);
    if (lower == QLatin1String("me") || lower == QLatin1String("us"))
        return std::nullopt;

    // "my mom and me" becomes "your mom and you". The word boundaries keep "our" from matching
    // inside a "your" just written.
    for (const auto &[word, replacement] : {std::pair{"my", "your"}, {"our", "your"}, {"me", "you"}, {"us", "you"}})
        subject = IcuText::replace(QStringLiteral("\\b") + QLatin1String(word) + QStringLiteral("\\b"), subject,
                                   QLatin1String(replacement), Case::Insensitive);
    return subject;
}

} // namespace Drafts
