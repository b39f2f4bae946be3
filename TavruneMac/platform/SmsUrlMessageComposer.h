#pragma once

#include "platform/MessageComposer.h"

#include <QUrl>
#include <memory>

// Opens an "sms:" address with the recipients and the body through the desktop, when
// an application is registered for that scheme (a phone-link app); unavailable otherwise.
class SmsUrlMessageComposer final : public MessageComposer {
    Q_OBJECT
public:
    static constexpr qint64 refreshAfterMs = 5000;

    // Starts asking the desktop for the scheme's handler in the background.
    explicit SmsUrlMessageComposer(QObject *parent = nullptr);
    ~SmsUrlMessageComposer() override;

    bool canCompose(const QString &text) const override;
    void compose(const QStringList &recipients, const QString &text, OutcomeCallback done) override;

    // sms:<recipient>,<recipient>?body=<text>, every part percent-encoded so that no
    // handle or text can add recipients or fields.
    static QUrl smsUrl(const QStringList &recipients, const QString &text);

private:
    struct HandlerProbe;
    void probe() const;

    std::shared_ptr<HandlerProbe> m_probe;
};
