#pragma once

#include "core/SettingKey.h"

#include <QMap>
#include <QObject>
#include <QString>
#include <QVariant>

#include <mutex>

class QIODevice;
class QSettings;

namespace tarn {

// The client's persistent settings: config.ini beside the executable, read and
// written only through typed key descriptors. One mutex guards the QSettings
// object and the memory map; configChanged is emitted after it is released.
// Any thread may read; only the main thread writes (set, reset, reload, sync):
// a write from another thread is logged as an error.
class AppConfig : public QObject {
    Q_OBJECT

public:
    static AppConfig &instance();

    // Points the store at another folder in place of the application directory.
    // Only effective before the first instance() call (tests use it).
    static void setApplicationDirectoryOverride(const QString &directory);

    // The problems with config.ini logged so far (each cause once), in order.
    // The store starts before the log file opens, which drops what it logs
    // then: start-up logs these again once the file is open.
    static QStringList problemsLogged();

    // Why the last write of a file-backed key did not reach config.ini.
    struct WriteFailure {
        enum class Cause {
            None,              // it did
            ReadOnlyFile,      // the file is the user's but not writable
            AnotherUsersFile,  // the file belongs to another user
            FolderNotWritable, // no file, and it cannot be created
            Other,             // anything else (detail says what)
        };
        Cause cause = Cause::None;
        QString path;
        uint ownerId = 0;         // AnotherUsersFile: the owner's uid
        bool formatError = false; // Other: the file holds what is no INI text
        QString detail;           // for the log, in English
    };

    // Why config.ini could not be read back by reload().
    struct ReadFailure {
        enum class Cause {
            None,          // it was read
            Missing,       // there is no config.ini
            NotAFile,      // something else has its name (a folder)
            Unreadable,    // it cannot be opened for reading
            FormatError,   // it holds what is no INI text
            NoSettings,    // it holds none of the settings (an emptied file)
            NoWorkingCopy, // the temporary folder takes no copy to parse
        };
        Cause cause = Cause::None;
        QString path;
        QString detail; // for the log, in English
    };

    QString get(const SettingKey<QString> &key) const;
    bool get(const SettingKey<bool> &key) const;
    int get(const SettingKey<int> &key) const;
    double get(const SettingKey<double> &key) const;
    QStringList get(const SettingKey<QStringList> &key) const;

    // Each set stores the value and says whether it is kept: true for a
    // memory-only key, and for a file key when the write reached config.ini.
    // A value that did not reach the file still reads back until the program
    // ends (lastWriteFailure() says why it was not written).
    bool set(const SettingKey<QString> &key, const QString &value);
    bool set(const SettingKey<bool> &key, bool value);
    bool set(const SettingKey<int> &key, int value);
    bool set(const SettingKey<double> &key, double value);
    bool set(const SettingKey<QStringList> &key, const QStringList &value);

    // Any number of descriptor/value pairs, applied one by one in argument
    // order (all of them, also after a failed one); true when all are kept.
    template <typename K, typename V, typename K2, typename V2, typename... Rest>
    bool set(const K &key, const V &value, const K2 &key2, const V2 &value2, const Rest &...rest)
    {
        const bool first = set(key, value);
        return set(key2, value2, rest...) && first;
    }

    template <typename T>
    bool reset(const SettingKey<T> &key)
    {
        if constexpr (std::is_same_v<T, QString>)
            return set(key, QString::fromLatin1(key.defaultValue));
        else
            return set(key, key.defaultValue);
    }

    // Why the last write to config.ini failed; Cause::None after a write that succeeded.
    WriteFailure lastWriteFailure() const;

    // The file-backed keys, in table order, whose value in this run is not
    // what config.ini holds: written while the file could not be written.
    // Empty once a write reaches the file (it then takes every value).
    QStringList unwrittenKeys() const;

    // Reads config.ini as it stands now, so that a change made by hand while
    // the program runs takes effect. Values this run could not write stay,
    // and stay unwritten (unwrittenKeys() compares them with what the file
    // now holds); memory-only keys stay. Emits configChanged, after the lock,
    // for each key whose value changed. A file that is missing, unreadable or
    // no settings file changes nothing: the failure is logged and returned.
    // The file is only read (its permissions are narrowed as at start), unless
    // QSettings' own view of it missed the change: then the values read are
    // written back as they are.
    ReadFailure reload();

    // Writes config.ini once more, as the store's end does: values whose
    // write failed reach it if it can be written now. For a process that ends
    // without destroying the store; true when the file holds every value.
    bool sync();

    QString logsDirectory() const;
    QString applicationDirectory() const;

    // Base64 of salt, IV and AES-256-CBC ciphertext; a fresh salt and IV per call.
    static QString encryptValue(const QString &value);
    // The same with a given 16-byte salt and IV (known-answer checks); empty
    // when either has another length.
    static QString encryptValue(const QString &value, const QByteArray &salt, const QByteArray &iv);
    // Never fails: empty, malformed or undecryptable values read as the empty text.
    static QString decryptValue(const QString &stored);

    // Fills empty MSFS package/community keys from the simulator's UserCfg.opt.
    // runtime: 1 MSFS 2020, 2 MSFS 2024. Writes without syncing or emitting.
    static bool detectMsfsPaths(QSettings &settings, const SettingKey<QString> &packageKey,
                                const SettingKey<QString> &communityKey, int runtime);
    // The first "InstalledPackagesPath" line of a UserCfg.opt that names an
    // existing folder, normalised; empty when there is none.
    static QString installedPackagesPath(QIODevice &userCfg);
    // Trimmed, "/"-separated, canonical when it exists (absolute otherwise), cleaned.
    static QString normalizePath(const QString &path);
    // Appends the normalised path when it exists and is not yet in the list.
    static void appendExistingPath(QStringList &paths, const QString &path);

Q_SIGNALS:
    void configChanged(const QString &key);

private:
    AppConfig();
    ~AppConfig() override;

    void ensureDefaults();
    template <typename T>
    bool ensureDefault(const SettingKey<T> &key);

    QVariant readValue(const char *key, const QVariant &defaultValue, bool memoryOnly) const;
    bool writeValue(const char *key, const QVariant &value, bool memoryOnly);
    // One set: write under the lock (encrypting when asked), then emit configChanged.
    bool store(const char *key, const QVariant &value, bool memoryOnly, bool encrypted = false);
    // Writes the pending values to the file; false, with the cause kept, when that failed.
    bool syncFile();
    // Logs an error when a write, reload or sync ("writing", key) runs on a
    // thread other than the main thread: the only writer, as reload() relies on.
    void checkWriterThread(const char *action, const char *subject) const;

    QString m_applicationDirectory;
    QSettings *m_settings = nullptr;
    QMap<QString, QVariant> m_memory;
    // For each key written since the file last took a write: its value
    // before that first write (what the file holds; invalid when absent).
    QMap<QString, QVariant> m_fileValues;
    WriteFailure m_lastWriteFailure;
    mutable std::mutex m_mutex;
};

} // namespace tarn
