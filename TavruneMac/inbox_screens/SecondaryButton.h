#pragma once

#include "inbox_screens/CapsuleButton.h"

// A quieter action: body 15 medium, padded 17 by 13; ink text (0.4 when disabled) on ink
// at 0.055 (0.12 while pressed).
class SecondaryButton : public CapsuleButton {
    Q_OBJECT
public:
    explicit SecondaryButton(const QString &text = {}, QWidget *parent = nullptr);
    QColor foreground() const override;
    QColor fill() const override;
};
