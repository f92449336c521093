#pragma once

#include "network/AircraftIcaoRecord.h"
#include "network/NormalizationResult.h"

#include <QHash>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QSet>
#include <QString>
#include <QStringList>

#include <functional>

namespace tarn::network {

// The aircraft type-designator store: an SQLite file under cache/swift in the
// application directory, read once into memory. Normalisation, look-ups and
// suggestions work on that in-memory snapshot only. Main thread only.
class SwiftAircraftIcaoService : public QObject {
    Q_OBJECT

public:
    using Callback = std::function<void(const NormalizationResult &)>;

    // A normalisation request waiting for the snapshot.
    struct PendingRequest {
        QString input;
        QPointer<QObject> context; // answer is delivered in its thread; null once it is gone
        Callback callback;
        bool hasContext = false; // a context was given (tells "none" from "destroyed")

        void deliver(const NormalizationResult &result) const;
    };

    // The process-wide store, built on first use.
    static SwiftAircraftIcaoService *instance();

    // The client goes through instance(); tests and benchmarks build their own
    // stores over the same application directory.
    SwiftAircraftIcaoService();
    ~SwiftAircraftIcaoService() override;

    // Retries loading while no snapshot is loaded, then answers pending requests.
    void ensureLoaded();

    NormalizationResult normalize(const QString &text) const;
    QList<AircraftIcaoRecord> lookup(const QString &designator) const;
    QStringList suggest(const QString &text, int limit) const;
    void requestNormalization(const QString &text, QObject *context, Callback callback);

    bool isReady() const { return m_ready; }
    QString latestSnapshot() const { return m_latestSnapshot; }

Q_SIGNALS:
    void readyChanged(bool ready);

private:
    void runLoadSequence();
    bool openDatabase();
    bool openWritable();
    bool openConnection(const QString &path, bool readOnly);
    bool ensureSchema();
    bool loadFromDatabase();
    void loadSnapshot();
    void logSnapshotLoaded() const;
    void answerPendingRequests();

    bool importRecords(const QList<AircraftIcaoRecord> &records, const QString &latestSnapshot,
                       const QString &sourceUrl, const QString &sourceLicense);
    void migrateLegacyDatabases();
    bool migrateDatabaseFrom(const QString &sourcePath, const QString &label);
    void migrateLegacyJson();
    bool importLegacyJson(const QByteArray &bytes);
    void importDoc8643();

    QString defaultDatabasePath() const;
    QString findDoc8643File() const;
    QString legacyJsonCachePath() const;
    QString legacyAppDataDatabasePath() const;
    QString siblingDatabasePath() const;

    QSet<QString> m_designators;
    QHash<QString, QList<AircraftIcaoRecord>> m_recordsByDesignator;
    // Designators of 3 or 4 characters (the only ones suggested) in ascending order, and
    // the same texts packed into integers (one 16-bit unit each, first unit highest).
    QStringList m_suggestible;
    QList<quint64> m_suggestibleCodes;
    QList<PendingRequest> m_pendingRequests;
    QString m_connectionName;
    QString m_databasePath;
    QString m_latestSnapshot;
    bool m_ready = false;
    bool m_notReadyLogged = false;
    bool m_opened = false;
    bool m_readOnly = false;
    bool m_legacyDatabaseMigrationTried = false;
    bool m_doc8643ImportTried = false;
};

} // namespace tarn::network
