/*
 * Exercises the shared inbox widgets one at a time and compares their sizes, colours, fonts and
 * accessible names with fixed expectations. No widget is shown: states are set through ordinary
 * setters and read back through size hints, properties and the accessibility interface, and the
 * wordmark's artwork is also inspected pixel by pixel. Expected colours come from Theme, so a
 * palette change carries through, whereas paddings and opacities are spelled out here.
 */
#include "inbox_screens/BrandWordmark.h"
#include "inbox_screens/Eyebrow.h"
#include "inbox_screens/FreshConnectionStatus.h"
#include "inbox_screens/IconButton.h"
#include "inbox_screens/Pill.h"
#include "inbox_screens/PrimaryButton.h"
#include "inbox_screens/SecondaryButton.h"
#include "inbox_screens/SelectionChip.h"
#include "inbox_screens/Surface.h"
#include "inbox_screens/Theme.h"

#include <QAccessible>
#include <QAccessibleActionInterface>
#include <QLabel>
#include <QSignalSpy>
#include <QVBoxLayout>
#include <gtest/gtest.h>

namespace {
QColor at(const QColor &c, double opacity) { return Theme::withOpacity(c, opacity); }

TEST(CapsuleButtonTest, ColoursFollowEnabledAndPressedState)
{
    struct Case {
        const char *name;
        bool enabled, pressed;
        QColor primaryText, primaryFill, secondaryText, secondaryFill;
    };
    // Disabling changes both colours of the primary button, but the secondary one keeps its
    // resting fill of 0.055 and only fades its text to 0.4.
    const std::vector<Case> cases = {
        {"enabled", true, false, Qt::white, Theme::ink(), Theme::ink(), at(Theme::ink(), 0.055)},
        {"pressed", true, true, Qt::white, at(Theme::ink(), 0.8), Theme::ink(), at(Theme::ink(), 0.12)},
        {"disabled", false, false, Theme::muted(), at(Theme::line(), 0.65), at(Theme::ink(), 0.4), at(Theme::ink(), 0.055)},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // Disabled through the enclosing container, as a screen would.
        QWidget container;
        // The container owns both buttons, so they go away with it at the end of each pass. They
        // are created before setEnabled, which passes the disabled state down to existing
        // children.
        auto *primary = new PrimaryButton("Open reply", &container);
        auto *secondary = new SecondaryButton("Mark handled", &container);
        container.setEnabled(c.enabled);
        primary->setDown(c.pressed);
        secondary->setDown(c.pressed);
        EXPECT_EQ(primary->foreground(), c.primaryText);
        EXPECT_EQ(primary->fill(), c.primaryFill);
        EXPECT_EQ(secondary->foreground(), c.secondaryText);
        EXPECT_EQ(secondary->fill(), c.secondaryFill);
    }
}

TEST(CapsuleButtonTest, PaddingAroundTheLabel)
{
    PrimaryButton primary("Review & send");
    SecondaryButton secondary("Review & send");
    // Metrics come from each button's own font, so the check holds whatever font is installed. The
    // tolerance allows for whole-pixel hints: an advance of 100.3 plus 42 is 142.3, and a hint of
    // 143 still passes.
    const QFontMetricsF pm(primary.font()), sm(secondary.font());
    EXPECT_NEAR(primary.sizeHint().width(), pm.horizontalAdvance("Review & send") + 42, 1.01);
    EXPECT_NEAR(primary.sizeHint().height(), pm.height() + 30, 1.01);
    EXPECT_NEAR(secondary.sizeHint().width(), sm.horizontalAdvance("Review & send") + 34, 1.01);
    EXPECT_NEAR(secondary.sizeHint().height(), sm.height() + 26, 1.01);
    EXPECT_EQ(primary.font().weight(), QFont::DemiBold);
    EXPECT_EQ(secondary.font().weight(), QFont::Medium);
}

TEST(SelectionChipTest, AtLeastFortyHighAndSpeaksItsSelection)
{
    SelectionChip chip("All", false);
    EXPECT_GE(chip.sizeHint().height(), 40);
    EXPECT_EQ(chip.color(), Theme::ink());
    // Qt owns the returned interface, so it is not deleted here. It reads the live widget, which
    // is why the same pointer reports the new selection after setSelected.
    QAccessibleInterface *iface = QAccessible::queryAccessibleInterface(&chip);
    ASSERT_NE(iface, nullptr);
    EXPECT_EQ(iface->role(), QAccessible::Button);
    EXPECT_EQ(iface->text(QAccessible::Name), "All");
    EXPECT_FALSE(iface->state().selected);
    chip.setSelected(true);
    EXPECT_TRUE(iface->state().selected);

    // The spy has to exist before the action runs. The count is read with no event loop in
    // between, so the press must emit clicked synchronously.
    QSignalSpy clicked(&chip, &QAbstractButton::clicked);
    ASSERT_NE(iface->actionInterface(), nullptr);
    iface->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
    EXPECT_EQ(clicked.count(), 1);
}

TEST(IconButtonTest, SquareWithItsSpokenLabel)
{
    IconButton button("magnifyingglass", "Search conversations");
    EXPECT_EQ(button.size(), QSize(44, 44));
    QAccessibleInterface *iface = QAccessible::queryAccessibleInterface(&button);
    ASSERT_NE(iface, nullptr);
    // The spoken name is the label, not the symbol name passed first.
    EXPECT_EQ(iface->text(QAccessible::Name), "Search conversations");
    EXPECT_EQ(iface->role(), QAccessible::Button);
    QSignalSpy clicked(&button, &QAbstractButton::clicked);
    button.click();
    EXPECT_EQ(clicked.count(), 1);
}

TEST(BrandWordmarkTest, KeepsTheAspectRatioAndIsNamed)
{
    BrandWordmark mark;
    // The ratio is about 2.906 to 1: height 30 gives 87.17, which the widget rounds to 87, and
    // height 158 gives about 459.1, hence 459. frameFor keeps the fraction.
    EXPECT_EQ(mark.size(), QSize(87, 30));
    EXPECT_NEAR(BrandWordmark::frameFor(30).width(), 87.17, 0.01);
    EXPECT_EQ(BrandWordmark(158).size(), QSize(459, 158));
    EXPECT_EQ(QAccessible::queryAccessibleInterface(&mark)->text(QAccessible::Name), "Tavrune");
    // The artwork is a template: every drawn pixel takes the requested colour.
    const QImage image = BrandWordmark::templateImage("BrandWordmark", Theme::ink(), {174, 60})
                             .convertToFormat(QImage::Format_ARGB32);
    ASSERT_FALSE(image.isNull());
    int drawn = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            if (qAlpha(image.pixel(x, y)) == 255) {
                ++drawn;
                ASSERT_EQ(QColor(image.pixel(x, y)).rgb(), Theme::ink().rgb());
            }
    // Without this a blank image would pass, since the loop above would have compared nothing.
    EXPECT_GT(drawn, 100);
    EXPECT_FALSE(BrandWordmark::templateImage("BrandMark", Theme::ink(), {16, 18}).isNull());
}

TEST(LabelComponentsTest, EyebrowPillAndSurfaceStyles)
{
    Eyebrow eyebrow(QString::fromUtf8("A good place to begin"));
    EXPECT_EQ(eyebrow.text(), "A GOOD PLACE TO BEGIN");
    EXPECT_EQ(eyebrow.font().weight(), QFont::DemiBold);
    // 1.7 is 108.8 sixty-fourths; stored as 108 or 109 it reads back as 1.6875 or 1.703, both
    // within 0.02.
    EXPECT_NEAR(eyebrow.font().letterSpacing(), 1.7, 0.02); // kept in 1/64 px
    EXPECT_EQ(eyebrow.palette().color(QPalette::WindowText), Theme::muted());
    // Platform case mapping, not ASCII only.
    EXPECT_EQ(Eyebrow(QString::fromUtf8("straße")).text(), QString::fromUtf8("STRASSE"));

    Pill pill("Work");
    EXPECT_EQ(pill.color(), Theme::accent());
    EXPECT_EQ(pill.contentsMargins(), QMargins(10, 6, 10, 6));

    // Allocated on the heap because wrap makes the card its parent; deleting the card deletes the
    // label as well.
    auto *content = new QLabel("Inside");
    Surface *card = Surface::wrap(content, Theme::peach());
    EXPECT_EQ(content->parentWidget(), card);
    EXPECT_EQ(card->tint(), Theme::peach());
    EXPECT_EQ(card->contentLayout()->contentsMargins(), QMargins(20, 20, 20, 20));
    EXPECT_EQ(Surface().tint(), QColor(Qt::white));
    delete card;
}

TEST(FreshConnectionStatusTest, ShowsTheStatusVerbatim)
{
    FreshConnectionStatus status;
    // The placeholder must come out untouched, which shows that setStatus does no formatting of
    // its own.
    status.setStatus("%lld phones nearby");
    EXPECT_EQ(status.status(), "%lld phones nearby");
    EXPECT_EQ(QAccessible::queryAccessibleInterface(&status)->text(QAccessible::Name), "%lld phones nearby");
    // Measured after the first status is set, so the comparison shows that the size hint follows a
    // text change.
    const int before = status.sizeHint().width();
    status.setStatus("Connected to 1 phone, ready to sync");
    EXPECT_GT(status.sizeHint().width(), before);
}
}
