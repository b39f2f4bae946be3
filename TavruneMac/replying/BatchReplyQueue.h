#pragma once

#include "replying/BatchReplyDraft.h"
#include "replying/MessageReviewResult.h"

#include <QObject>
#include <QStringList>
#include <optional>

class BatchReplySession;

// Hands the ready records of a batch review to Messages one at a time. Each record is
// shown in a review whose owner reports the result (reviewFinished) and its closing
// (reviewClosed). A changed conversation is passed over, calendar proposals are rechecked
// before a record is shown, a submitted review moves on, and a cancelled or failed one
// pauses the queue with every remaining reply kept. Main thread only.
class BatchReplyQueue : public QObject {
    Q_OBJECT
public:
    static inline const QString submittedStatus = QStringLiteral("Handed to the app that opens sms: links");
    static inline const QString changedStatus = QStringLiteral("Skipped: the conversation changed.");
    static inline const QString cancelledStatus = QStringLiteral("Not sent. Batch paused; remaining replies are kept.");
    static inline const QString pausedSuffix = QStringLiteral(" Batch paused.");

    explicit BatchReplyQueue(BatchReplySession &session, QObject *parent = nullptr);

    const QStringList &queue() const { return m_queue; }
    const std::optional<BatchReplyDraft> &review() const { return m_review; }
    bool running() const { return !m_queue.isEmpty() || m_review.has_value(); }

    // The start button: saves the edits and queues the ready records.
    void start();
    // Opens the review of the next queued record that can be shown.
    void advance();
    // The open review's completion for its record, with the review's final text.
    void reviewFinished(const QString &conversationID, const MessageReviewResult &result, const QString &text);
    // The review closed, whatever closed it.
    void reviewClosed();

signals:
    // Present a review of this record; report through reviewFinished and reviewClosed.
    void reviewRequested(const BatchReplyDraft &record);
    void changed();

private:
    void pause(const QString &conversationID, const QString &sentence);

    BatchReplySession &m_session;
    QStringList m_queue;
    std::optional<BatchReplyDraft> m_review;
};
