/*
 * Talks to a chat-completions server on the loopback interface along two separate paths.
 * isAvailable answers at once from the last probe, kept under m_mutex, and queues startProbe to
 * the model's thread when needed; finishProbe stores the result and asks isAvailable again, which
 * announces a change. respond blocks its calling thread in a local event loop and registers its
 * reply in the shared Requests, where abortAll and the destructor can reach it. Both paths call
 * endpoint() afresh, so a changed setting counts from the next call.
 */
#include "platform/LocalChatCompletionsModel.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QEventLoop>
#include <QFutureWatcher>
#include <QHostAddress>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkProxy>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QSettings>
#include <QSet>
#include <QTcpSocket>
#include <QThreadPool>
#include <QTimer>
#include <QWaitCondition>
#include <QtConcurrent/QtConcurrentRun>

namespace {

// Makes a new object per call because one QSettings object must not be shared between threads, and
// respond may run outside the main thread.
QSettings userDefaults() { return QSettings(QStringLiteral("Wendlow"), QStringLiteral("Tavrune")); }

}   // namespace

bool LocalChatCompletionsModel::isLoopbackHost(const QString &host)
{
    if (host.compare(QLatin1String("localhost"), Qt::CaseInsensitive) == 0)
        return true;
    QHostAddress address;
    if (!address.setAddress(host))
        return false;   // a name other than localhost could resolve anywhere
    if (address.isLoopback())
        return true;
    bool mapped = false;
    const quint32 v4 = address.toIPv4Address(&mapped);   // ::ffff:127.x.y.z
    return mapped && (v4 >> 24) == 127;
}

std::optional<QUrl> LocalChatCompletionsModel::endpoint(QString *why)
{
    const auto fail = [why](const char *reason) -> std::optional<QUrl> {
        if (why)
            *why = QString::fromLatin1(reason);
        return std::nullopt;
    };
    const QString text = userDefaults().value(QStringLiteral("localModelURL")).toString().trimmed();
    if (text.isEmpty())
        return fail("No local model address is set.");
    // Strict parsing rejects a malformed address that tolerant parsing would quietly repair. Text
    // without a scheme, such as "localhost:8080", reads "localhost" as the scheme and fails on the
    // empty host.
    QUrl url(text, QUrl::StrictMode);
    if (!url.isValid() || url.host().isEmpty())
        return fail("The local model address is not a valid URL.");
    const QString scheme = url.scheme().toLower();
    if (scheme != QLatin1String("http") && scheme != QLatin1String("https"))
        return fail("The local model address must use http or https.");
    if (!isLoopbackHost(url.host()))
        return fail("The local model address must be on this machine.");
    if (!url.userInfo().isEmpty() || url.hasQuery() || url.hasFragment())
        return fail("The local model address must be a plain base address.");
    QString path = url.path();
    while (path.endsWith(u'/'))
        path.chop(1);
    url.setPath(path + QStringLiteral("/v1/chat/completions"));
    return url;
}

// The requests in flight, shared with the threads that make them so that a quit can
// reach each one from the main thread.
struct LocalChatCompletionsModel::Requests {
    // Guards closed and active together.
    QMutex mutex;
    // Woken whenever a request takes its reply out of active.
    QWaitCondition idle;
    // Goes from false to true once and is not reset, so a model that has been closed makes no more
    // requests.
    bool closed = false;
    // Not owned: respond deletes its reply, but only after removing it from here under the mutex,
    // so a pointer found here under the lock is still valid.
    QSet<QNetworkReply *> active;

    // Queued into the reply's own thread, where its event loop runs.
    static void abort(QNetworkReply *reply)
    {
        QMetaObject::invokeMethod(
            reply, [reply] { reply->abort(); }, Qt::QueuedConnection);
    }
};

LocalChatCompletionsModel::LocalChatCompletionsModel(int deadlineMs, QObject *parent)
    : LanguageModel(parent), m_deadlineMs(deadlineMs), m_requests(std::make_shared<Requests>())
{
    if (QCoreApplication *app = QCoreApplication::instance())
        QObject::connect(app, &QCoreApplication::aboutToQuit, this, &LocalChatCompletionsModel::abortAll);
    isAvailable();   // the first probe starts now, not when the screen first asks
}

LocalChatCompletionsModel::~LocalChatCompletionsModel()
{
    // Waiting on idle releases the mutex so that each respond can remove its reply. The wait ends
    // after 5 seconds at the latest; a thread that is later still keeps Requests alive through its
    // own shared_ptr.
    abortAll();
    QMutexLocker lock(&m_requests->mutex);
    QDeadlineTimer patience(5000);
    while (!m_requests->active.isEmpty() && !patience.hasExpired())
        m_requests->idle.wait(&m_requests->mutex, patience);
}

