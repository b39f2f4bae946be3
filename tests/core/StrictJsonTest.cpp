/*
 * Checks the strict JSON layer through its public calls: text goes in through parse, parseObject
 * or parseArray, and what comes back is read through StrictJsonReader or written again with
 * compact. The tables of refused and accepted documents together mark the border the parser has to
 * keep, and a refusal must also explain itself with an error text. Two small helpers are tested
 * alongside: the text form of UUIDs, and the order in which VirtualClock runs timers as a test
 * advances its time.
 */
#include "core/StrictJson.h"
#include "core/UuidText.h"
#include "support/VirtualClock.h"

#include <gtest/gtest.h>

TEST(StrictJsonReader, FirstFailureFailsTheWholeRead)
{
    const auto obj = StrictJson::parseObject(R"({"a":"x","n":1.5,"i":3,"b":true,"nul":null})");
    ASSERT_TRUE(obj);

    StrictJsonReader ok(*obj);
    EXPECT_EQ(ok.string("a"), "x");
    EXPECT_EQ(ok.number("n"), 1.5);
    EXPECT_EQ(ok.integer("i"), 3);
    EXPECT_TRUE(ok.boolean("b"));
    // A null and a missing key both give an empty optional and leave the reader good. The same
    // null fails a required read in the table below.
    EXPECT_FALSE(ok.optionalNumber("nul"));
    EXPECT_FALSE(ok.optionalNumber("absent"));
    EXPECT_TRUE(ok.ok());

    struct Case { const char *name; std::function<void(StrictJsonReader &)> read; };
    const Case failing[] = {
        {"missing key", [](StrictJsonReader &r) { r.string("zzz"); }},
        {"wrong type", [](StrictJsonReader &r) { r.string("n"); }},
        {"fraction as integer", [](StrictJsonReader &r) { r.integer("n"); }},
        {"null for required", [](StrictJsonReader &r) { r.number("nul"); }},
        {"wrong optional type", [](StrictJsonReader &r) { r.optionalString("b"); }},
    };
    for (const auto &c : failing) {
        // A failure stays with its reader, so each case needs a new one; the parsed object can be
        // shared.
        StrictJsonReader r(*obj);
        c.read(r);
        EXPECT_FALSE(r.ok()) << c.name;
        r.string("a");
        EXPECT_FALSE(r.ok()) << c.name << ": a later good read must not clear the failure";
    }
}

TEST(StrictJson, RejectsDocumentsOfTheWrongShape)
{
    EXPECT_FALSE(StrictJson::parseObject("[1]"));
    EXPECT_FALSE(StrictJson::parseObject("{\"a\":"));
    EXPECT_FALSE(StrictJson::parseArray("{}"));
}

TEST(StrictJson, DoublesRoundTripBitForBit)
{
    // 0.1 and 1/3 have no exact binary form, so their text needs enough digits to lead back to the
    // same double. 5e-324 is the smallest positive double.
    const double values[] = {0.1, 1.0 / 3.0, 788918400.123456789, -63114076800.0, 5e-324};
    for (double v : values) {
        const auto text = StrictJson::compact(QJsonObject{{"t", v}});
        const auto back = StrictJson::parseObject(text);
        ASSERT_TRUE(back);
        EXPECT_EQ(StrictJsonReader(*back).number("t"), v) << text.constData();
    }
}

