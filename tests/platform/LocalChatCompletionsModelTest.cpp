/*
 * Checks a client that sends chat requests to a language model server on the same machine, using a
 * fake server inside the test process. The address and model name come from the user's settings,
 * which the tests change and the fixture clears again. Requests block their caller, so they run
 * through helpers or pool threads while the test's thread keeps serving. The tests cover which
 * addresses are accepted, background probing, the request's form, bad answers, the deadline and
 * aborting. A pair of tests at the end runs this program again as a child to check that quitting
 * is not held up by a request.
 */
#include "platform/LocalChatCompletionsModel.h"
#include "support/FakeChatServer.h"

#include <QElapsedTimer>
#include <QJsonArray>
#include <QProcess>
#include <QThread>
#include <QThreadPool>
#include <QTimer>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSettings>
#include <QSignalSpy>
#include <QTest>
#include <QtConcurrent/QtConcurrentRun>
#include "support/QtPrinters.h"

#include <gtest/gtest.h>

namespace {

// Each test gets its own server and a model with the default deadline. The two are connected only
// through the address setting, so a test that sets none leaves the model without an endpoint.
class LocalChatCompletionsModelTest : public ::testing::Test {
protected:
    // The model looks the address up when it is used, so a test can change it after the model has
    // been built.
    void setAddress(const QString &url) { defaults().setValue("localModelURL", url); }
    // These settings outlive the process, so they are removed to keep one test's address from
    // reaching the next.
    void TearDown() override
    {
        defaults().remove("localModelURL");
        defaults().remove("localModelName");
    }
    static QSettings defaults() { return QSettings("Wendlow", "Tavrune"); }

    // respond returns only once it has an answer or an error. It goes through runWhileServing
    // because the server belongs to this thread and could not reply while the thread is blocked.
    LanguageModel::Answer ask() const
    {
        return runWhileServing([this] { return model.respond("instructions", "prompt", 0.1); });
    }

    LocalChatCompletionsModel model;
    FakeChatServer server;
};

} // namespace

TEST(LocalModelHost, OnlyLoopbackHostsAreAccepted)
{
    const struct { const char *host; bool loopback; } cases[] = {
        {"127.0.0.1", true},   {"127.9.8.7", true},      {"::1", true},           {"localhost", true},
        {"LocalHost", true},   {"::ffff:127.0.0.1", true}, {"128.0.0.1", false},  {"10.0.0.1", false},
        {"0.0.0.0", false},    {"::", false},            {"example.com", false}, {"localhost.example.com", false},
        {"127.0.0.1.nip.io", false}, {"", false},
    };
    for (const auto &k : cases)
        EXPECT_EQ(LocalChatCompletionsModel::isLoopbackHost(k.host), k.loopback) << k.host;
}

TEST_F(LocalChatCompletionsModelTest, EndpointFromTheUserDefault)
{
    EXPECT_FALSE(LocalChatCompletionsModel::endpoint()) << "unset";
    // A null endpoint marks an address that must be refused. In the address with an @, the part
    // before it is a user name and the real host is example.com. An address without a scheme or
    // with a query is refused as well. Trailing slashes are dropped before the path is added, so
    // /llm// becomes /llm/v1/chat/completions.
    const struct { const char *url; const char *endpoint; } cases[] = {
        {"http://localhost:11434", "http://localhost:11434/v1/chat/completions"},
        {"http://127.0.0.1:8080/", "http://127.0.0.1:8080/v1/chat/completions"},
        {"https://[::1]:8443/llm//", "https://[::1]:8443/llm/v1/chat/completions"},
        {"http://example.com:8080", nullptr},
        {"http://192.168.1.20:11434", nullptr},
        {"http://127.0.0.1@example.com/", nullptr},
        {"ftp://127.0.0.1/", nullptr},
        {"127.0.0.1:8080", nullptr},
        {"http://localhost:8080/?next=http://example.com", nullptr},
    };
    for (const auto &k : cases) {
        setAddress(k.url);
        const auto endpoint = LocalChatCompletionsModel::endpoint();
        if (k.endpoint)
            EXPECT_EQ(endpoint.value_or(QUrl()).toString(), k.endpoint) << k.url;
        else
            EXPECT_FALSE(endpoint) << k.url;
    }
}

