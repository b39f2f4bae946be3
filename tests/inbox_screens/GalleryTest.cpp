// Renders every shared component in each state, and the background, into PNGs under
// the build tree (gallery/) for review, and checks that the states really differ.
#include "inbox_screens/Atmosphere.h"
#include "inbox_screens/BrandWordmark.h"
#include "inbox_screens/Eyebrow.h"
#include "inbox_screens/FreshConnectionStatus.h"
#include "inbox_screens/IconButton.h"
#include "inbox_screens/PersonAvatar.h"
#include "inbox_screens/Pill.h"
#include "inbox_screens/PrimaryButton.h"
#include "inbox_screens/SecondaryButton.h"
#include "inbox_screens/SelectionChip.h"
#include "inbox_screens/Surface.h"
#include "inbox_screens/Theme.h"
#include "inbox_screens/Typography.h"

#include <QDir>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <functional>
#include <gtest/gtest.h>

namespace {
enum class State { Enabled, Disabled, Pressed, Selected };
// The order matters: the tests read the rendered cells by position, with 0 enabled, 1 disabled, 2
// pressed and 3 selected.
const std::vector<std::pair<State, const char *>> kStates = {
    {State::Enabled, "enabled"}, {State::Disabled, "disabled"}, {State::Pressed, "pressed"}, {State::Selected, "selected"}};
const QSize kCell(250, 110);

// mkpath creates missing parents and also succeeds when the directory exists, so the tests can run
// in any order. The macro must be a string literal, as it is joined to "/gallery" at compile time.
QString galleryDir()
{
    const QString dir = QStringLiteral(TAVRUNE_BUILD_DIR "/gallery");
    QDir().mkpath(dir);
    return dir;
}

// The component on the soft grey it is seen against, centred in a fixed cell.
QImage renderCell(QWidget *component)
{
    // addWidget below makes this local widget the component's parent, so the component is
    // destroyed on return. Callers must pass a heap object and not touch it afterwards.
    QWidget cell;
    cell.setFixedSize(kCell);
    cell.setAutoFillBackground(true);
    QPalette pal = cell.palette();
    // ViewsRenderInEveryState looks for pixels that differ from this same grey, so the two values
    // have to change together.
    pal.setColor(QPalette::Window, QColor(236, 239, 242));
    pal.setColor(QPalette::WindowText, Theme::ink());
    cell.setPalette(pal);
    auto *layout = new QHBoxLayout(&cell);
    layout->addWidget(component, 0, Qt::AlignCenter);
    // The cell is never shown, so polishing and layout are forced here; otherwise the component
    // might not yet have its final size and place.
    cell.ensurePolished();
    layout->activate();
    // The image starts uninitialised. The cell has the same size and fills its background, so no
    // stray pixels reach the comparisons.
    QImage image(kCell, QImage::Format_ARGB32);
    cell.render(&image);
    return image;
}

using Factory = std::function<QWidget *(State)>;

// Builds, renders and pastes one widget per state into a captioned strip saved under `name`. The
// returned cells carry no caption, so comparing two of them compares only the component.
std::vector<QImage> renderComponent(const QString &name, const Factory &make)
{
    std::vector<QImage> cells;
    // Four cells of 250 make the sheet 1000 wide; 110 plus a caption band of 22 makes it 132 high.
    QImage sheet(kCell.width() * int(kStates.size()), kCell.height() + 22, QImage::Format_ARGB32);
    sheet.fill(Qt::white);
    QPainter painter(&sheet);
    painter.setFont(Typography::body(12));
    painter.setPen(Theme::muted());
    for (size_t i = 0; i < kStates.size(); ++i) {
        const auto [state, label] = kStates[i];
        // A new widget is needed for each state because renderCell destroys the one it gets.
        // Selection is left to the factory, while disabled and pressed are applied here.
        QWidget *component = make(state);
        if (state == State::Disabled)
            component->setEnabled(false);
        // The cast gives null for widgets that are not buttons, so their pressed cell is drawn
        // like the enabled one.
        if (auto *button = qobject_cast<QAbstractButton *>(component); button && state == State::Pressed)
            button->setDown(true);
        cells.push_back(renderCell(component));
        painter.drawImage(QPoint(int(i) * kCell.width(), 22), cells.back());
        painter.drawText(QRect(int(i) * kCell.width(), 0, kCell.width(), 22), Qt::AlignCenter,
                         QStringLiteral("%1 · %2").arg(name, label));
    }
    // Painting must end before the image is saved. The save uses EXPECT, so a failed write is
    // reported and the cells are still returned.
    painter.end();
    EXPECT_TRUE(sheet.save(galleryDir() + "/" + name + ".png"));
    return cells;
}

TEST(GalleryTest, ButtonsShowEveryState)
{
    // Only the chip factories look at the state; for the other buttons the selected cell repeats
    // the enabled look, which is why it is compared for chips alone.
    const std::vector<std::pair<QString, Factory>> buttons = {
        {"PrimaryButton", [](State) { return new PrimaryButton("Open reply"); }},
        {"PrimaryButtonWithSymbol",
         [](State) {
             auto *b = new PrimaryButton("Review & send");
             b->setTrailingSymbol("arrow.up.right");
             b->setFixedWidth(220);
             return b;
         }},
        {"SecondaryButton",
         [](State) {
             auto *b = new SecondaryButton("Mark handled");
             b->setLeadingSymbol("checkmark");
             return b;
         }},
        {"IconButton", [](State) { return new IconButton("magnifyingglass", "Search conversations"); }},
        {"SelectionChip", [](State s) { return new SelectionChip("Needs reply", s == State::Selected); }},
        {"SelectionChipPlum", [](State s) { return new SelectionChip("Plans", s == State::Selected, Theme::plum()); }},
    };
    for (const auto &[name, make] : buttons) {
        SCOPED_TRACE(name.toStdString());
        const auto cells = renderComponent(name, make);
        EXPECT_NE(cells[0], cells[1]) << "disabled looks like enabled";
        EXPECT_NE(cells[0], cells[2]) << "pressed looks like enabled";
        if (name.startsWith("SelectionChip"))
            EXPECT_NE(cells[0], cells[3]) << "selected looks like unselected";
    }
}

TEST(GalleryTest, ViewsRenderInEveryState)
{
    QImage photo(120, 80, QImage::Format_RGB32);
    {
        // The inner block destroys the painter before the photo is copied into a factory below.
        QPainter p(&photo);
        QLinearGradient g(0, 0, 120, 80);
        g.setColorAt(0, QColor(240, 190, 150));
        g.setColorAt(1, QColor(90, 120, 170));
        p.fillRect(photo.rect(), g);
    }
    const std::vector<std::pair<QString, Factory>> views = {
        {"Surface",
         [](State) {
             auto *l = new QLabel("A card on white");
             l->setFont(Typography::body(15));
             return Surface::wrap(l);
         }},
        {"SurfacePeach",
         [](State) {
             auto *l = new QLabel("Sample inbox");
             l->setFont(Typography::body(12));
             return Surface::wrap(l, Theme::peach());
         }},
        {"Eyebrow", [](State) { return new Eyebrow("A good place to begin"); }},
        {"Pill", [](State) { return new Pill("Getting together"); }},
        {"PillClay", [](State) { return new Pill("Promised", Theme::clay()); }},
        {"PersonAvatar", [](State) { return new PersonAvatar(QString::fromUtf8("Ana  María")); }},
        {"PersonAvatar64", [](State) { return new PersonAvatar("ana lopez", Theme::plum(), 64); }},
        {"PersonAvatarPhoto", [photo](State) { return new PersonAvatar("Ana", QColor(), 64, photo); }},
        {"BrandWordmark", [](State) { return new BrandWordmark(); }},
        {"BrandWordmarkLarge", [](State) { return new BrandWordmark(60); }},
        {"FreshConnectionStatus", [](State) { return new FreshConnectionStatus("Looking for your iPhone"); }},
        {"DisplayAndBodyFaces",
         [](State) {
             // Returned without a parent. Its layout gives it both labels, so the whole group is
             // freed together with the cell it is placed in.
             auto *w = new QWidget;
             auto *l = new QVBoxLayout(w);
             auto *title = new QLabel("Some breathing room.");
             title->setFont(Typography::display(24, Typography::TextStyle::Title2));
             auto *body = new QLabel("No conversations in this view.");
             body->setFont(Typography::body(13));
             l->addWidget(title);
             l->addWidget(body);
             return w;
         }},
    };
    for (const auto &[name, make] : views) {
        SCOPED_TRACE(name.toStdString());
        const auto cells = renderComponent(name, make);
        const QColor grey(236, 239, 242);
        // Only the enabled cell is searched, and the scan stops at the first pixel that is not
        // background. This proves that something was drawn, not that it looks right.
        bool drawn = false;
        for (int y = 0; y < cells[0].height() && !drawn; ++y)
            for (int x = 0; x < cells[0].width() && !drawn; ++x)
                drawn = QColor(cells[0].pixel(x, y)) != grey;
        EXPECT_TRUE(drawn) << "nothing drawn";
    }
}

TEST(GalleryTest, BackgroundAtThreadCounts)
{
    // Three shots of 380 side by side fill the 1140 pixel width exactly.
    QImage sheet(3 * 380, 500, QImage::Format_ARGB32);
    QPainter painter(&sheet);
    std::vector<QImage> shots;
    for (int count : {0, 5, 30}) {
        Atmosphere atmosphere(count);
        // Motion is reduced before rendering so that the shots are compared for their thread count
        // rather than for a moment in an animation.
        atmosphere.setReduceMotion(true);
        atmosphere.resize(380, 500);
        QImage image(atmosphere.size(), QImage::Format_ARGB32);
        atmosphere.render(&image);
        EXPECT_TRUE(image.save(QStringLiteral("%1/Atmosphere-%2.png").arg(galleryDir()).arg(count)));
        // The offset uses the number of shots already stored, so it must be computed before
        // push_back: 0, 380, then 760.
        painter.drawImage(QPoint(int(shots.size()) * 380, 0), image);
        shots.push_back(image);
    }
    painter.end();
    sheet.save(galleryDir() + "/Atmosphere.png");
    // Neighbouring counts are compared, so both the step from none to 5 and the step from 5 to 30
    // must change the picture.
    EXPECT_NE(shots[0], shots[1]);
    EXPECT_NE(shots[1], shots[2]);
}
}
