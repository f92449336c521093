/*
 * Equality over all four fields; the strings compare case-sensitively.
 */
#include "model/ConnectInfo.h"

namespace tarn::model {

bool ConnectInfo::operator==(const ConnectInfo &other) const
{
    return callsign == other.callsign && typeCode == other.typeCode && selcalCode == other.selcalCode
        && observerMode == other.observerMode;
}

} // namespace tarn::model
