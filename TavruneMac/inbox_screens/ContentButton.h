#pragma once

#include <QAbstractButton>

// A plain button whose label is any layout of child widgets (cards, tiles, rows). It
// draws no chrome of its own beyond a keyboard focus ring (FocusRing), and activates with
// Space, Return or Enter, as every button does (KeyboardKeys).
class ContentButton final : public QAbstractButton {
    Q_OBJECT
public:
    explicit ContentButton(QWidget *parent = nullptr);
    // Corner radius of the focus ring; the card radius unless set.
    void setFocusRadius(double radius);
    static constexpr double kDefaultRadius = 26;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;
    bool hasHeightForWidth() const override;
    int heightForWidth(int width) const override;

protected:
    void paintEvent(QPaintEvent *event) override;
};
