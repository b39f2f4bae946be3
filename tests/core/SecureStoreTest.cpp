/*
 * Runs SecureStore against a sandbox with its own data folder and an in-memory keychain, and
 * checks each result from two sides: what the store returns, and what really lies on disk or in
 * the keychain. The store is called through static functions and holds state between calls, such
 * as the storage key, a failed key read and files that did not open. Tests therefore depend on the
 * order of their calls, and forgetStorageKey() stands for a restart of the program. Failures are
 * produced by damaging files directly, by switching keychain operations to fail or lock, and by
 * limits set on the process.
 */
#include "core/PrivateFile.h"
#include "core/SecureStore.h"
#include "support/SecureStoreSandbox.h"

#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonObject>
#include <gtest/gtest.h>

#include <csignal>
#include <functional>
#include <sys/inotify.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>
#include <string>
#include <utility>
#include <vector>

using Op = InMemoryKeychain::Op;
using StoreError = SecureStore::StoreError;

namespace {

// The records share one shape, so sizes depend on the text alone: the compact JSON takes 38 bytes
// plus the text, 43 for "hello".
QJsonDocument record(const QString &text)
{
    return QJsonDocument(QJsonObject{{"text", text}, {"count", 3}, {"tags", QJsonArray{"a", "b"}}});
}

// A file that cannot be opened reads as empty, so a missing file and an empty one look the same
// here. Tests that must tell them apart also ask QFileInfo::exists().
QByteArray readFile(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return file.readAll();
}

// Overwrites in place, past the store, so an existing file keeps its mode and the store learns
// nothing of the change. A failed ASSERT leaves this helper but not the calling test, which runs
// on with the failure recorded.
void writeFile(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    ASSERT_EQ(file.write(bytes), bytes.size());
}

// Masking with 07777 drops the file type and keeps the permission bits, so 0100600 becomes 0600. A
// path that cannot be examined gives 0, which no test expects of a file that should exist.
unsigned mode(const QString &path)
{
    struct stat info {};
    if (::stat(QFile::encodeName(path).constData(), &info) != 0)
        return 0;
    return info.st_mode & 07777;
}

// Hidden files and subfolders are included so that a leftover temporary file shows up whatever its
// name. The names are sorted because directory order is not fixed, and expected lists must be
// written in that same order.
QStringList filesIn(const QString &folder)
{
    QStringList names;
    QDirIterator it(folder, QDir::Files | QDir::Hidden | QDir::System, QDirIterator::Subdirectories);
    while (it.hasNext())
        names << QFileInfo(it.next()).fileName();
    names.sort();
    return names;
}

// GoogleTest builds a new fixture for each test, so every test begins with a new sandbox.
class SecureStoreTest : public ::testing::Test {
protected:
    SecureStoreSandbox sandbox;

