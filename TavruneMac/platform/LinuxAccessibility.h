#pragma once

#include "platform/Accessibility.h"

// Linux has no Messages application and no accessibility bridge to it: no
// application is found on the computer or running, none is frontmost and no element exists. Trust is
// no gate here. The workspace opens nothing: a messaging URL handed to some other
// program would open a conversation the user did not ask to see.
class LinuxAccessibility final : public Accessibility {
public:
    bool isProcessTrusted() const override { return true; }
    void promptForTrust() override {}

    bool hasApplication(const QString &) const override { return false; }
    std::optional<qint64> runningApplication(const QString &) const override { return std::nullopt; }
    std::optional<qint64> frontmostApplication() const override { return std::nullopt; }
    bool openUrl(const QUrl &) override { return false; }

    AXElement applicationElement(qint64) override { return nullptr; }
    bool setMessagingTimeout(const AXElement &, double) override { return false; }

    AXValue attribute(const AXElement &, const QString &) override { return {}; }
    std::optional<QStringList> actionNames(const AXElement &) override { return std::nullopt; }
    std::optional<QString> actionDescription(const AXElement &, const QString &) override { return std::nullopt; }
    bool performAction(const AXElement &, const QString &) override { return false; }
    bool isSameElement(const AXElement &a, const AXElement &b) const override { return a && a == b; }
};
