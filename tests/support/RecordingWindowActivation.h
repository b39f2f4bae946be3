#pragma once

#include "platform/WindowActivation.h"

#include <QList>
#include <QPointer>
#include <QWindow>
#include <memory>

// Keeps each activation's window and platform data, then asks the platform to activate the
// window as the Linux layer does without a startup identity.
class RecordingWindowActivation final : public WindowActivation {
public:
    struct Call {
        QPointer<QWindow> window;
        QVariantMap platformData;
    };
    // Shared with the test: the application owns the layer.
    std::shared_ptr<QList<Call>> calls = std::make_shared<QList<Call>>();

    void activate(QWindow *window, const QVariantMap &platformData) override;
};
