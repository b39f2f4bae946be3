/*
 * Reads contacts from the vCard files in one folder and the folders directly below it, once
 * consent is stored in the settings, and signals when those files change. Reading runs from the
 * file list through parseCards, which unfolds lines, parses them and gathers them in a
 * CardBuilder, to the caller's visitor. Changes take another path: inotify events reach readWatch,
 * which updates the watches and starts a timer whose timeout emits `changed`. No parsed card is
 * kept between calls, so a listener has to enumerate again after a change.
 */
#include "platform/VCardContactStore.h"

#include "platform/UserDataFolder.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QPointer>
#include <QSet>
#include <QSettings>
#include <QSocketNotifier>
#include <QStandardPaths>
#include <memory>

#include <sys/inotify.h>
#include <unistd.h>

namespace {

// Compared exactly, case included; a stored value that is neither this nor kDenied counts as not
// yet decided.
const QString kAuthorized = QStringLiteral("authorized");

// What a card folder reports: files made, written, replaced by a rename or removed, folders
// (address books) coming and going, and the folder itself going.
constexpr uint32_t kFolderEvents = IN_CREATE | IN_DELETE | IN_MODIFY | IN_CLOSE_WRITE | IN_ATTRIB | IN_MOVED_FROM
    | IN_MOVED_TO | IN_DELETE_SELF | IN_MOVE_SELF | IN_ONLYDIR;
// While the folder is missing, its parent tells only of the folder appearing.
constexpr uint32_t kParentEvents = IN_CREATE | IN_MOVED_TO | IN_ONLYDIR;
const QString kDenied = QStringLiteral("denied");

// QSettings can't be copied; returning the temporary works because C++17 builds it directly in the
// caller. Both names have to match those in UserDataFolder::resolve, or consent and folder would
// come from different settings.
QSettings userDefaults() { return QSettings(QStringLiteral("Wendlow"), QStringLiteral("Tavrune")); }

// One unfolded line taken apart. Names are upper-cased so that later comparisons can be exact; the
// value stays escaped because structured fields must be split before their escapes are removed.
struct ContentLine {
    QString name;   // upper case, group removed
    QList<QPair<QString, QString>> params;   // upper-case name, raw value (quotes removed)
    QString value;   // raw, still escaped
};

// "[group.]NAME *(;param[=value]) : value"; parameter values may be quoted and hold ";" or ":".
std::optional<ContentLine> parseContentLine(const QString &line)
{
    // For example "item1.tel;type=cell:555" gives the name TEL, one parameter (TYPE, "cell") and
    // the value "555". A single index moves forward, each loop starting where the one before
    // stopped.
    ContentLine out;
    qsizetype i = 0;
    const qsizetype n = line.size();
    while (i < n && line[i] != QLatin1Char(';') && line[i] != QLatin1Char(':'))
        ++i;
    QString name = line.left(i).trimmed();
    const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
    if (dot >= 0)
        name = name.mid(dot + 1);
    if (name.isEmpty())
        return std::nullopt;
    out.name = name.toUpper();

    while (i < n && line[i] == QLatin1Char(';')) {
        ++i;
        QString param;
        bool quoted = false;
        // Inside quotes ";" and ":" are ordinary characters, so in `TEL;X="a:b":c` the value is
        // "c".
        while (i < n && (quoted || (line[i] != QLatin1Char(';') && line[i] != QLatin1Char(':')))) {
            if (line[i] == QLatin1Char('"'))
                quoted = !quoted;
            else
                param.append(line[i]);
            ++i;
        }
        // An open quote has swallowed the rest of the line, colon included, so there is no telling
        // where the value begins.
        if (quoted)
            return std::nullopt;
        // A parameter without "=" is kept as a name with an empty value: "TEL;CELL:555" yields
        // (CELL, "").
        const qsizetype eq = param.indexOf(QLatin1Char('='));
        if (eq < 0)
            out.params.append({param.trimmed().toUpper(), QString()});
        else
            out.params.append({param.left(eq).trimmed().toUpper(), param.mid(eq + 1).trimmed()});
    }
    if (i >= n || line[i] != QLatin1Char(':'))
        return std::nullopt;
    out.value = line.mid(i + 1);
    return out;
}

// The first match wins, and an absent parameter gives an empty string just like one without a
// value. `name` must be upper case, as parseContentLine stores it.
QString param(const ContentLine &line, const QString &name)
{
    for (const auto &p : line.params)
        if (p.first == name)
            return p.second;
    return {};
}

// Splits at every separator not preceded by a backslash escape; the pieces stay escaped.
QStringList splitUnescaped(const QString &value, QChar separator)
{
    QStringList parts;
    QString current;
    for (qsizetype i = 0; i < value.size(); ++i) {
        const QChar c = value[i];
        // The backslash and the character after it are copied together, so the separator test
        // below doesn't see an escaped separator: `a\;b;c` split at ";" gives `a\;b` and `c`. An
        // empty value still gives one empty piece.
        if (c == QLatin1Char('\\') && i + 1 < value.size()) {
            current.append(c);
            current.append(value[++i]);
        } else if (c == separator) {
            parts.append(current);
            current.clear();
        } else {
            current.append(c);
        }
    }
    parts.append(current);
    return parts;
}

QString unescapeText(const QString &value)
{
    QString out;
    out.reserve(value.size());
    for (qsizetype i = 0; i < value.size(); ++i) {
        const QChar c = value[i];
        // A backslash at the very end has nothing to escape and is kept. Each pair is consumed
        // once, left to right, so `\\n` becomes a backslash and an "n", not a line break.
        if (c != QLatin1Char('\\') || i + 1 == value.size()) {
            out.append(c);
            continue;
        }
        const QChar next = value[++i];
        if (next == QLatin1Char('n') || next == QLatin1Char('N'))
            out.append(QLatin1Char('\n'));
        else
            out.append(next);   // "\,", "\;", "\\" and anything else stand for themselves
    }
    return out;
}

// N is "family;given;additional;prefixes;suffixes", each a comma list; written as
// "prefixes given additional family suffixes".
QString nameFromStructured(const QString &value)
{
    // Splitting comes before unescaping, else an escaped ";" or "," would cut a name in two.
    // "Doe;Jane;;Dr.;" becomes "Dr. Jane Doe". Missing components are padded for the fixed indexes
    // below; those past the fifth are ignored.
    QStringList components = splitUnescaped(value, QLatin1Char(';'));
    while (components.size() < 5)
        components.append(QString());
    QStringList words;
    for (int index : {3, 1, 2, 0, 4}) {
        for (const QString &piece : splitUnescaped(components[index], QLatin1Char(','))) {
            const QString word = unescapeText(piece).simplified();
            if (!word.isEmpty())
                words.append(word);
        }
    }
    return words.join(QLatin1Char(' '));
}

// A value counts as a URI when its VALUE parameter says so or when it begins with "tel:". Thus
// "tel:+1-555-0100;ext=5" gives "+1-555-0100", while plain text keeps its semicolons and has its
// escapes removed.
QString phoneFrom(const ContentLine &line)
{
    QString value = line.value.trimmed();
    const bool uri = param(line, QStringLiteral("VALUE")).compare(QLatin1String("uri"), Qt::CaseInsensitive) == 0
        || value.startsWith(QLatin1String("tel:"), Qt::CaseInsensitive);
    if (!uri)
        return unescapeText(value).trimmed();
    if (value.startsWith(QLatin1String("tel:"), Qt::CaseInsensitive))
        value = value.mid(4);
    // tel: URI parameters (";ext=", ";phone-context=") are not part of the number.
    return value.section(QLatin1Char(';'), 0, 0).trimmed();
}

// Base64 spends 4 characters on 3 bytes, so the limit is scaled by 4/3, with 1024 more for padding
// and white space. That is only an estimate, hence the exact size check after decoding.
std::optional<QByteArray> decodeBase64Photo(QStringView text)
{
    // Refuse an oversized photo before decoding it.
    if (text.size() > VCardContactStore::maxPhotoBytes / 3 * 4 + 1024)
        return std::nullopt;
    QByteArray compact;
    compact.reserve(text.size());
    for (QChar c : text) {
        if (c.isSpace())
            continue;
        // Narrowing to char drops the high bits and could turn a foreign character into a valid
        // one: U+0141 would become "A".
        if (c.unicode() > 0x7f)
            return std::nullopt;
        compact.append(char(c.unicode()));
    }
    // Strict decoding: one bad character rejects the photo instead of leaving a damaged picture.
    // Empty bytes are refused too, since CardBuilder takes them to mean that no photo was found
    // yet.
    auto decoded = QByteArray::fromBase64Encoding(compact, QByteArray::AbortOnBase64DecodingErrors);
    if (!decoded || decoded.decoded.isEmpty() || decoded.decoded.size() > VCardContactStore::maxPhotoBytes)
        return std::nullopt;
    return decoded.decoded;
}

// vCard 3: ENCODING=b (or BASE64) with the bytes as the value. vCard 4: a data URI with
// base64 content. Photos by reference (remote URIs) are never fetched.
std::optional<QByteArray> photoFrom(const ContentLine &line)
{
    const QString encoding = param(line, QStringLiteral("ENCODING"));
    if (encoding.compare(QLatin1String("b"), Qt::CaseInsensitive) == 0
        || encoding.compare(QLatin1String("base64"), Qt::CaseInsensitive) == 0)
        return decodeBase64Photo(line.value);

    const QString value = line.value.trimmed();
    if (!value.startsWith(QLatin1String("data:"), Qt::CaseInsensitive))
        return std::nullopt;
    const qsizetype comma = value.indexOf(QLatin1Char(','));
    if (comma < 0)
        return std::nullopt;
    // The 5 is the length of "data:". In "data:image/png;base64,AAAA" the comma is at 21, so the
    // header is the 16 characters "image/png;base64".
    const QStringView header = QStringView(value).mid(5, comma - 5);
    if (!header.endsWith(QLatin1String(";base64"), Qt::CaseInsensitive))
        return std::nullopt;
    return decodeBase64Photo(QStringView(value).mid(comma + 1));
}

// Gathers the lines of one card between BEGIN and END. Names, UID and photo take the first usable
// value, VERSION the last; phones and emails collect each non-empty value in file order,
// duplicates included.
struct CardBuilder {
    bool malformed = false;
    QString version;
    QString formattedName;
    QString structuredName;
    QString uid;
    QStringList phones;
    QStringList emails;
    QByteArray photo;

