/*
 * Draws a row of tab buttons in a capsule and reports presses without changing the selection
 * itself. A click emits tabPressed, and the highlight moves only when the owner calls
 * setSelectedTab(), which restyles every button. The fading strip is a separate widget owned by
 * the parent, so the bar has to keep its stacking, visibility, geometry and deletion in step with
 * its own. An accessibility factory, installed by the first button, gives these buttons their page
 * tab role.
 */
#include "inbox_screens/InboxTabBar.h"

#include "inbox_screens/AccessibleDecoration.h"
#include "inbox_screens/FocusRing.h"
#include "inbox_screens/InboxParts.h"
#include "inbox_screens/InboxTexts.h"
#include "inbox_screens/SymbolLabel.h"
#include "inbox_screens/Theme.h"

#include <QAbstractButton>
#include <QAccessible>
#include <QAccessibleWidget>
#include <QGraphicsDropShadowEffect>
#include <QHBoxLayout>
#include <QLabel>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>
#include <algorithm>
#include <mutex>

using InboxParts::TextStyle;

namespace {

QPainterPath capsule(const QRectF &r)
{
    QPainterPath path;
    // Corner radii of half the height make the short ends full semicircles.
    path.addRoundedRect(r, r.height() / 2, r.height() / 2);
    return path;
}

// The factory is consulted for objects throughout the application; this property marks the buttons
// it should handle.
constexpr const char *kTabProperty = "tavruneTab";

// A tab is spoken as a page tab that is selected, not as a toggle that is checked; the
// button's own check state only records the selection for drawing.
class TabAccessible final : public QAccessibleWidget {
public:
    explicit TabAccessible(QAbstractButton *tab) : QAccessibleWidget(tab, QAccessible::PageTab) {}
    // The cast holds because the constructor accepts only a QAbstractButton.
    QAbstractButton *tab() const { return static_cast<QAbstractButton *>(widget()); }

    QString text(QAccessible::Text t) const override
    {
        if (t == QAccessible::Name)
            return tab()->accessibleName().isEmpty() ? tab()->text() : tab()->accessibleName();
        return QAccessibleWidget::text(t);
    }
    QAccessible::State state() const override
    {
        QAccessible::State s = QAccessibleWidget::state();
        // The base state may report the button as checkable and checked; both are cleared so that
        // a screen reader announces only the selection.
        s.checkable = false;
        s.checked = false;
        s.selectable = true;
        s.selected = tab()->isChecked();
        return s;
    }
    QStringList actionNames() const override { return {pressAction()}; }
    void doAction(const QString &action) override
    {
        // click() takes the same path as the mouse, so tabPressed is emitted here too.
        if (action == pressAction() && tab()->isEnabled())
            tab()->click();
    }
};

QAccessibleInterface *tabFactory(const QString &, QObject *object)
{
    auto *button = qobject_cast<QAbstractButton *>(object);
    if (button && button->property(kTabProperty).toBool())
        return new TabAccessible(button);
    // A null result lets Qt go on to its other factories and the default interface.
    return nullptr;
}

class TabButton final : public QAbstractButton {
public:
    TabButton(const QString &title, const QString &symbol, QWidget *parent) : QAbstractButton(parent)
    {
        static std::once_flag once;
        std::call_once(once, [] { QAccessible::installFactory(tabFactory); });
        // Set before anything asks for the accessible interface: Qt caches the interface it
        // creates, so a later mark would leave a plain button role in place.
        setProperty(kTabProperty, true);
        setText(title);
        setAccessibleName(title);
        setCheckable(true);
        // Exclusivity comes from setSelectedTab(), which sets each button, and not from Qt's
        // sibling handling.
        setAutoExclusive(false);
        setFocusPolicy(Qt::StrongFocus);
        setCursor(Qt::PointingHandCursor);
        FocusRing::attach(this, FocusRing::Shape::Capsule);
        setFixedHeight(55);
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
        auto *layout = new QVBoxLayout(this);
        layout->setContentsMargins(0, 7, 0, 7);
        layout->setSpacing(5);
        m_symbol = new SymbolLabel(symbol, Theme::muted(), 19, this);
        layout->addWidget(m_symbol, 0, Qt::AlignHCenter);
        m_title = new QLabel(title, this);
        m_title->setAlignment(Qt::AlignHCenter);
        // The label covers part of the button, so mouse events pass through it to the button.
        m_title->setAttribute(Qt::WA_TransparentForMouseEvents);
        layout->addWidget(m_title, 0, Qt::AlignHCenter);
        restyle();
    }