    // Looks into the keychain itself, not at the key the store may be holding. No item and an item
    // of length zero both give an empty array, so tests that expect a key also check for 32 bytes.
    QByteArray storageKey() { return sandbox.keychain().item(SecureStore::storageAccount).value_or(QByteArray()); }
};

// --- the sealed file format

TEST_F(SecureStoreTest, SealedFileIsTheJsonPlus28BytesAndLoadsBack)
{
    const QJsonDocument value = record("hello");
    ASSERT_EQ(SecureStore::save(value, "inbox.enc"), std::nullopt);

    const QByteArray onDisk = readFile(sandbox.filePath("inbox.enc"));
    // The 28 bytes are a 12-byte nonce and a 16-byte tag. For "hello" the JSON is 43 bytes and the
    // file 71.
    EXPECT_EQ(onDisk.size(), value.toJson(QJsonDocument::Compact).size() + 28);

    // A load has three outcomes: an error, success without a value when there is no file, and
    // success with a value. Both layers must be checked before the value is dereferenced.
    const auto loaded = SecureStore::load("inbox.enc");
    ASSERT_TRUE(loaded.ok()) << loaded.error().description.toStdString();
    ASSERT_TRUE(loaded.value().has_value());
    EXPECT_EQ(*loaded.value(), value);
    // The file is exactly nonce, ciphertext and tag under the stored key.
    const auto opened = SecureStore::open(storageKey(), onDisk);
    ASSERT_TRUE(opened.ok());
    EXPECT_EQ(opened.value(), value.toJson(QJsonDocument::Compact));
}

TEST_F(SecureStoreTest, TwoSavesOfTheSameRecordDifferButLoadTheSame)
{
    const QJsonDocument value = record("same");
    ASSERT_EQ(SecureStore::save(value, "drafts.enc"), std::nullopt);
    const QByteArray first = readFile(sandbox.filePath("drafts.enc"));
    ASSERT_EQ(SecureStore::save(value, "drafts.enc"), std::nullopt);
    const QByteArray second = readFile(sandbox.filePath("drafts.enc"));

    EXPECT_EQ(first.size(), second.size());
    // Under one key, a repeated nonce would repeat the ChaCha20 keystream, and two files could
    // then be combined to reveal how their contents differ.
    EXPECT_NE(first, second);
    EXPECT_NE(first.left(12), second.left(12));   // a fresh nonce each time
    for (const QByteArray &bytes : {first, second}) {
        const auto opened = SecureStore::open(storageKey(), bytes);
        ASSERT_TRUE(opened.ok());
        EXPECT_EQ(QJsonDocument::fromJson(opened.value()), value);
    }
}

TEST_F(SecureStoreTest, MissingFileLoadsAsNoneAndMakesTheFolder)
{
    // Without this check, a folder that already existed would let the last expectation pass
    // without the load having made anything.
    ASSERT_FALSE(QFileInfo::exists(sandbox.folder()));
    const auto loaded = SecureStore::loadBytes("profile.enc");
    ASSERT_TRUE(loaded.ok());
    EXPECT_FALSE(loaded.value().has_value());
    EXPECT_TRUE(QFileInfo(sandbox.folder()).isDir());
}

TEST_F(SecureStoreTest, EverySingleChangedByteFailsAuthenticationAndLeavesFileAndKey)
{
    ASSERT_EQ(SecureStore::saveBytes("{\"a\":1}", "inbox.enc"), std::nullopt);
    const QString path = sandbox.filePath("inbox.enc");
    const QByteArray good = readFile(path);
    const QByteArray key = storageKey();

    // The plaintext has 7 bytes, so the file has 35: nonce at 0 to 11, ciphertext at 12 to 18, tag
    // at 19 to 34. The loop touches all three, and a change in any of them must give the same
    // error.
    for (qsizetype i = 0; i < good.size(); ++i) {
        QByteArray bad = good;
        bad[i] = char(bad[i] ^ 0x01);
        writeFile(path, bad);
        const auto loaded = SecureStore::loadBytes("inbox.enc");
        ASSERT_FALSE(loaded.ok()) << "byte " << i;
        EXPECT_EQ(loaded.error(), StoreError::authentication()) << "byte " << i;
        // Comparing with the damaged bytes shows that a failed load neither deletes, moves nor
        // repairs the file.
        EXPECT_EQ(readFile(path), bad) << "byte " << i;
    }
    // Replacing the key after a failed load would make the other files sealed under it unreadable.
    EXPECT_EQ(storageKey(), key);
}

TEST_F(SecureStoreTest, BadSealedFilesFailWithTheirErrorAndStayOnDisk)
{
    ASSERT_EQ(SecureStore::save(record("x"), "inbox.enc"), std::nullopt);
    const QByteArray good = readFile(sandbox.filePath("inbox.enc"));
    // It has the full 32 bytes so that sealing with it succeeds and the failure comes from the
    // tag, not from the key size.
    const QByteArray otherKey(32, '\x42');

    struct Case {
        const char *name;
        QByteArray content;
        StoreError expected;
    };
    // The smallest possible sealed file is 28 bytes, a nonce and a tag around no content. So 27
    // bytes fail on size, while 28 bytes pass that check and fail on the tag.
    const Case cases[] = {
        {"27 bytes", good.left(27), StoreError::wrongSize()},
        {"empty file", QByteArray(), StoreError::wrongSize()},
        {"28 bytes, wrong tag", good.left(12) + QByteArray(16, '\0'), StoreError::authentication()},
        {"sealed under another key",
         SecureStore::sealWithNonce(otherKey, good.left(12), record("x").toJson(QJsonDocument::Compact)).value(),
         StoreError::authentication()},
        {"last tag byte changed", good.left(good.size() - 1) + char(good.back() ^ 0x80), StoreError::authentication()},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        writeFile(sandbox.filePath("inbox.enc"), c.content);
        const auto loaded = SecureStore::load("inbox.enc");
        ASSERT_FALSE(loaded.ok());
        EXPECT_EQ(loaded.error(), c.expected);
        EXPECT_EQ(readFile(sandbox.filePath("inbox.enc")), c.content);
    }
    EXPECT_EQ(StoreError::wrongSize().description, "The sealed data has the wrong size.");
    EXPECT_EQ(StoreError::authentication().description, "The sealed data could not be authenticated.");
}

TEST_F(SecureStoreTest, OpenedBytesThatAreNotJsonFailAsJson)
{
    // saveBytes() seals any bytes without looking at them. The file therefore passes
    // authentication, and the failure comes from the parsing that load() does.
    ASSERT_EQ(SecureStore::saveBytes("not json", "profile.enc"), std::nullopt);
    const auto loaded = SecureStore::load("profile.enc");
    ASSERT_FALSE(loaded.ok());
    EXPECT_EQ(loaded.error().kind, StoreError::Kind::json);
}

// RFC 8439, section 2.8.2: the AEAD test vector, through the store's own sealing.
TEST(SecureStoreCipher, MatchesTheRfc8439AeadVector)
{
    QByteArray key;
    // The counter is an int because 0x80 to 0x9f do not fit a signed char. The loop gives 0x9f -
    // 0x80 + 1 = 32 bytes, the size the cipher needs.
    for (int i = 0x80; i <= 0x9f; ++i)
        key.append(char(i));
    const QByteArray nonce = QByteArray::fromHex("070000004041424344454647");
    const QByteArray aad = QByteArray::fromHex("50515253c0c1c2c3c4c5c6c7");
    const QByteArray plaintext = "Ladies and Gentlemen of the class of '99: If I could offer you only one "
                                 "tip for the future, sunscreen would be it.";
    const QByteArray ciphertext = QByteArray::fromHex("d31a8d34648e60db7b86afbc53ef7ec2a4aded51296e08fea9e2b5a736ee62d6"
                                                      "3dbea45e8ca9671282fafb69da92728b1a71de0a9e060b2905d6a5b67ecd3b36"
                                                      "92ddbd7f2d778b8c9803aee328091b58fab324e4fad675945585808b4831d7bc"
                                                      "3ff4def08e4b7a9de576d26586cec64b6116");
    const QByteArray tag = QByteArray::fromHex("1ae10b594f09e26a7e902ecbd0600691");

    // The associated data goes into the tag but not into the output, which has 12 + 114 + 16 = 142
    // bytes. Whoever opens the result must supply the same data again.
    const auto sealed = SecureStore::sealWithNonce(key, nonce, plaintext, aad);
    ASSERT_TRUE(sealed.ok());
    // Compared as hex so that a mismatch prints readably.
    EXPECT_EQ(sealed.value().toHex(), (nonce + ciphertext + tag).toHex());

    const auto opened = SecureStore::open(key, sealed.value(), aad);
    ASSERT_TRUE(opened.ok());
    EXPECT_EQ(opened.value(), plaintext);
    // The store's files carry no associated data, so the vector does not open without it.
    EXPECT_EQ(SecureStore::open(key, sealed.value()).error(), StoreError::authentication());
}

TEST(SecureStoreCipher, RefusesKeysAndNoncesOfTheWrongSize)
{
    const QByteArray key(32, 'k');
    EXPECT_EQ(SecureStore::seal(QByteArray(31, 'k'), "x").error(), StoreError::wrongSize());
    // An 8-byte nonce is refused, not padded to the 12 bytes that the file layout relies on.
    EXPECT_EQ(SecureStore::sealWithNonce(key, QByteArray(8, 'n'), "x").error(), StoreError::wrongSize());
    // The 40 bytes of sealed data are above the minimum of 28, so the size error can come only
    // from the 33-byte key.
    EXPECT_EQ(SecureStore::open(QByteArray(33, 'k'), QByteArray(40, 's')).error(), StoreError::wrongSize());
}

// --- the folder and the files on disk

TEST_F(SecureStoreTest, FolderIsPrivateMarkedForBackupsAndHoldsNoPlaintext)
{
    // The marker has only characters that JSON writes unescaped, so a search of the raw file would
    // find it if any content were stored in clear.
    const QString marker = "MARKER-5d1f0c7a-plain-text";
    ASSERT_EQ(SecureStore::save(record(marker), "inbox.enc"), std::nullopt);
    ASSERT_EQ(SecureStore::save(record(marker + marker), "drafts.enc"), std::nullopt);
    ASSERT_EQ(SecureStore::saveBytes(marker.toUtf8(), "profile.enc"), std::nullopt);
    // A save stopped by the keychain writes nothing in clear either.
    SecureStore::forgetStorageKey();
    // The failing read matters only because the key was forgotten just before. With the key still
    // held, the save would not need the keychain and would succeed.
    sandbox.keychain().setFailing(Op::read);
    EXPECT_EQ(SecureStore::save(record(marker), "deletion-journal.enc"), StoreError::keyUnreadable());
    sandbox.keychain().setFailing(Op::read, false);

    EXPECT_EQ(mode(sandbox.folder()), 0700u);
    // Backup tools that follow the cache directory convention look for this signature at the very
    // start of the file, so the prefix is checked and the rest left open.
    EXPECT_TRUE(readFile(sandbox.filePath("CACHEDIR.TAG")).startsWith("Signature: 8a477f597d28d172789f06886806bc55"));
    // Listing the whole data home also catches files written beside the store's folder. The exact
    // list shows too that the refused save left neither a journal nor a temporary file.
    const QStringList names = filesIn(sandbox.dataHome());
    EXPECT_EQ(names, (QStringList{"CACHEDIR.TAG", "drafts.enc", "inbox.enc", "profile.enc"}));
    for (const QString &name : names) {
        SCOPED_TRACE(name.toStdString());
        EXPECT_EQ(mode(sandbox.filePath(name)), 0600u);
        EXPECT_FALSE(readFile(sandbox.filePath(name)).contains(marker.toUtf8()));
    }
}

// What a save does on disk, seen from the outside (inotify on the folder) and at the two
// moments that matter (the temporary just before its rename, the folder sync after it).
TEST_F(SecureStoreTest, SaveIs0600BeforeItTakesItsNameAndSyncsTheFolderAfterTheRename)
{
    // The mode must not depend on the umask. With umask 0277 a file created as 0600 comes out as
    // 0400, and with umask 0 one created as 0666 stays open to everybody, so both extremes are
    // tried.
    const struct {
        const char *name;
        mode_t umask;
        unsigned previousMode;   // 0: a first save
    } cases[] = {
        {"first save, umask 022", 022, 0},
        {"first save, umask 000", 0, 0},
        {"first save, umask that takes the owner's write bit", 0277, 0},
        {"replacing a file someone made 0644", 022, 0644},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // Each case needs a folder of its own, since a file left by the case before would turn a
        // first save into a replacement.
        SecureStoreSandbox fresh;
        const QString folder = fresh.folder();
        const QString path = fresh.filePath("inbox.enc");
        // Makes the folder before the watch is added, because inotify can only watch a path that
        // exists.
        ASSERT_TRUE(SecureStore::storageDirectory().ok());
        if (c.previousMode) {
            writeFile(path, "old");
            // Set explicitly because the mode writeFile() gives a new file depends on the umask of
            // whoever runs the test.
            ASSERT_EQ(::chmod(QFile::encodeName(path).constData(), c.previousMode), 0);
        }
        // Non-blocking, so that a save without events makes the later read fail at once instead of
        // hanging the test.
        const int watch = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
        ASSERT_GE(watch, 0);
        // Everything that makes or changes a file (the observer's reads are left out).
        const uint32_t changes = IN_CREATE | IN_MODIFY | IN_ATTRIB | IN_CLOSE_WRITE | IN_MOVED_TO;
        ASSERT_GE(::inotify_add_watch(watch, QFile::encodeName(folder).constData(), changes), 0);

        // One entry for each observer call, holding what another process would have seen at that
        // moment.
        struct Seen {
            PrivateFile::Step step;
            QString path;
            unsigned mode;   // of the temporary before the rename, of the file after it
            // Stays 0 for the step before the rename, where the observer's number is a descriptor
            // and not an error.
            int result;
            QByteArray contentUnderTheName;
        };
        QList<Seen> seen;
        // The lambda refers to locals of this loop round, so it has to be taken out again before
        // the round ends. Its last argument is an open descriptor before the rename and the result
        // of the sync after it.
        PrivateFile::setObserverForTesting([&](PrivateFile::Step step, const QString &at, int fdOrError) {
            struct stat info {};
            if (step == PrivateFile::Step::beforeRename) {
                ::fstat(fdOrError, &info);
                seen.append({step, at, unsigned(info.st_mode & 07777), 0, readFile(path)});
            } else {
                // In this step the reported path is the folder, so the mode is taken from the
                // file's own path.
                seen.append({step, at, mode(path), fdOrError, readFile(path)});
            }
        });
        // The umask belongs to the whole process. It is put back, and the observer removed, before
        // the result is asserted, because a failed ASSERT would leave the test with both still in
        // place.
        const mode_t previousUmask = ::umask(c.umask);
        const auto saved = SecureStore::save(record("new"), "inbox.enc");
        ::umask(previousUmask);
        PrivateFile::setObserverForTesting({});
        ASSERT_EQ(saved, std::nullopt);

        // An ASSERT, since the lines below index both entries.
        ASSERT_EQ(seen.size(), 2);
        EXPECT_EQ(seen[0].step, PrivateFile::Step::beforeRename);
        EXPECT_EQ(QFileInfo(seen[0].path).absolutePath(), folder) << "the temporary is renamed within the folder";
        EXPECT_EQ(seen[0].mode, 0600u);
        // Until the rename, a reader still gets the complete old file, or finds none on a first
        // save, which readFile() reports as empty.
        EXPECT_EQ(seen[0].contentUnderTheName, c.previousMode ? QByteArray("old") : QByteArray());
        EXPECT_EQ(seen[1].step, PrivateFile::Step::folderSynced);
        EXPECT_EQ(seen[1].path, folder);
        EXPECT_EQ(seen[1].result, 0);
        EXPECT_EQ(seen[1].mode, 0600u);
        EXPECT_FALSE(QFileInfo::exists(seen[0].path)) << "renamed before the folder sync";
        // The nonce is random, so the size is compared and not the bytes: 41 bytes of JSON become
        // 69 on disk.
        EXPECT_EQ(seen[1].contentUnderTheName.size(),
                  record("new").toJson(QJsonDocument::Compact).size() + SecureStore::overhead);
        EXPECT_EQ(mode(path), 0600u);

        // Under its own name the file only ever arrived by the rename: it was never
        // created, written or given permissions there.
        std::vector<char> buffer(64 * 1024);
        // One read is enough: the save has finished, so its events are queued, and 64 KiB holds
        // far more than one save produces.
        const ssize_t length = ::read(watch, buffer.data(), buffer.size());
        ::close(watch);
        ASSERT_GT(length, 0);
        std::vector<std::string> underTheName;
        for (ssize_t at = 0; at < length;) {
            const auto *event = reinterpret_cast<const inotify_event *>(buffer.data() + at);
            // Events about the folder itself carry no name and have a length of 0. Names are
            // padded with NUL bytes, and building the QByteArray from a C string stops at the
            // first of them.
            if (event->len && QByteArray(event->name) == "inbox.enc") {
                for (const auto &[bit, name] : {std::pair{IN_CREATE, "created"},
                                                {IN_MODIFY, "modified"},
                                                {IN_ATTRIB, "permissions"},
                                                {IN_CLOSE_WRITE, "closed after writing"},
                                                {IN_MOVED_TO, "renamed in"}})
                    if (event->mask & bit)
                        underTheName.push_back(name);
            }
            // Events vary in size. The length counts the padding, so adding it to the fixed part
            // lands exactly on the next event.
            at += ssize_t(sizeof(inotify_event) + event->len);
        }
        // A mode change made after the rename would add "permissions" here, so this also shows
        // that the mode was final beforehand.
        EXPECT_EQ(underTheName, std::vector<std::string>{"renamed in"});
    }
}

TEST_F(SecureStoreTest, FolderIsPrivateWhoeverMadeIt)
{
    // A user who made the folder first (or a folder inside it) got the umask's mode.
    ASSERT_TRUE(QDir().mkpath(sandbox.folder() + "/Contacts"));
    // Sets a known loose mode, whatever umask the test runs under.
    ASSERT_EQ(::chmod(QFile::encodeName(sandbox.folder()).constData(), 0755), 0);
    ASSERT_EQ(SecureStore::save(record("x"), "inbox.enc"), std::nullopt);
    EXPECT_EQ(mode(sandbox.folder()), 0700u);
    EXPECT_EQ(mode(sandbox.filePath("inbox.enc")), 0600u);
    // Loosened a second time to show that loading repairs the folder as well, even when the file
    // asked for does not exist.
    ASSERT_EQ(::chmod(QFile::encodeName(sandbox.folder()).constData(), 0750), 0);
    ASSERT_TRUE(SecureStore::loadBytes("missing.enc").ok());
    EXPECT_EQ(mode(sandbox.folder()), 0700u) << "every use of the folder mends it";
}

// Writing past RLIMIT_FSIZE fails in the middle of the new content (even for root),
// before the temporary file would replace the old one.
class FileSizeLimit {
public:
    // The limit holds for the whole process, so an object of this class should live just as long
    // as the one write that must fail.
    explicit FileSizeLimit(rlim_t bytes)
    {
        // By default SIGXFSZ ends the process. With the signal ignored, the write fails with an
        // error that the store can report.
        m_oldHandler = std::signal(SIGXFSZ, SIG_IGN);
        ::getrlimit(RLIMIT_FSIZE, &m_old);
        // Only the soft limit is lowered. An unprivileged process cannot raise its hard limit
        // again, so lowering that one would make the restore fail.
        rlimit limit = m_old;
        limit.rlim_cur = bytes;
        ::setrlimit(RLIMIT_FSIZE, &limit);
    }
    // The limit goes back before the signal handler, so there is no moment at which a write could
    // exceed the low limit and end the process.
    ~FileSizeLimit()
    {
        ::setrlimit(RLIMIT_FSIZE, &m_old);
        std::signal(SIGXFSZ, m_oldHandler);
    }

private:
    rlimit m_old{};
    void (*m_oldHandler)(int) = nullptr;
};

TEST_F(SecureStoreTest, SaveFailingBeforeTheRenameKeepsThePreviousFile)
{
    const QJsonDocument previous = record("previous");
    ASSERT_EQ(SecureStore::save(previous, "inbox.enc"), std::nullopt);
    const QByteArray before = readFile(sandbox.filePath("inbox.enc"));

    // Declared outside the block so that the limit is lifted before the checks run.
    SecureStore::Outcome failed;
    {
        FileSizeLimit limit(4096);
        // This record seals to 100066 bytes, far past the limit of 4096, so the write breaks off
        // partway.
        failed = SecureStore::save(record(QString(100000, 'z')), "inbox.enc");
    }
    ASSERT_TRUE(failed.has_value());
    EXPECT_EQ(failed->kind, StoreError::Kind::file);
    // Equal bytes mean that the old file was not touched at all. Even saving the same record again
    // would have changed the nonce.
    EXPECT_EQ(readFile(sandbox.filePath("inbox.enc")), before);
    EXPECT_EQ(filesIn(sandbox.folder()), (QStringList{"CACHEDIR.TAG", "inbox.enc"}));   // no temporary left
    const auto loaded = SecureStore::load("inbox.enc");
    ASSERT_TRUE(loaded.ok());
    EXPECT_EQ(*loaded.value(), previous);
}

TEST_F(SecureStoreTest, FolderThatCannotBeMadeFailsEveryFileOperation)
{
    // The data home is a plain file, so nothing can be made inside it.
    QFile::remove(sandbox.dataHome());
    writeFile(sandbox.dataHome(), "a file");
    // An empty outcome means success, so presence is tested before the kind is read.
    const auto folderError = [](const SecureStore::Outcome &outcome) {
        return outcome && outcome->kind == StoreError::Kind::folder;
    };
    EXPECT_TRUE(folderError(SecureStore::save(record("x"), "inbox.enc")));
    const auto loaded = SecureStore::load("inbox.enc");
    EXPECT_TRUE(!loaded.ok() && loaded.error().kind == StoreError::Kind::folder);
    EXPECT_TRUE(folderError(SecureStore::clearCache()));
    // Removing a missing file normally succeeds, so an error here shows that the folder is checked
    // first.
    EXPECT_TRUE(folderError(SecureStore::remove("inbox.enc")));
}

TEST_F(SecureStoreTest, FileNamesThatAreNotPlainNamesAreRefused)
{
    // The list covers an empty name, the folder itself, its parent, a path upwards, a path into a
    // subfolder and an absolute path.
    for (const char *name : {"", ".", "..", "../escape.enc", "sub/inbox.enc", "/tmp/inbox.enc"}) {
        SCOPED_TRACE(name);
        const auto saved = SecureStore::saveBytes("x", QString::fromLatin1(name));
        ASSERT_TRUE(saved.has_value());
        EXPECT_EQ(saved->kind, StoreError::Kind::file);
        const auto loaded = SecureStore::loadBytes(QString::fromLatin1(name));
        // A valid name without a file would load successfully with no value, so a failed load
        // proves that the name itself was refused.
        EXPECT_FALSE(loaded.ok());
    }
    EXPECT_FALSE(QFileInfo::exists(sandbox.dataHome() + "/escape.enc"));
}

// --- removal and cache clearing

TEST_F(SecureStoreTest, ClearCacheRemovesExactlyTheThreeCacheFiles)
{
    const QStringList all = {"inbox.enc",   "drafts.enc",           "preferences.enc",
                             "profile.enc", "deletion-receipt.enc", "deletion-journal.enc"};
    for (const QString &name : all)
        ASSERT_EQ(SecureStore::saveBytes("{}", name), std::nullopt);
    const QByteArray key = storageKey();

    ASSERT_EQ(SecureStore::clearCache(), std::nullopt);
    EXPECT_EQ(filesIn(sandbox.folder()),
              (QStringList{"CACHEDIR.TAG", "deletion-journal.enc", "deletion-receipt.enc", "profile.enc"}));
    // The key has to survive, because the three remaining files are sealed under it.
    EXPECT_EQ(storageKey(), key);
    // Again, with none of the three present: nothing to do, nothing removed.
    ASSERT_EQ(SecureStore::clearCache(), std::nullopt);
    EXPECT_EQ(filesIn(sandbox.folder()).size(), 4);
}

TEST_F(SecureStoreTest, ClearCacheStopsAtTheFirstRemovalThatFails)
{
    // This file is the witness: it exists before clearing starts and would be gone if clearing
    // went on after the failure.
    ASSERT_EQ(SecureStore::saveBytes("{}", "drafts.enc"), std::nullopt);
    // A folder with content where "inbox.enc" should be cannot be removed as a file.
    ASSERT_TRUE(QDir().mkpath(sandbox.filePath("inbox.enc") + "/inside"));

    const auto cleared = SecureStore::clearCache();
    ASSERT_TRUE(cleared.has_value());
    EXPECT_EQ(cleared->kind, StoreError::Kind::file);
    // Also fixes the order, inbox.enc before drafts.enc. If the order were reversed, this file
    // would be removed before the failure.
    EXPECT_TRUE(QFileInfo::exists(sandbox.filePath("drafts.enc")));
}

TEST_F(SecureStoreTest, RemoveDeletesOneFileAndAcceptsAMissingOne)
{
    ASSERT_EQ(SecureStore::saveBytes("{}", "deletion-receipt.enc"), std::nullopt);
    EXPECT_EQ(SecureStore::remove("deletion-receipt.enc"), std::nullopt);
    EXPECT_FALSE(QFileInfo::exists(sandbox.filePath("deletion-receipt.enc")));
    // The second removal finds nothing and still succeeds, so a caller can repeat an interrupted
    // clean-up.
    EXPECT_EQ(SecureStore::remove("deletion-receipt.enc"), std::nullopt);
}

// --- the storage key in the keychain

TEST_F(SecureStoreTest, NotFoundCreatesAndStoresOneKeyThatLaterSavesReuse)
{
    // The first save finds no key, makes one and writes it to the keychain, where the update finds
    // nothing and an add follows.
    ASSERT_EQ(SecureStore::save(record("a"), "inbox.enc"), std::nullopt);
    const QByteArray key = storageKey();
    EXPECT_EQ(key.size(), 32);
    EXPECT_EQ(sandbox.keychain().size(), 1);
    EXPECT_EQ(sandbox.keychain().calls(Op::add), 1);

    ASSERT_EQ(SecureStore::save(record("b"), "drafts.enc"), std::nullopt);
    ASSERT_TRUE(SecureStore::load("inbox.enc").ok());
    EXPECT_EQ(storageKey(), key);
    // Unchanged counts show that the later save and load use the key already there and write
    // nothing to the keychain.
    EXPECT_EQ(sandbox.keychain().calls(Op::add), 1);
    EXPECT_EQ(sandbox.keychain().calls(Op::update), 1);   // only the first, which found nothing
}

TEST_F(SecureStoreTest, FailedKeychainReadCreatesNoKeyAndAsksOnce)
{
    sandbox.keychain().setFailing(Op::read);
    EXPECT_EQ(SecureStore::save(record("a"), "inbox.enc"), StoreError::keyUnreadable());
    EXPECT_EQ(SecureStore::save(record("b"), "drafts.enc"), StoreError::keyUnreadable());
    EXPECT_EQ(sandbox.keychain().calls(Op::read), 1) << "a failed read is not repeated by every save";
    EXPECT_EQ(sandbox.keychain().size(), 0);
    // A failed read does not prove that there is no key. Writing a new one could replace a key
    // that exists, and the files sealed under it would be lost.
    EXPECT_EQ(sandbox.keychain().calls(Op::update) + sandbox.keychain().calls(Op::add), 0);
    EXPECT_FALSE(QFileInfo::exists(sandbox.filePath("inbox.enc")));
    EXPECT_EQ(StoreError::keychain().description,
              "The device Keychain could not store an encryption key. No unencrypted cache was written.");
}

TEST_F(SecureStoreTest, FileLockedAwayIsNeitherOpenedNorOverwrittenUntilTheKeyIsRead)
{
    const QJsonDocument value = record("kept");
    ASSERT_EQ(SecureStore::save(value, "inbox.enc"), std::nullopt);
    const QByteArray key = storageKey();
    const QByteArray onDisk = readFile(sandbox.filePath("inbox.enc"));

    // The next run finds the keyring locked.
    SecureStore::forgetStorageKey();
    InMemoryKeychain &keychain = sandbox.keychain();
    // The first save has already read the keychain, so the count below is taken relative to this
    // point.
    const int readsBefore = keychain.calls(Op::read);
    keychain.setLocked(true);
    const auto whileLocked = SecureStore::load("inbox.enc");
    ASSERT_FALSE(whileLocked.ok());
    EXPECT_EQ(whileLocked.error(), StoreError::keyUnreadable());
    EXPECT_TRUE(SecureStore::awaitsKey("inbox.enc"));
    EXPECT_EQ(SecureStore::save(record("new"), "inbox.enc"), StoreError::keyUnreadable());
    // The quiet check asks the keychain without a prompt, so it adds to the quietRead count and
    // not to the read count.
    EXPECT_FALSE(SecureStore::checkStorageKey().ok());
    EXPECT_FALSE(SecureStore::requestStorageKey().ok());
    EXPECT_EQ(keychain.calls(Op::read), readsBefore + 2) << "one prompt at the load, one when asked again";
    EXPECT_EQ(keychain.calls(Op::quietRead), 1);

    // Unlocked: the key is read quietly, yet the file is still not written over before
    // it has been opened.
    keychain.setLocked(false);
    ASSERT_TRUE(SecureStore::checkStorageKey().ok());
    // Having the key is not enough. The file stays protected until a load has opened it, since
    // otherwise the "kept" record would be replaced unseen.
    EXPECT_EQ(SecureStore::save(record("new"), "inbox.enc"), StoreError::keyUnreadable());
    EXPECT_EQ(storageKey(), key);
    EXPECT_EQ(readFile(sandbox.filePath("inbox.enc")), onDisk);
    // This successful load ends the protection, which is why the same save goes through a few
    // lines further on.
    const auto afterwards = SecureStore::load("inbox.enc");
    ASSERT_TRUE(afterwards.ok());
    EXPECT_EQ(*afterwards.value(), value);
    EXPECT_FALSE(SecureStore::awaitsKey("inbox.enc"));
    EXPECT_EQ(SecureStore::save(record("new"), "inbox.enc"), std::nullopt);
    // A file that was merely locked away does not count as damaged, so no copy is set aside.
    EXPECT_FALSE(QFileInfo::exists(sandbox.filePath("inbox.enc.damaged")));
}

TEST_F(SecureStoreTest, QuietCheckMakesAKeyOnlyWhenTheKeyringConfirmsThereIsNone)
{
    sandbox.keychain().setLocked(true);
    // A locked keychain gives no answer about the key. Taking that for "not found" would create a
    // second key.
    EXPECT_FALSE(SecureStore::checkStorageKey().ok());
    EXPECT_EQ(sandbox.keychain().size(), 0);
    sandbox.keychain().setLocked(false);
    ASSERT_TRUE(SecureStore::checkStorageKey().ok());
    EXPECT_EQ(storageKey().size(), 32);
    EXPECT_TRUE(SecureStore::storageKeyReady());
    EXPECT_EQ(sandbox.keychain().calls(Op::read), 0) << "never a prompting read";
}

TEST_F(SecureStoreTest, FileThatFailedToOpenIsMovedAsideBeforeASaveReplacesIt)
{
    // Each case damages a good file and then loads it. The two steps are separate because the test
    // compares the file's bytes from before and after the load.
    struct Case {
        const char *name;
        std::function<void(const QString &path)> damage;
        std::function<bool()> load;   // true when the load failed as it should
    };
    // The cases fail at different depths: size, tag, parsing, and finally the caller's own
    // decoding. The record with a NUL byte is built with an explicit length of 3, because a plain
    // C string would end before that byte.
    const Case cases[] = {
        {"too short", [](const QString &p) { writeFile(p, QByteArray(27, 'x')); },
         [] { return SecureStore::loadBytes("inbox.enc").error() == StoreError::wrongSize(); }},
        {"changed byte",
         [](const QString &p) {
             QByteArray bytes = readFile(p);
             // Index 20 lies past the 12-byte nonce and before the tag, so it is the ciphertext
             // that changes.
             bytes[20] = char(bytes[20] ^ 1);
             writeFile(p, bytes);
         },
         [] { return SecureStore::loadBytes("inbox.enc").error() == StoreError::authentication(); }},
        {"not JSON", [](const QString &) { ASSERT_EQ(SecureStore::saveBytes("not json", "inbox.enc"), std::nullopt); },
         [] { return SecureStore::load("inbox.enc").error().kind == StoreError::Kind::json; }},
        {"record followed by a NUL byte",
         [](const QString &) { ASSERT_EQ(SecureStore::saveBytes(QByteArray("{}\0", 3), "inbox.enc"), std::nullopt); },
         [] { return SecureStore::load("inbox.enc").error().kind == StoreError::Kind::json; }},
        {"record its owner cannot decode", [](const QString &) {},
         [] {
             // Here the store has no complaint of its own. The caller reports the record with
             // markDamaged(), and the next save must then treat the file like one that failed to
             // open.
             if (!SecureStore::load("inbox.enc").ok())
                 return false;
             SecureStore::markDamaged("inbox.enc");
             return true;
         }},
    };
    const QString path = sandbox.filePath("inbox.enc");
    const QString aside = sandbox.filePath("inbox.enc.damaged");
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Starts every case from a good file. The copy set aside by the case before is still
        // there, so each later case also shows that it gets replaced.
        ASSERT_EQ(SecureStore::save(record(c.name), "inbox.enc"), std::nullopt);
        c.damage(path);
        const QByteArray damaged = readFile(path);
        ASSERT_TRUE(c.load());
        EXPECT_EQ(readFile(path), damaged) << "a failed load leaves the file";

        ASSERT_EQ(SecureStore::save(record("fresh"), "inbox.enc"), std::nullopt);
        EXPECT_EQ(readFile(aside), damaged) << "one copy, replaced by the next";
        EXPECT_EQ(mode(aside), 0600u);
        EXPECT_EQ(*SecureStore::load("inbox.enc").value(), record("fresh"));
        // Moved once: the next save replaces the file as usual.
        ASSERT_EQ(SecureStore::save(record("again"), "inbox.enc"), std::nullopt);
        // If each save moved the old file aside, the good "fresh" record would now have pushed out
        // the damaged one, which is the copy worth keeping.
        EXPECT_EQ(readFile(aside), damaged);
    }

