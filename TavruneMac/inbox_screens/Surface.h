#pragma once

#include <QColor>
#include <QWidget>

class QVBoxLayout;

// The translucent card: its content padded 20 on every edge over a rounded (radius 26)
// gradient of `tint` with a white inner border.
class Surface : public QWidget {
    Q_OBJECT
public:
    explicit Surface(const QColor &tint = Qt::white, QWidget *parent = nullptr);

    // Wraps `content` in a new card (the card becomes its parent).
    static Surface *wrap(QWidget *content, const QColor &tint = Qt::white, QWidget *parent = nullptr);

    QColor tint() const { return m_tint; }
    void setTint(const QColor &tint);
    // The card's layout; add the content here.
    QVBoxLayout *contentLayout() const { return m_layout; }

    static constexpr int padding = 20;
    static constexpr double cornerRadius = 26;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QColor m_tint;
    QVBoxLayout *m_layout;
};
