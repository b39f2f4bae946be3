#pragma once

#include "platform/MessageComposer.h"
#include "replying/MessageReviewResult.h"

#include <QObject>
#include <optional>

// Hands one reply at a time to the messaging app and tells its caller how the hand-off ended.
// Main thread only.
class MacMessageSender : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool sending READ sending NOTIFY sendingChanged)
    Q_PROPERTY(std::optional<QString> error READ error WRITE setError NOTIFY errorChanged)
public:
    using Completion = std::function<void(const MessageReviewResult &)>;

    static inline const QString unavailableSentence = QStringLiteral(
        "No app on this computer opens sms: links, so the reply could not be handed over. Your draft has been kept: "
        "Copy on the reply screen puts it on the clipboard.");
    static inline const QString failurePrefix = QStringLiteral("The reply was not handed over: ");

    explicit MacMessageSender(MessageComposer &composer, QObject *parent = nullptr);

    bool sending() const { return m_sending; }
    const std::optional<QString> &error() const { return m_error; }
    void setError(const std::optional<QString> &error);

    // Returns at once. Does nothing while a hand-off runs, without recipients, or for a
    // text that is only white space. When no app can take it, only error is set;
    // otherwise completion is called once when the hand-off ends.
    void send(const QStringList &recipients, const QString &text, Completion completion);

signals:
    void sendingChanged();
    void errorChanged();

private:
    void finish(quint64 handOff, const MessageComposer::Outcome &outcome);
    void setSending(bool sending);

    MessageComposer &m_composer;
    bool m_sending = false;
    std::optional<QString> m_error;
    std::optional<quint64> m_running;   // the hand-off waiting for its report
    quint64 m_nextHandOff = 1;
    Completion m_completion;
};
