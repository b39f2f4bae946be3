#pragma once

#include "account/OnboardingProfile.h"
#include "account/ProfileCloud.h"

#include <QObject>
#include <QString>
#include <functional>

// What the sign-in sheet decides: its fields, which controls are enabled, and the three
// actions with one busy flag and one notice. The sheet only shows this state.
class AccountSignInLogic : public QObject {
    Q_OBJECT
public:
    using SignedIn = std::function<void(const OnboardingProfile &)>;

    static inline const QString codeSentText = QStringLiteral("Check your inbox for a verification code.");

    explicit AccountSignInLogic(SignedIn onSignedIn, ProfileCloud &cloud = ProfileCloud::shared(),
                                QObject *parent = nullptr);

    const QString &email() const { return m_email; }
    const QString &password() const { return m_password; }
    const QString &code() const { return m_code; }
    bool usePassword() const { return m_usePassword; }
    bool busy() const { return m_busy; }
    const QString &notice() const { return m_notice; }

    // The profile to hand over when the account has no stored one (the default unless the
    // presenter gives its own), so a first sign-in keeps what was typed on this device.
    void setLocalProfile(const OnboardingProfile &profile) { m_localProfile = profile; }

    void setEmail(const QString &email);
    void setPassword(const QString &password);
    void setCode(const QString &code);
    // Switching ways empties the notice, the password and the code; the e-mail stays.
    void setUsePassword(bool usePassword);

    bool canSignIn() const { return !m_busy && !m_email.isEmpty() && !m_password.isEmpty(); }
    bool canSendCode() const { return !m_busy && !m_email.isEmpty(); }
    bool canVerify() const { return !m_busy && !m_code.isEmpty(); }
    bool canCancel() const { return !m_busy; }
    bool canSwitchWay() const { return !m_busy; }

    void signInWithPassword();
    void sendCode();
    void verifyCode();
    void cancel();

signals:
    void changed();
    // The sheet should close (after a completed sign-in or a cancel).
    void dismissRequested();

private:
    using Action = std::function<void(ProfileCloud::Done finish)>;
    void perform(Action action);
    void finishSignIn(ProfileCloud::Done finish);

    SignedIn m_onSignedIn;
    ProfileCloud &m_cloud;
    OnboardingProfile m_localProfile;
    QString m_email;
    QString m_password;
    QString m_code;
    bool m_usePassword = true;
    bool m_busy = false;
    QString m_notice;
};
