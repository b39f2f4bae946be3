/*
 * Builds a binary property list in memory and, on top of it, a small keyed archive of an
 * attributed string. The add methods store an object and return its index, which containers then
 * use as a reference; setArray() and setDict() can rewrite references later. write() lays out the
 * header, the objects in index order, a table of their offsets and a trailer. attributedString()
 * works with two numberings: writer indices inside containers, and UIDs, which are positions in
 * the "$objects" array.
 */
#include "support/BinaryPlistWriter.h"

namespace {

void appendBigEndian(QByteArray &out, quint64 value, int bytes)
{
    for (int k = bytes - 1; k >= 0; --k)
        out.append(char((value >> (8 * k)) & 0xFF));
}

// Gives only 1, 2, 4 or 8, because integer markers hold the width as a power of two: 255 takes 1
// byte, 256 takes 2 and 65536 takes 4.
int bytesFor(quint64 value)
{
    if (value < (1ull << 8))
        return 1;
    if (value < (1ull << 16))
        return 2;
    if (value < (1ull << 32))
        return 4;
    return 8;
}

// Counts up to 14 sit in the low four bits of the marker; 15 there means that an integer object
// with the real count follows. For type 0x5, a count of 3 gives 0x53 and a count of 20 gives 0x5F
// 0x10 0x14.
void appendMarker(QByteArray &out, int type, quint64 count)
{
    if (count < 15) {
        out.append(char((type << 4) | int(count)));
        return;
    }
    out.append(char((type << 4) | 0x0F));
    const int n = bytesFor(count);
    out.append(char(0x10 | (n == 1 ? 0 : n == 2 ? 1 : n == 4 ? 2 : 3)));
    appendBigEndian(out, count, n);
}

// Tests UTF-16 code units; an empty string passes and so takes the ASCII form.
bool isAscii(const QString &text)
{
    for (QChar c : text)
        if (c.unicode() > 0x7F)
            return false;
    return true;
}

} // namespace

int BinaryPlistWriter::add(Object object)
{
    m_objects.append(std::move(object));
    return int(m_objects.size() - 1);
}

int BinaryPlistWriter::addString(const QString &text)
{
    return add({isAscii(text) ? Kind::Ascii : Kind::Utf16, text, 0, {}, {}});
}

int BinaryPlistWriter::addUtf16String(const QString &text) { return add({Kind::Utf16, text, 0, {}, {}}); }
int BinaryPlistWriter::addInteger(qint64 value) { return add({Kind::Integer, {}, value, {}, {}}); }
// The value is kept in the signed field and cast back in write(), which preserves all 64 bits.
int BinaryPlistWriter::addUid(quint64 value) { return add({Kind::Uid, {}, qint64(value), {}, {}}); }
int BinaryPlistWriter::addData(const QByteArray &bytes) { return add({Kind::Data, {}, 0, bytes, {}}); }
int BinaryPlistWriter::addArray(const QList<int> &elements) { return add({Kind::Array, {}, 0, {}, elements}); }

int BinaryPlistWriter::addDict(const QList<QPair<int, int>> &keyValues)
{
    const int index = add({Kind::Dict, {}, 0, {}, {}});
    setDict(index, keyValues);
    return index;
}

void BinaryPlistWriter::setArray(int object, const QList<int> &elements) { m_objects[object].refs = elements; }

void BinaryPlistWriter::setDict(int object, const QList<QPair<int, int>> &keyValues)
{
    // The format wants every key reference before the first value reference: pairs (1, 2) and (3,
    // 4) become 1, 3, 2, 4.
    QList<int> refs;
    for (const auto &kv : keyValues)
        refs.append(kv.first);
    for (const auto &kv : keyValues)
        refs.append(kv.second);
    m_objects[object].refs = refs;
}

