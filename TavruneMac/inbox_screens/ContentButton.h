#pragma once

#include <QAbstractButton>

// A plain button whose label is any layout of child widgets (cards, tiles, rows). It
// draws no chrome of its own beyond a focus ring, and activates with Space or Return.
class ContentButton final : public QAbstractButton {
    Q_OBJECT
public:
    explicit ContentButton(QWidget *parent = nullptr);
    // Corner radius of the focus ring.
    void setFocusRadius(double radius) { m_radius = radius; }

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;
    bool hasHeightForWidth() const override;
    int heightForWidth(int width) const override;

protected:
    void paintEvent(QPaintEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void focusInEvent(QFocusEvent *event) override;
    void focusOutEvent(QFocusEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    double m_radius = 26;
    QWidget *m_ring = nullptr;   // drawn over the children, which would hide it
};
