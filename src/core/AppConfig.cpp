#include "core/AppConfig.h"

#include "core/QAESEncryption.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QSet>
#include <QSettings>
#include <QTemporaryFile>
#include <QThread>
#include <QtDebug>

#include <algorithm>
#include <array>
#include <cctype>
#include <cstring>
#include <mutex>

#ifdef Q_OS_UNIX
#include <unistd.h>
#endif

namespace tarn {

namespace {

QString &applicationDirectoryOverride()
{
    static QString directory;
    return directory;
}

constexpr int kSaltLength = 16;
constexpr int kIvLength = 16;
constexpr int kKeyIterations = 10000;

// The built-in pass phrase behind the encrypted keys. It never goes into
// config.ini (a file carrying its own key protects nothing); TARN_SETTINGS_KEY
// replaces it for a run.
constexpr std::array<unsigned char, 32> kDefaultSettingsKey = {
    0xf9, 0x8a, 0x2d, 0xea, 0xfb, 0xf0, 0xac, 0x99, 0x6f, 0xa2, 0x52, 0x77, 0x99, 0x7a, 0xc6, 0xf1,
    0x8c, 0xef, 0x56, 0xb6, 0x2a, 0x13, 0x6a, 0x6a, 0x69, 0x6b, 0x29, 0xd7, 0xb7, 0xb0, 0x15, 0xbc,
};

QByteArray settingsPassPhrase()
{
    static const QByteArray phrase = [] {
        const QByteArray fromEnvironment = qgetenv("TARN_SETTINGS_KEY").trimmed();
        if (!fromEnvironment.isEmpty()) {
            const bool hex = fromEnvironment.size() == 64
                             && std::all_of(fromEnvironment.begin(), fromEnvironment.end(),
                                            [](char c) { return std::isxdigit(static_cast<unsigned char>(c)); });
            if (hex)
                return QByteArray::fromHex(fromEnvironment);
            // The value itself is a secret: never echo it.
            qWarning("AppConfig: TARN_SETTINGS_KEY is not 64 hex digits; the built-in settings key is used");
        }
        return QByteArray(reinterpret_cast<const char *>(kDefaultSettingsKey.data()),
                          static_cast<qsizetype>(kDefaultSettingsKey.size()));
    }();
    return phrase;
}

QByteArray deriveKey(const QByteArray &salt)
{
    return QAESEncryption::pbkdf2(settingsPassPhrase(), salt, QAESEncryption::AES_256, QCryptographicHash::Sha256,
                                  kKeyIterations);
}

void fillRandom(QByteArray &bytes)
{
    std::array<quint32, 4> words{};
    QRandomGenerator::system()->generate(words.begin(), words.end());
    std::memcpy(bytes.data(), words.data(), std::min<std::size_t>(sizeof(words), std::size_t(bytes.size())));
    words.fill(0);
}

constexpr QFileDevice::Permissions kOwnerOnly = QFileDevice::ReadOwner | QFileDevice::WriteOwner;
constexpr QFileDevice::Permissions kGroupAndOther = QFileDevice::ReadGroup | QFileDevice::WriteGroup
                                                    | QFileDevice::ExeGroup | QFileDevice::ReadOther
                                                    | QFileDevice::WriteOther | QFileDevice::ExeOther;

// A store that cannot fix its file fails the same way at every write: each
// cause is logged once per run.
struct Problems {
    std::mutex mutex;
    QSet<QString> causes;
    QStringList texts;
};

Problems &problems()
{
    // Never destroyed: the store's own destructor still writes at process exit.
    static auto *instance = new Problems;
    return *instance;
}

void warnOnce(const QString &cause, const QString &text)
{
    Problems &known = problems();
    {
        std::lock_guard lock(known.mutex);
        if (known.causes.contains(cause))
            return;
        known.causes.insert(cause);
        known.texts.append(text);
    }
    qWarning().noquote() << text;
}

QString statusText(QSettings::Status status)
{
    switch (status) {
    case QSettings::AccessError:
        return QStringLiteral("access denied");
    case QSettings::FormatError:
        return QStringLiteral("format error");
    case QSettings::NoError:
        break;
    }
    return QStringLiteral("status %1").arg(int(status));
}

// config.ini holds the refresh token and the remembered password: only its owner
// may read it. A missing file is created empty with owner-only permissions and a
// wider one loses its group and other bits, nothing more (a file its owner made
// read-only stays read-only); QSettings then rewrites it through QSaveFile, which
// gives the new file the permissions of the one it replaces. Another user's file
// is left as it is.
void keepOwnerOnly(const QString &path)
{
    const QFileInfo info(path);
    if (!info.exists()) {
        // Without its folder there is nothing to write to (QSettings reports
        // its own failure when it syncs).
        if (!QFileInfo(info.absolutePath()).isDir())
            return;
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly | QIODevice::NewOnly, kOwnerOnly) && !QFileInfo::exists(path))
            warnOnce(QStringLiteral("create"),
                     QStringLiteral("AppConfig: creating %1 failed: %2").arg(path, file.errorString()));
        return;
    }
    if (!info.isFile())
        return;
#ifdef Q_OS_UNIX
    if (info.ownerId() != uint(::geteuid())) {
        warnOnce(QStringLiteral("owner"),
                 QStringLiteral("AppConfig: %1 belongs to another user (uid %2); its permissions are left as they are")
                     .arg(path, QString::number(info.ownerId())));
        return;
    }
#endif
    const QFileDevice::Permissions permissions = info.permissions();
    if (!(permissions & kGroupAndOther))
        return;
    const QFileDevice::Permissions ownerBits =
        permissions & (QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    if (!QFile::setPermissions(path, ownerBits))
        warnOnce(QStringLiteral("narrow"),
                 QStringLiteral("AppConfig: making %1 readable by its owner only failed").arg(path));
}

bool syncAndCheck(QSettings &settings)
{
    keepOwnerOnly(settings.fileName());
    settings.sync();
    const QSettings::Status status = settings.status();
    if (status == QSettings::NoError)
        return true;
    warnOnce(QStringLiteral("sync %1").arg(int(status)),
             QStringLiteral("AppConfig: writing %1 failed: %2; changes last until the program ends")
                 .arg(settings.fileName(), statusText(status)));
    return false;
}

// Why writing the file at path failed, as far as the file system tells.
AppConfig::WriteFailure failureOf(const QString &path, QSettings::Status status)
{
    using Cause = AppConfig::WriteFailure::Cause;
    AppConfig::WriteFailure failure;
    failure.path = path;
    failure.detail = statusText(status);
    failure.formatError = status == QSettings::FormatError;
    const QFileInfo info(path);
    const QFileInfo folder(info.absolutePath());
    if (info.exists() && !info.isWritable()) {
#ifdef Q_OS_UNIX
        if (info.ownerId() != uint(::geteuid())) {
            failure.cause = Cause::AnotherUsersFile;
            failure.ownerId = info.ownerId();
            return failure;
        }
#endif
        failure.cause = Cause::ReadOnlyFile;
    } else if (!folder.isWritable()) {
        // The file is replaced through a new one beside it.
        failure.cause = Cause::FolderNotWritable;
    } else {
        failure.cause = Cause::Other;
    }
    return failure;
}

// Whether two raw values of a key read back as the same value of its type
// (an absent one as the default; an encrypted one by its plain text, since
// each write encrypts with a fresh salt).
template <typename T>
bool sameValue(const SettingKey<T> &key, const QVariant &a, const QVariant &b)
{
    if constexpr (std::is_same_v<T, QString>) {
        const QString fallback = QString::fromLatin1(key.defaultValue);
        const QString first = a.isValid() ? a.toString() : fallback;
        const QString second = b.isValid() ? b.toString() : fallback;
        if (first == second)
            return true;
        return key.encrypted && AppConfig::decryptValue(first) == AppConfig::decryptValue(second);
    } else {
        const QVariant fallback = QVariant::fromValue(key.defaultValue);
        return (a.isValid() ? a : fallback).template value<T>() == (b.isValid() ? b : fallback).template value<T>();
    }
}

// config.ini as it stands on disk: the table's file-backed keys it holds, by
// their raw values, or why it could not be read.
struct FileContents {
    AppConfig::ReadFailure failure;
    QMap<QString, QVariant> values;
};

FileContents readSettingsFile(const QString &path)
{
    using Cause = AppConfig::ReadFailure::Cause;
    FileContents result;
    result.failure.path = path;
    auto failed = [&result](Cause cause, const QString &detail) {
        result.failure.cause = cause;
        result.failure.detail = detail;
        return result;
    };
    const QFileInfo info(path);
    if (!info.exists())
        return failed(Cause::Missing, QStringLiteral("the file does not exist"));
    if (!info.isFile())
        return failed(Cause::NotAFile, QStringLiteral("it is not a file"));
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return failed(Cause::Unreadable, file.errorString());
    const QByteArray text = file.readAll();
    if (file.error() != QFileDevice::NoError)
        return failed(Cause::Unreadable, file.errorString());
    file.close();

    // Within a process QSettings keeps one shared copy of a file's contents
    // per file name: a second QSettings on config.ini would see the store's
    // (values not yet written included), and re-reads it only when its size or
    // time changed. So the text is parsed, as QSettings parses it, from a
    // private copy under another name (created readable by its owner only).
    QTemporaryFile copy(QDir(QDir::tempPath()).filePath(QStringLiteral("tarn-config-XXXXXX.ini")));
    if (!copy.open() || copy.write(text) != text.size() || !copy.flush())
        return failed(Cause::NoWorkingCopy,
                      QStringLiteral("no copy to parse in %1: %2").arg(QDir::tempPath(), copy.errorString()));
    copy.close();
    {
        const QSettings reader(copy.fileName(), QSettings::IniFormat);
        // Sections are parsed on first use: a bad line shows in the status only then.
        const QStringList keys = reader.allKeys();
        if (reader.status() != QSettings::NoError)
            return failed(Cause::FormatError, QStringLiteral("it holds what is no INI text"));
        for (const auto &entry : settingKeys::all()) {
            std::visit(
                [&](const auto *key) {
                    const QString name = QString::fromLatin1(key->key);
                    if (!key->memoryOnly && keys.contains(name))
                        result.values.insert(name, reader.value(name));
                },
                entry);
        }
    }
    if (result.values.isEmpty())
        return failed(Cause::NoSettings, QStringLiteral("it holds none of the settings"));
    return result;
}

} // namespace

