#pragma once

#include <QObject>
#include <QString>
#include <optional>

// A language model on this device: whether it can answer now, and one stateless
// request made of the fixed session instructions and one prompt. Every request is a
// new session; nothing carries over between requests.
class LanguageModel : public QObject {
    Q_OBJECT
public:
    struct Answer {
        std::optional<QString> text;   // the answer's text content
        QString error;   // why there is none; never shown to the user
        bool ok() const { return text.has_value(); }
    };

    explicit LanguageModel(QObject *parent = nullptr) : QObject(parent) {}
    ~LanguageModel() override = default;

    // Answers at once from what is known, on any thread; never waits on the network.
    // A change of the answer is announced by availabilityChanged.
    virtual bool isAvailable() const = 0;

    // Blocks until the model answers or fails. Call from a background thread, never
    // from the main thread. Safe to call from several threads at once.
    virtual Answer respond(const QString &instructions, const QString &prompt, double temperature) const = 0;

signals:
    // Emitted on the main thread when isAvailable() would now answer differently.
    void availabilityChanged();
};
