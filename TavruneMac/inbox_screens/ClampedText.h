#pragma once

#include <QColor>
#include <QFont>
#include <QList>
#include <QPoint>
#include <QWidget>

// Wrapped text cut to a number of lines, the last one ending in an ellipsis when it does
// not fit; extra space between lines. Zero lines means no limit.
class ClampedText final : public QWidget {
    Q_OBJECT
public:
    ClampedText(const QString &text, const QFont &font, const QColor &color, int maxLines = 0, double lineSpacing = 0,
                QWidget *parent = nullptr);

    QString text() const { return m_text; }
    void setText(const QString &text);
    void setAlignment(Qt::Alignment alignment)
    {
        m_alignment = alignment;
        update();
    }

    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    struct Line {
        QString text;
        double y;
    };
    QList<Line> layoutLines(int width, double *height) const;

    QString m_text;
    QFont m_font;
    QColor m_color;
    int m_maxLines;
    double m_lineSpacing;
    Qt::Alignment m_alignment = Qt::AlignLeft;
    mutable QList<QPoint> m_heights;   // the last few widths measured, with their heights
    mutable QSize m_hint;
};
