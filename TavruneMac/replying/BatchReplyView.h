#pragma once

#include "core/Conversation.h"

#include <QHash>
#include <QList>
#include <QPointer>
#include <QWidget>

class AppModel;
class BatchReplyQueue;
class BatchReplySession;
#include "replying/MacMessageReview.h"
class MessageComposer;
class QAbstractButton;
class QLabel;
class QProgressBar;
class QTextEdit;
class QToolButton;
class QVBoxLayout;
class Surface;

// The batch review sheet: one card per reply record, the counts line, the bulk actions
// and the sending queue, which shows each ready reply in a review sheet in turn. The
// inbox opens it as a sheet and closes it on closeRequested. Hiding or destroying it
// saves the user's edits and ends a running preparation.
class BatchReplyView : public QWidget {
    Q_OBJECT
public:
    static inline const QString navigationTitle = QStringLiteral("Review selected replies");

    BatchReplyView(AppModel &model, QList<Conversation> conversations, QHash<QString, QString> targetMessageIDs,
                   MessageComposer &composer, QWidget *parent = nullptr);
    ~BatchReplyView() override;

    BatchReplySession &session() const { return *m_session; }
    BatchReplyQueue &queue() const { return *m_queue; }
    // False while preparation runs or the sending queue runs; "Done" works regardless.
    bool canDismissInteractively() const;
    // The open review sheet, if any.
    MacMessageReview *currentReview() const { return m_review; }
    // The card of record `row`.
    QWidget *card(int row) const;

    // The "Done" action.
    void done();

signals:
    void closeRequested();
    void dismissableChanged(bool dismissable);

protected:
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    struct Card {
        Surface *surface = nullptr;
        QLabel *title = nullptr;
        QToolButton *skip = nullptr;
        QLabel *checkmark = nullptr;
        QToolButton *disclosure = nullptr;
        QLabel *target = nullptr;
        QTextEdit *editor = nullptr;
        QLabel *stale = nullptr;
        QLabel *editedMark = nullptr;
        QLabel *skippedMark = nullptr;
        QToolButton *proposals = nullptr;
        QLabel *status = nullptr;
    };

    void buildCard(int row, QVBoxLayout *column);
    void refresh();
    void refreshCard(int row);
    void openReview();
    void leave();

    AppModel &m_model;
    MessageComposer &m_composer;
    BatchReplySession *m_session;
    BatchReplyQueue *m_queue;
    QList<Card> m_cards;
    QLabel *m_notice = nullptr;
    QWidget *m_progress = nullptr;
    QLabel *m_counts = nullptr;
    QAbstractButton *m_addProposals = nullptr;
    QAbstractButton *m_prepare = nullptr;
    QAbstractButton *m_start = nullptr;
    QPointer<MacMessageReview> m_review;
    bool m_left = false;   // the edits were saved on leaving, and the sheet was not shown again
    bool m_dismissable = true;
    bool m_updatingEditors = false;
};