    void setSelected(bool selected)
    {
        // The check state is set first because restyle() and paintEvent() both read it.
        setChecked(selected);
        restyle();
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const QRectF r = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
        // An unselected tab paints no background, which leaves the bar's capsule visible behind
        // it.
        if (isChecked()) {
            QLinearGradient g(r.topLeft(), r.bottomRight());
            g.setColorAt(0, Theme::withOpacity(Theme::mist(), 0.98));
            g.setColorAt(0.5, Theme::withOpacity(Theme::lilac(), 0.58));
            g.setColorAt(1, Theme::withOpacity(Qt::white, 0.32));
            p.fillPath(capsule(r), g);
        }
    }
    // The default would toggle a checkable button on each click, so pressing the selected tab
    // would switch it off. clicked is still emitted.
    void nextCheckState() override {}   // the selection follows the model, not the click

private:
    // The child labels don't follow the check state by themselves, so their colour and weight are
    // set here; update() repaints the button's own gradient.
    void restyle()
    {
        const bool on = isChecked();
        const QColor color = on ? Theme::ink() : Theme::muted();
        m_symbol->setColor(color);
        m_title->setFont(InboxParts::body(11, TextStyle::Caption2, on ? QFont::DemiBold : QFont::Normal));
        Theme::setTextColor(m_title, color);
        update();
    }

    SymbolLabel *m_symbol;
    QLabel *m_title;
};

// The paper fade behind the capsule, across the whole width: decoration only, so the mouse
// goes through to the column underneath.
class Strip final : public QWidget {
public:
    explicit Strip(QWidget *parent) : QWidget(parent)
    {
        setAttribute(Qt::WA_TransparentForMouseEvents);
        AccessibleDecoration::hide(this);
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        QLinearGradient g(0, 0, 0, height());
        g.setColorAt(0, Theme::withOpacity(Theme::paper(), 0));
        g.setColorAt(1, Theme::paper());
        p.fillRect(rect(), g);
    }
};

}   // namespace

InboxTabBar::InboxTabBar(QWidget *parent) : QWidget(parent), m_strip(new Strip(parent))
{
    Q_ASSERT(parent);   // the strip lives beside the bar, in the same parent
    // stackUnder() works only between siblings, hence the shared parent.
    m_strip->stackUnder(this);
    auto *shadow = new QGraphicsDropShadowEffect(this);
    shadow->setColor(Theme::withOpacity(Theme::ink(), 0.07));
    shadow->setBlurRadius(36);
    shadow->setOffset(0, 7);
    setGraphicsEffect(shadow);
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(6, 6, 6, 6);
    row->setSpacing(4);
    for (const InboxTexts::Tab &tab : InboxTexts::tabs()) {
        auto *button = new TabButton(tab.title, tab.symbol, this);
        // The title is captured by value, so the connection doesn't depend on the loop variable.
        connect(button, &QAbstractButton::clicked, this, [this, title = tab.title] { emit tabPressed(title); });
        row->addWidget(button);
        m_buttons.append(button);
    }
}

// The strip is the parent's child and would outlive a bar deleted on its own. If the parent has
// already deleted it, the QPointer is null and the delete does nothing.
InboxTabBar::~InboxTabBar() { delete m_strip; }

void InboxTabBar::setStripGeometry(const QRect &strip)
{
    m_strip->setGeometry(strip);
    // A strip 400 wide gives a capsule of 350 with 25 on each side, one 800 wide stops at 520, and
    // one under 50 gives 0. At the height of 84 the capsule gets 67, which is the 55 of a button
    // plus the row's two margins of 6.
    const int w = std::clamp(strip.width() - 50, 0, 520);
    setGeometry(strip.x() + (strip.width() - w) / 2, strip.y() + 8, w, strip.height() - 8 - 9);
}

void InboxTabBar::setSelectedTab(const QString &title)
{
    // Titles double as keys here; one that matches no button leaves every tab unselected. The cast
    // relies on m_buttons holding only TabButton objects.
    for (QAbstractButton *button : m_buttons)
        static_cast<TabButton *>(button)->setSelected(button->text() == title);
}

bool InboxTabBar::event(QEvent *event)
{
    if (!m_strip)   // the parent is deleting its children
        return QWidget::event(event);
    switch (event->type()) {
    case QEvent::ZOrderChange:   // raised over the column: the strip comes along, underneath
        // Restacking the strip sends its ZOrderChange to the strip, not to this bar, so this
        // doesn't recurse.
        m_strip->stackUnder(this);
        break;
    case QEvent::ShowToParent:
    // The strip is no child of the bar, so hiding the bar would otherwise leave the fade on
    // screen.
    case QEvent::HideToParent: m_strip->setVisible(event->type() == QEvent::ShowToParent); break;
    default: break;
    }
    return QWidget::event(event);
}

void InboxTabBar::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF r = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    const QPainterPath path = capsule(r);
    // The regular material: a frosted near-white under the tint.
    p.fillPath(path, QColor(250, 250, 250, 224));
    QLinearGradient g(r.topLeft(), r.bottomRight());
    g.setColorAt(0, Theme::withOpacity(Qt::white, 0.58));
    g.setColorAt(0.5, Theme::withOpacity(Theme::mist(), 0.22));
    g.setColorAt(1, Theme::withOpacity(Qt::white, 0.2));
    p.fillPath(path, g);
    p.setPen(QPen(Qt::white, 1));
    // The further half pixel keeps the rim inside the fill: a pen 1 wide centred 1 pixel in covers
    // 0.5 to 1.5.
    p.drawPath(capsule(r.adjusted(0.5, 0.5, -0.5, -0.5)));
}