    void add(const ContentLine &line)
    {
        const QString &name = line.name;
        if (name == QLatin1String("VERSION")) {
            version = line.value.trimmed();
        } else if (name == QLatin1String("FN")) {
            if (formattedName.isEmpty())
                formattedName = unescapeText(line.value).simplified();
        } else if (name == QLatin1String("N")) {
            if (structuredName.isEmpty())
                structuredName = nameFromStructured(line.value);
        } else if (name == QLatin1String("UID")) {
            if (uid.isEmpty())
                uid = unescapeText(line.value).trimmed();
        } else if (name == QLatin1String("TEL")) {
            const QString phone = phoneFrom(line);
            if (!phone.isEmpty())
                phones.append(phone);
        } else if (name == QLatin1String("EMAIL")) {
            const QString email = unescapeText(line.value).trimmed();
            if (!email.isEmpty())
                emails.append(email);
        } else if (name == QLatin1String("PHOTO")) {
            // A PHOTO that can't be used leaves `photo` empty, so a later one still gets its
            // chance.
            if (photo.isEmpty())
                if (auto bytes = photoFrom(line))
                    photo = *bytes;
        }
    }

    // Checked at END, since VERSION may be missing altogether; a card without it, or with another
    // such as "2.1", is dropped.
    bool valid() const { return !malformed && (version == QLatin1String("3.0") || version == QLatin1String("4.0")); }
};

// A vdir (what vdirsyncer and khard keep) holds one folder per address book; a plain
// folder of cards works as well. One level down, never further.
QFileInfoList addressBooks(const QDir &dir) { return dir.entryInfoList(QDir::Dirs | QDir::NoDotAndDotDot, QDir::Name); }

// The folder's own files come first, then those of each address book, sorted by name, so which
// files fall past maxFiles doesn't depend on directory order. Listing stops only once the limit is
// exceeded: the surplus lets enumerateContacts notice and warn.
QFileInfoList cardFiles(const QDir &dir)
{
    const QStringList pattern{QStringLiteral("*.vcf")};
    QFileInfoList files = dir.entryInfoList(pattern, QDir::Files, QDir::Name);
    for (const QFileInfo &book : addressBooks(dir)) {
        if (files.size() > VCardContactStore::maxFiles)
            break;
        files += QDir(book.filePath()).entryInfoList(pattern, QDir::Files, QDir::Name);
    }
    return files;
}

}   // namespace

