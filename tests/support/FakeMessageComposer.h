#pragma once

#include "platform/MessageComposer.h"

// A messaging app that is missing, takes every hand-off, fails it, never answers, or
// (misbehaving) answers twice. Answers arrive queued, as the real layer's do.
class FakeMessageComposer final : public MessageComposer {
    Q_OBJECT
public:
    enum class Mode { Unavailable, Succeeds, Fails, NeverReports, ReportsTwice };

    struct HandOff {
        QStringList recipients;
        QString text;
    };

    Mode mode = Mode::Succeeds;
    QString failure = QStringLiteral("The phone is not connected.");
    QList<HandOff> handOffs;
    int availabilityChecks = 0;

    bool canCompose(const QString &text) const override;
    void compose(const QStringList &recipients, const QString &text, OutcomeCallback done) override;

    // Reports on the hand-offs that were never answered.
    void reportPending(const Outcome &outcome);

private:
    QList<OutcomeCallback> m_pending;
};
