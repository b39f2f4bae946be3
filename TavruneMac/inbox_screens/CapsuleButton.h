#pragma once

#include <QAbstractButton>
#include <QColor>
#include <QMargins>

// A text button drawn as a capsule, the common ground of PrimaryButton and
// SecondaryButton. Its label is the text, optionally with a symbol before it (a label)
// or after it at the far end (a row with a flexible space). Colours follow the button's
// enabled and pressed state each time it draws.
class CapsuleButton : public QAbstractButton {
    Q_OBJECT
public:
    void setLeadingSymbol(const QString &name);
    void setTrailingSymbol(const QString &name);
    QString leadingSymbol() const { return m_leading; }
    QString trailingSymbol() const { return m_trailing; }

    virtual QColor foreground() const = 0;
    virtual QColor fill() const = 0;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    CapsuleButton(const QString &text, QFont::Weight weight, QMargins padding, QWidget *parent);
    void paintEvent(QPaintEvent *event) override;

private:
    double symbolSide() const;
    QMargins m_padding;
    QString m_leading;
    QString m_trailing;
};
