/*
 * Builds the window-modal sheet with the recipients and the editable reply, and drives a
 * MacMessageSender when the user presses Send. Edits and the sender's signals all lead to refresh,
 * which derives the state of the buttons, progress bar and error line from the text and the
 * sender. Cancelling and finished hand-offs are reported through the completion, which may destroy
 * the sheet, so a QPointer is held across that call. The sheet closes after a cancelled or
 * submitted review and stays open after a failed one.
 */
#include "replying/MacMessageReview.h"

#include "inbox_screens/KeyboardKeys.h"
#include "inbox_screens/PrimaryButton.h"
#include "inbox_screens/SheetBar.h"
#include "inbox_screens/Theme.h"
#include "inbox_screens/Typography.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>

namespace {

// Names, handles and the service's sentences are shown as typed, never read as markup.
QLabel *label(const QString &text, const QFont &font, const QColor &color, const char *name, QWidget *parent)
{
    auto *l = new QLabel(text, parent);
    l->setObjectName(QLatin1String(name));
    l->setFont(font);
    l->setTextFormat(Qt::PlainText);
    l->setWordWrap(true);
    Theme::setTextColor(l, color);
    return l;
}

QFont semibold(QFont font)
{
    font.setWeight(QFont::DemiBold);
    return font;
}

} // namespace

// The sender is a child of the sheet and is deleted with it. It keeps a reference to the composer,
// which therefore has to outlive the sheet.
MacMessageReview::MacMessageReview(QString name, QStringList recipients, const QString &text, IsCurrent isCurrent,
                                   Completion completion, MessageComposer &composer, QWidget *parent)
    : QDialog(parent),
      m_name(std::move(name)),
      m_recipients(std::move(recipients)),
      m_isCurrent(std::move(isCurrent)),
      m_completion(std::move(completion)),
      m_sender(new MacMessageSender(composer, this))
{
    setWindowTitle(tr("Review before sending"));
    setWindowModality(Qt::WindowModal);
    setFixedWidth(500);
    // The sheet is a window of its own and takes neither the faces nor the colours of the
    // screen that opened it: every row names its face and colour, and it paints its own paper.
    SheetChrome::paintPaper(this);

    auto *column = new QVBoxLayout(this);
    column->setSpacing(18);
    column->setContentsMargins(24, 24, 24, 24);

    column->addWidget(label(tr("Review before sending"), Typography::display(26), Theme::ink(), "title", this));
    column->addWidget(label(QStringLiteral("To: ") + m_name, semibold(Typography::body(17)), Theme::ink(), "to", this));

    QLabel *handles =
        label(m_recipients.join(QStringLiteral(", ")), Typography::body(12), Theme::muted(), "recipients", this);
    // Lets the user select and copy a handle, for instance to compare it with an address book.
    handles->setTextInteractionFlags(Qt::TextSelectableByMouse);
    column->addWidget(handles);

    m_editor = new QPlainTextEdit(text, this);
    m_editor->setObjectName(QStringLiteral("text"));
    KeyboardKeys::tabLeaves(m_editor);
    m_editor->setFont(Typography::body(17));
    Theme::setTextColor(m_editor, Theme::ink());
    m_editor->setMinimumHeight(160);
    // Lines wrap at the editor's width, so no text is out of reach although the horizontal scroll
    // bar is off.
    m_editor->setLineWrapMode(QPlainTextEdit::WidgetWidth);
    m_editor->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    column->addWidget(m_editor);

    column->addWidget(label(handOffNote, Typography::body(12), Theme::muted(), "hint", this));

    // Starts empty; the refresh at the end of the constructor hides it until the sender has an
    // error.
    m_error = label(QString(), Typography::body(12), Theme::clay(), "error", this);
    column->addWidget(m_error);

    auto *row = new QHBoxLayout;
    m_cancel = new QPushButton(tr("Cancel"), this);
    m_cancel->setObjectName(QStringLiteral("cancel"));
    m_cancel->setFont(Typography::body(13));
    Theme::setTextColor(m_cancel, Theme::ink());
    // Push buttons in a QDialog are auto-default unless told otherwise, and Return could then
    // trigger Cancel.
    m_cancel->setAutoDefault(false);
    row->addWidget(m_cancel, 0, Qt::AlignVCenter);
    row->addStretch(1);
    m_progress = new QProgressBar(this);
    m_progress->setObjectName(QStringLiteral("progress"));
    // An equal minimum and maximum makes the bar a busy indicator; the hand-off reports its end
    // but no progress in between.
    m_progress->setRange(0, 0);
    m_progress->setTextVisible(false);
    m_progress->setFixedSize(48, 8);
    QPalette progressPalette = m_progress->palette();
    progressPalette.setColor(QPalette::Highlight, Theme::accent());
    progressPalette.setColor(QPalette::Base, Theme::mist());
    m_progress->setPalette(progressPalette);
    row->addWidget(m_progress, 0, Qt::AlignVCenter);
    m_send = new PrimaryButton(tr("Send reply"), this);
    m_send->setObjectName(QStringLiteral("send"));
    row->addWidget(m_send, 0, Qt::AlignVCenter);
    column->addLayout(row);

    QObject::connect(m_cancel, &QPushButton::clicked, this, &MacMessageReview::cancel);
    QObject::connect(m_send, &QAbstractButton::clicked, this, &MacMessageReview::sendReply);
    QObject::connect(m_editor, &QPlainTextEdit::textChanged, this, &MacMessageReview::refresh);
    QObject::connect(m_sender, &MacMessageSender::sendingChanged, this, &MacMessageReview::refresh);
    QObject::connect(m_sender, &MacMessageSender::errorChanged, this, &MacMessageReview::refresh);
    // No signal has fired yet, so the first state is set by hand. This has to come after all
    // widgets exist, because refresh touches the editor, both buttons, the bar and the error line.
    refresh();
}