    // Clearing the cache removes the inbox, yet keeps a copy of one that did not open.
    writeFile(path, QByteArray(40, 'x'));
    // 40 bytes are enough to pass the size check, so the load fails on the tag and the store knows
    // of the damage before the cache is cleared.
    ASSERT_FALSE(SecureStore::loadBytes("inbox.enc").ok());
    ASSERT_EQ(SecureStore::clearCache(), std::nullopt);
    EXPECT_FALSE(QFileInfo::exists(path));
    EXPECT_EQ(readFile(aside), QByteArray(40, 'x'));
}

TEST_F(SecureStoreTest, StoredValueOfAnotherLengthIsReplacedByANewKey)
{
    // Lengths on both sides of the valid 32, including an empty value, which counts as a bad key
    // and not as a missing one.
    for (int length : {0, 16, 31, 33}) {
        SCOPED_TRACE(length);
        const QByteArray old(length, '\x07');
        sandbox.keychain().put(SecureStore::storageAccount, old);
        SecureStore::forgetStorageKey();   // a new run
        // From the second round on, inbox.enc is still sealed under the key of the round before.
        // The save replaces it without having to open it.
        ASSERT_EQ(SecureStore::save(record("x"), "inbox.enc"), std::nullopt);
        const QByteArray now = storageKey();
        EXPECT_EQ(now.size(), 32);
        EXPECT_NE(now, old);
        // The new key takes the place of the bad value under the same account and does not become
        // a second item.
        EXPECT_EQ(sandbox.keychain().size(), 1);
        ASSERT_TRUE(SecureStore::load("inbox.enc").ok());
    }
}

