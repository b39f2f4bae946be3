#include "inbox_screens/SheetLayer.h"

#include "inbox_screens/AccessibleDecoration.h"
#include "inbox_screens/FocusOrder.h"
#include "inbox_screens/FocusRing.h"

#include <QApplication>
#include <QChildEvent>
#include <QEvent>
#include <QKeyEvent>
#include <QPainter>
#include <QShortcut>
#include <QVBoxLayout>

namespace {
// The open sheets in the order they opened: the last visible one of a window is in front.
QList<QPointer<SheetLayer>> &openSheets()
{
    static QList<QPointer<SheetLayer>> sheets;
    return sheets;
}
}   // namespace

// Watches the whole application's input for the windows that show a sheet: keys, clicks
// and shortcuts meant for something behind the sheet go to the sheet instead (Tab and Shift+Tab
// into its panel, Escape to its dismissal) or nowhere, and focus that lands behind it is
// taken back. A key inside the sheet goes its usual way: Escape that no control there
// takes rises to the layer (a shortcut would be ambiguous with a sheet inside a sheet).
class SheetGuard final : public QObject {
public:
    static void ensure()
    {
        static SheetGuard *guard = nullptr;
        if (!guard) {
            guard = new SheetGuard(qApp);
        }
    }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        QWidget *widget = nullptr;
        switch (event->type()) {
        case QEvent::KeyPress:
        case QEvent::MouseButtonPress:
        case QEvent::MouseButtonDblClick:
        case QEvent::Wheel: widget = qobject_cast<QWidget *>(watched); break;
        case QEvent::Shortcut:
            // A shortcut of a screen behind the sheet (Alt+Left on a page) is behind it too.
            if (qobject_cast<QShortcut *>(watched))
                widget = qobject_cast<QWidget *>(watched->parent());
            break;
        default: return false;
        }
        if (!widget)
            return false;
        SheetLayer *top = SheetLayer::topSheet(widget->window());
        if (!top || top->holds(widget))
            return false;
        if (event->type() == QEvent::KeyPress) {
            const auto *key = static_cast<QKeyEvent *>(event);
            const bool plain = !(key->modifiers() & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier));
            const bool back =
                key->key() == Qt::Key_Backtab || (key->key() == Qt::Key_Tab && (key->modifiers() & Qt::ShiftModifier));
            if (key->key() == Qt::Key_Escape)
                top->requestDismiss();
            else if (plain && (back || key->key() == Qt::Key_Tab))
                top->stepFocus(!back, back ? Qt::BacktabFocusReason : Qt::TabFocusReason);
        }
        return true;   // nothing behind the sheet takes it
    }

private:
    explicit SheetGuard(QObject *parent) : QObject(parent)
    {
        qApp->installEventFilter(this);
        connect(qApp, &QApplication::focusChanged, this, [](QWidget *old, QWidget *now) {
            if (!now)
                return;
            if (SheetLayer *top = SheetLayer::topSheet(now->window()); top && !top->holds(now))
                top->reclaimFocus(old);
        });
    }
};

SheetLayer::SheetLayer(QWidget *host) : QWidget(host)
{
    setAttribute(Qt::WA_NoSystemBackground);
    setFocusPolicy(Qt::StrongFocus);
    m_panel = new QWidget(this);
    m_panel->setObjectName(QStringLiteral("sheetPanel"));
    m_panel->setAttribute(Qt::WA_StyledBackground);
    m_panel->setStyleSheet(QStringLiteral("#sheetPanel { background: rgb(247, 247, 245); border-radius: 18px; }"));
    auto *layout = new QVBoxLayout(m_panel);
    layout->setContentsMargins(0, 0, 0, 0);
    host->installEventFilter(this);
    setGeometry(host->rect());
    hide();
}

SheetLayer::~SheetLayer()
{
    openSheets().removeAll(this);
    for (const QPointer<QWidget> &w : std::as_const(m_covered))
        if (w)
            AccessibleDecoration::setCovered(w, false, false);
}

SheetLayer *SheetLayer::topSheet(const QWidget *window)
{
    const QList<QPointer<SheetLayer>> &sheets = openSheets();
    for (auto it = sheets.crbegin(); it != sheets.crend(); ++it)
        if (SheetLayer *sheet = *it; sheet && sheet->window() == window && sheet->isVisible())
            return sheet;
    return nullptr;
}

bool SheetLayer::holds(const QWidget *widget) const { return widget == this || isAncestorOf(widget); }

