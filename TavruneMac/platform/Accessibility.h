#pragma once

#include <QList>
#include <QString>
#include <QStringList>
#include <QUrl>
#include <memory>
#include <optional>
#include <variant>

// One user-interface element of another application. Opaque: only the layer that
// made it knows what it stands for, and only that layer can tell two apart.
class AccessibilityElement {
public:
    virtual ~AccessibilityElement() = default;
};
using AXElement = std::shared_ptr<const AccessibilityElement>;

// The value of one attribute: text, a Boolean, a number, an element or a list of
// elements. Absent values and failed reads are both monostate.
using AXValue = std::variant<std::monostate, QString, bool, double, AXElement, QList<AXElement>>;

// The platform's accessibility interface: reads and drives the user interface of
// other applications. Every call is synchronous; on an application element whose
// messaging timeout was set, every read and action on it is bounded by that timeout.
class Accessibility {
public:
    virtual ~Accessibility() = default;

    // Whether this process may read and drive other applications. Never prompts.
    virtual bool isProcessTrusted() const = 0;
    // Asks the platform to prompt the user for that trust; the answer is not known here.
    virtual void promptForTrust() = 0;

    // Whether an application with this bundle identifier is on this computer, running or not.
    virtual bool hasApplication(const QString &bundleIdentifier) const = 0;
    // The process id of the first running application with this bundle identifier.
    virtual std::optional<qint64> runningApplication(const QString &bundleIdentifier) const = 0;
    // The process id of the frontmost application, when there is one.
    virtual std::optional<qint64> frontmostApplication() const = 0;
    // Hands a URL to the workspace; false when it could not be opened.
    virtual bool openUrl(const QUrl &url) = 0;

    // The application element of a process.
    virtual AXElement applicationElement(qint64 pid) = 0;
    virtual bool setMessagingTimeout(const AXElement &element, double seconds) = 0;

    virtual AXValue attribute(const AXElement &element, const QString &name) = 0;
    // nullopt when the names could not be read.
    virtual std::optional<QStringList> actionNames(const AXElement &element) = 0;
    virtual std::optional<QString> actionDescription(const AXElement &element, const QString &action) = 0;
    virtual bool performAction(const AXElement &element, const QString &action) = 0;
    // The platform's element equality: the same user-interface element, however reached.
    virtual bool isSameElement(const AXElement &a, const AXElement &b) const = 0;

    // The process-wide implementation of this platform.
    static std::shared_ptr<Accessibility> platform();
};
