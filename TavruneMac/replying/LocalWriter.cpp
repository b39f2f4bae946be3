/*
 * Produces one reply text, or restyles a given draft, in two stages: a request to the language
 * model, then a review that replaces an unusable answer by template or tone-only text. draft runs
 * draftNow on the thread pool; draftNow settles whether there is a message to answer, sets a
 * leading delay apology aside, calls generate and puts the apology back. generate builds the
 * prompt and the review input, and review chooses which text goes out. The writer holds two
 * references and nothing else, so its copies share one model and one clock.
 */
#include "core/UnicodeText.h"
#include "replying/LocalWriter.h"

#include "core/InboxEngine.h"
#include "replying/DraftSafety.h"
#include "replying/Drafts.h"
#include "replying/IcuText.h"
#include "replying/ReplyContext.h"

#include <QThreadPool>
#include <QtConcurrent/QtConcurrentRun>

QString LocalWriter::description(DraftError error)
{
    switch (error) {
    case DraftError::UnverifiedDetails:
        return QStringLiteral("The suggested rewrite contained an unverified commitment or scheduling detail. Your draft was kept.");
    case DraftError::AlreadyAnswered:
        return QStringLiteral("You sent the latest message. No unanswered incoming message is available to draft against.");
    case DraftError::Unavailable:
        return QStringLiteral(
            "The local model server is unavailable. Your draft was kept unchanged; you can edit it directly.");
    }
    // Reached only by a value outside the enum. The switch has no default, so a compiler can warn
    // when a new error lacks its sentence.
    return QString();
}

LocalWriter::LocalWriter(const LanguageModel &model, const Clock &clock) : m_model(model), m_clock(clock) {}

bool LocalWriter::isAvailable() const { return m_model.isAvailable(); }

QString LocalWriter::statusLabel() const
{
    return isAvailable() ? QStringLiteral("Local model server \u00B7 on this computer")
                         : QStringLiteral("Starter drafts \u00B7 set localModelURL to a model server on this computer "
                                          "for personalized writing");
}

QFuture<LocalWriter::Result> LocalWriter::draft(const Conversation &conversation, AttentionState state,
                                                const QString &tone, const std::optional<QString> &existingDraft,
                                                const std::optional<QString> &targetMessageID) const
{
    // Everything is captured by value, because the pool thread may start after the caller's
    // arguments are gone. The copied writer still refers to the original model and clock.
    return QtConcurrent::run(QThreadPool::globalInstance(), [writer = *this, conversation, state, tone, existingDraft, targetMessageID] {
        return writer.draftNow(conversation, state, tone, existingDraft, targetMessageID);
    });
}

LocalWriter::Result LocalWriter::draftNow(const Conversation &conversation, AttentionState state, const QString &tone,
                                          const std::optional<QString> &existingDraft,
                                          const std::optional<QString> &targetMessageID) const
{
    // An unknown ID, an ID of the user's own message and a conversation that ends with the user's
    // message all give an empty list, and all are reported as AlreadyAnswered.
    const QList<Message> target = ReplyContext::targetMessages(conversation, targetMessageID);
    if (target.isEmpty())
        return {QString(), DraftError::AlreadyAnswered};

    const QString apologyBlock = Drafts::delayApology() + QStringLiteral("\n\n");
    std::optional<QString> body = existingDraft;
    bool restoreApology = false;
    // The prefix has to match exactly, blank line included. The apology is cut off so that
    // restyling cannot reword it: apologyBlock + "See you" is restyled as "See you" and gets the
    // same block back below. A draft whose apology was edited is restyled as a whole.
    if (existingDraft && existingDraft->startsWith(apologyBlock)) {
        body = existingDraft->mid(apologyBlock.size());
        restoreApology = true;
    }

    const std::optional<QString> text = generate(conversation, state, tone, body, targetMessageID);
    if (!text)
        return {QString(), DraftError::AlreadyAnswered};
    // Only a new reply can gain an apology here. A restyled draft without one stays without, so an
    // apology the user deleted does not come back.
    if (!existingDraft)
        return {Drafts::applyingDelayApology(*text, target.first().date, m_clock.now()), std::nullopt};
    if (restoreApology)
        return {apologyBlock + *text, std::nullopt};
    return {*text, std::nullopt};
}