void LocalChatCompletionsModel::abortAll()
{
    // Setting closed and walking active under one lock leaves no gap: a request either sees closed
    // before posting or is already in the set. The lock also keeps the replies from being deleted
    // while their aborts are queued.
    QMutexLocker lock(&m_requests->mutex);
    m_requests->closed = true;
    for (QNetworkReply *reply : std::as_const(m_requests->active))
        Requests::abort(reply);
}

bool LocalChatCompletionsModel::isAvailable() const
{
    const auto url = endpoint();
    const QString key = url ? url->toString() : QString();
    bool answer = false;
    bool probe = false;
    bool changed = false;
    {
        QMutexLocker lock(&m_mutex);
        if (url) {
            // A result counts only for the address it was made for. After an address change the
            // answer is false until the new probe ends, while a result 6000 ms old for the same
            // address is still returned as the refresh starts.
            const bool known = m_probedAt.isValid() && key == m_probedKey;
            answer = known && m_reachable;
            // m_probing holds back a second probe until finishProbe clears it, however often the
            // question is asked.
            probe = !m_probing && (!known || m_probedAt.elapsed() >= probeMaxAgeMs);
            m_probing = m_probing || probe;
        }
        // Compared with the answer last given, so a transition is announced once and repeated
        // equal answers stay silent.
        changed = answer != m_lastAnswer;
        m_lastAnswer = answer;
    }
    if (probe || changed) {
        auto *self = const_cast<LocalChatCompletionsModel *>(this);
        // Queued because callers may be on another thread, and so that a slot calling isAvailable
        // again does not run inside this call.
        QMetaObject::invokeMethod(
            self,
            [self, probe, changed, url] {
                // probe is set only where url has a value, so the dereference holds.
                if (probe)
                    self->startProbe(*url);
                if (changed)
                    emit self->availabilityChanged();
            },
            Qt::QueuedConnection);
    }
    return answer;
}

// Main thread: one probe at a time, on the thread pool, its answer taken back here.
void LocalChatCompletionsModel::startProbe(const QUrl &url) const
{
    auto *watcher = new QFutureWatcher<bool>(const_cast<LocalChatCompletionsModel *>(this));
    const QString key = url.toString();
    // Connected before setFuture, otherwise a task that ends at once could finish unnoticed. The
    // watcher is a child of the model, so a result arriving after the model's destruction calls
    // nothing.
    QObject::connect(watcher, &QFutureWatcherBase::finished, watcher, [this, watcher, key] {
        finishProbe(key, watcher->result());
        watcher->deleteLater();
    });
    const QString host = url.host();
    // A URL without a port gets its scheme's default, 443 for https and 80 for http.
    const auto port = quint16(url.port(url.scheme().toLower() == QLatin1String("https") ? 443 : 80));
    // The task captures copies of host and port and not the model, so it may outlive it. It only
    // opens a TCP connection, so "reachable" means that something listens there, not that it
    // speaks the API.
    watcher->setFuture(QtConcurrent::run(QThreadPool::globalInstance(), [host, port] {
        QTcpSocket socket;
        socket.setProxy(QNetworkProxy::NoProxy);
        socket.connectToHost(host, port);
        const bool reachable = socket.waitForConnected(connectProbeMs);
        socket.abort();
        return reachable;
    }));
}

void LocalChatCompletionsModel::finishProbe(const QString &key, bool reachable) const
{
    {
        QMutexLocker lock(&m_mutex);
        m_probing = false;
        // The address that was probed, which may no longer be the one in the settings.
        m_probedKey = key;
        m_reachable = reachable;
        // Restarted after a failure too, so an absent server is probed again only after
        // probeMaxAgeMs.
        m_probedAt.start();
    }
    // Called outside the block above because isAvailable locks the non-recursive m_mutex itself.
    // With the clock just restarted, an unchanged address starts no further probe here.
    isAvailable();   // announces a change, or probes again when the address moved meanwhile
}