AppConfig &AppConfig::instance()
{
    // Function-local static: thread-safe construction, synced and destroyed at process exit.
    static AppConfig store;
    return store;
}

QStringList AppConfig::problemsLogged()
{
    Problems &known = problems();
    std::lock_guard lock(known.mutex);
    return known.texts;
}

void AppConfig::setApplicationDirectoryOverride(const QString &directory)
{
    applicationDirectoryOverride() = directory;
}

AppConfig::AppConfig()
{
    m_applicationDirectory = applicationDirectoryOverride().isEmpty() ? QCoreApplication::applicationDirPath()
                                                                      : applicationDirectoryOverride();
    const QString path = QDir(m_applicationDirectory).filePath(QStringLiteral("config.ini"));
    keepOwnerOnly(path);
    m_settings = new QSettings(path, QSettings::IniFormat, this);
    ensureDefaults();
}

AppConfig::~AppConfig()
{
    std::lock_guard lock(m_mutex);
    syncFile();
}

// QSettings keeps the first error it met for good: once a write failed, its
// status no longer tells whether a later one did. So after a failure the
// store starts a fresh object on the file, holding every value of the old
// one (those not yet written included), and writes through that.
bool AppConfig::syncFile()
{
    if (m_settings->status() != QSettings::NoError) {
        auto *fresh = new QSettings(m_settings->fileName(), QSettings::IniFormat, this);
        const QStringList keys = m_settings->allKeys();
        for (const QString &key : keys)
            fresh->setValue(key, m_settings->value(key));
        delete m_settings;
        m_settings = fresh;
    }
    // A file deleted or emptied behind the store's back would be rewritten
    // with only the keys written since QSettings last read it (it re-reads
    // the file first): every value in use goes into the write.
    const QFileInfo file(m_settings->fileName());
    if (!file.isFile() || file.size() == 0) {
        const QStringList keys = m_settings->allKeys();
        for (const QString &key : keys)
            m_settings->setValue(key, m_settings->value(key));
    }
    const bool written = syncAndCheck(*m_settings);
    m_lastWriteFailure = written ? WriteFailure{} : failureOf(m_settings->fileName(), m_settings->status());
    if (written)
        m_fileValues.clear();
    return written;
}

