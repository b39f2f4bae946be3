#include "inbox_screens/SheetLayer.h"

#include <QEvent>
#include <QKeyEvent>
#include <QPainter>
#include <QShortcut>
#include <QVBoxLayout>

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
    auto *escape = new QShortcut(QKeySequence(Qt::Key_Escape), this);
    escape->setContext(Qt::WidgetWithChildrenShortcut);
    connect(escape, &QShortcut::activated, this, &SheetLayer::requestDismiss);
    host->installEventFilter(this);
    setGeometry(host->rect());
    hide();
}

void SheetLayer::open(QWidget *content, std::function<void()> onDismissed)
{
    if (m_content)
        close();
    m_content = content;
    m_onDismissed = std::move(onDismissed);
    m_panel->layout()->addWidget(content);
    setGeometry(parentWidget()->rect());
    placePanel();
    show();
    raise();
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

bool SheetLayer::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == parentWidget() && event->type() == QEvent::Resize)
        setGeometry(parentWidget()->rect());
    return QWidget::eventFilter(watched, event);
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
