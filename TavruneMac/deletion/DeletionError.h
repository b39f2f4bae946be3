#pragma once

#include <QString>
#include <stdexcept>

// A failure whose text is the sentence shown to the user; the deletion services
// throw it from their blocking reads and writes.
class DeletionError : public std::runtime_error {
public:
    explicit DeletionError(const QString &message);
    QString message() const { return QString::fromUtf8(what()); }
};