TEST_F(LocalChatCompletionsModelTest, AvailabilityIsProbedInTheBackgroundAndAnnounced)
{
    EXPECT_FALSE(model.isAvailable()) << "unset";
    // Starts recording before the address is set, so the count at the end covers the whole test.
    QSignalSpy announced(&model, &LanguageModel::availabilityChanged);
    setAddress(server.baseUrl());
    EXPECT_FALSE(model.isAvailable()) << "not known until the probe answers; the caller never waits for it";
    ASSERT_TRUE(announced.wait(5000));
    EXPECT_TRUE(model.isAvailable());
    EXPECT_TRUE(server.requests().isEmpty()) << "a probe only connects";

    // A new address is unknown again, and an unreachable one stays unavailable.
    QTcpServer closed;
    // Port 0 lets the system choose a free port. Once the listener is closed nothing answers
    // there, so a connection is refused quickly.
    closed.listen(QHostAddress::LocalHost, 0);
    const quint16 unusedPort = closed.serverPort();
    closed.close();
    setAddress(QStringLiteral("http://127.0.0.1:%1").arg(unusedPort));
    EXPECT_FALSE(model.isAvailable());
    // This signal reports the loss of the earlier availability. The failed probe then changes
    // nothing and sends no signal, so the test has to wait a fixed time before checking again.
    ASSERT_TRUE(announced.wait(5000));
    QTest::qWait(500);   // the probe of the new address has answered by now
    EXPECT_FALSE(model.isAvailable());
    EXPECT_EQ(announced.size(), 2) << "on, then off";
}

TEST_F(LocalChatCompletionsModelTest, SendsOneChatCompletionRequest)
{
    setAddress(server.baseUrl());
    defaults().setValue("localModelName", "tiny");
    // The text has characters outside ASCII, one of which needs a surrogate pair in a QString, so
    // a wrong decoding of the answer would show.
    server.respondWith(200, FakeChatServer::completion(QString::fromUtf8("Sounds good \u00B7 \U0001F44D")));
    const auto answer = ask();
    ASSERT_TRUE(answer.ok()) << answer.error.toStdString();
    EXPECT_EQ(*answer.text, QString::fromUtf8("Sounds good \u00B7 \U0001F44D"));

    // Exactly one request: no retry, and nothing sent beforehand to test the connection.
    ASSERT_EQ(server.requests().size(), 1);
    const auto request = server.requests().first();
    EXPECT_EQ(request.method, "POST");
    EXPECT_EQ(request.path, "/v1/chat/completions");
    const QJsonObject body = QJsonDocument::fromJson(request.body).object();
    EXPECT_EQ(body.value("model").toString(), "tiny");
    EXPECT_EQ(body.value("temperature").toDouble(), 0.1);
    const QJsonArray messages = body.value("messages").toArray();
    // The order matters: the instructions go first as the system message, then the prompt as the
    // user's.
    ASSERT_EQ(messages.size(), 2);
    EXPECT_EQ(messages[0].toObject().value("role").toString(), "system");
    EXPECT_EQ(messages[0].toObject().value("content").toString(), "instructions");
    EXPECT_EQ(messages[1].toObject().value("role").toString(), "user");
    EXPECT_EQ(messages[1].toObject().value("content").toString(), "prompt");
}

TEST_F(LocalChatCompletionsModelTest, BadAnswersAreErrors)
{
    setAddress(server.baseUrl());
    // The first case has a well-formed body, so only its status can make it fail. In the last one
    // the text alone is as long as the limit, and the JSON around it takes the body past it.
    const struct { const char *name; int status; QByteArray body; } cases[] = {
        {"server error", 500, FakeChatServer::completion("hi")},
        {"not JSON", 200, "hello"},
        {"no choices", 200, R"({"choices":[]})"},
        {"content not text", 200, R"({"choices":[{"message":{"content":42}}]})"},
        {"too large", 200, FakeChatServer::completion(QString(LocalChatCompletionsModel::maxAnswerBytes, u'a'))},
    };
    for (const auto &k : cases) {
        server.respondWith(k.status, k.body);
        const auto answer = ask();
        EXPECT_FALSE(answer.ok()) << k.name;
        // A failure has to carry a message as well, since callers have nothing else to show.
        EXPECT_FALSE(answer.error.isEmpty()) << k.name;
    }
}

TEST_F(LocalChatCompletionsModelTest, ATricklingServerMeetsTheDeadline)
{
    // A separate model with a deadline of 300 ms, so the test does not have to sit through the
    // default one.
    LocalChatCompletionsModel patient(300);
    setAddress(server.baseUrl());
    // A limit on silence alone would end the first case but not the second, where each byte starts
    // it afresh. Only a deadline for the whole request ends both.
    for (const bool dripping : {false, true}) {
        SCOPED_TRACE(dripping ? "one byte at a time" : "silent");
        if (dripping)
            server.drip(50);   // never idle long enough for the silence limit
        else
            server.stall();
        // The 10 seconds limit the test, not the model. An empty result means that the request was
        // still running by then.
        const auto answer = runWhileServingAtMost(10000, [&] { return patient.respond("i", "p", 0.1); });
        ASSERT_TRUE(answer) << "the request is still running";
        EXPECT_FALSE(answer->ok());
        EXPECT_EQ(answer->error, "The local model did not finish its answer in time.");
    }
}

