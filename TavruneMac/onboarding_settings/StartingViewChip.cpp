/*
 * Draws a text label on a capsule, with a layered glow behind it when highlighted. One font helper
 * serves both measuring and painting, and both use the same padding and glow constants, so the
 * size asked for matches what is painted.
 */
#include "onboarding_settings/StartingViewChip.h"

#include "inbox_screens/ContinuousShape.h"
#include "inbox_screens/Theme.h"
#include "inbox_screens/Typography.h"

#include <QPainter>

namespace {
QFont chipFont()
{
    QFont font = Typography::body(14);
    font.setWeight(QFont::DemiBold);
    return font;
}
}

StartingViewChip::StartingViewChip(const QString &label, bool highlighted, QWidget *parent)
    : QWidget(parent), m_label(label), m_highlighted(highlighted)
{
    setAccessibleName(label);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

QSize StartingViewChip::sizeHint() const
{
    // Padding counts twice but glow once, since painting insets the capsule by only glow / 2 = 8
    // per side: a label 100 wide asks for 100 + 28 + 16 = 144.
    const QFontMetrics metrics(chipFont());
    // Room around the capsule for the glow.
    return {metrics.horizontalAdvance(m_label) + 2 * padding + glow, metrics.height() + 2 * padding + glow};
}

void StartingViewChip::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF capsule = QRectF(rect()).adjusted(glow / 2.0, glow / 2.0, -glow / 2.0, -glow / 2.0);
    if (m_highlighted) {
        // A soft shadow without offset: a few widening translucent rings.
        for (int ring = glow / 2; ring > 0; ring -= 2) {
            // Wider rings are fainter: ring 8 gets about 0.007 and ring 2 about 0.047. They
            // overlap, so the glow thickens towards the capsule.
            const double alpha = 0.18 * (1.0 - double(ring) / (glow / 2.0 + 1)) / 3.0;
            painter.fillPath(ContinuousShape::capsule(capsule.adjusted(-ring, -ring, ring, ring)),
                             Theme::withOpacity(Theme::accent(), alpha));
        }
    }
    painter.fillPath(ContinuousShape::capsule(capsule),
                     m_highlighted ? Theme::mist() : Theme::withOpacity(Qt::white, 0.5));
    painter.setFont(chipFont());
    painter.setPen(Theme::ink());
    painter.drawText(capsule, Qt::AlignCenter, m_label);
}
