#include "inbox_screens/InboxTabBar.h"

#include "inbox_screens/FocusRing.h"
#include "inbox_screens/InboxParts.h"
#include "inbox_screens/InboxTexts.h"
#include "inbox_screens/SymbolLabel.h"
#include "inbox_screens/Theme.h"

#include <QAbstractButton>
#include <QGraphicsDropShadowEffect>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>

using InboxParts::TextStyle;

namespace {

QPainterPath capsule(const QRectF &r)
{
    QPainterPath path;
    path.addRoundedRect(r, r.height() / 2, r.height() / 2);
    return path;
}

class TabButton final : public QAbstractButton {
public:
    TabButton(const QString &title, const QString &symbol, QWidget *parent) : QAbstractButton(parent)
    {
        setText(title);
        setAccessibleName(title);
        setCheckable(true);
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
        m_title->setAttribute(Qt::WA_TransparentForMouseEvents);
        layout->addWidget(m_title, 0, Qt::AlignHCenter);
        restyle();
    }

    void setSelected(bool selected)
    {
        setChecked(selected);
        restyle();
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const QRectF r = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
        if (isChecked()) {
            QLinearGradient g(r.topLeft(), r.bottomRight());
            g.setColorAt(0, Theme::withOpacity(Theme::mist(), 0.98));
            g.setColorAt(0.5, Theme::withOpacity(Theme::lilac(), 0.58));
            g.setColorAt(1, Theme::withOpacity(Qt::white, 0.32));
            p.fillPath(capsule(r), g);
        }
    }
    void keyPressEvent(QKeyEvent *event) override
    {
        if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
            click();
            return;
        }
        QAbstractButton::keyPressEvent(event);
    }
    void nextCheckState() override {}   // the selection follows the model, not the click

private:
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

class Capsule final : public QWidget {
public:
    using QWidget::QWidget;

protected:
    void paintEvent(QPaintEvent *) override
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
        p.drawPath(capsule(r.adjusted(0.5, 0.5, -0.5, -0.5)));
    }
};

} // namespace

InboxTabBar::InboxTabBar(QWidget *parent) : QWidget(parent)
{
    setFixedHeight(stripHeight);
    m_capsule = new Capsule(this);
    auto *shadow = new QGraphicsDropShadowEffect(m_capsule);
    shadow->setColor(Theme::withOpacity(Theme::ink(), 0.07));
    shadow->setBlurRadius(36);
    shadow->setOffset(0, 7);
    m_capsule->setGraphicsEffect(shadow);
    auto *row = new QHBoxLayout(m_capsule);
    row->setContentsMargins(6, 6, 6, 6);
    row->setSpacing(4);
    for (const InboxTexts::Tab &tab : InboxTexts::tabs()) {
        auto *button = new TabButton(tab.title, tab.symbol, m_capsule);
        connect(button, &QAbstractButton::clicked, this, [this, title = tab.title] { emit tabPressed(title); });
        row->addWidget(button);
        m_buttons.append(button);
    }
}

void InboxTabBar::setSelectedTab(const QString &title)
{
    for (QAbstractButton *button : m_buttons)
        static_cast<TabButton *>(button)->setSelected(button->text() == title);
}

void InboxTabBar::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    QLinearGradient g(0, 0, 0, height());
    g.setColorAt(0, Theme::withOpacity(Theme::paper(), 0));
    g.setColorAt(1, Theme::paper());
    p.fillRect(rect(), g);
}

void InboxTabBar::resizeEvent(QResizeEvent *)
{
    const int w = std::min(520, width() - 50);
    m_capsule->setGeometry((width() - w) / 2, 8, w, height() - 8 - 9);
}
