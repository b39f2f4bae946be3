/*
 * Extracts plain text from two archive formats: a typedstream, scanned directly for its first
 * string, and a binary property list written by a keyed archiver. For the second, BinaryPlist
 * checks the trailer and decodes single objects by index, while KeyedArchive follows uids from the
 * root to the string. Both work in place on the caller's bytes, which must outlive them, and both
 * need a successful open() before any lookup. A lookup that does not fit gives nullopt, which the
 * callers pass on as "no text".
 */
#include "core/MessageBody.h"

#include "core/UnicodeText.h"

#include <cstring>

namespace MessageBody {

std::optional<QString> text(const QByteArray &bytes)
{
    const qsizetype count = bytes.size();
    // Sixteen bytes are the 13-byte header plus a two-byte marker and one length byte, so the
    // fixed offsets read below lie inside the buffer.
    if (count < 16)
        return std::nullopt;
    const auto *d = reinterpret_cast<const uchar *>(bytes.constData());
    if (d[0] != 0x04 || d[1] != 0x0B)
        return std::nullopt;
    for (int i = 2; i <= 12; ++i)
        if (d[i] > 0x7F)
            return std::nullopt;
    const char *word = bytes.constData() + 2;
    bool littleEndian;
    if (std::memcmp(word, "streamtyped", 11) == 0)
        littleEndian = true;
    else if (std::memcmp(word, "typedstream", 11) == 0)
        littleEndian = false;
    else
        return std::nullopt;

    // The bound count - 3 leaves room for the two marker bytes and the length byte after them.
    // With 16 bytes, p = 13 is the one position tried.
    qsizetype p = 13;
    while (p <= count - 3 && !(d[p] == 0x01 && d[p + 1] == 0x2B))
        ++p;
    if (p > count - 3)
        return std::nullopt;

    const uchar lead = d[p + 2];
    qsizetype start = p + 3;
    quint64 length;
    // These two lead bytes announce a length of two or four bytes in the archive's byte order.
    // Little-endian 81 2C 01 reads 01 first and then 2C, which gives 0x012C = 300.
    if (lead == 0x81 || lead == 0x82) {
        const int n = lead == 0x81 ? 2 : 4;
        if (count - start < n)
            return std::nullopt;
        length = 0;
        for (int k = 0; k < n; ++k) {
            const quint64 byte = d[start + (littleEndian ? n - 1 - k : k)];
            length = (length << 8) | byte;
        }
        start += n;
    } else if (lead == 0x80 || (lead >= 0x83 && lead <= 0x91)) {
        return std::nullopt;
    } else {
        // Every other lead byte is the length itself: 0x05 means 5 bytes and 0x92 means 146.
        length = lead;
    }
    // An empty string counts as no text. Comparing with the bytes that are left, instead of adding
    // length to start, also keeps the cast to qsizetype below in range.
    if (length < 1 || length > quint64(count - start))
        return std::nullopt;
    const char *s = bytes.constData() + start;
    // A body of only U+FEFF is that character, not an empty byte-order mark.
    return UnicodeText::fromStrictUtf8(QByteArrayView(s, qsizetype(length)));
}

namespace {

// A binary property list read in place. Objects are looked up by index on demand and
// containers hold only references, so nothing is built recursively.
class BinaryPlist {
public:
    enum class Kind { Other, Int, Ascii, Utf16, Uid, Array, Dict };
    // Describes one decoded object without copying its payload. For strings and containers, count
    // and start are set; for Int and Uid, only value is. A Dict counts key and value pairs, not
    // single references.
    struct Object {
        Kind kind = Kind::Other;
        quint64 count = 0;   // elements, characters or bytes
        quint64 start = 0;   // offset of the payload
        quint64 value = 0;   // integer and uid values
    };

    bool open(const QByteArray &bytes);
    quint64 topIndex() const { return m_top; }
    std::optional<Object> object(quint64 index) const;
    // Index of the i-th reference of an array, or of a dictionary's keys then values.
    std::optional<quint64> reference(const Object &container, quint64 i) const;
    std::optional<Object> dictValue(const Object &dict, const char *key) const;
    bool isString(const Object &o, const char *ascii) const;
    std::optional<QString> string(const Object &o) const;

private:
    // Big-endian read without a bounds check: the caller must have shown that n bytes from at lie
    // inside the data. Widths stay at 8 or less so the value fits 64 bits.
    quint64 readUnsigned(quint64 at, unsigned n) const
    {
        quint64 v = 0;
        for (unsigned k = 0; k < n; ++k)
            v = (v << 8) | m_data[at + k];
        return v;
    }