TEST_F(SecureStoreTest, KeyThatCannotBeStoredIsNotUsed)
{
    // Reading still works and reports no key, so the save gets as far as making one and fails when
    // storing it. A file sealed with that key could not be opened after a restart.
    sandbox.keychain().setFailing(Op::add);
    EXPECT_EQ(SecureStore::save(record("x"), "inbox.enc"), StoreError::keychain());
    EXPECT_FALSE(QFileInfo::exists(sandbox.filePath("inbox.enc")));
    EXPECT_EQ(sandbox.keychain().size(), 0);
}

TEST_F(SecureStoreTest, MissingKeyOnLoadIsReplacedAndTheOldFileNoLongerOpens)
{
    ASSERT_EQ(SecureStore::save(record("old"), "inbox.enc"), std::nullopt);
    const QByteArray oldKey = storageKey();
    // The keychain loses the key while the store still holds it, so the key must be forgotten as
    // well before the loss shows.
    sandbox.keychain().erase(SecureStore::storageAccount);
    SecureStore::forgetStorageKey();   // a new run

    const auto loaded = SecureStore::load("inbox.enc");
    ASSERT_FALSE(loaded.ok());
    // The keychain answered that there is no key, so the load makes a new one and the old file
    // fails on its tag. A keychain that could not answer would give keyUnreadable() instead.
    EXPECT_EQ(loaded.error(), StoreError::authentication());
    const QByteArray newKey = storageKey();
    EXPECT_EQ(newKey.size(), 32);
    EXPECT_NE(newKey, oldKey);

    ASSERT_EQ(SecureStore::save(record("new"), "inbox.enc"), std::nullopt);
    const auto reloaded = SecureStore::load("inbox.enc");
    ASSERT_TRUE(reloaded.ok());
    EXPECT_EQ(*reloaded.value(), record("new"));
    // The replacement happens once. The save and the second load keep the key made by the first
    // load.
    EXPECT_EQ(storageKey(), newKey);
}

