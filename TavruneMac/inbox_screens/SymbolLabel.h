#pragma once

#include "inbox_screens/Symbols.h"

#include <QColor>
#include <QWidget>

// One system symbol drawn in a fixed square, in a colour; decoration, so it takes no
// clicks and stays out of the accessibility tree.
class SymbolLabel final : public QWidget {
    Q_OBJECT
public:
    SymbolLabel(const QString &name, const QColor &color, double side, QWidget *parent = nullptr,
                Symbols::Weight weight = Symbols::Weight::Regular);

    QString name() const { return m_name; }
    void setName(const QString &name);
    void setColor(const QColor &color);
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QString m_name;
    QColor m_color;
    double m_side;
    Symbols::Weight m_weight;
};
