/*
 * Installs an accessibility factory that looks at two dynamic properties of a widget and, if
 * either is set, gives Qt an empty accessible object. hide() and setCovered() set one property
 * each. Qt caches the object it builds, so a property changed after the first query takes effect
 * only once that object is dropped, as setCovered() does when it announces.
 */
#include "inbox_screens/AccessibleDecoration.h"

#include <QAccessibleWidget>
#include <QVariant>
#include <QWidget>
#include <mutex>

namespace {
constexpr const char *kHiddenProperty = "tavruneAccessibilityHidden";
constexpr const char *kCoveredProperty = "tavruneBehindSheet";

// An object that can be neither read nor pressed, nor lead to anything inside it.
class HiddenAccessible final : public QAccessibleWidget {
public:
    explicit HiddenAccessible(QWidget *widget) : QAccessibleWidget(widget, QAccessible::NoRole) {}
    QAccessible::State state() const override
    {
        QAccessible::State s;
        s.invisible = true;
        return s;
    }
    QRect rect() const override { return {}; }
    QString text(QAccessible::Text) const override { return {}; }
    // With no children reported, a walk down the tree stops here, so the widget's content needs no
    // marks of its own.
    int childCount() const override { return 0; }
    QAccessibleInterface *child(int) const override { return nullptr; }
    int indexOfChild(const QAccessibleInterface *) const override { return -1; }
    QAccessibleInterface *childAt(int, int) const override { return nullptr; }
    QAccessibleInterface *focusChild() const override { return nullptr; }
    QList<QPair<QAccessibleInterface *, QAccessible::Relation>> relations(QAccessible::Relation) const override
    {
        return {};
    }
    QStringList actionNames() const override { return {}; }
    void doAction(const QString &) override {}
    // The base class would offer its action interface here.
    void *interface_cast(QAccessible::InterfaceType) override { return nullptr; }
};

QAccessibleInterface *hiddenFactory(const QString &, QObject *object)
{
    auto *widget = qobject_cast<QWidget *>(object);
    if (widget && (widget->property(kHiddenProperty).toBool() || widget->property(kCoveredProperty).toBool()))
        return new HiddenAccessible(widget);
    // Null leaves the object to Qt's other factories, so unmarked widgets keep their usual
    // accessible object.
    return nullptr;
}

void installFactory()
{
    static std::once_flag once;
    std::call_once(once, [] { QAccessible::installFactory(hiddenFactory); });
}
}   // namespace

void AccessibleDecoration::hide(QWidget *widget)
{
    installFactory();
    widget->setProperty(kHiddenProperty, true);
}

bool AccessibleDecoration::isHidden(const QWidget *widget)
{
    return widget->property(kHiddenProperty).toBool();
}

void AccessibleDecoration::setCovered(QWidget *widget, bool covered, bool announce)
{
    installFactory();
    widget->setProperty(kCoveredProperty, covered ? QVariant(true) : QVariant());
    if (!announce)
        return;
    // Drops the cached accessible object, so the next query builds it under the new rule.
    if (QAccessibleInterface *iface = QAccessible::queryAccessibleInterface(widget))
        QAccessible::deleteAccessibleInterface(QAccessible::uniqueId(iface));
    // Sent after the old object is dropped, so a query made in response gets the new one.
    QAccessibleEvent event(widget, covered ? QAccessible::ObjectHide : QAccessible::ObjectShow);
    QAccessible::updateAccessibility(&event);
}