    const uchar *m_data = nullptr;
    quint64 m_end = 0;          // objects lie before the trailer
    unsigned m_offsetSize = 0;
    unsigned m_refSize = 0;
    quint64 m_count = 0;
    quint64 m_top = 0;
    quint64 m_table = 0;
};

bool BinaryPlist::open(const QByteArray &bytes)
{
    const quint64 size = quint64(bytes.size());
    // Room for the 8-byte header and the 32-byte trailer is checked first, because size - 32 below
    // would wrap around for anything shorter.
    if (size < 8 + 32 || bytes.size() > keyedArchiveMaxBytes || !bytes.startsWith("bplist00"))
        return false;
    m_data = reinterpret_cast<const uchar *>(bytes.constData());
    m_end = size - 32;
    const quint64 t = m_end;
    m_offsetSize = m_data[t + 6];
    m_refSize = m_data[t + 7];
    m_count = readUnsigned(t + 8, 8);
    m_top = readUnsigned(t + 16, 8);
    m_table = readUnsigned(t + 24, 8);
    // The widths are checked before the table test below divides by m_offsetSize, and 8 is the
    // most readUnsigned can hold.
    if (m_offsetSize < 1 || m_offsetSize > 8 || m_refSize < 1 || m_refSize > 8)
        return false;
    if (m_count < 1 || m_count > keyedArchiveMaxObjects || m_top >= m_count)
        return false;
    // Proves that the whole offset table lies before the trailer, which lets object() read any
    // entry below m_count unchecked. Dividing avoids an overflow: 100 bytes of two-byte offsets
    // hold 50 entries, so a count of 51 is refused.
    if (m_table < 8 || m_table > m_end || (m_end - m_table) / m_offsetSize < m_count)
        return false;
    return true;
}

std::optional<BinaryPlist::Object> BinaryPlist::object(quint64 index) const
{
    if (index >= m_count)
        return std::nullopt;
    const quint64 offset = readUnsigned(m_table + index * m_offsetSize, m_offsetSize);
    // Offsets 0 to 7 fall in the header and those from m_end on in the trailer, so neither can
    // start an object.
    if (offset < 8 || offset >= m_end)
        return std::nullopt;
    const uchar marker = m_data[offset];
    const unsigned type = marker >> 4;
    const unsigned info = marker & 0x0F;
    Object o;
    quint64 at = offset + 1;

    // Written as a subtraction so that a huge byte count cannot wrap the sum and appear to fit.
    auto fits = [&](quint64 from, quint64 bytes) { return from <= m_end && bytes <= m_end - from; };

    switch (type) {
    case 0x1: {
        if (info > 3)
            return std::nullopt;
        // An integer's width is a power of two: marker 0x11 has info 1, so two bytes follow, and
        // 01 2C gives 300.
        const unsigned n = 1u << info;
        if (!fits(at, n))
            return std::nullopt;
        o.kind = Kind::Int;
        o.value = readUnsigned(at, n);
        return o;
    }
    case 0x8: {
        // A uid stores its width minus one, unlike an integer: 0x80 has one byte and 0x81 two.
        const unsigned n = info + 1;
        if (n > 8 || !fits(at, n))
            return std::nullopt;
        o.kind = Kind::Uid;
        o.value = readUnsigned(at, n);
        return o;
    }
    case 0x5: case 0x6: case 0xA: case 0xD:
        break;
    default:
        o.kind = Kind::Other;   // scalars and kinds an archive's path never needs
        return o;
    }

    // Counts up to 14 sit in the marker; 15 means an integer object with the real count follows.
    // For 5F 10 14 the count is 0x14 = 20, and at moves past both extra bytes to the first
    // character.
    quint64 count = info;
    if (info == 0x0F) {
        if (!fits(at, 1))
            return std::nullopt;
        const uchar intMarker = m_data[at];
        if ((intMarker >> 4) != 0x1 || (intMarker & 0x0F) > 3)
            return std::nullopt;
        const unsigned n = 1u << (intMarker & 0x0F);
        if (!fits(at + 1, n))
            return std::nullopt;
        count = readUnsigned(at + 1, n);
        at += 1 + n;
    }
    quint64 unit;
    switch (type) {
    case 0x5: o.kind = Kind::Ascii; unit = 1; break;
    case 0x6: o.kind = Kind::Utf16; unit = 2; break;
    case 0xA: o.kind = Kind::Array; unit = m_refSize; break;
    // A dictionary stores one reference for each key and one for each value, hence twice the
    // reference size per entry.
    default: o.kind = Kind::Dict; unit = 2 * quint64(m_refSize); break;
    }
    // The division bounds count before it is multiplied, so count * unit cannot overflow. Later
    // reads of characters and references rely on this check covering the whole payload.
    if (count > (m_end - qMin(at, m_end)) / unit || !fits(at, count * unit))
        return std::nullopt;
    o.count = count;
    o.start = at;
    return o;
}

std::optional<quint64> BinaryPlist::reference(const Object &container, quint64 i) const
{
    // Keys come first, then the values in the same order: with 3 pairs, references 0 to 2 are keys
    // and 3 to 5 their values.
    const quint64 refCount = container.kind == Kind::Dict ? container.count * 2 : container.count;
    if ((container.kind != Kind::Array && container.kind != Kind::Dict) || i >= refCount)
        return std::nullopt;
    const quint64 ref = readUnsigned(container.start + i * m_refSize, m_refSize);
    if (ref >= m_count)
        return std::nullopt;
    return ref;
}

// Compares in place, without building a QString. The length test comes first, so a mere prefix
// does not match, and the same name matches in either string encoding.
bool BinaryPlist::isString(const Object &o, const char *ascii) const
{
    const quint64 n = std::strlen(ascii);
    if (o.count != n)
        return false;
    if (o.kind == Kind::Ascii)
        return std::memcmp(m_data + o.start, ascii, n) == 0;
    if (o.kind == Kind::Utf16) {
        for (quint64 k = 0; k < n; ++k)
            if (readUnsigned(o.start + 2 * k, 2) != uchar(ascii[k]))
                return false;
        return true;
    }
    return false;
}

// Linear search in which the first matching key wins. A key that cannot be decoded is passed over,
// but a reference out of range ends the search with no value.
std::optional<BinaryPlist::Object> BinaryPlist::dictValue(const Object &dict, const char *key) const
{
    if (dict.kind != Kind::Dict)
        return std::nullopt;
    for (quint64 i = 0; i < dict.count; ++i) {
        const auto keyIndex = reference(dict, i);
        if (!keyIndex)
            return std::nullopt;
        const auto k = object(*keyIndex);
        if (!k || !isString(*k, key))
            continue;
        const auto valueIndex = reference(dict, dict.count + i);
        if (!valueIndex)
            return std::nullopt;
        return object(*valueIndex);
    }
    return std::nullopt;
}

std::optional<QString> BinaryPlist::string(const Object &o) const
{
    if (o.kind == Kind::Ascii) {
        for (quint64 k = 0; k < o.count; ++k)
            if (m_data[o.start + k] > 0x7F)
                return std::nullopt;
        return QString::fromLatin1(reinterpret_cast<const char *>(m_data + o.start), qsizetype(o.count));
    }
    if (o.kind == Kind::Utf16) {
        QString out;
        // The size is bounded because object() has already checked that all these characters lie
        // within the input.
        out.resize(qsizetype(o.count));
        for (quint64 k = 0; k < o.count; ++k)
            out[qsizetype(k)] = QChar(char16_t(readUnsigned(o.start + 2 * k, 2)));
        // Unpaired surrogates make the string invalid.
        for (qsizetype k = 0; k < out.size(); ++k) {
            const QChar c = out.at(k);
            if (c.isHighSurrogate()) {
                if (k + 1 >= out.size() || !out.at(k + 1).isLowSurrogate())
                    return std::nullopt;
                // Steps over the low half just checked; otherwise the next turn would take it for
                // an unpaired one.
                ++k;
            } else if (c.isLowSurrogate()) {
                return std::nullopt;
            }
        }
        return out;
    }
    return std::nullopt;
}

// The keyed archive's view on the list: objects addressed by uid through "$objects".
class KeyedArchive {
public:
    explicit KeyedArchive(const BinaryPlist &plist) : m_plist(plist) {}

