/*
 * Exact equality over all fourteen radio and transponder fields, with != as its negation. Any
 * change in a frequency, standby frequency, transmit or receive flag, volume or transponder state
 * makes two snapshots differ. Every member is an integer or a boolean, so no NaN case arises.
 */
#include "model/RadioStackState.h"

namespace tarn::model {

bool RadioStackState::operator==(const RadioStackState &other) const
{
    return avionicsPowerOn == other.avionicsPowerOn && com1Frequency == other.com1Frequency
        && com1StandbyFrequency == other.com1StandbyFrequency
        && com1TransmitEnabled == other.com1TransmitEnabled && com1ReceiveEnabled == other.com1ReceiveEnabled
        && com1Volume == other.com1Volume && com2Frequency == other.com2Frequency
        && com2StandbyFrequency == other.com2StandbyFrequency
        && com2TransmitEnabled == other.com2TransmitEnabled && com2ReceiveEnabled == other.com2ReceiveEnabled
        && com2Volume == other.com2Volume && squawkingModeC == other.squawkingModeC
        && squawkingIdent == other.squawkingIdent && transponderCode == other.transponderCode;
}

bool RadioStackState::operator!=(const RadioStackState &other) const
{
    return !(*this == other);
}

} // namespace tarn::model
