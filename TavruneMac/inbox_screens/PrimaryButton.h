#pragma once

#include "inbox_screens/CapsuleButton.h"

// The main action of a screen: body 15 semibold, padded 21 by 15; white on ink (ink at
// 0.8 while pressed); disabled, muted on the hairline colour at 0.65.
class PrimaryButton : public CapsuleButton {
    Q_OBJECT
public:
    explicit PrimaryButton(const QString &text = {}, QWidget *parent = nullptr);
    QColor foreground() const override;
    QColor fill() const override;
};
