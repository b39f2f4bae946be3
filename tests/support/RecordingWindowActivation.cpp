/*
 * Records every call, null windows included, then requests activation where there is a window.
 */
#include "support/RecordingWindowActivation.h"

void RecordingWindowActivation::activate(QWindow *window, const QVariantMap &platformData)
{
    calls->append({window, platformData});
    if (window)
        window->requestActivate();
}
