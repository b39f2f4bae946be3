/*
 * Checks the packet that endpoints exchange, from JSON to sealed bytes and back, and the text form
 * of the pairing key. fromJson() and fromJsonBytes() check the structure, seal() takes bytes that
 * need not be a packet, and openReceived() accepts only what opens with the key, parses, and has
 * the right version and date. Bad input is answered with an empty optional. The current time is
 * passed in, so the date checks do not depend on the wall clock.
 */
#include "core/StrictJson.h"
#include "core/UuidText.h"
#include "sync/PairingCode.h"
#include "sync/SyncPacket.h"

#include <QJsonArray>
#include <gtest/gtest.h>

namespace {

const QByteArray key(32, 'K');
constexpr TimePoint now = 788918400.0;

// Fills the optional fields too, so that one lost on the way through JSON shows up. The quarter
// second has an exact binary form, so the date can be compared for equality afterwards.
SyncPacket fullPacket()
{
    SyncPacket p;
    p.id = UuidText::make();
    p.date = now + 0.25;
    Conversation c(QStringLiteral("c1"), QStringLiteral("Ana"), {QStringLiteral("+15550001111")},
                   {Message(QStringLiteral("m1"), QStringLiteral("hi"), now - 10, false, false,
                            QStringLiteral("+15550001111"))});
    p.snapshot = InboxSnapshot({c}, {}, now - 5);
    p.changes = QList<Disposition>{Disposition(QStringLiteral("c1"), QStringLiteral("r"), AttentionState::Informational,
                                               std::nullopt, now - 1)};
    p.deletionCommand = DeletionCommand::status(UuidText::make());
    p.deletionResponse = DeletionResponse::failure(QStringLiteral("no"));
    p.deletionProtocol = 1;
    p.inboxUpdate = true;
    return p;
}

// The three required fields and nothing else, as a valid starting point for tests that change it.
QJsonObject minimal()
{
    return QJsonObject{{"version", 1}, {"id", UuidText::make()}, {"date", now}};
}

TEST(SyncPacket, RoundTripsEveryFieldAndWritesNoKeyForAbsentOnes)
{
    const SyncPacket p = fullPacket();
    const auto back = SyncPacket::fromJsonBytes(p.toJsonBytes());
    ASSERT_TRUE(back);
    EXPECT_EQ(back->id, p.id);
    EXPECT_EQ(back->date, p.date);
    EXPECT_EQ(back->snapshot->toJson(), p.snapshot->toJson());
    EXPECT_EQ(back->changes, p.changes);
    EXPECT_EQ(back->deletionCommand, p.deletionCommand);
    EXPECT_EQ(back->deletionResponse->toJson(), p.deletionResponse->toJson());
    EXPECT_EQ(back->deletionProtocol, 1);
    EXPECT_EQ(back->inboxUpdate, true);

    SyncPacket bare;
    bare.id = p.id;
    bare.date = now;
    // QJsonObject keeps its keys sorted, hence the alphabetical list. "version" is there though it
    // was not set here, so it comes from a default; absent optionals are left out, not written as
    // null.
    EXPECT_EQ(bare.toJson().keys(), (QStringList{"date", "id", "version"}));
}

TEST(SyncPacket, ReadsLowerCaseIdsNullOptionalsAndIgnoresUnknownKeys)
{
    QJsonObject o = minimal();
    const QString id = o.value("id").toString();
    o.insert("id", id.toLower());
    o.insert("snapshot", QJsonValue::Null);
    o.insert("inboxUpdate", QJsonValue::Null);
    o.insert("futureField", QJsonArray{1, 2});
    const auto p = SyncPacket::fromJson(o);
    ASSERT_TRUE(p);
    // Compared with the id before lower-casing, so reading has to bring it back to the form
    // UuidText::make() gives.
    EXPECT_EQ(p->id, id);
    EXPECT_FALSE(p->snapshot);
    EXPECT_FALSE(p->inboxUpdate);
}

TEST(SyncPacket, RejectsMissingOrMistypedFieldsAndBadNestedRecords)
{
    struct Case {
        const char *name;
        std::function<void(QJsonObject &)> change;
    };
    const Case cases[] = {
        {"no version", [](QJsonObject &o) { o.remove("version"); }},
        {"version as text", [](QJsonObject &o) { o.insert("version", "1"); }},
        {"fractional version", [](QJsonObject &o) { o.insert("version", 1.5); }},
        {"no id", [](QJsonObject &o) { o.remove("id"); }},
        {"id not a UUID", [](QJsonObject &o) { o.insert("id", "abc"); }},
        {"no date", [](QJsonObject &o) { o.remove("date"); }},
        {"date as text", [](QJsonObject &o) { o.insert("date", "2026-01-01"); }},
        {"changes not a list", [](QJsonObject &o) { o.insert("changes", QJsonObject{}); }},
        {"bad disposition", [](QJsonObject &o) { o.insert("changes", QJsonArray{QJsonObject{{"x", 1}}}); }},
        {"command with two cases",
         [](QJsonObject &o) {
             // A command is an object whose single key names the case; with two keys there is no
             // telling which is meant.
             o.insert("deletionCommand", QJsonObject{{"status", QJsonObject{{"_0", UuidText::make()}}},
                                                     {"cancel", QJsonObject{{"_0", UuidText::make()}}}});
         }},
        {"snapshot not an object", [](QJsonObject &o) { o.insert("snapshot", 3); }},
        {"inboxUpdate as number", [](QJsonObject &o) { o.insert("inboxUpdate", 1); }},
    };
    for (const Case &c : cases) {
        QJsonObject o = minimal();
        c.change(o);
        EXPECT_FALSE(SyncPacket::fromJson(o)) << c.name;
    }
    EXPECT_FALSE(SyncPacket::fromJsonBytes("[1]"));
    EXPECT_FALSE(SyncPacket::fromJsonBytes("{\"version\":1,"));
}

TEST(SyncPacket, SealedFormIsTheJsonPlusTwentyEightBytes)
{
    const QByteArray json = fullPacket().toJsonBytes();
    const auto sealed = SyncPacket::seal(json, key);
    ASSERT_TRUE(sealed);
    EXPECT_EQ(sealed->size(), json.size() + 28);
    // A key of the wrong length yields an empty optional instead of a sealed packet.
    EXPECT_FALSE(SyncPacket::seal(json, QByteArray(16, 'k')));
}

TEST(SyncPacket, ReceivedPacketsMustOpenBeCurrentAndDatedWithinAMinute)
{
    struct Case {
        const char *name;
        double dateOffset;
        qint64 version;
        QByteArray sealKey;
        bool accepted;
    };
    // The window excludes both ends: 59 s off is accepted and 60 s off is not, in either
    // direction. Each rejected row departs from the first in one value, so that value alone
    // decides.
    const Case cases[] = {
        {"now", 0, 1, key, true},
        {"59 s before", -59, 1, key, true},
        {"59 s after", 59, 1, key, true},
        {"60 s before", -60, 1, key, false},
        {"60 s after", 60, 1, key, false},
        {"version 2", 0, 2, key, false},
        {"another key", 0, 1, QByteArray(32, 'O'), false},
    };
    for (const Case &c : cases) {
        SyncPacket p;
        p.id = UuidText::make();
        p.date = now + c.dateOffset;
        p.version = c.version;
        const auto sealed = SyncPacket::seal(p.toJsonBytes(), c.sealKey);
        ASSERT_TRUE(sealed);
        EXPECT_EQ(SyncPacket::openReceived(*sealed, key, now).has_value(), c.accepted) << c.name;
    }

    SyncPacket p;
    p.id = UuidText::make();
    p.date = now;
    QByteArray sealed = *SyncPacket::seal(p.toJsonBytes(), key);
    // 27 bytes is one less than sealing adds, so this cannot hold even an empty text.
    EXPECT_FALSE(SyncPacket::openReceived(sealed.left(27), key, now));
    // One flipped bit has to fail the opening as a whole, not give slightly different JSON.
    sealed[20] = char(sealed[20] ^ 0x40);
    EXPECT_FALSE(SyncPacket::openReceived(sealed, key, now));
    // Sealed text that is not a packet.
    EXPECT_FALSE(SyncPacket::openReceived(*SyncPacket::seal("{\"version\":1}", key), key, now));
    EXPECT_FALSE(SyncPacket::openReceived(*SyncPacket::seal("\xff\xfe", key), key, now));
    // After the packet's JSON only JSON white space may follow.
    const struct {
        // The explicit lengths matter: a byte array built from a plain C string stops at the first
        // zero byte, which would leave an empty tail that is accepted. A form feed counts as white
        // space in C but not in JSON.
        QByteArray tail;
        bool accepted;
    } tails[] = {{" \t\r\n", true}, {QByteArray(1, '\0'), false}, {QByteArray("\0{}", 3), false}, {"\f", false}};
    for (const auto &t : tails)
        EXPECT_EQ(SyncPacket::openReceived(*SyncPacket::seal(p.toJsonBytes() + t.tail, key), key, now).has_value(),
                  t.accepted)
            << t.tail.toHex().constData();
    // At the size limit nothing is even opened.
    EXPECT_FALSE(SyncPacket::openReceived(QByteArray(SyncPacket::sizeLimit, 'x'), key, now));
}

TEST(PairingCode, IsTheStandardBase64OfTheKey)
{
    QByteArray bytes(32, Qt::Uninitialized);
    // The first three values are 251, 32 and 69 (288 and 325 wrap at 256), which encode to "+yBF".
    // The "+" makes the standard and URL-safe texts differ, which the last check needs in order to
    // run.
    for (int i = 0; i < 32; ++i)
        bytes[i] = char(i * 37 + 251);
    const QString code = PairingCode::fromKey(bytes);
    EXPECT_EQ(code.size(), 44);
    EXPECT_TRUE(code.endsWith(QLatin1Char('=')));
    EXPECT_EQ(PairingCode::parse(code), bytes);
    EXPECT_EQ(PairingCode::parse(QStringLiteral("  ") + code + QStringLiteral("\n")), bytes);

    const QString inner = code.left(20) + QLatin1Char(' ') + code.mid(20);
    const QString urlSafe = QString(code).replace(QLatin1Char('+'), QLatin1Char('-')).replace(QLatin1Char('/'), QLatin1Char('_'));
    // 33 bytes also give 44 characters, without padding, and so does an "A" in place of the final
    // "=", so a length check on the text would let both through. The last two put a character from
    // outside the Base64 alphabet at index 3.
    for (const QString &bad : {inner, QString::fromLatin1(QByteArray(31, 'a').toBase64()),
                               QString::fromLatin1(QByteArray(33, 'a').toBase64()), QString(), code.left(43),
                               code.left(43) + QLatin1Char('A'), QString(code).replace(3, 1, QLatin1Char('*')),
                               QString(code).replace(3, 1, QChar(0x00E9))})
        EXPECT_FALSE(PairingCode::parse(bad)) << bad.toStdString();
    if (urlSafe != code)
        EXPECT_FALSE(PairingCode::parse(urlSafe));
}

} // namespace
