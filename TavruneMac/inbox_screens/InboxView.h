#pragma once

#include "core/Conversation.h"
#include "inbox_screens/InboxScreenLogic.h"

#include <QPointer>
#include <QWidget>

class AppModel;
class Atmosphere;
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
// (InboxScreenLogic); it redraws when either changes.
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
    Sheet openSheet() const { return m_openSheet; }

    // Pushes the conversation screen for a conversation (its reply target from the model).
    void openConversation(const Conversation &conversation);
    // Brings every part up to date at once instead of on the next turn of the event loop.
    void rebuildNow();

private:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void scheduleRebuild();
    void rebuild(bool allRows);
    void updatePersistentParts();
    void rebuildDynamic(bool allRows);
    // Rows past the first screenful are added a few at a time, so a long list never
    // holds up the window; a newer rebuild drops what an older one had left to add.
    void addPendingRows(qint64 generation);
    void syncSheets();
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
    void addListControls(QVBoxLayout *column);
    void addSelectionBars(QVBoxLayout *column);
    void addFeaturedCard(QVBoxLayout *column, const Conversation &conversation);
    void addListSection(QVBoxLayout *column, bool allRows);
    QWidget *buildListHeader(QWidget *parent);
    QWidget *buildEmptyState(QWidget *parent);
    QWidget *buildRow(const Conversation &conversation, QWidget *parent);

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
    QLineEdit *m_searchEdit = nullptr;
    QWidget *m_clearSearch = nullptr;
    QWidget *m_dynamic = nullptr;
    QVBoxLayout *m_dynamicHost = nullptr;
    QPushButton *m_refresh = nullptr;
    QWidget *m_connectionStatus = nullptr;
    bool m_rebuildPending = false;
    qint64 m_rowGeneration = 0;
    QList<Conversation> m_pendingRows;
    QPointer<QWidget> m_rowsSection;
    bool m_syncingSheets = false;
};
