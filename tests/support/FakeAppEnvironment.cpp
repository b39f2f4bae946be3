/*
 * Assembles an application-model environment whose callbacks work on this object's own maps,
 * counters and scripted results. The callbacks capture this object, so it must outlive the
 * environment that make() returns. Files and errors are looked up at each call and can change
 * between calls, while the arguments and sealedFiles are read once, inside make().
 */
#include "support/FakeAppEnvironment.h"

#include "deletion/MacDeletionEngine.h"
#include "support/SimulatedMessagesDriver.h"

#include <QThread>

FakeAppEnvironment::FakeAppEnvironment() { model->setAvailable(false); }

void FakeAppEnvironment::setConversations(QList<Conversation> conversations)
{
    QMutexLocker lock(&m_mutex);
    m_result = std::move(conversations);
}

void FakeAppEnvironment::setReadError(const QString &error)
{
    QMutexLocker lock(&m_mutex);
    m_result = error;
}

AppModelEnvironment FakeAppEnvironment::make()
{
    AppModelEnvironment env;
    env.clock = &clock;
    env.arguments = arguments;
    env.homePath = home.path();
    env.readConversations = [this]() -> AppModelEnvironment::ReadResult {
        // Waits before taking the lock, so a test can still replace the result during a hold. A
        // held read is counted only after its release.
        while (m_hold)
            QThread::msleep(1);
        ++m_reads;
        QMutexLocker lock(&m_mutex);
        return m_result;
    };
    env.loadSealed = [this](const QString &name) {
        AppModelEnvironment::Loaded loaded;
        // A scripted error wins over stored bytes; a name found in neither map returns a default
        // Loaded.
        if (loadErrors.contains(name))
            loaded.error = loadErrors.value(name);
        else if (files.contains(name))
            loaded.bytes = files.value(name);
        return loaded;
    };
    env.saveSealed = [this](const QString &name, const QByteArray &bytes) -> std::optional<QString> {
        // A failing save leaves the files, the save counts and the history untouched.
        if (saveError)
            return saveError;
        files.insert(name, bytes);
        ++saves[name];
        history[name].append(bytes);
        return std::nullopt;
    };
    env.clearCache = [this]() -> std::optional<QString> {
        if (clearError)
            return clearError;
        for (const char *name : {"inbox.enc", "drafts.enc", "preferences.enc"})
            files.remove(QLatin1String(name));
        return std::nullopt;
    };
    // Comes after the map callbacks are set, so that the secure store can take their place.
    if (sealedFiles)
        AppModelEnvironment::useSecureStore(env);
    env.contactStore = contacts;
    env.eventStore = events;
    env.languageModel = model;
    env.keychain = keychain;
    env.messageComposer = composer;
    // Never the network: the sync endpoint gets an in-process link.
    env.makeNearbyLink = nearby.factory();
    env.makeDeletionEngine = [this] {
        // A deletion engine over an empty simulated Messages application.
        auto store = std::make_shared<InMemoryMessagesStore>(&clock);
        MacDeletionEngine::Dependencies deps;
        deps.reader = store;
        deps.journal = std::make_shared<InMemoryJournalStore>();
        deps.driver = std::make_unique<SimulatedMessagesDriver>(*store, clock);
        deps.clock = &clock;
        return std::make_unique<MacDeletionEngine>(std::move(deps));
    };
    return env;
}
