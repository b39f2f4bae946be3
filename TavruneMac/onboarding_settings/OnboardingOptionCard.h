#pragma once

#include <QAbstractButton>

// The selectable card of the setup's choices: the title in body 17 semibold and a circle
// at the far end, filled with a check mark when selected; padded 20 over a rounded
// (radius 20) mist fill with an accent outline when selected, translucent white otherwise.
class OnboardingOptionCard : public QAbstractButton {
    Q_OBJECT
public:
    OnboardingOptionCard(const QString &title, bool selected, QWidget *parent = nullptr);

    // Reported to assistive technology as the checked state; a click leaves it to the owner.
    bool selected() const { return isChecked(); }
    void setSelected(bool selected);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

    static constexpr int padding = 20;
    static constexpr double cornerRadius = 20;

protected:
    void paintEvent(QPaintEvent *event) override;
    void nextCheckState() override {}
};
