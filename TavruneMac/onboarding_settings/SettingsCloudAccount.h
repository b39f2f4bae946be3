#pragma once

#include <QObject>
#include <QString>
#include <functional>
#include <memory>
#include <optional>

// What the settings window needs of the optional cloud account: whether it is set up in
// this build, the session, and signing out or deleting the account. The application
// adapts its cloud client to this; without one the settings use unconfigured().
class SettingsCloudAccount : public QObject {
    Q_OBJECT
public:
    // The failure's user-facing description, or none on success. Runs on the main thread,
    // once, possibly before the call returns.
    using Done = std::function<void(std::optional<QString> failure)>;

    static inline const QString notConfigured = QStringLiteral("Cloud profiles are not configured in this build.");

    explicit SettingsCloudAccount(QObject *parent = nullptr) : QObject(parent) {}

    virtual bool isConfigured() const = 0;
    virtual bool isSignedIn() const = 0;
    // The signed-in address; none when the session has none.
    virtual std::optional<QString> email() const = 0;
    virtual void signOut(Done done) = 0;
    // Deletes the account on the service, then forgets the local session.
    virtual void deleteAccount(Done done) = 0;

    // A build without cloud configuration: never signed in; every request fails with
    // notConfigured.
    static std::unique_ptr<SettingsCloudAccount> unconfigured();

signals:
    // The configuration or the session changed.
    void changed();
};
