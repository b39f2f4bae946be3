#pragma once

#include <QAbstractButton>
#include <QColor>

// A selectable capsule: body 15 medium, padded 15 across, at least 40 high; white on a
// gradient of `color` when selected, `color` on translucent white otherwise. A selected
// chip reports the selected state to assistive technology.
class SelectionChip : public QAbstractButton {
    Q_OBJECT
public:
    SelectionChip(const QString &title, bool selected, const QColor &color = QColor(), QWidget *parent = nullptr);

    QString title() const { return text(); }
    bool selected() const { return m_selected; }
    void setSelected(bool selected);
    QColor color() const { return m_color; }
    void setColor(const QColor &color);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

    static constexpr int minimumHeight = 40;
    static constexpr int horizontalPadding = 15;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    bool m_selected;
    QColor m_color;
};