bool AppConfig::sync()
{
    checkWriterThread("syncing", "config.ini");
    std::lock_guard lock(m_mutex);
    return syncFile();
}

AppConfig::WriteFailure AppConfig::lastWriteFailure() const
{
    std::lock_guard lock(m_mutex);
    return m_lastWriteFailure;
}

template <typename T>
bool AppConfig::ensureDefault(const SettingKey<T> &key)
{
    if (key.memoryOnly)
        return false;
    const QString name = QString::fromLatin1(key.key);
    if (m_settings->contains(name))
        return false;
    if constexpr (std::is_same_v<T, QString>)
        m_settings->setValue(name, QString::fromLatin1(key.defaultValue));
    else
        m_settings->setValue(name, QVariant::fromValue(key.defaultValue));
    return true;
}

void AppConfig::ensureDefaults()
{
    std::lock_guard lock(m_mutex);
    bool written = false;
    for (const auto &entry : settingKeys::all())
        std::visit([&](const auto *key) { written = ensureDefault(*key) || written; }, entry);

    written = detectMsfsPaths(*m_settings, settingKeys::msfsPackagesPath2020, settingKeys::msfsCommunityPath2020, 1)
              || written;
    written = detectMsfsPaths(*m_settings, settingKeys::msfsPackagesPath2024, settingKeys::msfsCommunityPath2024, 2)
              || written;
    if (written)
        syncFile();
}

