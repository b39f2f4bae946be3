/*
 * Answers accessibility calls from an in-memory tree of nodes. Rows, windows and the sheet are
 * worked out when they are read, so a state change shows on the next read. Performing an action
 * runs a closure kept on the node: a row's delete action sets sheetHandle and normally opens the
 * sheet, whose Delete button leads to confirmDeletion, which asks the database to move the chat
 * and drops the row. Many closures capture this object, so nodes must not be read or acted on
 * through them once it is gone.
 */
#include "support/SimulatedMessagesApp.h"

#include <algorithm>

namespace {
const QString children = QStringLiteral("AXChildren");

QList<AXElement> asElements(const QList<SimulatedMessagesApp::NodePtr> &nodes)
{
    QList<AXElement> out;
    for (const auto &n : nodes)
        out.append(n);
    return out;
}
}

SimulatedMessagesApp::NodePtr SimulatedMessagesApp::node(const QString &role, const QHash<QString, AXValue> &attributes)
{
    auto n = std::make_shared<Node>();
    n->attributes = attributes;
    // Inserted last, so the role argument wins over an AXRole among the attributes.
    n->attributes.insert(QStringLiteral("AXRole"), role);
    return n;
}

SimulatedMessagesApp::SimulatedMessagesApp(SimulatedMessagesDatabase &database) : m_database(database)
{
    m_app = node(QStringLiteral("AXApplication"), {{QStringLiteral("AXTitle"), QStringLiteral("Messages")}});
    m_window = node(QStringLiteral("AXWindow"), {{QStringLiteral("AXTitle"), QStringLiteral("Messages")}});

    m_list = node(QStringLiteral("AXTable"), {{QStringLiteral("AXIdentifier"), QStringLiteral("ConversationList")}});
    // Worked out per read, so scrolling, pageSize changes and deletions need no update of the
    // table node.
    m_list->dynamicChildren = [this] { return visibleRows(); };
    m_list->actions = {
        {QStringLiteral("AXScrollUpByPage"), QStringLiteral("scroll up"),
         [this] {
             topRow = qMax(0, topRow - pageSize);
             return true;
         }},
        {QStringLiteral("AXScrollDownByPage"), QStringLiteral("scroll down"),
         [this] {
             // The last page stays full: with 25 rows and a pageSize of 10, topRow goes 0, 10, 15
             // and then stays at 15. With 5 rows the inner minimum is -5, which qMax lifts to 0.
             topRow = qMax(0, qMin(int(m_conversations.size()) - pageSize, topRow + pageSize));
             return true;
         }},
    };
    const NodePtr sidebarArea = node(QStringLiteral("AXScrollArea"));
    sidebarArea->children = {m_list};

    const NodePtr transcript =
        node(QStringLiteral("AXGroup"), {{QStringLiteral("AXIdentifier"), QStringLiteral("TranscriptCollectionView")}});
    transcript->children = {node(QStringLiteral("AXStaticText"), {{QStringLiteral("AXValue"), QStringLiteral("See you at 6")}})};
    const NodePtr entry =
        node(QStringLiteral("AXTextArea"), {{QStringLiteral("AXIdentifier"), QStringLiteral("MessageEntryView")}});

    // Nodes that a test appends to the window's own children still show, after the three fixed
    // parts. The sheet comes last, and only while it is open.
    m_window->dynamicChildren = [this, sidebarArea, transcript, entry] {
        QList<NodePtr> kids{sidebarArea, transcript, entry};
        kids.append(m_window->children);
        if (m_sheet)
            kids.append(m_sheet);
        return kids;
    };
    m_app->computed = [this](const QString &name) -> AXValue {
        // The empty value makes attribute fall back to what is stored on the node, such as the
        // title.
        if (name != QStringLiteral("AXWindows"))
            return {};
        if (windowless)
            return QList<AXElement>{};
        // Counts down once per read: with 2, two reads give an empty list and the third gives the
        // windows. A windowless application returns earlier and uses up none of the count.
        if (windowMissingReads > 0) {
            --windowMissingReads;
            return QList<AXElement>{};
        }
        return asElements(QList<NodePtr>{m_window} + m_extraWindows);
    };
}