    // Must succeed before root() or resolve() is used: until then m_objects is no array and every
    // lookup fails. The kind of "$top" is left to dictValue, which refuses anything but a
    // dictionary.
    bool open()
    {
        const auto top = m_plist.object(m_plist.topIndex());
        if (!top || top->kind != BinaryPlist::Kind::Dict)
            return false;
        const auto archiver = m_plist.dictValue(*top, "$archiver");
        if (!archiver || !m_plist.isString(*archiver, "NSKeyedArchiver"))
            return false;
        const auto objects = m_plist.dictValue(*top, "$objects");
        const auto topLevel = m_plist.dictValue(*top, "$top");
        if (!objects || objects->kind != BinaryPlist::Kind::Array || !topLevel)
            return false;
        m_objects = *objects;
        m_topLevel = *topLevel;
        return true;
    }

    std::optional<BinaryPlist::Object> root() const { return resolve(m_plist.dictValue(m_topLevel, "root")); }

    // A uid names an entry of "$objects"; anything else is not a reference.
    std::optional<BinaryPlist::Object> resolve(const std::optional<BinaryPlist::Object> &uid) const
    {
        if (!uid || uid->kind != BinaryPlist::Kind::Uid)
            return std::nullopt;
        // Two steps are needed: the uid is a position in "$objects", and the entry there is the
        // list's own object index. Uid 1 picks the second entry, which may name object 7.
        const auto index = m_plist.reference(m_objects, uid->value);
        if (!index)
            return std::nullopt;
        return m_plist.object(*index);
    }

