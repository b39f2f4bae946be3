/*
 * Walks the ready records one review at a time: start fills m_queue with IDs, advance takes them
 * off until one can be shown, and the review's owner answers with reviewFinished and then
 * reviewClosed, which calls advance again. m_review marks the open review and blocks a second one.
 * Records are looked up in the session by ID when their turn comes, because they can change
 * between queueing and showing.
 */
#include "replying/BatchReplyQueue.h"

#include "core/AppModel.h"
#include "replying/BatchReplySession.h"
#include "replying/CalendarService.h"
#include "replying/Scheduler.h"

BatchReplyQueue::BatchReplyQueue(BatchReplySession &session, QObject *parent) : QObject(parent), m_session(session) {}

void BatchReplyQueue::start()
{
    if (m_session.model().demo() || running())
        return;
    m_session.saveEdits();
    m_queue.clear();
    for (const BatchReplyDraft &record : m_session.readyItems())
        m_queue.append(record.conversationID);
    // Cleared before advance, which may pause at once and set a notice of its own.
    m_session.setNotice(std::nullopt);
    advance();
    emit changed();
}

void BatchReplyQueue::advance()
{
    if (m_review)
        return;
    while (!m_queue.isEmpty()) {
        const QString id = m_queue.takeFirst();
        const int row = m_session.indexOf(id);
        if (row < 0 || m_session.submitted().contains(id))
            continue;
        const BatchReplyDraft record = m_session.items()[row];
        if (!m_session.isCurrent(record)) {
            m_session.setStatus(id, changedStatus);
            continue;
        }
        if (record.text.trimmed().isEmpty())
            continue;
        // Only the times the reply still offers are rechecked; none left, nothing to check.
        const QList<TimeSlot> offered = Scheduler::slotsInText(record.text, m_session.proposedSlots().value(id));
        if (!offered.isEmpty()) {
            if (const auto failure = m_session.model().calendar()->verify(offered)) {
                pause(id, failure->description);
                emit changed();
                return;
            }
        }
        // Set before the signals, so that a handler that reports back at once is matched by
        // reviewFinished.
        m_review = record;
        emit changed();
        emit reviewRequested(record);
        return;
    }
    emit changed();
}

void BatchReplyQueue::reviewFinished(const QString &conversationID, const MessageReviewResult &result,
                                     const QString &text)
{
    // Only the open review reports; anything arriving for another record is stale.
    if (!m_review || m_review->conversationID != conversationID)
        return;
    m_session.takeReviewText(conversationID, text);
    switch (result.kind) {
    case MessageReviewResult::Kind::submitted:
        m_session.markSubmitted(conversationID);
        m_session.setStatus(conversationID, submittedStatus);
        break;   // moves on when the review closes
    case MessageReviewResult::Kind::cancelled:
        pause(conversationID, cancelledStatus);
        break;
    case MessageReviewResult::Kind::failed:
        pause(conversationID, result.message + pausedSuffix);
        break;
    }
    emit changed();
}

void BatchReplyQueue::reviewClosed()
{
    // reviewFinished has to come first: once m_review is reset, a late result is dropped as stale.
    m_review.reset();
    advance();
}

void BatchReplyQueue::pause(const QString &conversationID, const QString &sentence)
{
    m_session.setStatus(conversationID, sentence);
    m_session.setNotice(sentence);
    // With the queue empty, the advance from reviewClosed opens nothing. If A is cancelled while B
    // and C wait, the three stay in the session and, while still ready, are queued again by the
    // next start.
    m_queue.clear();
}
