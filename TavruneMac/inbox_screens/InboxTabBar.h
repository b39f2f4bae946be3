#pragma once

#include <QList>
#include <QWidget>

class QAbstractButton;

// The floating tab bar at the bottom of the inbox: four tab buttons in a translucent
// capsule over a strip that fades into paper. Each button is reachable with Tab and is
// spoken as a page tab, selected while its tab is.
class InboxTabBar final : public QWidget {
    Q_OBJECT
public:
    explicit InboxTabBar(QWidget *parent = nullptr);

    void setSelectedTab(const QString &title);
    QList<QAbstractButton *> buttons() const { return m_buttons; }
    static constexpr int stripHeight = 84;

signals:
    void tabPressed(const QString &title);

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    QWidget *m_capsule = nullptr;
    QList<QAbstractButton *> m_buttons;
};
