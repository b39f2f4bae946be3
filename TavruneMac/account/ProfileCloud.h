#pragma once

#include "account/CloudTransport.h"
#include "account/OnboardingProfile.h"

#include <QJsonObject>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QSet>
#include <QString>
#include <QUrl>
#include <functional>
#include <memory>
#include <optional>
#include <utility>
#include <variant>
#include <vector>

class Clock;

// The one client of the optional cloud account: sign-in, the session kept in the
// keychain, the profile row and the city-search function. All state lives on the main
// thread; operations take a callback that runs later on the main thread (never inside
// the call), unless the given context object is gone by then. Several operations may be
// in flight at once; at most one session refresh runs, and every caller that needs a
// fresh token waits for it. Nothing of a request, reply or session is ever logged.
class ProfileCloud : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool signedIn READ isSignedIn NOTIFY sessionChanged)
public:
    // A failure shown to the user in its own words. `cloud` texts are this client's own
    // (the constants below); the others carry the network stack's, the JSON reader's or
    // the secure store's description.
    struct Failure {
        enum class Kind { cloud, transport, json, store };
        Kind kind = Kind::cloud;
        QString message;

        QString description() const { return message; }
        bool operator==(const Failure &) const = default;
    };

    // A value, or the failure that stopped the operation.
    template <typename T>
    class Result {
    public:
        Result(T value) : m_state(std::move(value)) {}
        Result(Failure failure) : m_state(std::move(failure)) {}
        bool ok() const { return m_state.index() == 0; }
        explicit operator bool() const { return ok(); }
        const T &value() const { return std::get<0>(m_state); }
        const Failure &failure() const { return std::get<1>(m_state); }

    private:
        std::variant<T, Failure> m_state;
    };

    struct Session {
        struct User {
            QString id;
            std::optional<QString> email;
            bool operator==(const User &) const = default;
        };
        QString access_token;
        QString refresh_token;
        std::optional<double> expires_at;   // seconds since 1970
        User user;

        bool operator==(const Session &) const = default;
        QByteArray toJsonBytes() const;
        // Other members are ignored; a missing or mistyped required one fails.
        static std::optional<Session> fromJsonBytes(const QByteArray &bytes, QString *error = nullptr);
    };

    using Done = std::function<void(std::optional<Failure>)>;
    template <typename T>
    using Then = std::function<void(Result<T>)>;
    using Query = QList<std::pair<QString, QString>>;

    static inline const QString sessionAccount = QStringLiteral("supabase-session");
    static inline const QString deletionConfirmation = QStringLiteral("DELETE");
    static constexpr int requestTimeoutMs = 20000;
    static constexpr double tokenMarginSeconds = 60;

    static inline const QString notConfiguredText = QStringLiteral("Cloud profiles are not configured in this build.");
    static inline const QString refusedText = QStringLiteral(
        "The service could not complete this request. Check your sign-in details and connection, then try again.");
    static inline const QString verifyEmailText = QStringLiteral("Verify your email to continue.");
    static inline const QString accountChangedText = QStringLiteral("Your account changed. Please try again.");
    static inline const QString emailMismatchText = QStringLiteral("Verify the email shown in your profile first.");
    static inline const QString cancelledText = QStringLiteral("Operation canceled");

    // The application's client over the network, created on first use (which reads the
    // stored session). Lives for the whole run.
    static ProfileCloud &shared();

    // A client over the given transport and clock; reads the stored session now.
    ProfileCloud(std::shared_ptr<CloudTransport> transport, Clock &clock, QObject *parent = nullptr);
    ~ProfileCloud() override;

    // Deployment configuration, read at each use: the compiled-in resource, or the
    // override while one is set (tests).
    static QJsonObject configuration();
    static void setConfigurationOverride(std::optional<QJsonObject> configuration);
    static std::optional<QUrl> baseURL();   // only an https address
    static QString publishableKey();
    static bool isConfigured();
    static bool placesEnabled();

    const std::optional<Session> &session() const { return m_session; }
    bool isSignedIn() const { return m_session.has_value(); }
    std::optional<QString> email() const;

    // Account operations. Sign-out and deletion forget the session on this device whatever
    // the service answers: their failure is the service's (or the token's) with the session
    // gone, unless the session itself could not be forgotten (a store failure; still signed
    // in). Callers tell the two apart by isSignedIn().
    void sendEmailCode(const QString &email, QObject *context, Done done);
    void verifyEmailCode(const QString &email, const QString &code, QObject *context, Done done);
    void signIn(const QString &email, const QString &password, QObject *context, Done done);
    void signOut(QObject *context, Done done);
    void deleteAccount(QObject *context, Done done);

    // The profile row and the city-search function.
    void fetchProfile(QObject *context, Then<std::optional<OnboardingProfile>> done);
    void saveProfile(const OnboardingProfile &profile, QObject *context, Done done);
    void places(const QJsonObject &body, QObject *context, Then<QByteArray> done);

    // The row as written for a profile and account, and the profile read from a row.
    static QJsonObject profileRow(const OnboardingProfile &profile, const QString &userID);
    static OnboardingProfile profileFromRow(const QJsonObject &row, const std::optional<QString> &email);

    // The request core, used by the operations above.
    static Result<CloudTransport::Request> buildRequest(const QString &path, const QString &method, const Query &query,
                                                        const QJsonObject &body, const std::optional<QString> &token);
    // Returns the transport handle of the request sent (0 when none was sent).
    CloudTransport::Handle request(const QString &path, const QString &method, const Query &query,
                                   const QJsonObject &body, const std::optional<QString> &token, QObject *context,
                                   Then<QByteArray> done);
    void validAccessToken(QObject *context, Then<QString> done);
    std::optional<Failure> storeSession(const Session &session);
    std::optional<Failure> clearSession();

signals:
    void sessionChanged();

private:
    friend class ProfileCloudTestHook;

    struct Refresh {
        quint64 id = 0;
        CloudTransport::Handle handle = 0;
        std::vector<Then<QString>> waiters;   // the starter first
    };

    // Runs fn on the main thread after the current call returns, unless context is gone.
    void later(QObject *context, std::function<void()> fn);
    void refreshSession(const Session &session, Then<Session> done);
    void finishRefresh(quint64 id, const Result<QString> &outcome);
    void endSession(const std::optional<Failure> &serviceFailure, const Done &finish);
    void signInRequest(const QString &path, const Query &query, const QJsonObject &body, QObject *context, Done done);
    void loadStoredSession();

    std::shared_ptr<CloudTransport> m_transport;
    Clock &m_clock;
    std::optional<Session> m_session;
    std::optional<Refresh> m_refresh;
    quint64 m_nextRefresh = 1;
    QSet<CloudTransport::Handle> m_inFlight;

    static bool s_allowPlainHttp;   // only the tests' hook sets it
};
