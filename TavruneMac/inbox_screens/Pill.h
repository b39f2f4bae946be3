#pragma once

#include <QColor>
#include <QLabel>

// A capsule label: body 11 medium in `color`, padded 10 by 6, on `color` at 8 % opacity.
class Pill : public QLabel {
    Q_OBJECT
public:
    explicit Pill(const QString &text = {}, const QColor &color = QColor(), QWidget *parent = nullptr);

    QColor color() const { return m_color; }
    void setColor(const QColor &color);

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QColor m_color;
};
