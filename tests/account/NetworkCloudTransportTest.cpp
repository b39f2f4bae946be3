// The network transport end to end against a local HTTP server: what goes on the wire,
// how statuses come back, and the bound on a reply's size. Plain http is let through only
// by the tests' hook; the application accepts https alone.
#include "CloudTestSupport.h"

#include "account/NetworkCloudTransport.h"

#include <QElapsedTimer>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>

namespace {

// Answers each request with the next canned reply and keeps what it received.
class LocalHttpServer : public QObject {
public:
    // No port is given, so the system picks a free one and several servers can run side by side.
    // url() is meaningful once this has run.
    LocalHttpServer()
    {
        EXPECT_TRUE(m_server.listen(QHostAddress::LocalHost));
        connect(&m_server, &QTcpServer::newConnection, this, [this] {
            while (QTcpSocket *socket = m_server.nextPendingConnection()) {
                // One buffer for each connection, shared with the handler, because a request may
                // arrive in several pieces and readyRead can fire for each of them.
                auto buffer = std::make_shared<QByteArray>();
                connect(socket, &QTcpSocket::readyRead, this, [this, socket, buffer] {
                    *buffer += socket->readAll();
                    // The blank line ends the headers. Until it has arrived the length of the body
                    // is unknown, so the handler returns and waits for more.
                    const qsizetype end = buffer->indexOf("\r\n\r\n");
                    if (end < 0)
                        return;
                    // Stays 0 for a request without the header, such as a GET. "content-length:"
                    // has 15 characters, so "Content-Length: 48\r" leaves " 48\r" after mid(15),
                    // and trimming gives 48.
                    qsizetype length = 0;
                    for (const QByteArray &line : buffer->left(end).split('\n'))
                        if (line.toLower().startsWith("content-length:"))
                            length = line.mid(15).trimmed().toLongLong();
                    // The 4 is the blank line's "\r\n\r\n". With end at 200 and a length of 48 the
                    // request is complete at 252 bytes.
                    if (buffer->size() < end + 4 + length)
                        return;
                    // Recorded before the reply is written, so a test whose callback has run can
                    // rely on finding the request here.
                    received.append(*buffer);
                    buffer->clear();
                    if (trickle) {
                        startTrickle(socket);
                        return;
                    }
                    // When the canned replies have run out, the connection is closed without a
                    // response, which the client sees as a failure rather than a hang.
                    const QByteArray reply = replies.isEmpty() ? QByteArray() : replies.takeFirst();
                    socket->write(reply);
                    // disconnectFromHost() first sends what is still pending and then closes, so a
                    // large reply is not cut off.
                    socket->disconnectFromHost();
                });
                connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
            }
        });
    }
    // Ends in a slash, so tests can append a path such as "rest/v1/profiles" directly.
    QString url() const { return QStringLiteral("http://127.0.0.1:%1/").arg(m_server.serverPort()); }

    // The length is counted from the body, so the two agree for an empty and for an oversized
    // reply alike.
    static QByteArray response(int status, const QByteArray &body)
    {
        return "HTTP/1.1 " + QByteArray::number(status) + " X\r\nContent-Type: application/json\r\nContent-Length: "
               + QByteArray::number(body.size()) + "\r\nConnection: close\r\n\r\n" + body;
    }

    static QByteArray redirect(int status, const QString &location)
    {
        return "HTTP/1.1 " + QByteArray::number(status) + " X\r\nLocation: " + location.toUtf8()
            + "\r\nContent-Length: 0\r\nConnection: close\r\n\r\n";
    }

    QList<QByteArray> replies;
    QList<QByteArray> received;
    // Answers 200 with a long body, one byte at each interval, never finishing in time.
    bool trickle = false;
    int trickleIntervalMs = 50;

private:
    void startTrickle(QTcpSocket *socket)
    {
        // Promises 100000 bytes. At one byte every 50 ms they would take 5000 seconds, so the
        // client has to give up by itself.
        socket->write("HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nContent-Length: 100000\r\n\r\n");
        // A child of the socket, so the timer ends with it once the client has hung up.
        auto *timer = new QTimer(socket);
        connect(timer, &QTimer::timeout, socket, [socket] { socket->write(" "); });
        timer->start(trickleIntervalMs);
    }

