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

    QString get(const SettingKey<QString> &key) const;
    bool get(const SettingKey<bool> &key) const;
    int get(const SettingKey<int> &key) const;
    double get(const SettingKey<double> &key) const;
    QStringList get(const SettingKey<QStringList> &key) const;

    void set(const SettingKey<QString> &key, const QString &value);
    void set(const SettingKey<bool> &key, bool value);
    void set(const SettingKey<int> &key, int value);
    void set(const SettingKey<double> &key, double value);
    void set(const SettingKey<QStringList> &key, const QStringList &value);

    // Any number of descriptor/value pairs, applied one by one in argument order.
    template <typename K, typename V, typename K2, typename V2, typename... Rest>
    void set(const K &key, const V &value, const K2 &key2, const V2 &value2, const Rest &...rest)
    {
        set(key, value);
        set(key2, value2, rest...);
    }

    template <typename T>
    void reset(const SettingKey<T> &key)
    {
        if constexpr (std::is_same_v<T, QString>)
            set(key, QString::fromLatin1(key.defaultValue));
        else
            set(key, key.defaultValue);
    }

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
    void writeValue(const char *key, const QVariant &value, bool memoryOnly);
    // One set: write under the lock (encrypting when asked), then emit configChanged.
    void store(const char *key, const QVariant &value, bool memoryOnly, bool encrypted = false);

    QString m_applicationDirectory;
    QSettings *m_settings = nullptr;
    QMap<QString, QVariant> m_memory;
    mutable std::mutex m_mutex;
};

} // namespace tarn
