#pragma once

#include <QList>
#include <QPointer>
#include <QWidget>

class QAbstractButton;

// The floating tab bar at the bottom of the inbox: four tab buttons in a translucent
// capsule over a strip that fades the column into paper. Each button is reachable with Tab
// and is spoken as a page tab, selected while its tab is.
//
// The widget is the capsule alone. The strip is a sibling in the same parent, kept just
// under the capsule, and lets the mouse through: what shows through the fade beside the
// capsule takes its own clicks and wheel, and only the capsule takes the mouse.
class InboxTabBar final : public QWidget {
    Q_OBJECT
public:
    explicit InboxTabBar(QWidget *parent);   // a parent is needed: the strip goes there too
    ~InboxTabBar() override;

    // Lays the strip over `strip` (in the parent's coordinates) and the capsule inside it.
    void setStripGeometry(const QRect &strip);
    void setSelectedTab(const QString &title);
    QList<QAbstractButton *> buttons() const { return m_buttons; }
    static constexpr int stripHeight = 84;

signals:
    void tabPressed(const QString &title);

protected:
    bool event(QEvent *event) override;
    void paintEvent(QPaintEvent *event) override;

private:
    QPointer<QWidget> m_strip;
    QList<QAbstractButton *> m_buttons;
};
