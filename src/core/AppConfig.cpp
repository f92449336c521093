#include "core/AppConfig.h"

#include <QCoreApplication>
#include <QDir>
#include <QSettings>

namespace tarn {

namespace {

QString &applicationDirectoryOverride()
{
    static QString directory;
    return directory;
}

void syncAndCheck(QSettings &settings)
{
    settings.sync();
    if (settings.status() != QSettings::NoError)
        qWarning() << "AppConfig: writing" << settings.fileName() << "failed with status" << settings.status();
}

} // namespace

AppConfig &AppConfig::instance()
{
    // Function-local static: thread-safe construction, synced and destroyed at process exit.
    static AppConfig store;
    return store;
}

void AppConfig::setApplicationDirectoryOverride(const QString &directory)
{
    applicationDirectoryOverride() = directory;
}

AppConfig::AppConfig()
{
    m_applicationDirectory = applicationDirectoryOverride().isEmpty() ? QCoreApplication::applicationDirPath()
                                                                      : applicationDirectoryOverride();
    m_settings = new QSettings(QDir(m_applicationDirectory).filePath(QStringLiteral("config.ini")),
                               QSettings::IniFormat, this);
    ensureDefaults();
}

AppConfig::~AppConfig()
{
    std::lock_guard lock(m_mutex);
    syncAndCheck(*m_settings);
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
        syncAndCheck(*m_settings);
}

QVariant AppConfig::readValue(const char *key, const QVariant &defaultValue, bool memoryOnly) const
{
    const QString name = QString::fromLatin1(key);
    if (memoryOnly)
        return m_memory.value(name, defaultValue);
    return m_settings->value(name, defaultValue);
}

void AppConfig::writeValue(const char *key, const QVariant &value, bool memoryOnly)
{
    const QString name = QString::fromLatin1(key);
    if (memoryOnly) {
        m_memory.insert(name, value);
        return;
    }
    m_settings->setValue(name, value);
    syncAndCheck(*m_settings);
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

void AppConfig::set(const SettingKey<QString> &key, const QString &value)
{
    {
        std::lock_guard lock(m_mutex);
        writeValue(key.key, key.encrypted && !key.memoryOnly ? encryptValue(value) : value, key.memoryOnly);
    }
    Q_EMIT configChanged(QString::fromLatin1(key.key));
}

void AppConfig::set(const SettingKey<bool> &key, bool value)
{
    {
        std::lock_guard lock(m_mutex);
        writeValue(key.key, value, key.memoryOnly);
    }
    Q_EMIT configChanged(QString::fromLatin1(key.key));
}

void AppConfig::set(const SettingKey<int> &key, int value)
{
    {
        std::lock_guard lock(m_mutex);
        writeValue(key.key, value, key.memoryOnly);
    }
    Q_EMIT configChanged(QString::fromLatin1(key.key));
}

void AppConfig::set(const SettingKey<double> &key, double value)
{
    {
        std::lock_guard lock(m_mutex);
        writeValue(key.key, value, key.memoryOnly);
    }
    Q_EMIT configChanged(QString::fromLatin1(key.key));
}

void AppConfig::set(const SettingKey<QStringList> &key, const QStringList &value)
{
    {
        std::lock_guard lock(m_mutex);
        writeValue(key.key, value, key.memoryOnly);
    }
    Q_EMIT configChanged(QString::fromLatin1(key.key));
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
// Placeholder pass-through until the cipher lands; replaced by AES-256-CBC.
QString AppConfig::encryptValue(const QString &value)
{
    return value;
}

QString AppConfig::decryptValue(const QString &stored)
{
    return stored;
}

// --- MSFS folder detection --------------------------------------------------
// Placeholder until detection lands: finds nothing.
bool AppConfig::detectMsfsPaths(QSettings &, const SettingKey<QString> &, const SettingKey<QString> &, int)
{
    return false;
}

} // namespace tarn