QString MacMessageReview::text() const { return m_editor->toPlainText(); }

// Sets everything anew from the current text and sender, so it does not matter which signal came
// first or how many arrive for one change. It never alters the editor's text, which would call it
// again through textChanged.
void MacMessageReview::refresh()
{
    const bool sending = m_sender->sending();
    m_editor->setEnabled(!sending);
    m_cancel->setEnabled(!sending);
    // Matches the sender, which ignores a text of only white space without an error or a
    // completion; an enabled button would seem to do nothing.
    m_send->setEnabled(!sending && !text().trimmed().isEmpty());
    m_progress->setVisible(sending);
    m_error->setText(m_sender->error().value_or(QString()));
    m_error->setVisible(m_sender->error().has_value());
}

void MacMessageReview::reject()
{
    if (m_sender->sending())
        return;
    cancel();
}

// The Cancel button comes here directly, not through reject, so the test for a running hand-off is
// repeated.
void MacMessageReview::cancel()
{
    if (m_sender->sending())
        return;
    QPointer<MacMessageReview> self(this);
    // Runs while the sheet is still open, since the completion is given the editor's text.
    if (m_completion)
        m_completion(MessageReviewResult::cancelled(), text());
    // The base class is named on purpose: a plain reject() would enter the override, come back to
    // cancel and run the completion a second time.
    if (self)
        QDialog::reject();
}

void MacMessageReview::sendReply()
{
    // Asked at the moment of sending, as the conversation may have moved on while the sheet was
    // open. A stale one only shows the sentence, through errorChanged and refresh; the completion
    // is not called and the sheet stays open. Without an isCurrent function the reply counts as
    // current.
    if (m_isCurrent && !m_isCurrent()) {
        m_sender->setError(changedSentence);
        return;
    }
    QPointer<MacMessageReview> self(this);
    m_sender->send(m_recipients, text(), [self](const MessageReviewResult &result) {
        if (!self)
            return;
        // The editor is disabled during the hand-off, so the user cannot have changed the text
        // since it was passed on.
        if (self->m_completion)
            self->m_completion(result, self->text());
        // Tested again because the completion may have deleted the sheet. After a failure the
        // sheet stays, with the error shown and Send enabled for another try.
        if (self && result.kind == MessageReviewResult::Kind::submitted)
            self->accept();
    });
}
