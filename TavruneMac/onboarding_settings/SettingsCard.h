#pragma once

#include "inbox_screens/Surface.h"

// A white card of the settings window. The window's background is white too, so the card
// carries a hairline outline to stand apart from it.
class SettingsCard : public Surface {
    Q_OBJECT
public:
    explicit SettingsCard(QWidget *parent = nullptr);

protected:
    void paintEvent(QPaintEvent *event) override;
};
