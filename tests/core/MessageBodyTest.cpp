/*
 * Checks how message text is recovered from two binary forms: a typedstream, and a keyed archive
 * stored as a binary property list. Hand-made typedstream bytes probe the header, marker, length
 * and UTF-8 rules, then bodies from a builder cover longer texts in both byte orders. Archives are
 * built whole and then cut, damaged or rewired, so that references loop or reach the wrong kind of
 * object. Cuts and wrong shapes must give no text instead of a partial one.
 */
#include "core/MessageBody.h"
#include "support/BinaryPlistWriter.h"
#include "support/MessagesDatabaseBuilder.h"

#include <gtest/gtest.h>

namespace {

// Takes ints because a braced list of char refuses constants such as 0x81 where char is signed.
QByteArray bytes(std::initializer_list<int> values)
{
    QByteArray out;
    for (int v : values)
        out.append(char(v));
    return out;
}

// Header, then whatever follows offset 13.
QByteArray typed(const char *word, const QByteArray &contents)
{
    // Two bytes and an 11-letter word make 13. The word also picks the byte order of longer
    // lengths: streamtyped is little-endian, typedstream big-endian.
    return bytes({0x04, 0x0B}) + QByteArray(word) + contents;
}

// The length byte comes right behind this pair.
const QByteArray marker = bytes({0x01, 0x2B});

} // namespace

TEST(MessageBodyTypedstream, AcceptedAndRejectedForms)
{
    const QByteArray letters300(300, 'a');
    const QByteArray letters146(146, 'b');
    struct Case {
        const char *name;
        QByteArray blob;
        std::optional<QString> expected;
    };
    // The byte after the marker sets the length: 0x81 announces two more length bytes and 0x82
    // four, 0x80, 0x83 and 0x91 are refused, and 0x92 stands for itself, 146. The bytes 2C 01 give
    // 0x012C = 300 in little-endian order but 0x2C01 = 11,265 in big-endian, more than the 300
    // letters present. Lengths count UTF-8 bytes, so the 0x0B case is 3 + 2 + 1 + 4 + 1 = 11. The
    // first marker decides: bad UTF-8 there does not start a search for another.
    const Case cases[] = {
        {"marker at 13, short length", typed("streamtyped", marker + bytes({0x05}) + "hello"), "hello"},
        {"big-endian header, short length", typed("typedstream", marker + bytes({0x05}) + "hello"), "hello"},
        {"15 bytes however they look", typed("streamtyped", marker), std::nullopt},
        {"marker after other contents",
         typed("streamtyped", bytes({0x84, 0x84, 0x01, 0x94}) + marker + bytes({3}) + "abc"), "abc"},
        {"2-byte length, little-endian", typed("streamtyped", marker + bytes({0x81, 0x2C, 0x01}) + letters300),
         QString(letters300)},
        {"same bytes big-endian ask for 11,265", typed("typedstream", marker + bytes({0x81, 0x2C, 0x01}) + letters300),
         std::nullopt},
        {"2-byte length, big-endian", typed("typedstream", marker + bytes({0x81, 0x01, 0x2C}) + letters300),
         QString(letters300)},
        {"4-byte length, little-endian", typed("streamtyped", marker + bytes({0x82, 0x03, 0, 0, 0}) + "xyz"), "xyz"},
        {"4-byte length, big-endian", typed("typedstream", marker + bytes({0x82, 0, 0, 0, 0x03}) + "xyz"), "xyz"},
        {"2-byte length cut short", typed("streamtyped", bytes({0x20}) + marker + bytes({0x81, 0x01})), std::nullopt},
        {"4-byte length cut short", typed("streamtyped", marker + bytes({0x82, 0x01, 0x00, 0x00})), std::nullopt},
        {"L = 0x80", typed("streamtyped", marker + bytes({0x80}) + letters300), std::nullopt},
        {"L = 0x83", typed("streamtyped", marker + bytes({0x83}) + letters300), std::nullopt},
        {"L = 0x91", typed("streamtyped", marker + bytes({0x91}) + letters300), std::nullopt},
        {"L = 0x00", typed("streamtyped", marker + bytes({0x00}) + "hello"), std::nullopt},
        {"L = 0x92 is 146 bytes", typed("streamtyped", marker + bytes({0x92}) + letters146), QString(letters146)},
        {"L = 0x92 with 145 bytes", typed("streamtyped", marker + bytes({0x92}) + letters146.left(145)), std::nullopt},
        {"length one past the end", typed("streamtyped", marker + bytes({0x06}) + "hello"), std::nullopt},
        {"length ending at the last byte", typed("streamtyped", marker + bytes({0x04}) + "hello"), "hell"},
        {"whitespace only is text", typed("streamtyped", marker + bytes({0x03}) + "   "), "   "},
        {"only U+FEFF is that character", typed("streamtyped", marker + bytes({0x03, 0xEF, 0xBB, 0xBF})),
         QString(QChar(0xFEFF))},
        {"a leading U+FEFF is kept", typed("streamtyped", marker + bytes({0x05, 0xEF, 0xBB, 0xBF}) + "hi"),
         QString(QChar(0xFEFF)) + "hi"},
        {"multi-byte UTF-8", typed("streamtyped", marker + bytes({0x0B}) + "caf\xC3\xA9 \xF0\x9F\x98\x80!"),
         QString::fromUtf8("caf\xC3\xA9 \xF0\x9F\x98\x80!")},
        {"invalid UTF-8 before a valid later marker",
         typed("streamtyped", marker + bytes({0x02, 0xC3, 0x28}) + marker + bytes({0x02}) + "ok"), std::nullopt},
        {"overlong UTF-8", typed("streamtyped", marker + bytes({0x02, 0xC0, 0xAF, 0x20})), std::nullopt},
        {"UTF-8 surrogate", typed("streamtyped", marker + bytes({0x03, 0xED, 0xA0, 0x80})), std::nullopt},
        {"truncated UTF-8 sequence", typed("streamtyped", marker + bytes({0x02, 0x41, 0xE2, 0x82})), std::nullopt},
        {"no marker", typed("streamtyped", QByteArray("no marker in here")), std::nullopt},
        {"capitalised header word", typed("Streamtyped", marker + bytes({0x05}) + "hello"), std::nullopt},
        {"other header word", typed("streamtypes", marker + bytes({0x05}) + "hello"), std::nullopt},
        {"non-ASCII header byte", bytes({0x04, 0x0B, 0xF3}) + "treamtyped" + marker + bytes({0x05}) + "hello",
         std::nullopt},
        {"wrong first byte", bytes({0x05, 0x0B}) + "streamtyped" + marker + bytes({0x05}) + "hello", std::nullopt},
        {"wrong second byte", bytes({0x04, 0x0C}) + "streamtyped" + marker + bytes({0x05}) + "hello", std::nullopt},
    };
    for (const Case &c : cases)
        EXPECT_EQ(MessageBody::text(c.blob), c.expected) << c.name;
}