// Blocks until the answer is complete, fails or runs out of time. The result holds either the text
// with an empty reason, or no text and the reason.
LanguageModel::Answer LocalChatCompletionsModel::respond(const QString &instructions, const QString &prompt,
                                                         double temperature) const
{
    QString why;
    const auto url = endpoint(&why);
    if (!url)
        return {std::nullopt, why};

    const QString model = userDefaults().value(QStringLiteral("localModelName"), QStringLiteral("local")).toString();
    const QJsonObject body{
        {QStringLiteral("model"), model},
        {QStringLiteral("messages"),
         QJsonArray{
             QJsonObject{{QStringLiteral("role"), QStringLiteral("system")}, {QStringLiteral("content"), instructions}},
             QJsonObject{{QStringLiteral("role"), QStringLiteral("user")}, {QStringLiteral("content"), prompt}}}},
        {QStringLiteral("temperature"), temperature},
        {QStringLiteral("stream"), false},
    };

    // Local to the call because a network manager and its replies must be used in the thread that
    // made them.
    QNetworkAccessManager manager;
    manager.setProxy(QNetworkProxy::NoProxy);
    QNetworkRequest request(*url);
    request.setHeader(QNetworkRequest::ContentTypeHeader, QStringLiteral("application/json"));
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
    // With the defaults this is 30000 ms of silence within a 60000 ms deadline; a shorter deadline
    // lowers both.
    request.setTransferTimeout(qMin(transferTimeoutMs, m_deadlineMs));

    // Keep the shared state alive while this thread may still touch it.
    const std::shared_ptr<Requests> requests = m_requests;
    QEventLoop loop;
    QByteArray received;
    bool tooLarge = false;
    bool timedOut = false;
    QNetworkReply *reply = nullptr;
    {
        // The check, the post and the insert share one lock, so abortAll cannot slip in between
        // and miss this reply.
        QMutexLocker lock(&requests->mutex);
        if (requests->closed)
            return {std::nullopt, QStringLiteral("The application is quitting.")};
        reply = manager.post(request, QJsonDocument(body).toJson(QJsonDocument::Compact));
        requests->active.insert(reply);
    }
    QTimer deadline;
    deadline.setSingleShot(true);
    QObject::connect(&deadline, &QTimer::timeout, reply, [&] {
        timedOut = true;
        reply->abort();
    });
    QObject::connect(reply, &QNetworkReply::readyRead, &loop, [&] {
        // Reads at most one byte past the limit, enough to detect an oversized answer without
        // storing it. With 1048000 bytes received, up to 577 more are taken.
        received += reply->read(maxAnswerBytes + 1 - received.size());
        if (received.size() > maxAnswerBytes) {
            tooLarge = true;
            reply->abort();
        }
    });
    QObject::connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
    deadline.start(m_deadlineMs);
    // A quit issued before exec has no effect, so entering the loop with a finished reply would
    // wait for a signal already gone.
    if (!reply->isFinished())
        loop.exec();
    deadline.stop();
    bool aborted = false;
    {
        // The reply must leave the set before it is deleted below. The wake-up lets a waiting
        // destructor check whether the set is empty.
        QMutexLocker lock(&requests->mutex);
        requests->active.remove(reply);
        aborted = requests->closed;
        requests->idle.wakeAll();
    }
    // Picks up bytes that arrived with the end of the reply and were not announced by readyRead.
    if (!tooLarge && reply->bytesAvailable() > 0)
        received += reply->read(maxAnswerBytes + 1 - received.size());
    tooLarge = tooLarge || received.size() > maxAnswerBytes;

    const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    const QNetworkReply::NetworkError error = reply->error();
    const QString errorText = reply->errorString();
    // Any abort still queued for the reply goes with it.
    delete reply;

    // The causes known here are tested before the general network error, since each abort also
    // sets an error and its text would hide the reason.
    if (timedOut)
        return {std::nullopt, QStringLiteral("The local model did not finish its answer in time.")};
    // An answer that completed without error is still returned, even when the application began to
    // quit meanwhile.
    if (error != QNetworkReply::NoError && aborted)
        return {std::nullopt, QStringLiteral("The application is quitting.")};
    if (tooLarge)
        return {std::nullopt, QStringLiteral("The local model's answer is too large.")};
    if (error != QNetworkReply::NoError)
        return {std::nullopt, errorText};
    // Qt reports 4xx and 5xx as network errors above; what ends here is, for example, an
    // unfollowed redirect such as 302.
    if (status != 200)
        return {std::nullopt, QStringLiteral("The local model answered with HTTP status %1.").arg(status)};

    const std::optional<QString> text = parseAnswer(received);
    if (!text)
        return {std::nullopt, QStringLiteral("The local model's answer is not a chat completion.")};
    return {*text, QString()};
}

std::optional<QString> LocalChatCompletionsModel::parseAnswer(const QByteArray &body)
{
    if (body.size() > maxAnswerBytes)
        return std::nullopt;
    QJsonParseError parseError;
    const QJsonDocument document = QJsonDocument::fromJson(body, &parseError);
    if (parseError.error != QJsonParseError::NoError || !document.isObject())
        return std::nullopt;
    // A missing key, a wrong type or an empty array yields an undefined or empty value at each
    // step, so the single isString test below covers every other shape.
    const QJsonValue content = document.object()
                                   .value(QStringLiteral("choices"))
                                   .toArray()
                                   .at(0)
                                   .toObject()
                                   .value(QStringLiteral("message"))
                                   .toObject()
                                   .value(QStringLiteral("content"));
    if (!content.isString())
        return std::nullopt;
    return content.toString();
}
