#include "onboarding_settings/SettingsDisclosure.h"

#include "inbox_screens/Symbols.h"
#include "inbox_screens/Theme.h"
#include "inbox_screens/Typography.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QVBoxLayout>

namespace {
// The section's symbol centred on a circle of its tint at 8 %.
class SymbolBadge : public QWidget {
public:
    SymbolBadge(QString symbol, QColor tint, QWidget *parent) : QWidget(parent), m_symbol(std::move(symbol)), m_tint(tint)
    {
        setFixedSize(43, 43);
        setAttribute(Qt::WA_TransparentForMouseEvents);
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        painter.setBrush(Theme::withOpacity(m_tint, 0.08));
        painter.drawEllipse(QRectF(rect()));
        const double side = Symbols::boxSize(20);
        Symbols::paint(painter, QRectF((width() - side) / 2, (height() - side) / 2, side, side), m_symbol, m_tint,
                       Symbols::Weight::Light);
    }

private:
    QString m_symbol;
    QColor m_tint;
};

void setColor(QWidget *widget, const QColor &color)
{
    QPalette pal = widget->palette();
    pal.setColor(QPalette::WindowText, color);
    widget->setPalette(pal);
}
} // namespace

SettingsDisclosure::SettingsDisclosure(const QString &symbol, const QColor &tint, const QString &title,
                                       int contentSpacing, QWidget *parent)
    : SettingsCard(parent)
{
    contentLayout()->setSpacing(0);

    m_header = new QWidget(this);
    m_header->setFocusPolicy(Qt::StrongFocus);
    m_header->setCursor(Qt::PointingHandCursor);
    m_header->setAccessibleName(title);
    m_header->installEventFilter(this);
    auto *row = new QHBoxLayout(m_header);
    row->setContentsMargins(0, 2, 0, 2);
    row->setSpacing(13);
    row->addWidget(new SymbolBadge(symbol, tint, m_header), 0, Qt::AlignVCenter);
    auto *texts = new QVBoxLayout;
    texts->setSpacing(5);
    m_title = new QLabel(title, m_header);
    QFont titleFont = Typography::body(15, Typography::TextStyle::Subheadline);
    titleFont.setWeight(QFont::Medium);
    m_title->setFont(titleFont);
    setColor(m_title, Theme::ink());
    m_subtitle = new QLabel(m_header);
    m_subtitle->setFont(Typography::body(12, Typography::TextStyle::Caption));
    m_subtitle->setWordWrap(true);
    setColor(m_subtitle, Theme::muted());
    texts->addWidget(m_title);
    texts->addWidget(m_subtitle);
    row->addLayout(texts, 1);
    m_chevron = new QLabel(m_header);
    m_chevron->setFixedSize(16, 16);
    row->addWidget(m_chevron, 0, Qt::AlignVCenter);
    for (QWidget *child : m_header->findChildren<QWidget *>())
        child->setAttribute(Qt::WA_TransparentForMouseEvents);
    contentLayout()->addWidget(m_header);

    m_body = new QWidget(this);
    m_bodyLayout = new QVBoxLayout(m_body);
    m_bodyLayout->setContentsMargins(0, 18, 0, 0);
    m_bodyLayout->setSpacing(contentSpacing);
    contentLayout()->addWidget(m_body);
    setExpanded(false);
}

QString SettingsDisclosure::subtitle() const { return m_subtitle->text(); }
QString SettingsDisclosure::title() const { return m_title->text(); }

void SettingsDisclosure::setExpanded(bool expanded)
{
    m_expanded = expanded;
    m_body->setVisible(expanded);
    const double dpr = devicePixelRatioF();
    QImage chevron = Symbols::image(QStringLiteral("chevron.right"), Theme::muted(), 16, Symbols::Weight::Regular, dpr);
    if (expanded && !chevron.isNull())
        chevron = chevron.transformed(QTransform().rotate(90));
    QPixmap pixmap = QPixmap::fromImage(chevron);
    pixmap.setDevicePixelRatio(dpr);
    m_chevron->setPixmap(pixmap);
    m_header->setAccessibleDescription(expanded ? QStringLiteral("expanded") : QStringLiteral("collapsed"));
}

void SettingsDisclosure::setSubtitle(const QString &subtitle)
{
    if (m_subtitle->text() != subtitle)
        m_subtitle->setText(subtitle);
}

bool SettingsDisclosure::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_header) {
        if (event->type() == QEvent::MouseButtonRelease
            && static_cast<QMouseEvent *>(event)->button() == Qt::LeftButton
            && m_header->rect().contains(static_cast<QMouseEvent *>(event)->position().toPoint())) {
            emit toggleRequested(!m_expanded);
            return true;
        }
        if (event->type() == QEvent::KeyPress) {
            const int key = static_cast<QKeyEvent *>(event)->key();
            if (key == Qt::Key_Space || key == Qt::Key_Return || key == Qt::Key_Enter) {
                emit toggleRequested(!m_expanded);
                return true;
            }
        }
    }
    return SettingsCard::eventFilter(watched, event);
}
