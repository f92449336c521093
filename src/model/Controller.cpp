/*
 * Compares every stored field, lastUpdate and pendingRemoval included. Two records for one station
 * therefore differ once either has been refreshed or marked for removal.
 */
#include "model/Controller.h"

namespace tarn::model {

bool Controller::operator==(const Controller &other) const
{
    return callsign == other.callsign && frequency == other.frequency
        && normalizedFrequency == other.normalizedFrequency && frequencyHz == other.frequencyHz
        && latitude == other.latitude && longitude == other.longitude && lastUpdate == other.lastUpdate
        && realName == other.realName && isValidAtc == other.isValidAtc
        && pendingRemoval == other.pendingRemoval;
}

} // namespace tarn::model
