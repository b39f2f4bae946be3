#pragma once

#include <QByteArray>
#include <QString>

// The platform's store of small secrets: one item of raw bytes per service and
// account. A read tells "no such item" apart from "could not look" (keyring locked,
// secret service absent, time-out), so that callers never take a failure for an
// empty keyring. Implementations never fall back to keeping values in clear.
class Keychain {
public:
    enum class Status {
        ok,
        notFound,   // confirmed: the keyring holds no item for this service and account
        failed,   // the keyring could not be asked or refused the operation
    };

    struct ReadResult {
        Status status = Status::failed;
        QByteArray value;   // the item's bytes when status is ok

        static ReadResult found(QByteArray bytes) { return {Status::ok, std::move(bytes)}; }
        static ReadResult notFound() { return {Status::notFound, {}}; }
        static ReadResult failed() { return {Status::failed, {}}; }
    };

    virtual ~Keychain() = default;

    // May ask the user to unlock the keyring, and waits for the answer: never on the main thread.
    virtual ReadResult read(const QString &service, const QString &account) = 0;
    // The same read without asking the user anything: a locked keyring answers failed at
    // once, so it can be repeated to notice the keyring being unlocked.
    virtual ReadResult readQuietly(const QString &service, const QString &account) = 0;
    // Replaces the value of an existing item; notFound when there is none (nothing added).
    virtual Status update(const QString &service, const QString &account, const QByteArray &value) = 0;
    // Adds an item; ok or failed.
    virtual Status add(const QString &service, const QString &account, const QByteArray &value) = 0;
    // Deletes the item; notFound when there was none.
    virtual Status remove(const QString &service, const QString &account) = 0;
};