QVariant AppConfig::readValue(const char *key, const QVariant &defaultValue, bool memoryOnly) const
{
    const QString name = QString::fromLatin1(key);
    if (memoryOnly)
        return m_memory.value(name, defaultValue);
    return m_settings->value(name, defaultValue);
}

bool AppConfig::writeValue(const char *key, const QVariant &value, bool memoryOnly)
{
    const QString name = QString::fromLatin1(key);
    if (memoryOnly) {
        m_memory.insert(name, value);
        return true;
    }
    // What the file holds, as this store last read or wrote it: a second
    // QSettings on the file would not tell, as it shares this one's
    // unwritten values.
    if (!m_fileValues.contains(name))
        m_fileValues.insert(name, m_settings->value(name));
    m_settings->setValue(name, value);
    return syncFile();
}

QStringList AppConfig::unwrittenKeys() const
{
    std::lock_guard lock(m_mutex);
    QStringList keys;
    if (m_fileValues.isEmpty())
        return keys;
    for (const auto &entry : settingKeys::all()) {
        std::visit(
            [&](const auto *key) {
                const QString name = QString::fromLatin1(key->key);
                const auto before = m_fileValues.constFind(name);
                if (before != m_fileValues.cend() && !sameValue(*key, *before, m_settings->value(name)))
                    keys << name;
            },
            entry);
    }
    return keys;
}

void AppConfig::checkWriterThread(const char *action, const char *subject) const
{
    const QCoreApplication *application = QCoreApplication::instance();
    if (QThread::currentThread() == (application ? application->thread() : thread()))
        return;
    // Still done: a setting is not dropped for it. But reload() reads the file
    // before it locks, so a write beside it on another thread could be undone.
    qCritical("AppConfig: %s %s on a thread other than the main thread, which alone may write the settings", action,
              subject);
}

