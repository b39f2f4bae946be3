/*
 * Stacks two wrapping labels in a padded column and paints a translucent rounded panel behind
 * them; the labels themselves hold the texts that name() and reason() return.
 */
#include "onboarding_settings/AttentionPreviewCard.h"

#include "inbox_screens/ContinuousShape.h"
#include "inbox_screens/Theme.h"
#include "inbox_screens/Typography.h"

#include <QLabel>
#include <QPainter>
#include <QVBoxLayout>

AttentionPreviewCard::AttentionPreviewCard(const QString &name, const QString &reason, QWidget *parent)
    : QWidget(parent), m_name(new QLabel(name, this)), m_reason(new QLabel(reason, this))
{
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(padding, padding, padding, padding);
    layout->setSpacing(8);
    QFont nameFont = Typography::body(18);
    nameFont.setWeight(QFont::DemiBold);
    m_name->setFont(nameFont);
    m_reason->setFont(Typography::body(14));
    m_name->setWordWrap(true);
    m_reason->setWordWrap(true);
    // Without a fixed format QLabel guesses, and a name such as "<b>Ann</b>" would lose its tags
    // and turn bold.
    m_name->setTextFormat(Qt::PlainText);
    m_reason->setTextFormat(Qt::PlainText);
    layout->addWidget(m_name);
    layout->addWidget(m_reason);
}

QString AttentionPreviewCard::name() const
{
    return m_name->text();
}

QString AttentionPreviewCard::reason() const
{
    return m_reason->text();
}

void AttentionPreviewCard::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // Child widgets paint after their parent, so the labels stay at full strength over the 70 %
    // white.
    painter.fillPath(ContinuousShape::roundedRect(rect(), cornerRadius), Theme::withOpacity(Qt::white, 0.7));
}
