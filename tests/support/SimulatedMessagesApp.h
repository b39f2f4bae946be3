#pragma once

#include "platform/Accessibility.h"
#include "support/SimulatedMessagesDatabase.h"

#include <QHash>
#include <QSet>
#include <functional>

// The Messages application as its accessibility tree shows it: one window with the
// conversation sidebar, the transcript and the entry field; rows that describe
// themselves by handle (or by a saved name) and carry "AXSelected"; page-scroll
// actions on the sidebar; a "Delete…" row action that opens a confirmation sheet
// whose "Delete" button moves the chat into Recently Deleted of a test database.
// Fault switches give the ways a real Messages window goes wrong.
class SimulatedMessagesApp final : public Accessibility {
public:
    struct Node;
    using NodePtr = std::shared_ptr<Node>;
    struct Action {
        QString name;
        QString description;
        std::function<bool()> perform;   // none: accepted, does nothing
    };
    struct Node : AccessibilityElement {
        QHash<QString, AXValue> attributes;
        std::function<AXValue(const QString &name)> computed;   // asked first; monostate falls back
        QList<NodePtr> children;
        std::function<QList<NodePtr>()> dynamicChildren;        // replaces children when set
        QList<Action> actions;
    };

    static constexpr qint64 messagesPid = 4242;
    static constexpr qint64 otherPid = 100;

    explicit SimulatedMessagesApp(SimulatedMessagesDatabase &database);

    // A sidebar row, appended in sidebar order; the description defaults to the handle
    // followed by a preview, as Messages shows a conversation without a saved name.
    NodePtr addConversation(const QString &handle, const QString &description = {});
    NodePtr row(const QString &handle) const;
    // A node of `role` with these attributes, for extra content of the window or a dialog.
    static NodePtr node(const QString &role, const QHash<QString, AXValue> &attributes = {});

    const NodePtr &window() const { return m_window; }
    const NodePtr &sidebar() const { return m_list; }
    // Messages rebuilds this conversation's row: same place, a new element.
    void renewRow(const QString &handle);
    // Adds a second Messages window showing the same kind of sidebar.
    void addSecondWindowWithList();
    // Opens a sheet now, as if something else had asked for one.
    void openSheet(const QString &text, const QStringList &buttons);

    // The state of Messages.
    bool installed = true;   // false: this computer has no Messages at all
    bool trusted = true;
    bool running = true;
    bool windowless = false;
    int windowMissingReads = 0;       // this many reads of "AXWindows" find no window
    qint64 frontmost = messagesPid;
    bool openFails = false;           // the workspace cannot open the URL
    bool openSelects = true;          // opening a conversation URL selects its row
    bool openBringsForward = true;    // opening makes Messages the frontmost application
    int pageSize = 1000;              // rows the sidebar shows at once
    int topRow = 0;
    QString selected;                 // handle of the selected row
    std::optional<QString> sheetHandle;

    // Faults and variants.
    QSet<QString> failingActions;     // performing these reports failure
    bool confirmationNeverAppears = false;   // Delete… is accepted and nothing happens
    bool deletesWithoutConfirmation = false; // Delete… deletes at once, no sheet
    QString confirmationText = QStringLiteral("Do you want to delete this conversation?");
    QStringList confirmationButtons = {QStringLiteral("Delete"), QStringLiteral("Cancel")};
    std::function<void(const QString &action)> onAction;   // after every performed action

    // Records.
    QStringList openedUrls;
    QStringList performed;            // action names, in order
    int trustPrompts = 0;
    double messagingTimeout = 0;

    bool isProcessTrusted() const override { return trusted; }
    void promptForTrust() override { ++trustPrompts; }
    bool hasApplication(const QString &bundleIdentifier) const override;
    std::optional<qint64> runningApplication(const QString &bundleIdentifier) const override;
    std::optional<qint64> frontmostApplication() const override { return frontmost; }
    bool openUrl(const QUrl &url) override;
    AXElement applicationElement(qint64 pid) override;
    bool setMessagingTimeout(const AXElement &element, double seconds) override;
    AXValue attribute(const AXElement &element, const QString &name) override;
    std::optional<QStringList> actionNames(const AXElement &element) override;
    std::optional<QString> actionDescription(const AXElement &element, const QString &action) override;
    bool performAction(const AXElement &element, const QString &action) override;
    bool isSameElement(const AXElement &a, const AXElement &b) const override;

private:
    struct Conversation {
        QString handle;
        NodePtr row;
    };
    QList<NodePtr> visibleRows() const;
    void confirmDeletion();
    static const Node *asNode(const AXElement &element);

    SimulatedMessagesDatabase &m_database;
    NodePtr m_app;
    NodePtr m_window;
    NodePtr m_list;
    NodePtr m_sheet;
    QList<NodePtr> m_extraWindows;
    QList<Conversation> m_conversations;
};