void SheetLayer::open(QWidget *content, std::function<void()> onDismissed)
{
    if (m_content)
        close();
    SheetGuard::ensure();
    QWidget *focused = window()->focusWidget();
    m_opener = focused && !holds(focused) ? focused : nullptr;
    m_openerName = m_opener ? m_opener->objectName() : QString();
    m_content = content;
    m_onDismissed = std::move(onDismissed);
    m_panel->layout()->addWidget(content);
    setGeometry(parentWidget()->rect());
    placePanel();
    openSheets().removeAll(nullptr);
    openSheets() << this;
    show();
    raise();
    for (QObject *child : parentWidget()->children())
        if (auto *sibling = qobject_cast<QWidget *>(child); sibling && sibling != this && !sibling->isWindow())
            cover(sibling);
    content->setFocus();
    if (!content->hasFocus())
        setFocus();
}

void SheetLayer::requestDismiss()
{
    if (!m_content)
        return;
    if (m_refuses && m_refuses())
        return;
    close();
}

void SheetLayer::close()
{
    if (!m_content)
        return;
    QWidget *content = m_content;
    m_content = nullptr;
    m_refuses = {};
    openSheets().removeAll(this);
    uncoverAll();
    // Before the content hides: hiding it would pass the focus along the window's chain.
    restoreFocus();
    content->hide();
    m_panel->layout()->removeWidget(content);
    content->deleteLater();
    hide();
    std::function<void()> done = std::move(m_onDismissed);
    m_onDismissed = {};
    if (done)
        done();
    emit dismissed();
}

void SheetLayer::stepFocus(bool forward, Qt::FocusReason reason)
{
    if (!FocusOrder::step(m_panel, forward, reason))
        setFocus(reason);
}

void SheetLayer::reclaimFocus(QWidget *from)
{
    if (from && holds(from) && from->isVisible() && from->isEnabled())
        from->setFocus(Qt::OtherFocusReason);
    else
        stepFocus(true, Qt::OtherFocusReason);
}

void SheetLayer::restoreFocus()
{
    QPointer<QWidget> target = m_opener;
    const QString name = m_openerName;
    m_opener = nullptr;
    m_openerName.clear();
    QWidget *focused = window()->focusWidget();
    if (focused && !holds(focused))
        return;   // the focus has gone elsewhere meanwhile
    const auto usable = [this](const QWidget *w) { return w && !holds(w) && w->isVisible() && w->isEnabled(); };
    if (!usable(target) && !name.isEmpty()) {
        // The screen behind rebuilt the control while the sheet was open.
        target = nullptr;
        for (QWidget *w : parentWidget()->findChildren<QWidget *>(name))
            if (usable(w)) {
                target = w;
                break;
            }
    }
    if (usable(target))
        target->setFocus(Qt::OtherFocusReason);
    else if (focused)
        focused->clearFocus();
}

void SheetLayer::cover(QWidget *sibling)
{
    AccessibleDecoration::setCovered(sibling, true);
    m_covered << sibling;
}

void SheetLayer::uncoverAll()
{
    const QList<QPointer<QWidget>> covered = std::exchange(m_covered, {});
    for (const QPointer<QWidget> &w : covered) {
        if (w)
            AccessibleDecoration::setCovered(w, false);
    }
}

bool SheetLayer::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == parentWidget()) {
        if (event->type() == QEvent::Resize) {
            setGeometry(parentWidget()->rect());
        } else if (event->type() == QEvent::ChildAdded && isOpen()) {
            // A part the host adds while the sheet is open stays behind it. The child may be
            // half built here: it is only marked, and asked for its accessible object later.
            auto *child = qobject_cast<QWidget *>(static_cast<QChildEvent *>(event)->child());
            if (child && child != this && !child->isWindow()) {
                AccessibleDecoration::setCovered(child, true, false);
                m_covered << child;
                raise();
            }
        }
    }
    return QWidget::eventFilter(watched, event);
}

bool SheetLayer::focusNextPrevChild(bool next)
{
    if (!isOpen())
        return QWidget::focusNextPrevChild(next);
    // Also called when the focused widget is hidden: only a key press is the keyboard's.
    const Qt::FocusReason reason =
        FocusRing::tabKeyPressed() ? (next ? Qt::TabFocusReason : Qt::BacktabFocusReason) : Qt::OtherFocusReason;
    stepFocus(next, reason);
    return true;
}

void SheetLayer::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.fillRect(rect(), QColor(41, 48, 61, 70));
}

void SheetLayer::mousePressEvent(QMouseEvent *event)
{
    if (!m_panel->geometry().contains(event->position().toPoint()))
        requestDismiss();
}

void SheetLayer::keyPressEvent(QKeyEvent *event)
{
    if (event->key() == Qt::Key_Escape) {
        requestDismiss();
        return;
    }
    QWidget::keyPressEvent(event);
}

void SheetLayer::resizeEvent(QResizeEvent *)
{
    placePanel();
}

void SheetLayer::placePanel()
{
    const int w = std::min(620, width() - 48);
    const int h = std::min(std::max(m_panel->sizeHint().height(), 360), height() - 72);
    m_panel->setGeometry((width() - w) / 2, std::max(36, (height() - h) / 2), w, h);
}
