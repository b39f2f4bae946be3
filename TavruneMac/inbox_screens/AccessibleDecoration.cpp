#include "inbox_screens/AccessibleDecoration.h"

#include <QAccessibleWidget>
#include <QVariant>
#include <QWidget>
#include <mutex>

namespace {
constexpr const char *kHiddenProperty = "tavruneAccessibilityHidden";

class HiddenAccessible : public QAccessibleWidget {
public:
    explicit HiddenAccessible(QWidget *widget) : QAccessibleWidget(widget, QAccessible::NoRole) {}
    QAccessible::State state() const override
    {
        QAccessible::State s = QAccessibleWidget::state();
        s.invisible = true;
        s.focusable = false;
        return s;
    }
    QString text(QAccessible::Text) const override { return {}; }
};

QAccessibleInterface *hiddenFactory(const QString &, QObject *object)
{
    auto *widget = qobject_cast<QWidget *>(object);
    if (widget && widget->property(kHiddenProperty).toBool())
        return new HiddenAccessible(widget);
    return nullptr;
}
}

void AccessibleDecoration::hide(QWidget *widget)
{
    static std::once_flag once;
    std::call_once(once, [] { QAccessible::installFactory(hiddenFactory); });
    widget->setProperty(kHiddenProperty, true);
}

bool AccessibleDecoration::isHidden(const QWidget *widget)
{
    return widget->property(kHiddenProperty).toBool();
}