TEST(MessageBodyTypedstream, ReadsTheBodiesThePlatformWrites)
{
    // The first text takes 13 bytes, below 0x80, and the second 200, above it. The last takes 12 +
    // 40,000 = 40,012 UTF-8 bytes, which fits 16 bits only if they are read as unsigned.
    const QString texts[] = {QStringLiteral("See you at 6?"), QString(200, QChar('x')),
                             QString::fromUtf8("Gr\xC3\xBC\xC3\x9F" "e \xF0\x9F\x91\x8B") + QString(40000, QChar('z'))};
    for (auto order : {MessagesDatabaseBuilder::ByteOrder::Little, MessagesDatabaseBuilder::ByteOrder::Big})
        for (const QString &text : texts)
            EXPECT_EQ(MessageBody::text(MessagesDatabaseBuilder::typedstreamBody(text, order)), text)
                << int(order) << " length " << text.size();
}

TEST(MessageBodyKeyedArchive, DecodesAttributedStringArchives)
{
    using KeyedArchiveBlob::StringForm;
    // The literal is split because a hex escape takes in every hex digit that follows, and the e
    // after 9F is one.
    const QString unicode = QString::fromUtf8("Gr\xC3\xBC\xC3\x9F" "e \xF0\x9F\x91\x8B");
    struct Case {
        const char *name;
        QString text;
        StringForm form;
    };
    // The text must come out the same whether stored as ASCII or UTF-16, directly or inside a
    // mutable string. 70,000 exceeds 65,535, so that count does not fit in two bytes.
    const Case cases[] = {
        {"ASCII", QStringLiteral("Running late"), StringForm::Plain},
        {"UTF-16 with a surrogate pair", unicode, StringForm::Plain},
        {"ASCII written as UTF-16", QStringLiteral("plain"), StringForm::Utf16},
        {"long string with a counted length", QString(70000, QChar('q')), StringForm::Plain},
        {"mutable string object", QStringLiteral("inside NS.string"), StringForm::MutableString},
        {"mutable string object, UTF-16", unicode, StringForm::MutableString},
    };
    for (const Case &c : cases)
        EXPECT_EQ(MessageBody::keyedArchiveText(KeyedArchiveBlob::attributedString(c.text, c.form)), c.text) << c.name;
}

