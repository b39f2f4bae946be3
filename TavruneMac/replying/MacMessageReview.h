#pragma once

#include "replying/MacMessageSender.h"
#include "replying/MessageReviewResult.h"

#include <QDialog>
#include <functional>

class PrimaryButton;
class QLabel;
class QPlainTextEdit;
class QProgressBar;
class QPushButton;

// The sheet in which the user reviews a reply and hands it to Messages. Open it with
// open(); the opener learns every outcome through the completion, with the sheet's text.
class MacMessageReview : public QDialog {
    Q_OBJECT
public:
    using IsCurrent = std::function<bool()>;
    using Completion = std::function<void(const MessageReviewResult &result, const QString &text)>;

    static inline const QString changedSentence =
        QStringLiteral("This conversation changed. Close this review and refresh the draft.");
    // What Send does here: the composer opens an sms: link; nothing is sent from Tavrune.
    static inline const QString handOffNote = QStringLiteral(
        "Send hands this reply to the app that opens sms: links on this computer; you send it from there. Tavrune "
        "never learns whether it was delivered.");

    MacMessageReview(QString name, QStringList recipients, const QString &text, IsCurrent isCurrent,
                     Completion completion, MessageComposer &composer, QWidget *parent = nullptr);

    QString text() const;
    MacMessageSender &sender() { return *m_sender; }

    // Escape and the window's close button act as Cancel, and do nothing while sending.
    void reject() override;

private:
    void cancel();
    void sendReply();
    void refresh();

    QString m_name;
    QStringList m_recipients;
    IsCurrent m_isCurrent;
    Completion m_completion;
    MacMessageSender *m_sender = nullptr;

    QPlainTextEdit *m_editor = nullptr;
    QLabel *m_error = nullptr;
    QPushButton *m_cancel = nullptr;
    PrimaryButton *m_send = nullptr;
    QProgressBar *m_progress = nullptr;
};