AppConfig::ReadFailure AppConfig::reload()
{
    checkWriterThread("reloading", "config.ini");
    const QString path = QDir(m_applicationDirectory).filePath(QStringLiteral("config.ini"));
    // Only the main thread writes the file (checkWriterThread tells when
    // another does), so it is read before the lock: the loader thread's reads
    // do not wait for the disk.
    const FileContents onDisk = readSettingsFile(path);
    if (onDisk.failure.cause != ReadFailure::Cause::None) {
        qWarning().noquote() << QStringLiteral("AppConfig: reloading %1 failed: %2; the settings in use are kept")
                                    .arg(path, onDisk.failure.detail);
        return onDisk.failure;
    }

    QStringList changed;
    QStringList keptUnwritten;
    {
        std::lock_guard lock(m_mutex);
        keepOwnerOnly(path);
        QMap<QString, QVariant> before;
        for (const auto &entry : settingKeys::all()) {
            std::visit(
                [&](const auto *key) {
                    if (!key->memoryOnly)
                        before.insert(QString::fromLatin1(key->key), m_settings->value(QString::fromLatin1(key->key)));
                },
                entry);
        }
        // With no write pending, QSettings re-reads the changed file itself,
        // and its values stay the file's own: nothing is written back at exit
        // over a later edit. After a failed write, values are pending in it and
        // a sync would try to write them instead: the values are set below.
        const bool nothingPending = m_lastWriteFailure.cause == WriteFailure::Cause::None;
        if (nothingPending)
            m_settings->sync();
        bool adjusted = false;
        for (const auto &entry : settingKeys::all()) {
            std::visit(
                [&](const auto *key) {
                    if (key->memoryOnly)
                        return;
                    const QString name = QString::fromLatin1(key->key);
                    const auto stored = onDisk.values.constFind(name);
                    const QVariant fileValue = stored != onDisk.values.cend() ? *stored : QVariant();
                    const QVariant current = m_settings->value(name);
                    // A change the file could not take stays for this run; it is
                    // unwritten as long as the file holds something else. A key
                    // written again with the value the file held (a page saves
                    // all its keys) changed nothing: it follows the file.
                    if (const auto unwritten = m_fileValues.find(name); unwritten != m_fileValues.end()) {
                        if (!sameValue(*key, *unwritten, current)) {
                            *unwritten = fileValue;
                            if (!sameValue(*key, fileValue, current))
                                keptUnwritten << name;
                            return;
                        }
                        m_fileValues.erase(unwritten);
                    }
                    if (sameValue(*key, fileValue, current))
                        return;
                    if (stored != onDisk.values.cend())
                        m_settings->setValue(name, fileValue);
                    else
                        m_settings->remove(name);
                    adjusted = true;
                },
                entry);
        }
        // QSettings missed the change (an edit of the same size within the
        // millisecond of its last look, or one made as it looked): what was
        // read is written back, so that nothing stays pending in it.
        if (adjusted && nothingPending)
            syncFile();
        for (const auto &entry : settingKeys::all()) {
            std::visit(
                [&](const auto *key) {
                    const QString name = QString::fromLatin1(key->key);
                    if (!key->memoryOnly && !sameValue(*key, before.value(name), m_settings->value(name)))
                        changed << name;
                },
                entry);
        }
    }
    // Names only: values may be secrets. A reload that found nothing new
    // (each show of the main window makes one) logs nothing.
    if (!changed.isEmpty())
        qInfo().noquote() << QStringLiteral("AppConfig: reloaded %1; changed: %2")
                                 .arg(path, changed.join(QStringLiteral(", ")));
    if (!keptUnwritten.isEmpty())
        qInfo().noquote() << QStringLiteral("AppConfig: reloaded %1; kept from this run, not in the file: %2")
                                 .arg(path, keptUnwritten.join(QStringLiteral(", ")));
    // After the lock: receivers read the store within the emission.
    for (const QString &name : std::as_const(changed))
        Q_EMIT configChanged(name);
    return {};
}

QString AppConfig::get(const SettingKey<QString> &key) const
{
    std::lock_guard lock(m_mutex);
    const QString value = readValue(key.key, QString::fromLatin1(key.defaultValue), key.memoryOnly).toString();
    return key.encrypted && !key.memoryOnly ? decryptValue(value) : value;
}

bool AppConfig::get(const SettingKey<bool> &key) const
{
    std::lock_guard lock(m_mutex);
    return readValue(key.key, key.defaultValue, key.memoryOnly).toBool();
}

int AppConfig::get(const SettingKey<int> &key) const
{
    std::lock_guard lock(m_mutex);
    return readValue(key.key, key.defaultValue, key.memoryOnly).toInt();
}

double AppConfig::get(const SettingKey<double> &key) const
{
    std::lock_guard lock(m_mutex);
    return readValue(key.key, key.defaultValue, key.memoryOnly).toDouble();
}

QStringList AppConfig::get(const SettingKey<QStringList> &key) const
{
    std::lock_guard lock(m_mutex);
    return readValue(key.key, key.defaultValue, key.memoryOnly).toStringList();
}

