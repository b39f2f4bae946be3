#pragma once

#include <QAbstractButton>
#include <QColor>

// A round 44 × 44 button showing one symbol on white at 0.65; its accessible name is
// `label`. The symbol takes the surrounding text colour (the palette's WindowText).
class IconButton : public QAbstractButton {
    Q_OBJECT
public:
    IconButton(const QString &icon, const QString &label, QWidget *parent = nullptr);

    QString symbolName() const { return m_icon; }
    void setSymbolName(const QString &icon);
    QString label() const { return accessibleName(); }
    void setLabel(const QString &label);

    QSize sizeHint() const override { return {side, side}; }

    static constexpr int side = 44;
    static constexpr double symbolFontSize = 17;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QString m_icon;
};