SimulatedMessagesApp::NodePtr SimulatedMessagesApp::addConversation(const QString &handle, const QString &description)
{
    const NodePtr r = node(QStringLiteral("AXRow"),
                           {{QStringLiteral("AXDescription"),
                             description.isEmpty() ? handle + QStringLiteral(", See you at 6, 10:42 AM") : description}});
    r->computed = [this, handle](const QString &name) -> AXValue {
        // False is a value too, not an empty answer, so attribute returns it without falling back
        // to the stored attributes.
        if (name == QStringLiteral("AXSelected"))
            return selected == handle;
        return {};
    };
    r->actions = {
        {QStringLiteral("AXPress"), QStringLiteral("press"),
         [this, handle] {
             selected = handle;
             return true;
         }},
        {QStringLiteral("Name:Delete\u2026\nTarget:0x0\nSelector:(null)"), QStringLiteral("Delete\u2026"),
         [this, handle] {
             if (confirmationNeverAppears)
                 return true;
             // Set before either path below, because confirmDeletion takes the chat to delete from
             // here and does nothing without it.
             sheetHandle = handle;
             if (deletesWithoutConfirmation) {
                 confirmDeletion();
                 return true;
             }
             openSheet(confirmationText, confirmationButtons);
             return true;
         }},
    };
    m_conversations.append({handle, r});
    return r;
}

void SimulatedMessagesApp::renewRow(const QString &handle)
{
    // Gives the index of the conversation, or the list's size when the handle is unknown, in which
    // case nothing changes.
    const qsizetype at = std::find_if(m_conversations.begin(), m_conversations.end(),
                                      [&](const Conversation &c) { return c.handle == handle; })
        - m_conversations.begin();
    if (at == m_conversations.size())
        return;
    const QString description = std::get<QString>(m_conversations[at].row->attributes.value(QStringLiteral("AXDescription")));
    // The new row is appended, swapped into the old place, and the old row, now last, is removed.
    // Renewing A in A, B, C gives A, B, C, A2, then A2, B, C, A, then A2, B, C. An element still
    // held for the old row no longer matches the new one in isSameElement.
    addConversation(handle, description);
    m_conversations.swapItemsAt(at, m_conversations.size() - 1);
    m_conversations.removeLast();
}

SimulatedMessagesApp::NodePtr SimulatedMessagesApp::row(const QString &handle) const
{
    for (const Conversation &c : m_conversations)
        if (c.handle == handle)
            return c.row;
    return nullptr;
}

void SimulatedMessagesApp::addSecondWindowWithList()
{
    const NodePtr second = node(QStringLiteral("AXWindow"));
    // Carries the same identifier as the main sidebar but has no rows, so a search by identifier
    // alone meets two tables.
    second->children = {node(QStringLiteral("AXTable"),
                             {{QStringLiteral("AXIdentifier"), QStringLiteral("ConversationList")}})};
    m_extraWindows.append(second);
}

void SimulatedMessagesApp::openSheet(const QString &text, const QStringList &buttons)
{
    m_sheet = node(QStringLiteral("AXSheet"));
    m_sheet->children.append(node(QStringLiteral("AXStaticText"), {{QStringLiteral("AXValue"), text}}));
    for (const QString &title : buttons) {
        const NodePtr button = node(QStringLiteral("AXButton"), {{QStringLiteral("AXTitle"), title}});
        // Decided by the start of the title, so a longer one such as "Delete Chat" confirms as
        // well. Every button closes the sheet; the others do nothing more.
        const bool confirms = title.startsWith(QStringLiteral("Delete"));
        button->actions = {{QStringLiteral("AXPress"), QStringLiteral("press"), [this, confirms] {
                                if (confirms)
                                    confirmDeletion();
                                m_sheet.reset();
                                return true;
                            }}};
        m_sheet->children.append(button);
    }
}

void SimulatedMessagesApp::confirmDeletion()
{
    if (!sheetHandle)
        return;
    // Copied out because the reset below clears the optional. With it cleared, a second
    // confirmation deletes nothing until another row's delete action sets it.
    const QString handle = *sheetHandle;
    sheetHandle.reset();
    m_database.moveToRecentlyDeleted(handle);
    m_conversations.removeIf([&](const Conversation &c) { return c.handle == handle; });
    if (selected == handle)
        selected.clear();
}

