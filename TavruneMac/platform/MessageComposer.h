#pragma once

#include <QObject>
#include <QString>
#include <QStringList>
#include <functional>

// Hands a reply to the user's messaging app, which opens it for the user to send.
// "Submitted" means handed over, never sent: delivery is never known here.
class MessageComposer : public QObject {
    Q_OBJECT
public:
    struct Outcome {
        bool submitted = false;
        QString errorDescription;   // set when not submitted
    };
    using OutcomeCallback = std::function<void(const Outcome &)>;

    explicit MessageComposer(QObject *parent = nullptr) : QObject(parent) {}
    ~MessageComposer() override = default;

    // Whether a messaging app is there and can take this text as the one item.
    virtual bool canCompose(const QString &text) const = 0;
    // Starts a hand-off. `done` is called exactly once, later, on this object's thread.
    virtual void compose(const QStringList &recipients, const QString &text, OutcomeCallback done) = 0;
};