std::optional<QString> LocalWriter::generate(const Conversation &conversation, AttentionState state,
                                             const QString &tone, const std::optional<QString> &body,
                                             const std::optional<QString> &targetMessageID) const
{
    // Built before the model is asked for, so that "nothing to answer" gives the same result with
    // or without a model.
    const std::optional<QString> prompt = ReplyContext::prompt(conversation, tone, body, targetMessageID);
    if (!prompt)
        return std::nullopt;
    if (!m_model.isAvailable())
        return body ? Drafts::applyingTone(*body, tone)
                    : Drafts::templateReply(conversation, state, targetMessageID, m_clock.now());

    const QList<Message> context = ReplyContext::contextMessages(conversation, targetMessageID);
    ReviewInput input;
    input.tone = tone;
    input.body = body;
    // The target is the last context message. A prayer request found earlier in the context does
    // not switch on the prayer rules.
    const auto prayer = InboxEngine::openPrayerRequest(context);
    if (prayer && !context.isEmpty() && prayer->id == context.last().id)
        input.prayerMessage = prayer;
    // Only the other side's messages become the source for the commitment check; the user's own
    // earlier question may be in the context but is left out.
    QStringList incoming;
    for (const Message &m : context)
        if (!m.isFromMe)
            incoming.append(m.text);
    input.source = incoming.join(QLatin1Char(' '));
    // Filled in for both cases, though review reads it only when there is no body.
    input.fallback = Drafts::templateReply(conversation, state, targetMessageID, m_clock.now());

    // review holds the answer to this same check, so a draft that already fails it is not sent to
    // the model and only gets its tone applied.
    if (body && !DraftSafety::hasNoInventedCommitments(*body, input.source, input.prayerMessage.has_value()))
        return Drafts::applyingTone(*body, tone);

    return review(m_model.respond(ReplyContext::sessionInstructions(), *prompt, temperature), input);
}

QString LocalWriter::review(const LanguageModel::Answer &answer, const ReviewInput &input)
{
    // A body that is set but empty still counts as restyling.
    const bool restyling = input.body.has_value();
    const auto rejected = [&] { return restyling ? Drafts::applyingTone(*input.body, input.tone) : input.fallback; };
    if (!answer.ok())
        return rejected();

    // Cleaned first, so that the checks below judge exactly the text that would be returned.
    const QString text = DraftSafety::clean(*answer.text);
    if (!DraftSafety::hasNoInventedCommitments(text, input.source, input.prayerMessage.has_value()))
        return rejected();
    // An answer equal to the trimmed draft means the model changed nothing: for the body " See you
    // " the answer "See you" counts as unchanged, and applyingTone does the work instead. Restyled
    // text leaves here and skips the two checks for new replies.
    if (restyling)
        return text == IcuText::trimmedSpace(*input.body) ? Drafts::applyingTone(*input.body, input.tone) : text;
    if (input.prayerMessage && !DraftSafety::isValidPrayerReply(text, input.prayerMessage->text))
        return input.fallback;
    static const QStringList acknowledgements{"thanks for sharing", "thanks for letting me know", "thank you for sharing",
                                              "thanks for reaching out"};
    // Only a reply that consists of nothing else is refused. "Thanks for sharing!" loses its mark
    // and capital and matches; "Thanks for sharing, how is she?" does not.
    if (acknowledgements.contains(IcuText::trimmedPunctuationAndSpace(UnicodeText::lowerCased(text))))
        return input.fallback;
    return text;
}