// --- keychain items of the other subsystems

TEST_F(SecureStoreTest, WriteItemUpdatesThenAddsAndReadsBack)
{
    ASSERT_EQ(SecureStore::writeItem("first", "supabase-session"), std::nullopt);
    EXPECT_EQ(sandbox.keychain().calls(Op::add), 1);
    ASSERT_EQ(SecureStore::writeItem("second", "supabase-session"), std::nullopt);
    // The count stays at 1 because the second write found the item and updated it.
    EXPECT_EQ(sandbox.keychain().calls(Op::add), 1);
    EXPECT_EQ(SecureStore::readItem("supabase-session"), QByteArray("second"));
    EXPECT_EQ(sandbox.keychain().item("supabase-session", "local.wendlow.private"), QByteArray("second"));
    EXPECT_EQ(sandbox.keychain().size(), 1);
}

TEST_F(SecureStoreTest, KeychainFailuresOfItemOperations)
{
    struct Case {
        const char *name;
        Op failing;
        // Chooses the path through writeItem(): with an item present the update is what fails, and
        // without one the update finds nothing and the add is reached.
        bool existing;
        std::function<SecureStore::Outcome()> run;
    };
    const Case cases[] = {
        {"update fails", Op::update, true, [] { return SecureStore::writeItem("v", "pairing"); }},
        {"add fails", Op::add, false, [] { return SecureStore::writeItem("v", "pairing"); }},
        {"delete fails", Op::remove, true, [] { return SecureStore::deleteItem("pairing"); }},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // The cases share one sandbox and one account, so whatever the case before left is cleared
        // first.
        sandbox.keychain().erase("pairing");
        if (c.existing)
            sandbox.keychain().put("pairing", "old");
        sandbox.keychain().failNext(c.failing);
        EXPECT_EQ(c.run(), StoreError::keychain());
        // After a failure the old value is still there unchanged, or there is still no item at
        // all.
        EXPECT_EQ(sandbox.keychain().item("pairing"), c.existing ? std::optional<QByteArray>("old") : std::nullopt);
    }
}

