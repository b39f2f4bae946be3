/*
 * Builds the whole card in the constructor, from top to bottom: header, message, optional reply
 * preview and footer. The strings chosen on the way are also kept for messageText and spokenText.
 * Afterwards only the age label changes, driven by a timer, so a changed conversation or
 * assessment needs a new card.
 */
#include "inbox_screens/ConversationCard.h"

#include "core/AppModel.h"
#include "inbox_screens/CardContent.h"
#include "inbox_screens/ClampedText.h"
#include "inbox_screens/ContactAvatar.h"
#include "inbox_screens/DisplayDates.h"
#include "inbox_screens/InboxParts.h"
#include "inbox_screens/InboxTexts.h"
#include "inbox_screens/ReplyPreview.h"
#include "inbox_screens/Theme.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QTimer>
#include <QVBoxLayout>

using InboxParts::TextStyle;

namespace {
class Dot final : public QWidget {
public:
    Dot(const QColor &color, QWidget *parent) : QWidget(parent), m_color(color) { setFixedSize(5, 5); }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        // Without a pen, only the filled circle is drawn and no outline is added to it.
        p.setPen(Qt::NoPen);
        p.setBrush(m_color);
        p.drawEllipse(rect());
    }

private:
    QColor m_color;
};
}   // namespace

ConversationCard::ConversationCard(AppModel &model, const Conversation &conversation, const Assessment &assessment,
                                   QWidget *parent)
    : QWidget(parent), m_model(model), m_conversation(conversation)
{
    const QColor tone = Theme::tone(assessment.state);
    // Feeds the header's date and the footer's age. Both follow the latest message even when the
    // message line shows an older prayer request.
    const std::optional<Message> latest = conversation.latestMessage();
    const QFont caption = InboxParts::body(11, TextStyle::Caption2);

    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    auto *column = new QVBoxLayout;
    column->setSpacing(13);
    QWidget *card = InboxParts::surface(this, column);
    outer->addWidget(card);

    // Header.
    auto *header = new QHBoxLayout;
    header->setSpacing(11);
    // In demo mode the avatar is told not to use contact photos.
    header->addWidget(new ContactAvatar(conversation, model.contacts(), tone, 42, !model.demo(), card));
    auto *who = new QVBoxLayout;
    who->setSpacing(4);
    auto *name = new ClampedText(conversation.name, InboxParts::body(15, TextStyle::Subheadline, QFont::DemiBold),
                                 Theme::ink(), 1, 0, card);
    who->addWidget(name);
    auto *stateRow = new QHBoxLayout;
    stateRow->setSpacing(5);
    stateRow->addWidget(new Dot(tone, card), 0, Qt::AlignVCenter);
    stateRow->addWidget(InboxParts::label(AttentionStates::title(assessment.state), caption, tone, card));
    stateRow->addStretch();
    who->addLayout(stateRow);
    // The stretch gives the spare width to the name and state, which pushes the date and the
    // chevron to the right edge.
    header->addLayout(who, 1);
    header->addSpacing(4);
    if (latest)
        header->addWidget(InboxParts::label(DisplayDates::monthDay(latest->date), caption, Theme::muted(), card));
    header->addWidget(InboxParts::symbol(QStringLiteral("chevron.right"), Theme::muted(), 11, card));
    column->addLayout(header);

    // Message.
    const std::optional<Message> shown =
        CardContent::cardMessage(conversation, assessment, model.selectedTab(), model.selectedTopic());
    // With no message to show, the text is empty and its ClampedText measures zero high.
    m_message = shown ? shown->text : QString();
    auto *message = new ClampedText(m_message, InboxParts::body(15, TextStyle::Subheadline),
                                    Theme::withOpacity(Theme::ink(), 0.86), 2, 3, card);
    message->setObjectName(QStringLiteral("cardMessage"));
    column->addWidget(message);

    // Reply preview (it may draw nothing).
    QString replyLabel;
    QString replyText;
    // When no preview is shown, both reply strings stay empty and are passed that way to the
    // spoken label below.
    if (ReplyPreview::shown(model, conversation, assessment)) {
        auto *preview = new ReplyPreview(model, conversation, assessment, card);
        column->addWidget(preview);
        replyLabel = ReplyPreview::label(model, conversation);
        replyText = preview->text();
    }
    m_spoken = InboxTexts::cardAccessibleLabel(conversation.name, AttentionStates::title(assessment.state), m_message,
                                               replyLabel, replyText);

    // Footer.
    auto *footer = new QHBoxLayout;
    footer->setSpacing(8);
    if (!assessment.topics.isEmpty())
        footer->addWidget(InboxParts::label(assessment.topics.first(), caption, Theme::muted(), card));
    footer->addStretch();
    // A conversation without messages gets neither an age label nor a timer, and m_age stays null.
    if (latest) {
        m_age = InboxParts::label(QString(), caption, Theme::muted(), card);
        footer->addWidget(m_age);
        // Fills the label at once, because the timer first fires after 30 seconds and the label
        // would be blank until then.
        updateAge();
        // The card is the timer's parent, so the timer ends with the card and never calls a
        // deleted one.
        auto *timer = new QTimer(this);
        timer->setInterval(30 * 1000);
        connect(timer, &QTimer::timeout, this, &ConversationCard::updateAge);
        timer->start();
    }
    column->addLayout(footer);
}

void ConversationCard::updateAge()
{
    // Reads the card's own copy of the conversation and the model's clock, so the age follows
    // whatever time that clock gives.
    const std::optional<Message> latest = m_conversation.latestMessage();
    if (m_age && latest)
        m_age->setText(DisplayDates::relative(latest->date, m_model.clock().now()));
}