QString VCardContactStore::defaultFolder()
{
    return UserDataFolder::resolve(folderKey, QStringLiteral("contacts"), QStringLiteral("Wendlow/Contacts"));
}

// Only sets up the watching; no card is read here. Without inotify the store can still enumerate
// but sends no change signals, and watch() turns back on the negative descriptor.
VCardContactStore::VCardContactStore(QString folder, QObject *parent)
    : ContactStore(parent), m_folder(std::move(folder))
{
    // Each start() in readWatch puts the timeout off again, so a sync that writes many files in a
    // row gives one `changed` once it falls quiet.
    m_settle.setSingleShot(true);
    m_settle.setInterval(changeSettleMs);
    QObject::connect(&m_settle, &QTimer::timeout, this, &ContactStore::changed);
    // Non-blocking is required: readWatch reads until the queue is empty, and its last read would
    // otherwise hang the thread.
    m_inotify = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    if (m_inotify < 0) {
        qWarning("Contacts: changes to %s cannot be watched", qPrintable(m_folder));
        return;
    }
    m_notifier = new QSocketNotifier(m_inotify, QSocketNotifier::Read, this);
    QObject::connect(m_notifier, &QSocketNotifier::activated, this, &VCardContactStore::readWatch);
    rewatch();
}

VCardContactStore::~VCardContactStore()
{
    // The notifier must go before its descriptor is closed, or it would keep watching a number the
    // system may hand to another file. Closing the descriptor also ends its watches.
    delete m_notifier;
    if (m_inotify >= 0)
        ::close(m_inotify);
}