    QTcpServer m_server;
};

// Server and client share this thread, so both advance only while events are processed here. It
// runs on real time, not the virtual clock, and gives up silently after 10 seconds; the caller
// must check afterwards whether the condition was met.
template <typename Done>
void waitFor(const Done &done)
{
    QElapsedTimer timer;
    timer.start();
    while (!done() && timer.elapsed() < 10000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
}

// The tests build their own ProfileCloud on the real transport instead of calling client(), which
// would use the scripted one.
class NetworkCloudTransportTest : public CloudTest {
protected:
    // The server is a member and already listening when this body runs, so its port is known. Its
    // address is plain http, which has to be allowed before a client uses it.
    NetworkCloudTransportTest()
    {
        ProfileCloudTestHook::allowPlainHttp(true);
        ProfileCloud::setConfigurationOverride(ScopedCloudConfiguration::configured(server.url()));
    }
    LocalHttpServer server;
    std::shared_ptr<NetworkCloudTransport> network = std::make_shared<NetworkCloudTransport>();
};

TEST_F(NetworkCloudTransportTest, SendsTheRequestAndJudgesTheReply)
{
    ProfileCloud cloud(network, clock);
    // Used up in this order by the sign-in, the refused places call and the empty places call
    // below.
    server.replies = {LocalHttpServer::response(200, sessionJson("R1", "A1", nowUnix() + 3600)),
                      LocalHttpServer::response(500, R"({"error":"boom"})"),
                      LocalHttpServer::response(204, {})};

    Outcome signIn;
    cloud.signIn("ada@example.com", "secret", nullptr, signIn.callback());
    waitFor([&] { return signIn.done; });
    EXPECT_EQ(signIn.failure, std::nullopt);
    EXPECT_TRUE(cloud.isSignedIn());
    ASSERT_EQ(server.received.size(), 1);
    const QByteArray first = server.received[0];
    EXPECT_TRUE(first.startsWith("POST /auth/v1/token?grant_type=password HTTP/1.1\r\n")) << first.constData();
    EXPECT_TRUE(first.contains("\r\napikey: pk-test\r\n"));
    EXPECT_TRUE(first.contains("\r\nContent-Type: application/json\r\n"));
    EXPECT_TRUE(first.contains("\r\nPrefer: resolution=merge-duplicates\r\n"));
    // There is no session yet, so the sign-in goes out with the API key alone. Lowercasing catches
    // the header in whatever spelling it is sent.
    EXPECT_FALSE(first.toLower().contains("authorization:"));
    EXPECT_TRUE(first.endsWith(R"({"email":"ada@example.com","password":"secret"})")) << first.constData();

    ValueOutcome<QByteArray> refused;
    cloud.places({{"action", "search"}}, nullptr, refused.callback());
    waitFor([&] { return refused.done; });
    // The server's own "boom" does not reach the user; the fixed sentence takes its place.
    EXPECT_EQ(refused.text(), ProfileCloud::refusedText);
    ASSERT_EQ(server.received.size(), 2);
    // A1 is the access token from the first reply, which shows that the session just received is
    // put to use.
    EXPECT_TRUE(server.received[1].contains("\r\nAuthorization: Bearer A1\r\n"));

    ValueOutcome<QByteArray> empty;
    cloud.places({}, nullptr, empty.callback());
    waitFor([&] { return empty.done; });
    // A 204 has no body and still counts as success, with an empty value rather than a failure.
    ASSERT_TRUE(empty.ok()) << empty.text().toStdString();
    EXPECT_TRUE(empty.result->value().isEmpty());
}

TEST_F(NetworkCloudTransportTest, AnOversizedReplyIsATransportFailure)
{
    // Ten bytes over the limit, under a truthful Content-Length and a 200 status: size alone turns
    // the reply into a failure.
    server.replies = {LocalHttpServer::response(200, QByteArray(NetworkCloudTransport::maxReplyBytes + 10, 'x'))};
    ProfileCloud cloud(network, clock);
    Outcome code;
    cloud.sendEmailCode("a@b.co", nullptr, code.callback());
    waitFor([&] { return code.done; });
    EXPECT_EQ(code.text(), NetworkCloudTransport::tooLargeText());
}

TEST_F(NetworkCloudTransportTest, ARedirectIsRefusedAndItsTargetGetsNothing)
{
    // Its replies are valid sessions on purpose: if a redirect were followed, the sign-in would
    // succeed and the request would show up here, so both kinds of check would notice.
    LocalHttpServer elsewhere;
    elsewhere.replies = {LocalHttpServer::response(200, sessionJson("R9", "A9", nowUnix() + 3600)),
                         LocalHttpServer::response(200, sessionJson("R9", "A9", nowUnix() + 3600))};
    // In HTTP, 307 and 308 repeat the method and body at the new address, while clients commonly
    // turn a POST into a GET for the others, so both kinds need covering.
    for (int status : {301, 302, 303, 307, 308}) {
        SCOPED_TRACE(status);
        server.received.clear();
        // The sign-in carries the password in its body; the profile read carries the token.
        server.replies = {LocalHttpServer::redirect(status, elsewhere.url() + "auth/v1/token?grant_type=password")};
        ProfileCloud signedOut(network, clock);
        Outcome signIn;
        signedOut.signIn("ada@example.com", "secret", nullptr, signIn.callback());
        waitFor([&] { return signIn.done; });
        EXPECT_EQ(signIn.text(), ProfileCloud::refusedText);
        EXPECT_FALSE(signedOut.isSignedIn());

        // Stored after the signed-out client was built and before the signed-in one, since a
        // client reads its session at the start. The erase at the end of the round lets the next
        // one begin signed out.
        sandbox.keychain().put(ProfileCloud::sessionAccount, sessionJson("R1", "A1", nowUnix() + 3600));
        server.replies = {LocalHttpServer::redirect(status, elsewhere.url() + "rest/v1/profiles")};
        ProfileCloud signedIn(network, clock);
        ValueOutcome<std::optional<OnboardingProfile>> fetch;
        signedIn.fetchProfile(nullptr, fetch.callback());
        waitFor([&] { return fetch.done; });
        EXPECT_EQ(fetch.text(), ProfileCloud::refusedText);
        // One sign-in and one profile read: neither was sent again after its redirect.
        EXPECT_EQ(server.received.size(), 2);
        sandbox.keychain().erase(ProfileCloud::sessionAccount);
    }
    // A followed redirect would reach the other server through the event loop, so pending events
    // are run before its list is judged.
    QCoreApplication::processEvents(QEventLoop::AllEvents, 100);
    EXPECT_TRUE(elsewhere.received.isEmpty()) << elsewhere.received.value(0).constData();
}

TEST_F(NetworkCloudTransportTest, EveryStatusOutsideSuccessIsTheServicesSentence)
{
    // Qt has texts of its own for many of these, naming the whole address.
    for (int status : {400, 401, 403, 404, 407, 409, 418, 429, 500, 503, 599, 199, 304}) {
        SCOPED_TRACE(status);
        server.replies = {LocalHttpServer::response(status, R"({"msg":"Bad Request"})")};
        ProfileCloud cloud(network, clock);
        Outcome code;
        cloud.sendEmailCode("a@b.co", nullptr, code.callback());
        waitFor([&] { return code.done; });
        // A reply with a status came from the service, so its failure is of kind cloud, also where
        // Qt reports an error of its own. 199 lies just below the success range, and 304 is a 3xx
        // status without a redirect target.
        ASSERT_TRUE(code.failure);
        EXPECT_EQ(code.failure->kind, ProfileCloud::Failure::Kind::cloud);
        EXPECT_EQ(code.text(), ProfileCloud::refusedText);
    }
}

// A byte every 50 ms would keep resetting an idle limit of 400 ms, so such a limit would not fire.
// Only a deadline counted from the start ends this request.
TEST_F(NetworkCloudTransportTest, TheTimeOutIsADeadlineNotAnIdleLimit)
{
    server.trickle = true;
    CloudTransport::Request request;
    request.method = "GET";
    request.url = QUrl(server.url() + "rest/v1/profiles");
    request.timeoutMs = 400;   // the server sends a byte every 50 ms
    std::optional<CloudTransport::Reply> reply;
    QElapsedTimer elapsed;
    elapsed.start();
    // Sent to the transport directly, because requests built by the cloud carry their own, much
    // longer time-out.
    network->send(request, [&](const CloudTransport::Reply &r) { reply = r; });
    waitFor([&] { return reply.has_value(); });
    ASSERT_TRUE(reply);
    // The 200 status had already come in with the headers; a reply cut off by the deadline still
    // reports no status.
    EXPECT_FALSE(reply->status);
    EXPECT_EQ(reply->transportError, NetworkCloudTransport::timedOutText());
    // Generous for a 400 ms deadline on a slow machine, yet below the 10 seconds after which
    // waitFor gives up.
    EXPECT_LT(elapsed.elapsed(), 5000);

    // The cloud's own requests have the 20-second deadline and say so in the same words.
    const auto built = ProfileCloud::buildRequest("auth/v1/otp", "POST", {}, {}, std::nullopt);
    ASSERT_TRUE(built.ok());
    EXPECT_EQ(built.value().timeoutMs, 20000);
}

TEST_F(NetworkCloudTransportTest, NothingListeningIsTheNetworkStacksOwnError)
{
    QTcpServer closed;
    // Listening for a moment yields a port number from the system. It has to be read before
    // close(), after which nobody answers there and the connection is refused.
    ASSERT_TRUE(closed.listen(QHostAddress::LocalHost));
    const QString url = QStringLiteral("http://127.0.0.1:%1").arg(closed.serverPort());
    closed.close();
    ProfileCloud::setConfigurationOverride(ScopedCloudConfiguration::configured(url));
    ProfileCloud cloud(network, clock);
    Outcome code;
    cloud.sendEmailCode("a@b.co", nullptr, code.callback());
    waitFor([&] { return code.done; });
    ASSERT_TRUE(code.failure);
    EXPECT_EQ(code.failure->kind, ProfileCloud::Failure::Kind::transport);
    // The sentence comes from the network stack and may differ by platform, so it is checked
    // merely for being there.
    EXPECT_FALSE(code.text().isEmpty());
}

} // namespace
