/*
 * Builds a record keyed by the callsign as given, without changing case, and stores the creation
 * time converted to UTC.
 */
#include "model/RemoteAircraft.h"

namespace tarn::model {

RemoteAircraft::RemoteAircraft(const QString &callsign, const QDateTime &created)
    : callsign(callsign)
    , lastUpdate(created.toUTC())
{
}

} // namespace tarn::model