// Worked out on each call from the stored consent and the folder's permissions, so a folder that
// became unreadable reports Denied even after consent. A missing folder doesn't count against
// access.
ContactStore::Authorization VCardContactStore::authorizationStatus() const
{
    const QString consent = userDefaults().value(consentKey).toString();
    if (consent == kDenied)
        return Authorization::Denied;
    if (consent != kAuthorized)
        return Authorization::NotDetermined;
    const QFileInfo info(m_folder);
    // Listing a folder takes read permission and opening files in it takes execute permission, so
    // both are asked for.
    if (info.exists() && !(info.isDir() && info.isReadable() && info.isExecutable()))
        return Authorization::Denied;
    return Authorization::Authorized;
}

void VCardContactStore::deliver(const AccessCallback &answer, AccessAnswer result)
{
    // Queued, so the answer comes from the event loop even when it is known at once, and a caller
    // isn't re-entered during its own request. With `this` as the context object, the answer is
    // dropped if the store is destroyed first.
    QMetaObject::invokeMethod(
        this, [answer, result] { answer(result); }, Qt::QueuedConnection);
}

void VCardContactStore::requestAccess(AccessCallback answer)
{
    switch (authorizationStatus()) {
    case Authorization::Authorized: deliver(answer, {AccessAnswer::Kind::Granted, {}}); return;
    case Authorization::NotDetermined: break;
    default:
        // Once refused, asking again answers no without asking the user.
        deliver(answer, {AccessAnswer::Kind::Refused, {}});
        return;
    }
    if (!m_prompt) {
        finishConsent(true, answer);
        return;
    }
    // Shared by all copies of the callback, so a prompt that calls back twice is heard once. The
    // guarded pointer covers a prompt that outlives the store.
    auto answered = std::make_shared<bool>(false);
    QPointer<VCardContactStore> self(this);
    m_prompt([self, answer, answered](bool granted) {
        if (*answered || !self)
            return;
        *answered = true;
        self->finishConsent(granted, answer);
    });
}

