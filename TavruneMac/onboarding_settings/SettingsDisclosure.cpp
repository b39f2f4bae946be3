/*
 * Builds a card whose clickable header row opens and closes a body below it. A click changes
 * nothing here: it emits toggleRequested with the opposite of the current state, and the listener
 * answers by calling setExpanded, the one place that changes m_expanded, the body's visibility,
 * the chevron and the accessible description together. The constructor ends with such a call, so
 * these agree from the start. An accessibility factory, registered once for the process, gives the
 * headers an object that reads the open state from the card.
 */
#include "onboarding_settings/SettingsDisclosure.h"

#include "inbox_screens/ContentButton.h"
#include "inbox_screens/Symbols.h"
#include "inbox_screens/Theme.h"
#include "inbox_screens/Typography.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QVBoxLayout>
#include <mutex>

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
        // The symbol's box is centred in the fixed 43 by 43 badge: a box 25 wide, for example,
        // would start at (43 - 25) / 2 = 9 on both axes.
        const double side = Symbols::boxSize(20);
        Symbols::paint(painter, QRectF((width() - side) / 2, (height() - side) / 2, side, side), m_symbol, m_tint,
                       Symbols::Weight::Light);
    }

private:
    QString m_symbol;
    QColor m_tint;
};

// The header button, heard as an expandable button with the section's state. Asked of the
// card each time, so it holds from the header's first moment.
class HeaderAccessible : public QAccessibleWidget {
public:
    explicit HeaderAccessible(QWidget *header) : QAccessibleWidget(header, QAccessible::Button) {}
    QAccessible::State state() const override
    {
        QAccessible::State s = QAccessibleWidget::state();
        s.expandable = true;
        // The header is created with the card as its parent, which is what this cast relies on. If
        // the parent were another widget, expanded would keep the value the base class gave it.
        if (auto *card = qobject_cast<const SettingsDisclosure *>(widget()->parentWidget()))
            s.expanded = card->isExpanded();
        return s;
    }
    QStringList actionNames() const override { return {pressAction()}; }
    void doAction(const QString &action) override
    {
        // A real click() is used, so assistive technology takes the same path as the mouse and
        // ends in toggleRequested. The static cast holds because headerFactory wraps nothing but a
        // ContentButton.
        if (action == pressAction() && widget()->isEnabled())
            static_cast<QAbstractButton *>(widget())->click();
    }
};

// Qt offers objects of many kinds to an installed factory. Returning nullptr leaves an object to
// the other factories, so a ContentButton outside a SettingsDisclosure keeps its usual interface.
QAccessibleInterface *headerFactory(const QString &, QObject *object)
{
    auto *header = qobject_cast<ContentButton *>(object);
    if (header && qobject_cast<SettingsDisclosure *>(header->parent()))
        return new HeaderAccessible(header);
    return nullptr;
}

// The header's ring sits this far inside the card's padding, clear of the badge and text.
constexpr int kHeaderInset = 8;
constexpr int kBodyGap = 18;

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
    static std::once_flag once;
    std::call_once(once, [] { QAccessible::installFactory(headerFactory); });
    // The card's padding is split between the card and the header, so the header's ring
    // has room around its content; the content keeps its place.
    const int outer = padding - kHeaderInset;
    // With a padding of 24, for example, outer is 16 and the header's own margin adds the other 8,
    // so the content still begins 24 from the card's edge.
    contentLayout()->setContentsMargins(outer, outer, outer, outer);
    contentLayout()->setSpacing(0);

    m_header = new ContentButton(this);
    // The ring runs outer pixels inside the card's edge, so its radius is smaller by the same
    // amount and the two curves stay parallel.
    m_header->setFocusRadius(cornerRadius - outer);
    m_header->setAccessibleName(title);
    connect(m_header, &QAbstractButton::clicked, this, [this] { emit toggleRequested(!m_expanded); });
    auto *row = new QHBoxLayout(m_header);
    row->setContentsMargins(kHeaderInset, kHeaderInset + 2, kHeaderInset, kHeaderInset + 2);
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
    // The labels and the badge cover much of the button, so they let the mouse through to it. This
    // runs once, after the children exist: a widget added to the header later would need the
    // attribute set separately.
    for (QWidget *child : m_header->findChildren<QWidget *>())
        child->setAttribute(Qt::WA_TransparentForMouseEvents);
    contentLayout()->addWidget(m_header);

    m_body = new QWidget(this);
    m_bodyLayout = new QVBoxLayout(m_body);
    m_bodyLayout->setContentsMargins(kHeaderInset, kBodyGap - kHeaderInset, kHeaderInset, kHeaderInset);
    m_bodyLayout->setSpacing(contentSpacing);
    contentLayout()->addWidget(m_body);
    // The state is already false, so no accessibility event is sent, but the body gets hidden and
    // the chevron drawn. It has to come last, as it uses the header, body and chevron made above.
    setExpanded(false);
}

QAbstractButton *SettingsDisclosure::header() const { return m_header; }

QString SettingsDisclosure::subtitle() const { return m_subtitle->text(); }
QString SettingsDisclosure::title() const { return m_title->text(); }

void SettingsDisclosure::setExpanded(bool expanded)
{
    const bool changed = expanded != m_expanded;
    m_expanded = expanded;
    m_body->setVisible(expanded);
    const double dpr = devicePixelRatioF();
    QImage chevron = Symbols::image(QStringLiteral("chevron.right"), Theme::muted(), 16, Symbols::Weight::Regular, dpr);
    // A quarter turn clockwise makes the right-pointing chevron point down. A null image is left
    // alone and gives an empty label.
    if (expanded && !chevron.isNull())
        chevron = chevron.transformed(QTransform().rotate(90));
    QPixmap pixmap = QPixmap::fromImage(chevron);
    pixmap.setDevicePixelRatio(dpr);
    m_chevron->setPixmap(pixmap);
    m_header->setAccessibleDescription(expanded ? QStringLiteral("expanded") : QStringLiteral("collapsed"));
    // Owners may pass an unchanged state on each refresh, and this check keeps those calls silent.
    // The flag set in the event says which state changed, not its new value; listeners read that
    // from HeaderAccessible, so m_expanded must be updated first.
    if (changed) {
        QAccessible::State state;
        state.expanded = true;
        QAccessibleStateChangeEvent event(m_header, state);
        QAccessible::updateAccessibility(&event);
    }
}

void SettingsDisclosure::setSubtitle(const QString &subtitle)
{
    if (m_subtitle->text() != subtitle)
        m_subtitle->setText(subtitle);
}