TEST(StrictJson, RefusesWhatTheStandardRefuses)
{
    const struct {
        const char *name;
        // Raw literals hand the parser the backslash itself, ordinary ones the finished byte. A
        // document holding a NUL states its length, because QByteArray would otherwise stop at the
        // NUL: {"t":1} is 7 bytes, so a length of 8 takes in the one after it.
        QByteArray document;
    } cases[] = {
        {"unpaired high surrogate escape", R"({"t":"\ud800"})"},
        {"unpaired low surrogate escape", R"({"t":"\udc00x"})"},
        {"high surrogate before a non-surrogate", R"({"t":"\ud800\u0041"})"},
        {"raw control character",
         QByteArray("{\"t\":\"a\x01"
                    "b\"}")},
        {"raw tab", QByteArray("{\"t\":\"a\tb\"}")},
        {"raw line feed", QByteArray("{\"t\":\"a\nb\"}")},
        {"invalid escape", R"({"t":"\x41"})"},
        {"short unicode escape", R"({"t":"\u41"})"},
        {"number ending in a point", R"({"n":1.})"},
        {"number starting with a point", R"({"n":.5})"},
        {"leading zero", R"({"n":01})"},
        {"plus sign", R"({"n":+1})"},
        {"exponent without digits", R"({"n":1e})"},
        {"number too large for a double", R"({"n":1e400})"},
        {"NaN", R"({"n":NaN})"},
        {"ill-formed UTF-8 in a string", QByteArray("{\"t\":\"\xFF\"}")},
        {"overlong UTF-8", QByteArray("{\"t\":\"\xC0\xAF\"}")},
        {"encoded surrogate in UTF-8", QByteArray("{\"t\":\"\xED\xA0\x80\"}")},
        {"truncated UTF-8", QByteArray("{\"t\":\"\xE2\x82\"}")},
        {"single quotes", R"({'t':1})"},
        {"trailing comma", R"({"t":1,})"},
        {"trailing content", R"({"t":1} x)"},
        {"two documents", R"({"t":1}{"t":2})"},
        {"NUL byte after the document", QByteArray("{\"t\":1}\0", 8)},
        {"NUL byte and more after the document", QByteArray("{\"t\":1}\0{\"t\":2}", 15)},
        {"NUL byte after trailing white space", QByteArray("[1] \n\0", 6)},
        {"NUL byte between tokens", QByteArray("{\"t\":\0 1}", 9)},
        {"raw NUL byte in a string", QByteArray("{\"t\":\"a\0b\"}", 11)},
        {"NUL byte before the document", QByteArray("\0{}", 3)},
        {"form feed after the document", "{\"t\":1}\f"},
        {"no-break space after the document", "{\"t\":1}\xC2\xA0"},
        {"comment", "{\"t\":1 /* no */}"},
        {"empty", ""},
    };
    for (const auto &c : cases) {
        // Declared inside the loop, so that an earlier case's message cannot pass for this one's.
        QString error;
        EXPECT_FALSE(StrictJson::parse(c.document, &error)) << c.name;
        EXPECT_FALSE(error.isEmpty()) << c.name;
    }
}

TEST(StrictJson, KeepsEveryTextAndReadsEveryNumber)
{
    // In UTF-8 this character is EF BB BF, the same bytes as a byte order mark. Inside a string it
    // is text, and a decoder that strips it would change what was stored.
    const QString bom = QString(QChar(0xFEFF));
    const struct {
        const char *name;
        QByteArray document;
        // The largest 64-bit integer is expected as a qint64 because the nearest double is one
        // higher, 9223372036854775808. The case above 64 bits is 2 to the power 64, which a double
        // holds exactly. A number too small becomes 0, whereas 1e400 is among the refusals.
        QJsonValue expected;
    } cases[] = {
        {"raw U+FEFF at the start of a string", QByteArray("{\"v\":\"\xEF\xBB\xBFok\"}"), bom + "ok"},
        {"escaped U+FEFF at the start", R"({"v":"\ufeffok"})", bom + "ok"},
        {"only U+FEFF", QByteArray("{\"v\":\"\xEF\xBB\xBF\"}"), bom},
        {"escaped surrogate pair", R"({"v":"\ud83d\ude00"})", QString::fromUtf8("\xF0\x9F\x98\x80")},
        {"escaped control character", R"({"v":"a\u0001b"})", QString("a") + QChar(1) + "b"},
        {"a number too small for a double", R"({"v":1e-400})", 0.0},
        {"negative exponent", R"({"v":-2.5E-3})", -0.0025},
        {"largest 64-bit integer, exactly", R"({"v":9223372036854775807})", QJsonValue(qint64(9223372036854775807LL))},
        {"above 64 bits", R"({"v":18446744073709551616})", 18446744073709551616.0},
        {"a repeated key keeps its last value", R"({"v":1,"v":2})", 2},
        {"JSON white space around the document", " \t\r\n{\"v\":1} \t\r\n", 1},
    };
    for (const auto &c : cases) {
        QString error;
        const auto object = StrictJson::parseObject(c.document, &error);
        ASSERT_TRUE(object) << c.name << ": " << error.toStdString();
        EXPECT_EQ(object->value("v"), c.expected) << c.name;
    }
    const auto key = StrictJson::parseObject(QByteArray("{\"\xEF\xBB\xBFk\":1}"));
    ASSERT_TRUE(key);
    EXPECT_TRUE(key->contains(bom + "k")) << "keys are kept exactly too";
}