void VCardContactStore::finishConsent(bool granted, const AccessCallback &answer)
{
    // Consent is saved before anything else; if that fails, no folder is made and the answer is
    // Failed. Without sync() the write would be put off and status() couldn't report its failure
    // yet.
    QSettings settings = userDefaults();
    settings.setValue(consentKey, granted ? kAuthorized : kDenied);
    settings.sync();
    if (settings.status() != QSettings::NoError) {
        deliver(answer,
                {AccessAnswer::Kind::Failed, QStringLiteral("Your answer could not be saved in the settings.")});
        return;
    }
    // Only a folder made here is narrowed to its owner; the permissions of an existing one are
    // left alone.
    if (granted && !QFileInfo::exists(m_folder) && QDir().mkpath(m_folder))
        QFile::setPermissions(m_folder, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    // A folder just created needs its own watch in place of the one on its parent.
    rewatch();
    deliver(answer, {granted ? AccessAnswer::Kind::Granted : AccessAnswer::Kind::Refused, {}});
}

// Applies the same folder test as authorizationStatus to tell the two causes of Denied apart.
// Permissions come first, because changing the setting wouldn't help while the folder can't be
// read.
QString VCardContactStore::accessAdvice() const
{
    const QString folder = QDir::toNativeSeparators(m_folder);
    const QFileInfo info(m_folder);
    if (info.exists() && !(info.isDir() && info.isReadable() && info.isExecutable()))
        return QStringLiteral("Tavrune reads your cards from the vCard files in %1, and your account can\u2019t read "
                              "that folder: give it read permission, then connect again.")
            .arg(folder);
    return QStringLiteral("Tavrune reads your cards from the vCard files in %1. To allow it after saying no, set "
                          "contactsAccess=authorized in %2, then connect again.")
        .arg(folder, QDir::toNativeSeparators(userDefaults().fileName()));
}

// Returns false only when access isn't granted; a missing folder, skipped files and a visitor that
// stops early all count as success. `errorDescription` may be null.
bool VCardContactStore::enumerateContacts(const Visitor &visit, QString *errorDescription)
{
    auto fail = [errorDescription](const QString &text) {
        if (errorDescription)
            *errorDescription = text;
        return false;
    };
    if (authorizationStatus() != Authorization::Authorized)
        return fail(QStringLiteral("Access to the contacts folder is not granted."));
    const QDir dir(m_folder);
    if (!dir.exists())
        return true;   // nothing put there yet

    const QFileInfoList files = cardFiles(dir);
    QSet<QString> identifiers;
    qint64 budget = maxTotalBytes;
    int count = 0;
    for (const QFileInfo &info : files) {
        if (++count > maxFiles) {
            qWarning("Contacts: only the first %d files of %s are read", maxFiles, qPrintable(m_folder));
            break;
        }
        // Relative to the folder, so equal file names in two address books stay apart, as
        // "home/a.vcf" and "work/a.vcf". It also seeds the identifiers of cards without a UID.
        const QString fileName = dir.relativeFilePath(info.filePath());
        QFile file(info.filePath());
        if (info.size() > maxFileBytes || !file.open(QIODevice::ReadOnly)) {
            qWarning("Contacts: skipped %s (too large or unreadable)", qPrintable(fileName));
            continue;
        }
        // The file may have grown since it was listed, so the read itself is bounded. One byte
        // over the limit is enough to reveal an excess: with 10 bytes of budget left, 11 are
        // requested, and getting 11 means skip. A skipped file uses no budget, so a smaller one
        // after it may still fit.
        const QByteArray data = file.read(qMin(maxFileBytes, budget) + 1);
        if (data.size() > maxFileBytes || data.size() > budget) {
            qWarning("Contacts: skipped %s (too large)", qPrintable(fileName));
            continue;
        }
        budget -= data.size();
        for (Contact &contact : parseCards(data, fileName)) {
            // Identifiers must tell contacts apart even when two cards repeat a UID.
            QString id = contact.identifier;
            // Three cards with the UID "a" become "a", "a#2" and "a#3". The suffixes follow
            // reading order, so they can shift when files are added or renamed.
            for (int n = 2; identifiers.contains(id); ++n)
                id = contact.identifier + QStringLiteral("#") + QString::number(n);
            identifiers.insert(id);
            contact.identifier = id;
            // A visitor returning false ends the whole enumeration, not just this file.
            if (!visit(contact))
                return true;
        }
    }
    return true;
}

// Works in two passes: physical lines are joined into logical ones, then those are walked with
// `card` set only between BEGIN and END. Lines outside a card are ignored, and a card still open
// at the end of the data is dropped.
QList<ContactStore::Contact> VCardContactStore::parseCards(const QByteArray &data, const QString &fallbackId)
{
    QByteArray bytes = data;
    if (bytes.startsWith("\xEF\xBB\xBF"))
        bytes.remove(0, 3);
    const QString text = QString::fromUtf8(bytes);

    // Unfold: a line starting with a space or tab continues the one before.
    QStringList lines;
    for (QStringView physical : QStringView(text).split(QLatin1Char('\n'))) {
        if (physical.endsWith(QLatin1Char('\r')))
            physical.chop(1);
        // Only the first blank is removed: "FN:Jane" followed by a line of two spaces and "Doe"
        // gives "FN:Jane Doe".
        if (!physical.isEmpty() && (physical[0] == QLatin1Char(' ') || physical[0] == QLatin1Char('\t'))) {
            if (!lines.isEmpty())
                lines.last().append(physical.mid(1));
            continue;
        }
        lines.append(physical.toString());
    }

    QList<Contact> cards;
    std::optional<CardBuilder> card;
    int position = 0;
    for (const QString &raw : lines) {
        // Skipped before parsing, since a blank line would fail to parse and mark the card
        // malformed.
        if (raw.trimmed().isEmpty())
            continue;
        const auto line = parseContentLine(raw);
        const bool begins = line && line->name == QLatin1String("BEGIN")
            && line->value.trimmed().compare(QLatin1String("VCARD"), Qt::CaseInsensitive) == 0;
        const bool ends = line && line->name == QLatin1String("END")
            && line->value.trimmed().compare(QLatin1String("VCARD"), Qt::CaseInsensitive) == 0;
        if (begins) {
            // A card left open (or a nested one) is dropped; reading goes on with the new card.
            card.emplace();
            // Counts dropped cards too, so without a UID the second card of "a.vcf" is "a.vcf#2"
            // whether or not the first was valid.
            ++position;
            continue;
        }
        if (!card)
            continue;
        if (ends) {
            if (card->valid()) {
                Contact contact;
                contact.identifier =
                    card->uid.isEmpty() ? fallbackId + QStringLiteral("#") + QString::number(position) : card->uid;
                contact.fullName = card->formattedName.isEmpty() ? card->structuredName : card->formattedName;
                contact.phoneNumbers = card->phones;
                contact.emailAddresses = card->emails;
                contact.thumbnailData = card->photo;
                cards.append(contact);
            }
            card.reset();
            continue;
        }
        // One line that can't be parsed spoils its whole card, but not the cards after it.
        if (!line)
            card->malformed = true;
        else
            card->add(*line);
    }
    return cards;
}

void VCardContactStore::readWatch()
{
    // Events vary in length, the file name following a fixed header, so each step adds `len` to
    // the header's size. The buffer is aligned because the headers are read in place.
    alignas(inotify_event) char buffer[16 * 1024];
    bool changed = false;
    bool rebuild = false;
    const QString folderName = QFileInfo(m_folder).fileName();
    for (;;) {
        const ssize_t length = ::read(m_inotify, buffer, sizeof buffer);
        if (length <= 0)
            break;   // all read (EAGAIN)
        for (const char *at = buffer; at < buffer + length;) {
            const auto *event = reinterpret_cast<const inotify_event *>(at);
            at += sizeof(inotify_event) + event->len;
            const QString name = event->len > 0 ? QFile::decodeName(event->name) : QString();
            // An overflow event belongs to no watch (its wd is -1), so this test has to come
            // before the lookup, which would discard it.
            if (event->mask & IN_Q_OVERFLOW) {
                // Events were lost: look at everything again.
                rebuild = changed = true;
                continue;
            }
            const auto watched = m_watches.constFind(event->wd);
            if (watched == m_watches.constEnd())
                continue;   // a watch already given up
            if (event->wd == m_parentWatch) {
                if (name == folderName)
                    rebuild = changed = true;
                continue;
            }
            if (event->wd == m_folderWatch) {
                if (event->mask & (IN_DELETE_SELF | IN_MOVE_SELF | IN_IGNORED)) {
                    rebuild = changed = true;
                    continue;
                }
                if (event->mask & IN_ISDIR) {
                    // inotify doesn't look into subfolders, so a new book needs its own watch.
                    // `changed` is set as well, because a book moved in may already hold cards
                    // that cause no event of their own.
                    const QString book = QDir(m_folder).filePath(name);
                    if (event->mask & (IN_CREATE | IN_MOVED_TO))
                        watch(book, true);
                    else if (event->mask & IN_MOVED_FROM)
                        unwatch(book);   // a removed one ends its own watch
                    changed = true;
                    continue;
                }
            } else {
                // The kernel has ended this watch, as it does when the book is deleted. Only the
                // entry is left to remove; the deletion itself is reported through the folder's
                // watch.
                if (event->mask & IN_IGNORED) {
                    m_watches.erase(watched);
                    continue;
                }
                if (event->mask & IN_ISDIR)
                    continue;   // folders inside an address book are never read
            }
            // A tool that writes under a temporary name and then renames is noticed at the rename,
            // through IN_MOVED_TO. Case is ignored, as in the pattern of cardFiles.
            if (name.endsWith(QLatin1String(".vcf"), Qt::CaseInsensitive))
                changed = true;
        }
    }
    // Left until the queue is drained: rewatch replaces all watch ids, and the events still in the
    // buffer refer to the old ones.
    if (rebuild)
        rewatch();
    if (changed)
        m_settle.start();
}

void VCardContactStore::watch(const QString &path, bool book)
{
    if (m_inotify < 0 || (book && m_watches.size() > maxFiles))
        return;
    // The folder and its books get the full event set, the parent the narrow one; `||` binds
    // tighter than `?:`, so the test covers both.
    const int wd = inotify_add_watch(m_inotify, QFile::encodeName(path).constData(),
                                     path == m_folder || book ? kFolderEvents : kParentEvents);
    if (wd < 0) {
        qWarning("Contacts: changes to %s cannot be watched", qPrintable(path));
        return;
    }
    // inotify returns the same id for a folder already watched, so this replaces its entry instead
    // of adding a second.
    m_watches.insert(wd, path);
    if (path == m_folder)
        m_folderWatch = wd;
    else if (!book)
        m_parentWatch = wd;
}

// A folder that is moved away keeps its watch, so without this, events from its new place would
// still be taken for this book. A path that isn't watched is ignored.
void VCardContactStore::unwatch(const QString &path)
{
    for (auto it = m_watches.begin(); it != m_watches.end(); ++it) {
        if (it.value() == path) {
            inotify_rm_watch(m_inotify, it.key());
            m_watches.erase(it);
            return;
        }
    }
}

// Starts over from what is on disk now. It aims for one of three states: the folder and its books
// watched, only the parent while the folder is missing, or nothing when the parent is missing too.
void VCardContactStore::rewatch()
{
    for (auto it = m_watches.cbegin(); it != m_watches.cend(); ++it)
        inotify_rm_watch(m_inotify, it.key());
    m_watches.clear();
    m_folderWatch = m_parentWatch = -1;

    const QDir dir(m_folder);
    if (!dir.exists()) {
        // Notice the folder being created.
        const QString parent = QFileInfo(m_folder).absolutePath();
        if (QFileInfo(parent).isDir())
            watch(parent, false);
        return;
    }
    watch(m_folder, false);
    for (const QFileInfo &book : addressBooks(dir))
        watch(book.filePath(), true);
}
