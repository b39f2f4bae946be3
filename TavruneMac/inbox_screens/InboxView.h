#pragma once

#include "core/Conversation.h"
#include "inbox_screens/InboxRows.h"
#include "inbox_screens/InboxScreenLogic.h"

#include <functional>

#include <QPointer>
#include <QWidget>

class AppModel;
class Atmosphere;
class CapsuleButton;
class QAction;
class QPropertyAnimation;
class QToolButton;
class InboxTabBar;
class NavigationStack;
class QLabel;
class QLineEdit;
class QPushButton;
class QScrollArea;
class QVBoxLayout;
class SheetLayer;

// The main screen of the window: a navigation stack whose root is the scrolling inbox
// column over the background, the floating tab bar, and the settings, batch reply and
// deletion sheets. Everything it shows comes from the model and its small screen state
// (InboxScreenLogic). A change redraws only the parts it touches: the rows stay in place,
// keyed by conversation, so scrolling, focus and open menus survive background updates.
class InboxView final : public QWidget {
    Q_OBJECT
public:
    enum class Sheet { None, Settings, Batch, Deletion };

    explicit InboxView(AppModel &model, QWidget *parent = nullptr);
    ~InboxView() override;

    InboxScreenLogic &logic() { return m_logic; }
    AppModel &model() const { return m_model; }
    NavigationStack *navigation() const { return m_navigation; }
    SheetLayer *sheets() const { return m_sheets; }
    InboxTabBar *tabBar() const { return m_tabBar; }
    QScrollArea *scrollArea() const { return m_scroll; }
    InboxRows *rows() const { return m_rows; }
    Sheet openSheet() const { return m_openSheet; }

    // Pushes the conversation screen for a conversation (its reply target from the model).
    void openConversation(const Conversation &conversation);
    // Brings every part up to date, every row included, at once instead of on the next
    // turn of the event loop.
    void rebuildNow();

    // The tab change and the search field ease in and out over these (none with reduce motion).
    static constexpr int tabMotionMs = 180;
    static constexpr int searchMotionMs = 200;

private:
    // A place in the column whose content is made anew only when its key changes.
    struct Part {
        QWidget *holder = nullptr;
        QWidget *content = nullptr;
        QString key;
    };

    bool eventFilter(QObject *watched, QEvent *event) override;
    void scheduleRebuild();
    void rebuild(bool allRows);
    void updatePersistentParts();
    void buildDynamic();
    // Brings the column up to date, touching only what changed.
    void updateDynamic();
    Part makePart(QVBoxLayout *column);
    // A part not shown holds nothing; focus inside a remade part goes to its namesake.
    void setPart(Part &part, bool shown, const QString &key, const std::function<void(QVBoxLayout *)> &build);
    InboxRows::Row rowFor(const Conversation &conversation) const;
    void showSearchRow(bool shown);
    void crossfadeTab();
    void syncSheets();
    // Back from a conversation, the keyboard goes on from its card in the list.
    void focusCardOf(const QString &conversationID);
    void openSheetFor(Sheet sheet);

    QWidget *buildTopBar();
    QWidget *buildSampleBanner();
    QWidget *buildReconnectBanner();
    QWidget *buildSearchField();
    QWidget *buildFooter();

    void addSectionHeader(QVBoxLayout *column);
    void addTodaySummary(QVBoxLayout *column);
    void addPlansPrompt(QVBoxLayout *column);
    void addTopicsSection(QVBoxLayout *column);
    void addReplyChips(QVBoxLayout *column);
    void addListChips(QVBoxLayout *column);
    QWidget *buildListControls();
    void updateListControls();
    QWidget *buildSelectionBars();
    void updateSelectionBars(int listed);
    void addFeaturedCard(QVBoxLayout *column, const Conversation &conversation);
    QWidget *buildListHeader(QWidget *parent);
    QWidget *buildEmptyState(QWidget *parent);

    AppModel &m_model;
    InboxScreenLogic m_logic;
    NavigationStack *m_navigation = nullptr;
    SheetLayer *m_sheets = nullptr;
    Sheet m_openSheet = Sheet::None;
    QWidget *m_root = nullptr;
    Atmosphere *m_atmosphere = nullptr;
    QScrollArea *m_scroll = nullptr;
    InboxTabBar *m_tabBar = nullptr;

    QWidget *m_sampleBanner = nullptr;
    QWidget *m_reconnectBanner = nullptr;
    QLabel *m_errorText = nullptr;
    QWidget *m_searchRow = nullptr;
    bool m_searchShown = true;
    QPointer<QPropertyAnimation> m_searchMotion;
    QLineEdit *m_searchEdit = nullptr;
    QWidget *m_clearSearch = nullptr;
    QPushButton *m_refresh = nullptr;
    QWidget *m_connectionStatus = nullptr;

    QWidget *m_dynamic = nullptr;
    QVBoxLayout *m_dynamicColumn = nullptr;
    Part m_headerPart;
    Part m_tabPart;
    Part m_listChipsPart;
    QLabel *m_automatedNotice = nullptr;
    QPushButton *m_selectMode = nullptr;
    QToolButton *m_order = nullptr;
    QAction *m_orderChoices[2] = {nullptr, nullptr};   // oldest first, newest first
    QWidget *m_selectionBars = nullptr;
    QLabel *m_selectedCount = nullptr;
    QAction *m_selectAll = nullptr;
    CapsuleButton *m_review = nullptr;
    QPushButton *m_more = nullptr;
    Part m_featuredPart;
    std::optional<InboxRows::Row> m_featuredRow;
    qint64 m_featuredGeneration = 0;
    QString m_openedID;   // the conversation whose page is open
    QWidget *m_listSection = nullptr;
    Part m_listHeaderPart;
    Part m_emptyPart;
    InboxRows *m_rows = nullptr;

    QString m_shownTab;
    QPointer<QWidget> m_tabCover;
    bool m_rebuildPending = false;
    bool m_syncingSheets = false;
};
