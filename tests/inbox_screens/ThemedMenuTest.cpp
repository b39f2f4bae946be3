/*
 * Opens the inbox's real pop-up menus and checks what they paint: fonts, text colours, the
 * destructive entry and the header of the order menu. The fixture puts a view into select mode
 * with one item selected, and popUp() finds a menu through its button and shows it without
 * blocking. Colours are then sampled from the rectangle of a single entry, so a menu has to be
 * open and laid out before it is measured. Each test hides the menus it opened.
 */
#include "inbox_screens/InboxView.h"

#include "InboxViewFixture.h"
#include "inbox_screens/Theme.h"
#include "inbox_screens/ThemedMenu.h"
#include "inbox_screens/Typography.h"
#include "support/TextPixels.h"

#include <QFontInfo>
#include <QLabel>
#include <QTest>
#include <QWidgetAction>

// The inbox's pop-up menus (Select, More, the conversation order) in the application's
// face and palette, read from the real menus as they pop up.
class ThemedMenuTest : public InboxViewFixture {
protected:
    // The sample data comes before the view that shows it, and select mode before the selection.
    // rebuildNow() applies both at once, so the buttons looked up later belong to the current
    // state.
    void SetUp() override
    {
        InboxFixture::SetUp();
        useSample();
        view = std::make_unique<InboxView>(*model);
        view->resize(760, 900);
        view->show();
        view->logic().toggleSelectMode();
        view->logic().toggleSelection("maya");
        view->rebuildNow();
    }
    // Looks for the menu among the button's children and returns null if either is missing, so
    // callers assert on it first. popup() returns at once, unlike exec(), and the short wait lets
    // the event loop show and paint the menu.
    ThemedMenu *popUp(const QString &button)
    {
        QWidget *b = view->findChild<QWidget *>(button);
        auto *menu = b ? b->findChild<ThemedMenu *>() : nullptr;
        if (menu) {
            menu->popup(QPoint(100, 100));
            QTest::qWait(10);
        }
        return menu;
    }
    // Needs the exact text, including the single ellipsis character, and returns null when no
    // entry has it.
    static QAction *action(QMenu *menu, const QString &text)
    {
        for (QAction *a : menu->actions())
            if (a->text() == text)
                return a;
        return nullptr;
    }
    static QColor inkOf(QMenu *menu, QAction *item) { return TextPixels::sample(menu, menu->actionGeometry(item)).ink; }
    static std::string name(const QColor &c) { return c.name().toStdString(); }
};

TEST_F(ThemedMenuTest, DeleteIsDrawnAsDestructiveAndTheRestInInk)
{
    ThemedMenu *more = popUp("moreMenu");
    ASSERT_TRUE(more);
    QAction *review = action(more, "Review replies\u2026");
    QAction *remove = action(more, "Delete from Messages\u2026");
    ASSERT_TRUE(review && remove);
    // The flag and the painted colour are checked separately, since a marked action could still be
    // drawn in plain ink.
    EXPECT_TRUE(ThemedMenu::isDestructive(remove));
    EXPECT_FALSE(ThemedMenu::isDestructive(review));
    EXPECT_LE(TextPixels::distance(inkOf(more, review), Theme::ink()), 6) << name(inkOf(more, review));
    EXPECT_LE(TextPixels::distance(inkOf(more, remove), Theme::clay()), 6) << name(inkOf(more, remove));
    // Highlighted, it stays destructive.
    more->setActiveAction(remove);
    EXPECT_LE(TextPixels::distance(inkOf(more, remove), Theme::clay()), 6) << name(inkOf(more, remove));
    more->hide();
}

TEST_F(ThemedMenuTest, MenusUseTheBodyFaceAndPalette)
{
    for (const char *button : {"selectMenu", "moreMenu", "orderMenu"}) {
        SCOPED_TRACE(button);
        ThemedMenu *menu = popUp(button);
        ASSERT_TRUE(menu);
        // QFontInfo names the family really in use, so both sides resolve alike even where the
        // preferred face is not installed.
        EXPECT_EQ(QFontInfo(menu->font()).family(), QFontInfo(Typography::body(14)).family());
        // Finds an entry painted as ordinary text: separators have none, disabled entries may be
        // dimmed and widget actions draw themselves. In the order menu this passes over the header
        // and settles on "Oldest first".
        QAction *first = nullptr;
        for (QAction *a : menu->actions())
            if (a->isEnabled() && !a->isSeparator() && !qobject_cast<QWidgetAction *>(a)) {
                first = a;
                break;
            }
        ASSERT_TRUE(first);
        const TextPixels::Sample s = TextPixels::sample(menu, menu->actionGeometry(first));
        EXPECT_EQ(s.background, QColor(Qt::white));
        EXPECT_LE(TextPixels::distance(s.ink, Theme::ink()), 6) << name(s.ink);
        // Closed before the next round, which opens its menu at the same point.
        menu->hide();
    }
}

TEST_F(ThemedMenuTest, OrderHeaderShowsItsWholeTitleAndIsNotAChoice)
{
    ThemedMenu *order = popUp("orderMenu");
    ASSERT_TRUE(order);
    // value(0) gives null for an empty menu, and the cast passes it on to the assertion below.
    auto *header = qobject_cast<QWidgetAction *>(order->actions().value(0));
    ASSERT_TRUE(header);
    auto *title = qobject_cast<QLabel *>(header->defaultWidget());
    ASSERT_TRUE(title);
    EXPECT_EQ(title->text(), "Conversation order");
    EXPECT_FALSE(header->isEnabled());
    // The whole title fits in its row and inside the menu.
    const QRect row = order->actionGeometry(header);
    EXPECT_GE(row.width(), title->sizeHint().width());
    EXPECT_TRUE(order->rect().contains(row));
    // The label can be narrower than its row, so its own width is measured against the text too.
    EXPECT_GE(title->width(), QFontMetrics(title->font()).horizontalAdvance(title->text()));
    EXPECT_LE(TextPixels::distance(TextPixels::sample(title, title->rect()).ink, Theme::muted()), 6);
    // Choices follow in order.
    QStringList choices;
    // The disabled header drops out here, while an enabled separator would show up as an empty
    // string and fail the comparison.
    for (QAction *a : order->actions())
        if (a->isEnabled())
            choices << a->text();
    EXPECT_EQ(choices, (QStringList{"Oldest first", "Newest first"}));
    order->hide();
}
