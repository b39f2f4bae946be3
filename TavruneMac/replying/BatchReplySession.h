#pragma once

#include "core/TimeSlot.h"
#include "replying/BatchReplyDraft.h"

#include <QHash>
#include <QList>
#include <QObject>
#include <QSet>
#include <QString>
#include <QUuid>
#include <optional>

class AppModel;

// What the batch review holds while it is open: one reply record per selected
// conversation, the user's marks on them, their status lines, and the runs that write
// missing replies or calendar proposals into them. Nothing here outlives the sheet except
// what goes through AppModel::saveDraft. Main thread only.
class BatchReplySession : public QObject {
    Q_OBJECT
public:
    static inline const QString startersReady = QStringLiteral("Your reply starters are ready to edit.");
    static inline const QString suggested = QStringLiteral("Suggested reply \u00B7 review before sending");
    static inline const QString draftKeptPrefix = QStringLiteral("Draft kept. ");
    static inline const QString noFreeTimes =
        QStringLiteral("No free times found. Keep this draft or adjust Calendar settings.");
    static inline const QString calendarChecked = QStringLiteral(
        "Calendar checked. These are proposals, not bookings; availability is rechecked before composing.");
    static inline const QString writerTone = QStringLiteral("Natural");
    static constexpr int proposalsUsed = 2;

    // `conversations` in the order the inbox shows them; `targetMessageIDs` maps a
    // conversation id to the message it must answer instead of its default target.
    BatchReplySession(AppModel &model, const QList<Conversation> &conversations,
                      QHash<QString, QString> targetMessageIDs, QObject *parent = nullptr);

    AppModel &model() const { return m_model; }
    const QList<BatchReplyDraft> &items() const { return m_items; }
    const QSet<QString> &excluded() const { return m_excluded; }
    const QSet<QString> &edited() const { return m_edited; }
    const QHash<QString, QList<TimeSlot>> &proposedSlots() const { return m_proposedSlots; }
    const QSet<QString> &submitted() const { return m_submitted; }
    const QHash<QString, QString> &statuses() const { return m_statuses; }
    const std::optional<QString> &notice() const { return m_notice; }
    bool preparing() const { return m_preparing; }
    QUuid preparationID() const { return m_preparationID; }
    const QHash<QString, QString> &targetMessageIDs() const { return m_targetMessageIDs; }

    // The records that can be handed to Messages now, in record order.
    QList<BatchReplyDraft> readyItems() const;
    // Against the model's inbox as it is now.
    bool isCurrent(const BatchReplyDraft &record) const;
    int indexOf(const QString &conversationID) const;
    std::optional<QString> explicitTarget(const QString &conversationID) const;

    // The row's text binding: every write counts as the user's edit.
    void setText(int row, const QString &text);
    // The text of a review still open when the sheet goes away: what the user typed there
    // is their edit, saved with the others.
    void keepOpenReviewText(const QString &conversationID, const QString &text);
    // Include / Skip.
    void toggleSkip(int row);
    // Stores every edited record not yet handed to Messages, as the user's own draft.
    void saveEdits();
    void prepareMissingReplies();
    void addProposals(const QString &conversationID);
    // Proposals for each ready record the user has not edited, each seeing the ones before.
    void addProposalsToUneditedPlans();
    // "Done" and the sheet's disappearance: saves the edits and ends a preparation run,
    // releasing the sheet at once.
    void finish();

    // Used by the sending queue.
    void setStatus(const QString &conversationID, const QString &status);
    void setNotice(std::optional<QString> notice);
    void markSubmitted(const QString &conversationID);
    // Takes the final text of a review; this is not an edit.
    void takeReviewText(const QString &conversationID, const QString &text);

    // Decisions of the layout.
    QString countsLine() const;
    QString startLabel() const;
    // The two bulk buttons and the start button share one rule.
    bool columnActionsEnabled() const;
    // The row's calendar button: shown for an unsubmitted plan reply to the default target.
    bool showsProposalsButton(int row) const;
    QString proposalsLabel(int row) const;

signals:
    void changed();

private:
    const Conversation *conversation(const QString &id) const;
    void runPreparation(QList<BatchReplyDraft> records, int index, QUuid runID);
    void finishPreparation(QUuid runID);
    void writerFinished(const QList<BatchReplyDraft> &records, int index, QUuid runID, const QString &writtenText,
                        const std::optional<QString> &failure);

    AppModel &m_model;
    QList<BatchReplyDraft> m_items;
    QSet<QString> m_excluded;
    QSet<QString> m_edited;
    QHash<QString, QList<TimeSlot>> m_proposedSlots;
    QSet<QString> m_submitted;
    QHash<QString, QString> m_statuses;
    std::optional<QString> m_notice;
    bool m_preparing = false;
    QUuid m_preparationID = QUuid::createUuid();
    QHash<QString, QString> m_targetMessageIDs;
};