TEST_F(SecureStoreTest, DeletingAMissingItemIsDone)
{
    sandbox.keychain().put("supabase-session", "s");
    EXPECT_EQ(SecureStore::deleteItem("supabase-session"), std::nullopt);
    // The item is already gone, and that counts as success because the wanted state is reached.
    EXPECT_EQ(SecureStore::deleteItem("supabase-session"), std::nullopt);
    EXPECT_EQ(sandbox.keychain().size(), 0);
}

TEST_F(SecureStoreTest, ReadItemTellsMissingFromUnreadableOnlyWhenAsked)
{
    EXPECT_EQ(SecureStore::readItem("paired-mac"), std::nullopt);
    const auto missing = SecureStore::readItemChecked("paired-mac");
    ASSERT_TRUE(missing.ok());
    EXPECT_FALSE(missing.value().has_value());

    sandbox.keychain().put("paired-mac", "k");
    sandbox.keychain().setFailing(Op::read);
    // readItem() gives the same empty answer for a failed read as for a missing item. A caller
    // that would act on absence, for instance by creating something, needs readItemChecked().
    EXPECT_EQ(SecureStore::readItem("paired-mac"), std::nullopt);
    const auto unreadable = SecureStore::readItemChecked("paired-mac");
    ASSERT_FALSE(unreadable.ok());
    EXPECT_EQ(unreadable.error(), StoreError::keychain());
}

TEST_F(SecureStoreTest, PairingKeyOfItsOwnAccountFollowsTheKeyRules)
{
    const auto created = SecureStore::symmetricKey("pairing");
    ASSERT_TRUE(created.ok());
    EXPECT_EQ(created.value().size(), 32);
    // The first call made and stored the key. A second call that made another would break whatever
    // already relies on the first.
    EXPECT_EQ(SecureStore::symmetricKey("pairing").value(), created.value());
    EXPECT_FALSE(sandbox.keychain().item(SecureStore::storageAccount).has_value());
}

TEST(SecureStoreWithoutKeychain, EveryKeychainStepFails)
{
    SecureStoreSandbox sandbox;
    // Must come after the sandbox is built, because the sandbox puts its own keychain in place.
    SecureStore::setKeychain(nullptr);
    EXPECT_EQ(SecureStore::writeItem("v", "pairing"), StoreError::keychain());
    // Without a keychain the storage key cannot be read, so the save reports that error, not the
    // one for a failed item write, and stops before touching the file.
    EXPECT_EQ(SecureStore::saveBytes("{}", "inbox.enc"), StoreError::keyUnreadable());
    EXPECT_FALSE(QFileInfo::exists(sandbox.filePath("inbox.enc")));
}

}   // namespace
