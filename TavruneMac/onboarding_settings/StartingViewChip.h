#pragma once

#include <QWidget>

// One label of the starting-view row (not a button): body 14 semibold padded 14 on a
// capsule, mist with a soft accent glow when highlighted, translucent white otherwise.
class StartingViewChip : public QWidget {
    Q_OBJECT
public:
    StartingViewChip(const QString &label, bool highlighted, QWidget *parent = nullptr);

    QString label() const { return m_label; }
    bool highlighted() const { return m_highlighted; }
    QSize sizeHint() const override;

    static constexpr int padding = 14;
    static constexpr int glow = 16;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QString m_label;
    bool m_highlighted;
};