bool AppConfig::store(const char *key, const QVariant &value, bool memoryOnly, bool encrypted)
{
    checkWriterThread("writing", key);
    bool kept = false;
    {
        std::lock_guard lock(m_mutex);
        kept = writeValue(key, encrypted && !memoryOnly ? QVariant(encryptValue(value.toString())) : value,
                          memoryOnly);
    }
    // After the lock: receivers may read the store within the emission.
    Q_EMIT configChanged(QString::fromLatin1(key));
    return kept;
}

bool AppConfig::set(const SettingKey<QString> &key, const QString &value)
{
    return store(key.key, value, key.memoryOnly, key.encrypted);
}

bool AppConfig::set(const SettingKey<bool> &key, bool value)
{
    return store(key.key, value, key.memoryOnly);
}

bool AppConfig::set(const SettingKey<int> &key, int value)
{
    return store(key.key, value, key.memoryOnly);
}

bool AppConfig::set(const SettingKey<double> &key, double value)
{
    return store(key.key, value, key.memoryOnly);
}

bool AppConfig::set(const SettingKey<QStringList> &key, const QStringList &value)
{
    return store(key.key, value, key.memoryOnly);
}

QString AppConfig::logsDirectory() const
{
    return QDir(m_applicationDirectory).filePath(QStringLiteral("logs"));
}

QString AppConfig::applicationDirectory() const
{
    return m_applicationDirectory;
}

// --- Encrypted values -------------------------------------------------------
QString AppConfig::encryptValue(const QString &value)
{
    QByteArray salt(kSaltLength, '\0');
    QByteArray iv(kIvLength, '\0');
    fillRandom(salt);
    fillRandom(iv);
    return encryptValue(value, salt, iv);
}

QString AppConfig::encryptValue(const QString &value, const QByteArray &salt, const QByteArray &iv)
{
    if (salt.size() != kSaltLength || iv.size() != kIvLength)
        return {};
    QByteArray key = deriveKey(salt);
    QAESEncryption aes(QAESEncryption::AES_256, QAESEncryption::CBC, QAESEncryption::PKCS7);
    const QByteArray cipher = aes.encode(value.toUtf8(), key, iv);
    key.fill('\0');
    return QString::fromLatin1((salt + iv + cipher).toBase64());
}

QString AppConfig::decryptValue(const QString &stored)
{
    if (stored.isEmpty())
        return {}; // the plain default of a fresh file
    const QByteArray data = QByteArray::fromBase64(stored.toLatin1());
    const QByteArray salt = data.left(kSaltLength);
    const QByteArray iv = data.mid(kSaltLength, kIvLength);
    const QByteArray cipher = data.mid(kSaltLength + kIvLength);
    if (iv.size() != kIvLength || cipher.isEmpty() || cipher.size() % kIvLength != 0) {
        qWarning("AppConfig: an encrypted setting value is malformed and reads as empty");
        return {};
    }
    QByteArray key = deriveKey(salt);
    QAESEncryption aes(QAESEncryption::AES_256, QAESEncryption::CBC, QAESEncryption::PKCS7);
    QByteArray padded = aes.decode(cipher, key, iv);
    key.fill('\0');
    bool ok = false;
    QByteArray plain = QAESEncryption::RemovePadding(padded, QAESEncryption::PKCS7, &ok);
    // Garbled bytes handed out as a password or token would be a failure reported
    // as success: a value that does not unpad reads as empty.
    const QString text = ok ? QString::fromUtf8(plain) : QString();
    padded.fill('\0');
    plain.fill('\0');
    return text;
}

// --- MSFS folder detection --------------------------------------------------
QString AppConfig::normalizePath(const QString &path)
{
    QString text = path.trimmed();
    if (text.isEmpty())
        return {};
    // Windows paths from UserCfg.opt and the environment use backslashes, which
    // QDir::fromNativeSeparators leaves alone on other systems.
    text.replace(QLatin1Char('\\'), QLatin1Char('/'));
    const QFileInfo info(text);
    const QString resolved = info.exists() ? info.canonicalFilePath() : info.absoluteFilePath();
    return QDir::cleanPath(resolved);
}

void AppConfig::appendExistingPath(QStringList &paths, const QString &path)
{
    const QString normalized = normalizePath(path);
    if (normalized.isEmpty() || !QFileInfo::exists(normalized) || paths.contains(normalized))
        return;
    paths.append(normalized);
}

