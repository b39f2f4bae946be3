#include "inbox_screens/KeyboardKeys.h"

#include <QAbstractButton>
#include <QApplication>
#include <QKeyEvent>
#include <QLineEdit>
#include <QList>
#include <QPlainTextEdit>
#include <QPointer>
#include <QScrollArea>
#include <QTextEdit>
#include <mutex>

namespace {

bool isReturn(const QKeyEvent *key)
{
    return (key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter)
        && !(key->modifiers() & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier));
}

// Sees every widget's events before the widget does.
class ApplicationKeys final : public QObject {
protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        switch (event->type()) {
        case QEvent::Polish:
            // Before the area first shows, so it is never in a focus chain.
            if (auto *area = qobject_cast<QScrollArea *>(watched))
                area->setFocusPolicy(Qt::NoFocus);
            break;
        case QEvent::KeyPress: {
            const auto *key = static_cast<QKeyEvent *>(event);
            auto *button = qobject_cast<QAbstractButton *>(watched);
            if (!button || !button->hasFocus() || !isReturn(key))
                break;
            // One press per stroke, as Space gives: holding the key does not repeat it.
            if (!key->isAutoRepeat() && button->isEnabled())
                button->click();
            return true;
        }
        default: break;
        }
        return false;
    }
};

// Tab with Ctrl or Alt held is no focus move, and an editor would type it: a reply editor
// takes it and does nothing.
class TabNeverTypes final : public QObject {
public:
    static TabNeverTypes *instance()
    {
        static TabNeverTypes *filter = new TabNeverTypes(qApp);
        return filter;
    }

protected:
    bool eventFilter(QObject *, QEvent *event) override
    {
        if (event->type() != QEvent::KeyPress)
            return false;
        const auto *key = static_cast<QKeyEvent *>(event);
        return (key->key() == Qt::Key_Tab || key->key() == Qt::Key_Backtab)
            && (key->modifiers() & (Qt::ControlModifier | Qt::AltModifier));
    }

private:
    using QObject::QObject;
};

constexpr const char *kSubmitName = "tavruneFieldSubmit";

// The buttons a form field's Return presses; one lives on each field that submits.
class FieldSubmit final : public QObject {
public:
    explicit FieldSubmit(QLineEdit *field) : QObject(field)
    {
        setObjectName(QLatin1String(kSubmitName));
        field->installEventFilter(this);
    }
    QList<QPointer<QAbstractButton>> buttons;

protected:
    bool eventFilter(QObject *, QEvent *event) override
    {
        if (event->type() != QEvent::KeyPress || !isReturn(static_cast<QKeyEvent *>(event)))
            return false;
        if (static_cast<QKeyEvent *>(event)->isAutoRepeat())
            return true;
        for (const QPointer<QAbstractButton> &button : std::as_const(buttons))
            if (button && button->isVisible() && button->isEnabled()) {
                button->click();
                break;
            }
        // Taken either way: a dialog would otherwise press its default button instead.
        return true;
    }
};

}   // namespace

namespace KeyboardKeys {

void install()
{
    static std::once_flag once;
    std::call_once(once, [] { qApp->installEventFilter(new ApplicationKeys); });
}

void tabLeaves(QTextEdit *editor)
{
    editor->setTabChangesFocus(true);
    editor->installEventFilter(TabNeverTypes::instance());
}

void tabLeaves(QPlainTextEdit *editor)
{
    editor->setTabChangesFocus(true);
    editor->installEventFilter(TabNeverTypes::instance());
}

void submits(QLineEdit *field, QAbstractButton *button)
{
    auto *submit = dynamic_cast<FieldSubmit *>(
        field->findChild<QObject *>(QLatin1String(kSubmitName), Qt::FindDirectChildrenOnly));
    if (!submit)
        submit = new FieldSubmit(field);
    submit->buttons << button;
}

}   // namespace KeyboardKeys