TEST(StrictJson, WritesAndReadsBackATextThatBeginsWithUFEFF)
{
    const QString text = QString(QChar(0xFEFF)) + "hello";
    QJsonObject o;
    o["t"] = text;
    const QByteArray written = StrictJson::compact(o);
    const auto back = StrictJson::parseObject(written);
    ASSERT_TRUE(back);
    EXPECT_EQ(back->value("t").toString(), text);
    EXPECT_EQ(StrictJson::compact(*back), written);
}

TEST(StrictJson, HostileNestingAndWidthAreRefusedOrReadWithoutHarm)
{
    // Depth 500 must be read and depth 100000 refused. A parser that calls itself for each bracket
    // without a limit could use up the stack and end the whole test run.
    EXPECT_TRUE(StrictJson::parse(QByteArray(500, '[') + QByteArray(500, ']')));
    EXPECT_FALSE(StrictJson::parse(QByteArray(100000, '[') + QByteArray(100000, ']')));
    EXPECT_FALSE(StrictJson::parse(QByteArray(100000, '[')));
    // Many keys, given in reverse order, read back with their values.
    QByteArray wide = "{";
    // Counts down to 1, the one entry without a comma after it, since a trailing comma would
    // itself be refused.
    for (int i = 20000; i > 0; --i)
        wide += "\"k" + QByteArray::number(i) + "\":" + QByteArray::number(i) + (i > 1 ? "," : "");
    wide += "}";
    const auto object = StrictJson::parseObject(wide);
    ASSERT_TRUE(object);
    EXPECT_EQ(object->size(), 20000);
    EXPECT_EQ(object->value("k777").toInt(), 777);
}

TEST(UuidText, MadeUpperCaseAndAcceptedInAnyCase)
{
    const QString id = UuidText::make();
    EXPECT_EQ(id, id.toUpper());
    EXPECT_EQ(id.size(), 36);
    EXPECT_EQ(UuidText::canonical("0a1b2c3d-4e5f-6a7b-8c9d-0e1f2a3b4c5d"), "0A1B2C3D-4E5F-6A7B-8C9D-0E1F2A3B4C5D");
    // Braces are part of QUuid's default text form, but not of the form accepted here.
    EXPECT_FALSE(UuidText::isValid("{0a1b2c3d-4e5f-6a7b-8c9d-0e1f2a3b4c5d}"));
    EXPECT_FALSE(UuidText::isValid("not-a-uuid"));
}

TEST(VirtualClock, RunsTimersInTimeOrderAndSkipsCancelled)
{
    VirtualClock clock;
    QObject context;
    QStringList fired;
    clock.schedule(300, &context, [&] { fired << "b"; });
    const auto cancelled = clock.schedule(200, &context, [&] { fired << "x"; });
    // The callback of "a" runs at 100 and schedules "a2" for 100 later, at 200. Advancing by 250
    // must therefore run both in one call, although "a2" did not exist when it began; "b", due at
    // 300, waits for the next 50.
    clock.schedule(100, &context, [&] { fired << "a"; clock.schedule(100, &context, [&] { fired << "a2"; }); });
    clock.cancel(cancelled);
    const TimePoint start = clock.now();
    clock.advance(250);
    EXPECT_EQ(fired, QStringList({"a", "a2"}));
    clock.advance(50);
    EXPECT_EQ(fired, QStringList({"a", "a2", "b"}));
    // now() counts in seconds, so 250 + 50 milliseconds make 0.3, compared with a tolerance
    // because it is floating point.
    EXPECT_NEAR(clock.now() - start, 0.3, 1e-6);
    EXPECT_EQ(clock.monotonicMs(), 300);
}
