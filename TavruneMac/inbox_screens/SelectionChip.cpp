/*
 * Draws a capsule button that carries a selected flag of its own instead of using the button's
 * checked state. A click only emits the usual signals; the flag changes through setSelected(),
 * which repaints and tells assistive technology. A factory registered by the first chip supplies
 * an accessible object that reads title, selection and press straight from the chip, so there is
 * no second copy of the state to keep in step.
 */
#include "inbox_screens/SelectionChip.h"

#include "inbox_screens/ContinuousShape.h"
#include "inbox_screens/FocusRing.h"
#include "inbox_screens/Theme.h"
#include "inbox_screens/Typography.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QLinearGradient>
#include <QPainter>
#include <cmath>
#include <mutex>

namespace {
// A button whose selection is spoken as "selected" rather than as a check box's state.
class ChipAccessible : public QAccessibleWidget {
public:
    explicit ChipAccessible(SelectionChip *chip) : QAccessibleWidget(chip, QAccessible::Button) {}
    SelectionChip *chip() const { return static_cast<SelectionChip *>(widget()); }

    QString text(QAccessible::Text t) const override
    {
        // A name set explicitly wins over the visible title.
        if (t == QAccessible::Name)
            return chip()->accessibleName().isEmpty() ? chip()->title() : chip()->accessibleName();
        return QAccessibleWidget::text(t);
    }
    QAccessible::State state() const override
    {
        QAccessible::State s = QAccessibleWidget::state();
        s.selected = chip()->selected();
        s.pressed = chip()->isDown();
        return s;
    }
    QStringList actionNames() const override { return {pressAction()}; }
    void doAction(const QString &action) override
    {
        // Goes through click(), so an assistive press sends the same signals as a mouse press.
        if (action == pressAction() && chip()->isEnabled())
            chip()->click();
    }
};

QAccessibleInterface *chipFactory(const QString &, QObject *object)
{
    if (auto *chip = qobject_cast<SelectionChip *>(object))
        return new ChipAccessible(chip);
    // Null leaves other objects to the remaining factories.
    return nullptr;
}
}

SelectionChip::SelectionChip(const QString &title, bool selected, const QColor &color, QWidget *parent)
    : QAbstractButton(parent), m_selected(selected), m_color(color.isValid() ? color : Theme::ink())
{
    static std::once_flag once;
    // Factories are global to the process, so one registration serves every chip.
    std::call_once(once, [] { QAccessible::installFactory(chipFactory); });
    QFont font = Typography::body(15, Typography::TextStyle::Subheadline);
    font.setWeight(QFont::Medium);
    setFont(font);
    setText(title);
    setCursor(Qt::PointingHandCursor);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    FocusRing::attach(this, FocusRing::Shape::Capsule);
}

void SelectionChip::setSelected(bool selected)
{
    // An unchanged value sends no event, so screen readers are not told of a change that did not
    // happen.
    if (selected == m_selected)
        return;
    m_selected = selected;
    update();
    QAccessible::State changed;
    // In a change event a set bit names the state that changed, not its new value, so it is true
    // for deselection too.
    changed.selected = true;
    QAccessibleStateChangeEvent event(this, changed);
    QAccessible::updateAccessibility(&event);
}

void SelectionChip::setColor(const QColor &color)
{
    m_color = color;
    update();
}

QSize SelectionChip::sizeHint() const
{
    const QFontMetricsF metrics(font());
    // Rounded up so the text keeps its full width: an advance of 60.2 gives 61 + 30 = 91.
    const int width = int(std::ceil(metrics.horizontalAdvance(text()))) + 2 * horizontalPadding;
    const int height = std::max(minimumHeight, int(std::ceil(metrics.height())));
    return {width, height};
}

void SelectionChip::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // A plain button: dimmed while pressed or disabled.
    if (!isEnabled())
        painter.setOpacity(0.4);
    else if (isDown())
        painter.setOpacity(0.7);
    const QRectF area = rect();
    QLinearGradient gradient(area.topLeft(), area.bottomRight());
    if (m_selected) {
        gradient.setColorAt(0, m_color);
        gradient.setColorAt(1, Theme::withOpacity(m_color, 0.85));
    } else {
        gradient.setColorAt(0, Theme::withOpacity(Qt::white, 0.9));
        gradient.setColorAt(1, Theme::withOpacity(Qt::white, 0.5));
    }
    painter.fillPath(ContinuousShape::capsule(area), gradient);
    painter.setFont(font());
    painter.setPen(m_selected ? QColor(Qt::white) : m_color);
    painter.drawText(area.adjusted(horizontalPadding, 0, -horizontalPadding, 0), Qt::AlignCenter, text());
}