QByteArray BinaryPlistWriter::write(int top) const
{
    // Sized by the object count, which is above the highest index, so each valid index fits; 256
    // objects give 2-byte references.
    const int refSize = bytesFor(quint64(m_objects.size()));
    QByteArray out("bplist00");
    QList<quint64> offsets;
    for (const Object &o : m_objects) {
        // Taken before the marker is appended, since the table must point at the first byte of
        // each object.
        offsets.append(quint64(out.size()));
        switch (o.kind) {
        case Kind::Ascii:
            appendMarker(out, 0x5, quint64(o.text.size()));
            out.append(o.text.toLatin1());
            break;
        case Kind::Utf16:
            // The count is in code units, not bytes: a surrogate pair counts as 2 and fills 4
            // bytes.
            appendMarker(out, 0x6, quint64(o.text.size()));
            for (QChar c : o.text)
                appendBigEndian(out, c.unicode(), 2);
            break;
        case Kind::Integer: {
            // Readers take the 1, 2 and 4-byte forms as unsigned, so a negative value needs all 8
            // bytes. 100000 fits in 4 and becomes 0x12 0x00 0x01 0x86 0xA0.
            const int n = o.integer < 0 ? 8 : bytesFor(quint64(o.integer));
            out.append(char(0x10 | (n == 1 ? 0 : n == 2 ? 1 : n == 4 ? 2 : 3)));
            appendBigEndian(out, quint64(o.integer), n);
            break;
        }
        case Kind::Uid: {
            const int n = bytesFor(quint64(o.integer));
            // Unlike an integer marker, this one holds the width minus one: 4 bytes give 0x83.
            out.append(char(0x80 | (n - 1)));
            appendBigEndian(out, quint64(o.integer), n);
            break;
        }
        case Kind::Data:
            appendMarker(out, 0x4, quint64(o.data.size()));
            out.append(o.data);
            break;
        case Kind::Array:
        case Kind::Dict:
            // A dict counts its pairs, and refs holds two entries for each pair.
            appendMarker(out, o.kind == Kind::Array ? 0xA : 0xD,
                         quint64(o.kind == Kind::Array ? o.refs.size() : o.refs.size() / 2));
            for (int ref : o.refs)
                appendBigEndian(out, quint64(ref), refSize);
            break;
        }
    }
    const quint64 tableOffset = quint64(out.size());
    // Objects all start before the table, so a width that holds the table's own offset holds each
    // entry too.
    const int offsetSize = bytesFor(tableOffset);
    for (quint64 offset : offsets)
        appendBigEndian(out, offset, offsetSize);
    // These zeros, the two size bytes and the three 8-byte numbers make up the 32-byte trailer,
    // which readers locate from the end of the data.
    out.append(QByteArray(6, '\0'));
    out.append(char(offsetSize));
    out.append(char(refSize));
    appendBigEndian(out, quint64(m_objects.size()), 8);
    appendBigEndian(out, quint64(top), 8);
    appendBigEndian(out, tableOffset, 8);
    return out;
}

namespace KeyedArchiveBlob {

QByteArray attributedString(const QString &text, StringForm form)
{
    BinaryPlistWriter w;
    // "$objects": 0 "$null", 1 the attributed string, 2 its string, 3 its class, then extras.
    const int null = w.addString(QStringLiteral("$null"));
    // Added empty to fix its index now; its references are set further down, once the class key
    // exists.
    const int attributed = w.addDict({});
    const int string = form == StringForm::Plain ? w.addString(text)
                       : form == StringForm::Utf16 ? w.addUtf16String(text)
                                                  : w.addDict({});
    const int attributedClass = w.addDict(
        {{w.addString(QStringLiteral("$classname")), w.addString(QStringLiteral("NSMutableAttributedString"))},
         {w.addString(QStringLiteral("$classes")),
          w.addArray({w.addString(QStringLiteral("NSMutableAttributedString")),
                      w.addString(QStringLiteral("NSAttributedString")), w.addString(QStringLiteral("NSObject"))})}});
    // A UID is a position in this list, so reordering it would break the fixed UIDs 1, 2 and 3
    // used below.
    QList<int> objects{null, attributed, string, attributedClass};

    const int classKey = w.addString(QStringLiteral("$class"));
    if (form == StringForm::MutableString) {
        const int inner = w.addString(text);
        const int stringClass = w.addDict(
            {{w.addString(QStringLiteral("$classname")), w.addString(QStringLiteral("NSMutableString"))},
             {w.addString(QStringLiteral("$classes")),
              w.addArray({w.addString(QStringLiteral("NSMutableString")), w.addString(QStringLiteral("NSString")),
                          w.addString(QStringLiteral("NSObject"))})}});
        objects.append(stringClass);
        // The class was appended just before, so the list has 5 entries and the UID is 4. The text
        // itself is referenced directly by writer index, not through a UID.
        w.setDict(string, {{w.addString(QStringLiteral("NS.string")), inner},
                           {classKey, w.addUid(quint64(objects.size() - 1))}});
    }
    w.setDict(attributed, {{w.addString(QStringLiteral("NSString")), w.addUid(2)},
                           {classKey, w.addUid(3)}});

    const int objectsArray = w.addArray(objects);
    const int top = w.addDict({{w.addString(QStringLiteral("root")), w.addUid(1)}});
    const int archive = w.addDict({{w.addString(QStringLiteral("$version")), w.addInteger(100000)},
                                   {w.addString(QStringLiteral("$archiver")), w.addString(QStringLiteral("NSKeyedArchiver"))},
                                   {w.addString(QStringLiteral("$top")), top},
                                   {w.addString(QStringLiteral("$objects")), objectsArray}});
    return w.write(archive);
}

} // namespace KeyedArchiveBlob
