#pragma once

#include "core/AppConfig.h"
#include "network/SwiftAircraftIcaoService.h"
#include "peers/IcaoFixtures.h"

#include <QDir>
#include <QList>
#include <QString>

#include <memory>

namespace tarn::bench {

// Points the application folder at `folder` and opens the aircraft type store
// on a database there holding `records`. Null when the database cannot be
// written or the store does not come up.
inline std::unique_ptr<network::SwiftAircraftIcaoService>
openIcaoStore(const QString &folder, const QList<network::AircraftIcaoRecord> &records,
              const QString &latestSnapshot = QString())
{
    AppConfig::setApplicationDirectoryOverride(folder);
    AppConfig::instance();
    if (!test::writeIcaoDatabase(QDir(folder).filePath(QStringLiteral("cache/swift/aircrafticao.sqlite")), records,
                                 latestSnapshot))
        return nullptr;
    auto store = std::make_unique<network::SwiftAircraftIcaoService>();
    if (!store->isReady())
        return nullptr;
    return store;
}

} // namespace tarn::bench