TEST(MessageBodyKeyedArchive, TruncatedOrDamagedArchivesGiveNoText)
{
    const QByteArray good = KeyedArchiveBlob::attributedString(QStringLiteral("hello there"));
    ASSERT_TRUE(MessageBody::keyedArchiveText(good));
    // Tries every proper prefix, from empty to one byte short. A binary property list is read from
    // the 32-byte trailer at its end, so losing even the last byte shifts the fields found there.
    for (qsizetype n = 0; n < good.size(); ++n)
        EXPECT_FALSE(MessageBody::keyedArchiveText(good.left(n))) << "prefix of " << n << " bytes";
    // Any single damaged byte may change the text, but must never read out of bounds.
    for (qsizetype i = 0; i < good.size(); ++i) {
        for (char value : {char(0x00), char(0xFF), char(0x7F)}) {
            QByteArray damaged = good;
            damaged[i] = value;
            (void)MessageBody::keyedArchiveText(damaged);
        }
    }
    QByteArray hugeCount = good;
    // The trailer ends in three 8-byte numbers, so size - 24 is the first of them, the object
    // count. The largest signed 64-bit value would overflow when multiplied by an entry size, so
    // this tests that the count is bounded before such arithmetic.
    hugeCount.replace(hugeCount.size() - 24, 8, QByteArray("\x7F\xFF\xFF\xFF\xFF\xFF\xFF\xFF", 8));
    EXPECT_FALSE(MessageBody::keyedArchiveText(hugeCount));
    QByteArray zeroRefSize = good;
    // The byte just before the object count holds the width of object references, and a width of 0
    // leaves no way to find the members of an array or dictionary.
    zeroRefSize[zeroRefSize.size() - 25] = 0;
    EXPECT_FALSE(MessageBody::keyedArchiveText(zeroRefSize));
    EXPECT_FALSE(MessageBody::keyedArchiveText(QByteArray("bplist00") + QByteArray(MessageBody::keyedArchiveMaxBytes, 0)));
}

namespace {

// A minimal archive whose parts a case may rewire: objects [$null, attributed, string, class].
struct ArchiveParts {
    BinaryPlistWriter w;
    // These are the writer's own numbers for its objects. A UID is a different numbering, a
    // position inside the $objects array, so the two must not be mixed up.
    int attributed, string, attributedClass, objects, topLevel, archive, nsStringKey, classKey, rootKey;
    QString archiverName = QStringLiteral("NSKeyedArchiver");

    explicit ArchiveParts(const QString &className = QStringLiteral("NSAttributedString"))
    {
        const int null = w.addString(QStringLiteral("$null"));
        // Added empty and filled through setDict, which is also how a case makes an object refer
        // to itself.
        attributed = w.addDict({});
        string = w.addString(QStringLiteral("text"));
        attributedClass = w.addDict({{w.addString(QStringLiteral("$classes")),
                                      w.addArray({w.addString(className), w.addString(QStringLiteral("NSObject"))})}});
        nsStringKey = w.addString(QStringLiteral("NSString"));
        classKey = w.addString(QStringLiteral("$class"));
        // UIDs 2 and 3 are the places of string and attributedClass in the array just below, so
        // its order and these numbers must change together. Reading goes from $top through root,
        // UID 1, to attributed, and from there through UID 2 to the text.
        w.setDict(attributed, {{nsStringKey, w.addUid(2)}, {classKey, w.addUid(3)}});
        objects = w.addArray({null, attributed, string, attributedClass});
        rootKey = w.addString(QStringLiteral("root"));
        topLevel = w.addDict({{rootKey, w.addUid(1)}});
        archive = w.addDict({});
    }
    QByteArray write()
    {
        // The outer dictionary is filled this late so that a changed archiverName counts; call
        // write after the changes.
        w.setDict(archive, {{w.addString(QStringLiteral("$archiver")), w.addString(archiverName)},
                            {w.addString(QStringLiteral("$top")), topLevel},
                            {w.addString(QStringLiteral("$objects")), objects}});
        return w.write(archive);
    }
};

} // namespace

