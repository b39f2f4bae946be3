#pragma once

#include "account/ProfileCloud.h"

#include <QJsonObject>

// Test-only access to the cloud client: plain-http base addresses (for a local test
// server) and a scoped deployment configuration. The application has no such switch.
class ProfileCloudTestHook {
public:
    static void allowPlainHttp(bool allow) { ProfileCloud::s_allowPlainHttp = allow; }
};

// Sets the deployment configuration for one test and puts the built-in one back after.
class ScopedCloudConfiguration {
public:
    explicit ScopedCloudConfiguration(const QJsonObject &configuration)
    {
        ProfileCloud::setConfigurationOverride(configuration);
    }
    ~ScopedCloudConfiguration()
    {
        ProfileCloud::setConfigurationOverride(std::nullopt);
        ProfileCloudTestHook::allowPlainHttp(false);
    }
    ScopedCloudConfiguration(const ScopedCloudConfiguration &) = delete;
    ScopedCloudConfiguration &operator=(const ScopedCloudConfiguration &) = delete;

    // A complete configuration for the given address.
    static QJsonObject configured(const QString &url = QStringLiteral("https://cloud.example.test"), bool places = true)
    {
        return QJsonObject{{"SupabaseURL", url},
                           {"SupabasePublishableKey", "pk-test"},
                           {"SupabaseAuthReady", true},
                           {"GooglePlacesEnabled", places}};
    }
};
