#pragma once

#include <QMetaType>
#include <QObject>

namespace tarn::model {

// The own radios and transponder as the simulator reports them.
class RadioStackState {
    Q_GADGET

public:
    bool avionicsPowerOn = false;
    quint32 com1Frequency = 0;        // kHz
    quint32 com1StandbyFrequency = 0; // kHz, 0 when not reported
    bool com1TransmitEnabled = false;
    bool com1ReceiveEnabled = false;
    qint32 com1Volume = 0; // 0..100
    quint32 com2Frequency = 0;
    quint32 com2StandbyFrequency = 0;
    bool com2TransmitEnabled = false;
    bool com2ReceiveEnabled = false;
    qint32 com2Volume = 0;
    bool squawkingModeC = false;
    bool squawkingIdent = false;
    quint16 transponderCode = 0; // the four digits read as decimal

    bool operator==(const RadioStackState &other) const;
    bool operator!=(const RadioStackState &other) const;
};

} // namespace tarn::model

Q_DECLARE_METATYPE(tarn::model::RadioStackState)
