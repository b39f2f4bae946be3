/*
 * Passes a reply to a MessageComposer and turns its report into a MessageReviewResult for the
 * caller. send gives each hand-off a number and stores it with the completion; finish accepts a
 * report only under the running number, resets the state and then calls the completion. Observers
 * follow through sendingChanged and errorChanged, which fire only when the value really changes.
 */
#include "replying/MacMessageSender.h"

#include <QPointer>

MacMessageSender::MacMessageSender(MessageComposer &composer, QObject *parent) : QObject(parent), m_composer(composer) {}

void MacMessageSender::setError(const std::optional<QString> &error)
{
    if (error == m_error)
        return;
    m_error = error;
    emit errorChanged();
}

void MacMessageSender::setSending(bool sending)
{
    if (sending == m_sending)
        return;
    m_sending = sending;
    emit sendingChanged();
}

void MacMessageSender::send(const QStringList &recipients, const QString &text, Completion completion)
{
    if (m_sending || recipients.isEmpty() || text.trimmed().isEmpty())
        return;
    if (!m_composer.canCompose(text)) {
        setError(unavailableSentence);
        return;
    }
    // Numbers are not reused, so a stray report can be told apart: if hand-off 1 has ended and 2
    // is running, another report for 1 does not match. When none is running, the empty m_running
    // equals no number.
    const quint64 handOff = m_nextHandOff++;
    m_running = handOff;
    m_completion = std::move(completion);
    // All state is in place before compose is called, so a composer that reports from within that
    // call finds its hand-off running.
    setSending(true);
    setError(std::nullopt);
    QPointer<MacMessageSender> self(this);
    m_composer.compose(recipients, text, [self, handOff](const MessageComposer::Outcome &outcome) {
        if (self)
            self->finish(handOff, outcome);
    });
}

void MacMessageSender::finish(quint64 handOff, const MessageComposer::Outcome &outcome)
{
    // One report per hand-off: a second or late one is dropped.
    if (m_running != handOff)
        return;
    m_running.reset();
    // Taken before the call, so that a completion that starts the next hand-off keeps it.
    const Completion completion = std::exchange(m_completion, {});
    setSending(false);
    MessageReviewResult result = MessageReviewResult::submitted();
    if (!outcome.submitted) {
        const QString sentence = failurePrefix + outcome.errorDescription;
        setError(sentence);
        result = MessageReviewResult::failed(sentence);
    }
    // Comes last: sending is already false and the error is set, so the completion can start the
    // next hand-off. No member is used after it, even if it deletes this sender.
    if (completion)
        completion(result);
}
