#pragma once

#include "platform/ContactStore.h"

#include <QHash>
#include <QTimer>

class QSocketNotifier;

// Contacts read from the vCard 3 and 4 files ("*.vcf") of one folder and of the folders
// directly inside it (a vdir's address books), watched for changes. The watch is on those
// folders (inotify), never on every card: it costs the same for ten cards or ten thousand.
// Access is the user's own consent, kept in the user defaults: not determined until asked,
// then authorized or denied. A folder that exists but cannot be read reads as denied.
// Outside files are hostile: every read is bounded, a bad card or file is skipped and the
// rest is still read.
class VCardContactStore final : public ContactStore {
    Q_OBJECT
public:
    static constexpr qint64 maxFileBytes = 16 * 1024 * 1024;
    static constexpr qint64 maxTotalBytes = 256 * 1024 * 1024;
    static constexpr int maxFiles = 10000;
    static constexpr qsizetype maxPhotoBytes = 1024 * 1024;   // decoded thumbnail bytes
    static constexpr int changeSettleMs = 150;   // one notice for a burst of writes

    // The user-defaults key of the consent; its values are "authorized" and "denied".
    static inline const QString consentKey = QStringLiteral("contactsAccess");

    // Asks the user; answer(true) grants, answer(false) refuses. Calls after the first are ignored.
    using ConsentPrompt = std::function<void(std::function<void(bool granted)> answer)>;

    // The user default naming the folder.
    static inline const QString folderKey = QStringLiteral("contactsFolder");
    // The user default "contactsFolder", else $XDG_DATA_HOME/contacts, or the older
    // $XDG_DATA_HOME/Wendlow/Contacts while only that one exists.
    static QString defaultFolder();

    explicit VCardContactStore(QString folder = defaultFolder(), QObject *parent = nullptr);
    ~VCardContactStore() override;

    // Without a prompt, the user's own request to connect counts as the consent.
    void setConsentPrompt(ConsentPrompt prompt) { m_prompt = std::move(prompt); }
    QString folder() const { return m_folder; }

    Authorization authorizationStatus() const override;
    void requestAccess(AccessCallback answer) override;
    bool enumerateContacts(const Visitor &visit, QString *errorDescription) override;
    // The folder of the cards, and either the read permission it lacks or how to undo a "no".
    QString accessAdvice() const override;

    // The well-formed cards of one file's bytes, in file order. A card's identifier is its
    // UID, or fallbackId + "#" + its position in the file when it has none.
    static QList<Contact> parseCards(const QByteArray &data, const QString &fallbackId);

private:
    void finishConsent(bool granted, const AccessCallback &answer);
    void deliver(const AccessCallback &answer, AccessAnswer result);
    void rewatch();
    void watch(const QString &path, bool book);
    void unwatch(const QString &path);
    void readWatch();

    QString m_folder;
    ConsentPrompt m_prompt;
    int m_inotify = -1;
    QSocketNotifier *m_notifier = nullptr;
    // Watch descriptor -> folder: the contacts folder, its address books, or while the
    // folder is missing its parent.
    QHash<int, QString> m_watches;
    int m_folderWatch = -1;
    int m_parentWatch = -1;
    QTimer m_settle;
};
