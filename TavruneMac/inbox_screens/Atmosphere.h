#pragma once

#include <QWidget>
#include <optional>

class QVariantAnimation;

// The decorative background of the screens: plain white and, when given a count, the
// inbox thread. Changes between two counts animate over 1.8 s unless reduce motion is on.
// It takes no clicks and stays out of the accessibility tree.
class Atmosphere : public QWidget {
    Q_OBJECT
public:
    explicit Atmosphere(std::optional<int> outstandingCount = std::nullopt, QWidget *parent = nullptr);

    std::optional<int> outstandingCount() const { return m_count; }
    void setOutstandingCount(std::optional<int> count);

    // Follows ReduceMotion::enabled() unless set.
    bool reduceMotion() const { return m_reduceMotion; }
    void setReduceMotion(bool on);

    // The count the thread is drawn with right now (fractional while animating).
    double drawnOutstanding() const { return m_drawn; }
    bool animating() const;
    // The rectangle the thread is drawn in: the widget less 8 at the sides and 95 at top and bottom.
    QRectF threadRect() const;

    static constexpr int animationMs = 1800;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    std::optional<int> m_count;
    double m_drawn = 0;
    bool m_reduceMotion;
    QVariantAnimation *m_animation;
};
