#pragma once

#include <QByteArray>
#include <QList>
#include <QPair>
#include <QString>

// Writes binary property lists ("bplist00") object by object. References are plain
// object indices, so a test can point them anywhere, the object itself included.
class BinaryPlistWriter {
public:
    int addString(const QString &text);        // ASCII form when every character is ASCII, else UTF-16
    int addUtf16String(const QString &text);   // always the UTF-16 form
    int addInteger(qint64 value);
    int addUid(quint64 value);
    int addData(const QByteArray &bytes);
    int addArray(const QList<int> &elements);
    int addDict(const QList<QPair<int, int>> &keyValues);
    // Replaces a container's references after the fact (cycles).
    void setArray(int object, const QList<int> &elements);
    void setDict(int object, const QList<QPair<int, int>> &keyValues);
    int count() const { return int(m_objects.size()); }

    QByteArray write(int top) const;

private:
    enum class Kind { Ascii, Utf16, Integer, Uid, Data, Array, Dict };
    struct Object {
        Kind kind;
        QString text;
        qint64 integer = 0;
        QByteArray data;
        QList<int> refs;   // arrays: elements; dicts: keys then values
    };
    int add(Object object);
    QList<Object> m_objects;
};

// An attributed string as a keyed archiver writes it, built on BinaryPlistWriter.
namespace KeyedArchiveBlob {
enum class StringForm {
    Plain,        // the string as a list string (ASCII or UTF-16 as its characters need)
    Utf16,        // the string as a UTF-16 list string even when it is ASCII
    MutableString // a string object holding the text under "NS.string"
};
QByteArray attributedString(const QString &text, StringForm form = StringForm::Plain);
}