    // True when the object's class, or one it inherits from, has the given name.
    bool isKindOf(const BinaryPlist::Object &object, const char *className) const
    {
        // The class record lists its own name and those of its ancestors, so a mutable attributed
        // string also passes as "NSAttributedString".
        const auto cls = resolve(m_plist.dictValue(object, "$class"));
        if (!cls)
            return false;
        const auto classes = m_plist.dictValue(*cls, "$classes");
        if (!classes || classes->kind != BinaryPlist::Kind::Array)
            return false;
        for (quint64 i = 0; i < classes->count; ++i) {
            const auto index = m_plist.reference(*classes, i);
            const auto name = index ? m_plist.object(*index) : std::nullopt;
            if (name && m_plist.isString(*name, className))
                return true;
        }
        return false;
    }

    // An archived string is either a plain list string or a string object holding one.
    std::optional<QString> stringOf(const std::optional<BinaryPlist::Object> &object) const
    {
        if (!object)
            return std::nullopt;
        if (object->kind == BinaryPlist::Kind::Ascii || object->kind == BinaryPlist::Kind::Utf16)
            return m_plist.string(*object);
        if (object->kind != BinaryPlist::Kind::Dict || !isKindOf(*object, "NSString"))
            return std::nullopt;
        auto inner = m_plist.dictValue(*object, "NS.string");
        // The inner string may be stored directly or behind a uid. One level is followed, so
        // references that form a cycle cannot cause a loop.
        if (inner && inner->kind == BinaryPlist::Kind::Uid)
            inner = resolve(inner);
        if (!inner)
            return std::nullopt;
        return m_plist.string(*inner);
    }

private:
    const BinaryPlist &m_plist;
    BinaryPlist::Object m_objects;
    BinaryPlist::Object m_topLevel;
};

} // namespace

std::optional<QString> keyedArchiveText(const QByteArray &bytes)
{
    BinaryPlist plist;
    if (!plist.open(bytes))
        return std::nullopt;
    KeyedArchive archive(plist);
    if (!archive.open())
        return std::nullopt;
    const auto root = archive.root();
    if (!root || root->kind != BinaryPlist::Kind::Dict || !archive.isKindOf(*root, "NSAttributedString"))
        return std::nullopt;
    // The chain runs from the root's "NSString" uid to its entry in "$objects" and then to the
    // characters; a break at any link gives no text.
    return archive.stringOf(archive.resolve(plist.dictValue(*root, "NSString")));
}

} // namespace MessageBody
