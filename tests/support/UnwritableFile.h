#pragma once

#include <QDir>
#include <QFile>
#include <QString>

// Makes the writes of one file really fail, and then work again: a folder takes the
// file's place (the file itself is kept aside and put back), so that the rename of the
// new content over it fails. A read-only folder would not do: the store makes its folder
// 0700 again before it writes, and tests may run as root, who writes there anyway.
class UnwritableFile {
public:
    UnwritableFile(QString folder, QString name) : m_folder(std::move(folder)), m_name(std::move(name)) {}
    ~UnwritableFile() { release(); }
    UnwritableFile(const UnwritableFile &) = delete;
    UnwritableFile &operator=(const UnwritableFile &) = delete;

    bool block()
    {
        if (m_blocked)
            return true;
        m_keptAside = QFile::exists(filePath()) && QFile::rename(filePath(), aside());
        m_blocked = QDir(m_folder).mkdir(m_name);
        return m_blocked;
    }

    void release()
    {
        if (!m_blocked)
            return;
        m_blocked = false;
        QDir(m_folder).rmdir(m_name);
        if (m_keptAside)
            QFile::rename(aside(), filePath());
        m_keptAside = false;
    }

    QString filePath() const { return m_folder + QLatin1Char('/') + m_name; }

private:
    QString aside() const { return m_folder + QStringLiteral("/.kept-") + m_name; }

    QString m_folder;
    QString m_name;
    bool m_blocked = false;
    bool m_keptAside = false;
};