TEST_F(LocalChatCompletionsModelTest, AbortingEndsTheRequestsInFlightAndRefusesNewOnes)
{
    setAddress(server.baseUrl());
    server.stall();
    QList<QFuture<LanguageModel::Answer>> inFlight;
    // Run in pool threads, which leaves this thread free to serve and to call abortAll.
    for (int i = 0; i < 2; ++i)
        inFlight << QtConcurrent::run([&] { return model.respond("i", "p", 0.1); });
    // Both requests have to reach the server first; otherwise the abort could come before there is
    // anything in flight.
    ASSERT_TRUE(QTest::qWaitFor([&] { return server.requests().size() == 2; }, 5000));
    model.abortAll();
    for (auto &f : inFlight) {
        ASSERT_TRUE(QTest::qWaitFor([&] { return f.isFinished(); }, 5000));
        EXPECT_FALSE(f.result().ok());
        EXPECT_EQ(f.result().error, "The application is quitting.");
    }
    // The abort is lasting: a later request fails too, and the unchanged count below shows that it
    // did not reach the server.
    const auto later = runWhileServingAtMost(5000, [&] { return model.respond("i", "p", 0.1); });
    ASSERT_TRUE(later);
    EXPECT_FALSE(later->ok());
    EXPECT_EQ(server.requests().size(), 2) << "nothing more is sent";
}

// Run in a child process by the test below: a draft request stalls, the user quits.
TEST(QuitWhileDrafting, Child)
{
    // In an ordinary run of all tests this one is skipped, because it ends the application's event
    // loop. The parent sets the variable.
    if (qEnvironmentVariableIsEmpty("TAVRUNE_QUIT_CHILD"))
        GTEST_SKIP() << "runs only as the child of QuitWhileDrafting.TheProcessExitsAtOnce";
    FakeChatServer server;
    server.stall();
    QSettings("Wendlow", "Tavrune").setValue("localModelURL", server.baseUrl());
    // The task holds a copy of the pointer, so the model lives for as long as the request does,
    // even if this function returns first.
    auto model = std::make_shared<LocalChatCompletionsModel>();   // the real 60-second deadline
    QFuture<LanguageModel::Answer> draft =
        QtConcurrent::run(QThreadPool::globalInstance(), [model] { return model->respond("i", "p", 0.1); });
    QTimer poll;
    // Quits only after the request has arrived, so there is certainly one in flight at that
    // moment.
    QObject::connect(&poll, &QTimer::timeout, [&] {
        if (!server.requests().isEmpty())
            QCoreApplication::quit();   // what "Quit Tavrune" does
    });
    poll.start(10);
    QCoreApplication::exec();
    QElapsedTimer waited;
    waited.start();
    // The event loop has ended by now, so the request has to finish without help from this thread.
    // Three seconds are far below the 60-second deadline, so running into that deadline cannot
    // pass for a prompt end.
    while (!draft.isFinished() && waited.elapsed() < 3000)
        QThread::msleep(5);
    // Checked before result is called, which would otherwise block until the request ends.
    ASSERT_TRUE(draft.isFinished()) << "the request outlived the quit";
    EXPECT_FALSE(draft.result().ok());
    QSettings("Wendlow", "Tavrune").remove("localModelURL");
}

TEST(QuitWhileDrafting, TheProcessExitsAtOnce)
{
    QProcess child;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("TAVRUNE_QUIT_CHILD", "1");
    child.setProcessEnvironment(env);
    // The child's error output goes straight to this process's own, while its standard output is
    // still captured for the message of the last check.
    child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    // Starts this same test program again, limited to the child test.
    child.start(QCoreApplication::applicationFilePath(), {"--gtest_filter=QuitWhileDrafting.Child"});
    ASSERT_TRUE(child.waitForStarted());
    // The thread pool is waited for at exit: a request left running would hold the
    // process for the whole deadline.
    const bool exited = child.waitForFinished(10000);
    // Killed before the assertion leaves the test, so a hanging child does not stay behind.
    if (!exited)
        child.kill();
    ASSERT_TRUE(exited) << "still running 10 s after quitting";
    // A crash while shutting down would also end the process quickly, so the manner of exit is
    // checked too.
    EXPECT_EQ(child.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(child.exitCode(), 0) << child.readAllStandardOutput().toStdString();
}

TEST_F(LocalChatCompletionsModelTest, NeverFollowsARedirectOrLeavesTheMachine)
{
    // This server would give a valid answer, so following the redirect would show both as a
    // successful result and as a request recorded here.
    FakeChatServer elsewhere;
    elsewhere.respondWith(200, FakeChatServer::completion("leaked"));
    setAddress(server.baseUrl());
    // Status 307 asks the client to repeat the same method and body, so following it would hand
    // the prompt to the other address.
    server.respondWith(307, "", "Location: " + elsewhere.baseUrl().toUtf8() + "/v1/chat/completions\r\n");
    EXPECT_FALSE(ask().ok());
    EXPECT_TRUE(elsewhere.requests().isEmpty());

    // Keeps the port of the running server and changes only the host, so the host is what gets the
    // address refused.
    setAddress("http://example.com:" + QString::number(server.port()));
    EXPECT_FALSE(model.isAvailable());
    const auto refused = ask();
    EXPECT_FALSE(refused.ok());
    EXPECT_EQ(refused.error, "The local model address must be on this machine.");
}
