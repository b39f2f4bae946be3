#include "replying/MacMessageReview.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>

namespace {

// Until the shared palette and faces are in place: the paper, muted and clay tones.
const QColor paper(0xFB, 0xFA, 0xF7);
const QColor muted(0x6E, 0x6A, 0x66);
const QColor clay(0xB0, 0x4A, 0x36);

QLabel *label(const QString &text, qreal pointSize, QWidget *parent, bool semibold = false)
{
    auto *l = new QLabel(text, parent);
    QFont f = l->font();
    f.setPointSizeF(pointSize);
    if (semibold)
        f.setWeight(QFont::DemiBold);
    l->setFont(f);
    l->setWordWrap(true);
    return l;
}

void tint(QWidget *w, const QColor &color)
{
    QPalette p = w->palette();
    p.setColor(QPalette::WindowText, color);
    w->setPalette(p);
}

} // namespace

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
    QPalette background = palette();
    background.setColor(QPalette::Window, paper);
    setPalette(background);
    setAutoFillBackground(true);

    auto *column = new QVBoxLayout(this);
    column->setSpacing(18);
    column->setContentsMargins(24, 24, 24, 24);

    QLabel *title = label(tr("Review before sending"), 26, this);
    QFont display = title->font();
    display.setStyleHint(QFont::Serif);
    display.setWeight(QFont::DemiBold);
    title->setFont(display);
    column->addWidget(title);

    column->addWidget(label(QStringLiteral("To: ") + m_name, 17, this, true));

    QLabel *handles = label(m_recipients.join(QStringLiteral(", ")), 12, this);
    handles->setObjectName(QStringLiteral("recipients"));
    handles->setTextInteractionFlags(Qt::TextSelectableByMouse);
    tint(handles, muted);
    column->addWidget(handles);

    m_editor = new QPlainTextEdit(text, this);
    m_editor->setObjectName(QStringLiteral("text"));
    QFont body = m_editor->font();
    body.setPointSizeF(17);
    m_editor->setFont(body);
    m_editor->setMinimumHeight(160);
    m_editor->setLineWrapMode(QPlainTextEdit::WidgetWidth);
    m_editor->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    column->addWidget(m_editor);

    QLabel *hint = label(tr("Send submits this reply through Messages. Delivery is confirmed in Messages."), 12, this);
    tint(hint, muted);
    column->addWidget(hint);

    m_error = label(QString(), 12, this);
    m_error->setObjectName(QStringLiteral("error"));
    tint(m_error, clay);
    column->addWidget(m_error);

    auto *row = new QHBoxLayout;
    m_cancel = new QPushButton(tr("Cancel"), this);
    m_cancel->setObjectName(QStringLiteral("cancel"));
    m_cancel->setAutoDefault(false);
    row->addWidget(m_cancel, 0, Qt::AlignVCenter);
    row->addStretch(1);
    m_progress = new QProgressBar(this);
    m_progress->setObjectName(QStringLiteral("progress"));
    m_progress->setRange(0, 0);
    m_progress->setTextVisible(false);
    m_progress->setFixedSize(48, 8);
    row->addWidget(m_progress, 0, Qt::AlignVCenter);
    m_send = new QPushButton(tr("Send reply"), this);
    m_send->setObjectName(QStringLiteral("send"));
    m_send->setDefault(true);
    row->addWidget(m_send, 0, Qt::AlignVCenter);
    column->addLayout(row);

    QObject::connect(m_cancel, &QPushButton::clicked, this, &MacMessageReview::cancel);
    QObject::connect(m_send, &QPushButton::clicked, this, &MacMessageReview::sendReply);
    QObject::connect(m_editor, &QPlainTextEdit::textChanged, this, &MacMessageReview::refresh);
    QObject::connect(m_sender, &MacMessageSender::sendingChanged, this, &MacMessageReview::refresh);
    QObject::connect(m_sender, &MacMessageSender::errorChanged, this, &MacMessageReview::refresh);
    refresh();
}

QString MacMessageReview::text() const { return m_editor->toPlainText(); }

void MacMessageReview::refresh()
{
    const bool sending = m_sender->sending();
    m_editor->setEnabled(!sending);
    m_cancel->setEnabled(!sending);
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

void MacMessageReview::cancel()
{
    if (m_sender->sending())
        return;
    QPointer<MacMessageReview> self(this);
    if (m_completion)
        m_completion(MessageReviewResult::cancelled(), text());
    if (self)
        QDialog::reject();
}

void MacMessageReview::sendReply()
{
    if (m_isCurrent && !m_isCurrent()) {
        m_sender->setError(changedSentence);
        return;
    }
    QPointer<MacMessageReview> self(this);
    m_sender->send(m_recipients, text(), [self](const MessageReviewResult &result) {
        if (!self)
            return;
        if (self->m_completion)
            self->m_completion(result, self->text());
        if (self && result.kind == MessageReviewResult::Kind::submitted)
            self->accept();
    });
}