QString AppConfig::installedPackagesPath(QIODevice &userCfg)
{
    static const QRegularExpression line(QStringLiteral("^\\s*InstalledPackagesPath\\s+(.+?)\\s*$"),
                                         QRegularExpression::CaseInsensitiveOption);
    while (!userCfg.atEnd()) {
        const QString text = QString::fromUtf8(userCfg.readLine()).trimmed();
        const QRegularExpressionMatch match = line.match(text);
        if (!match.hasMatch())
            continue;
        QString value = match.captured(1).trimmed();
        if (value.size() > 1 && value.startsWith(QLatin1Char('"')) && value.endsWith(QLatin1Char('"')))
            value = value.mid(1, value.size() - 2);
        value = normalizePath(value.trimmed());
        if (!value.isEmpty() && QFileInfo(value).isDir())
            return value;
    }
    return {};
}

bool AppConfig::detectMsfsPaths(QSettings &settings, const SettingKey<QString> &packageKey,
                                const SettingKey<QString> &communityKey, int runtime)
{
    const QString packageName = QString::fromLatin1(packageKey.key);
    const QString communityName = QString::fromLatin1(communityKey.key);
    auto current = [&settings](const QString &name) { return settings.value(name).toString().trimmed(); };
    if (!current(packageName).isEmpty() && !current(communityName).isEmpty())
        return false;

    const QString localAppData = qEnvironmentVariable("LOCALAPPDATA");
    const QString appData = qEnvironmentVariable("APPDATA");
    auto join = [](const QString &base, const QString &relative) {
        return base.isEmpty() ? relative : base + QLatin1Char('/') + relative;
    };
    const bool is2024 = runtime == 2;

    QStringList candidates;
    if (is2024) {
        appendExistingPath(candidates,
                           join(localAppData, QStringLiteral("Packages/Microsoft.Limitless_8wekyb3d8bbwe/LocalCache/UserCfg.opt")));
        appendExistingPath(candidates, join(appData, QStringLiteral("Microsoft Flight Simulator 2024/UserCfg.opt")));
    } else {
        appendExistingPath(
            candidates,
            join(localAppData, QStringLiteral("Packages/Microsoft.FlightSimulator_8wekyb3d8bbwe/LocalCache/UserCfg.opt")));
        appendExistingPath(candidates, join(appData, QStringLiteral("Microsoft Flight Simulator/UserCfg.opt")));
    }

    const QDir packages(normalizePath(join(localAppData, QStringLiteral("Packages"))));
    if (packages.exists()) {
        const QStringList folders = packages.entryList(QDir::Dirs | QDir::NoDotAndDotDot, QDir::Unsorted);
        for (const QString &folder : folders) {
            const QString name = folder.toUpper();
            const bool matches = is2024
                                     ? name.contains(QLatin1String("LIMITLESS"))
                                           || name.contains(QLatin1String("FLIGHTSIMULATOR2024"))
                                           || name.contains(QLatin1String("FLIGHTSIMULATOR_2024"))
                                     : name.contains(QLatin1String("FLIGHTSIMULATOR"))
                                           && !name.contains(QLatin1String("LIMITLESS"))
                                           && !name.contains(QLatin1String("2024"));
            if (matches)
                appendExistingPath(candidates,
                                   packages.absoluteFilePath(folder) + QStringLiteral("/LocalCache/UserCfg.opt"));
        }
    }

    QString packageFolder;
    for (const QString &candidate : std::as_const(candidates)) {
        QFile file(candidate);
        if (!file.open(QIODevice::ReadOnly | QIODevice::Text))
            continue;
        packageFolder = installedPackagesPath(file);
        if (!packageFolder.isEmpty())
            break;
    }
    if (packageFolder.isEmpty())
        return false;

    QString community = QDir::cleanPath(packageFolder + QStringLiteral("/Community"));
    if (is2024 && !QFileInfo::exists(community)) {
        const QString community2024 = QDir::cleanPath(packageFolder + QStringLiteral("/Community2024"));
        if (QFileInfo::exists(community2024))
            community = community2024;
    }

    bool written = false;
    if (current(packageName).isEmpty()) {
        settings.setValue(packageName, packageFolder);
        written = true;
    }
    if (current(communityName).isEmpty()) {
        settings.setValue(communityName, community);
        written = true;
    }
    return written;
}

} // namespace tarn
