#pragma once

#include "account/AccountSignInLogic.h"

#include <QDialog>

class QAbstractButton;
class QLabel;
class QLineEdit;
class QProgressBar;
class QPushButton;
class QWidget;

// The cloud sign-in sheet: password or e-mailed code. A completed sign-in hands the
// account's profile to onSignedIn and closes the sheet; the sheet stores nothing itself.
// Open it with open(); it refuses to close while an action runs.
class AccountSignInView : public QDialog {
    Q_OBJECT
public:
    explicit AccountSignInView(AccountSignInLogic::SignedIn onSignedIn, ProfileCloud &cloud = ProfileCloud::shared(),
                               QWidget *parent = nullptr);

    AccountSignInLogic &logic() { return m_logic; }

    void reject() override;

private:
    void sync();

    AccountSignInLogic m_logic;
    QPushButton *m_cancel;
    QLineEdit *m_email;
    QAbstractButton *m_passwordWay;
    QAbstractButton *m_codeWay;
    QWidget *m_passwordGroup;
    QLineEdit *m_password;
    QAbstractButton *m_signIn;
    QWidget *m_codeGroup;
    QPushButton *m_sendCode;
    QLineEdit *m_code;
    QAbstractButton *m_verify;
    QProgressBar *m_progress;
    QLabel *m_notice;
    bool m_signedIn = false;
};