TEST(MessageBodyKeyedArchive, SelfReferencesAndWrongShapesGiveNoText)
{
    {
        // Shows that the fixture decodes before it is altered, so a failure to decode below comes
        // from the change made.
        ArchiveParts a;
        EXPECT_EQ(MessageBody::keyedArchiveText(a.write()), QStringLiteral("text")) << "the unmodified fixture";
    }
    struct Case {
        const char *name;
        std::function<void(ArchiveParts &)> change;
    };
    // Several cases form loops, where following references blindly would not end. Others lead to
    // the wrong kind of object or to none: UID 99 lies beyond the four objects, and UID 0 is
    // $null, which holds no text.
    const Case cases[] = {
        {"string uid names the attributed string itself",
         [](ArchiveParts &a) { a.w.setDict(a.attributed, {{a.nsStringKey, a.w.addUid(1)}, {a.classKey, a.w.addUid(3)}}); }},
        {"objects array holds itself, root names it",
         [](ArchiveParts &a) {
             // Places 1 to 3 now hold the array itself, so root UID 1 finds an array where a
             // dictionary is needed. The 0 is the number of $null, which was added first.
             a.w.setArray(a.objects, {0, a.objects, a.objects, a.objects});
         }},
        {"top level holds itself as root",
         [](ArchiveParts &a) { a.w.setDict(a.topLevel, {{a.rootKey, a.topLevel}}); }},
        {"dictionary whose key is itself",
         [](ArchiveParts &a) { a.w.setDict(a.attributed, {{a.attributed, a.attributed}}); }},
        {"class names itself", [](ArchiveParts &a) {
             a.w.setDict(a.attributed, {{a.nsStringKey, a.w.addUid(2)}, {a.classKey, a.w.addUid(1)}});
         }},
        {"root uid beyond the objects", [](ArchiveParts &a) { a.w.setDict(a.topLevel, {{a.rootKey, a.w.addUid(99)}}); }},
        {"root uid names $null", [](ArchiveParts &a) { a.w.setDict(a.topLevel, {{a.rootKey, a.w.addUid(0)}}); }},
        {"reference beyond the object count",
         [](ArchiveParts &a) { a.w.setArray(a.objects, {0, 1, 5000, 3}); }},
        {"other archiver", [](ArchiveParts &a) { a.archiverName = QStringLiteral("NSArchiver"); }},
        {"string is a number", [](ArchiveParts &a) {
             // UID 2 still resolves, but to the integer 7.
             a.w.setArray(a.objects, {0, a.attributed, a.w.addInteger(7), a.attributedClass});
         }},
    };
    for (const Case &c : cases) {
        // Each case needs a new fixture, since its change edits the writer's objects.
        ArchiveParts a;
        c.change(a);
        EXPECT_FALSE(MessageBody::keyedArchiveText(a.write())) << c.name;
    }
    // The text is intact here; the class name alone must stop it from being read.
    ArchiveParts notAttributed(QStringLiteral("NSString"));
    EXPECT_FALSE(MessageBody::keyedArchiveText(notAttributed.write())) << "root of another class";

    ArchiveParts surrogate;
    // 0xD800 is the first half of a surrogate pair without its second, so the UTF-16 is invalid
    // and must be refused, not patched with a replacement character.
    surrogate.w.setArray(surrogate.objects, {0, surrogate.attributed, surrogate.w.addUtf16String(QString(QChar(0xD800))),
                                             surrogate.attributedClass});
    EXPECT_FALSE(MessageBody::keyedArchiveText(surrogate.write())) << "unpaired surrogate";
}