QList<SimulatedMessagesApp::NodePtr> SimulatedMessagesApp::visibleRows() const
{
    QList<NodePtr> rows;
    // Stops at whichever comes first, the end of the list or of the page, so a topRow past the end
    // gives no rows.
    for (qsizetype i = topRow; i < m_conversations.size() && i < topRow + pageSize; ++i)
        rows.append(m_conversations[i].row);
    return rows;
}

const SimulatedMessagesApp::Node *SimulatedMessagesApp::asNode(const AXElement &element)
{
    // Null for a null element and for one of another kind; callers report both as a failure or an
    // empty answer.
    return dynamic_cast<const Node *>(element.get());
}

bool SimulatedMessagesApp::hasApplication(const QString &bundleIdentifier) const
{
    return installed && bundleIdentifier == QStringLiteral("com.apple.MobileSMS");
}

std::optional<qint64> SimulatedMessagesApp::runningApplication(const QString &bundleIdentifier) const
{
    if (installed && running && bundleIdentifier == QStringLiteral("com.apple.MobileSMS"))
        return messagesPid;
    return std::nullopt;
}

bool SimulatedMessagesApp::openUrl(const QUrl &url)
{
    // Recorded first, so attempts that fail are listed too.
    openedUrls.append(url.toString());
    if (openFails)
        return false;
    // The open still counts as successful, but focus and selection stay as they were.
    if (!running || url.scheme() != QStringLiteral("sms"))
        return true;
    if (openBringsForward)
        frontmost = messagesPid;
    // The path of "sms:123" is "123", which is compared with the handles as they were added. An
    // unknown handle keeps the current selection.
    if (openSelects && row(url.path()))
        selected = url.path();
    return true;
}

AXElement SimulatedMessagesApp::applicationElement(qint64 pid)
{
    return pid == messagesPid ? m_app : nullptr;
}

bool SimulatedMessagesApp::setMessagingTimeout(const AXElement &element, double seconds)
{
    if (!asNode(element))
        return false;
    messagingTimeout = seconds;
    return true;
}

AXValue SimulatedMessagesApp::attribute(const AXElement &element, const QString &name)
{
    const Node *n = asNode(element);
    if (!n)
        return {};
    if (n->computed) {
        AXValue v = n->computed(name);
        if (!std::holds_alternative<std::monostate>(v))
            return v;
    }
    // Children come from the node's lists, so an AXChildren entry among the stored attributes is
    // not consulted.
    if (name == children)
        return asElements(n->dynamicChildren ? n->dynamicChildren() : n->children);
    return n->attributes.value(name);
}

std::optional<QStringList> SimulatedMessagesApp::actionNames(const AXElement &element)
{
    const Node *n = asNode(element);
    // No value means the element is not a node of this tree; a node without actions gives an empty
    // list instead.
    if (!n)
        return std::nullopt;
    QStringList names;
    for (const Action &a : n->actions)
        names.append(a.name);
    return names;
}

std::optional<QString> SimulatedMessagesApp::actionDescription(const AXElement &element, const QString &action)
{
    if (const Node *n = asNode(element))
        for (const Action &a : n->actions)
            if (a.name == action)
                return a.description;
    return std::nullopt;
}

bool SimulatedMessagesApp::performAction(const AXElement &element, const QString &action)
{
    const Node *n = asNode(element);
    // A scripted failure returns before the action is recorded or run, and onAction is not called.
    if (!n || failingActions.contains(action))
        return false;
    for (const Action &a : n->actions) {
        if (a.name != action)
            continue;
        // Recorded before it runs, while onAction comes after, so the hook sees the action's
        // effects and can change the state for the next step.
        performed.append(action);
        const bool ok = a.perform ? a.perform() : true;
        if (onAction)
            onAction(action);
        return ok;
    }
    return false;
}

bool SimulatedMessagesApp::isSameElement(const AXElement &a, const AXElement &b) const
{
    // Identity is the node's address, not its content, and two null elements do not count as the
    // same.
    return a && a.get() == b.get();
}
