#pragma once

#include "ui/viewmodel/SimulatorPageViewModel.h"

#include <QtGlobal>

namespace tarn::test {

// The 49 values of one simulator data update, with a quiet default.
struct SnapshotArgs {
    bool simConnected = true;
    double latitude = 31.2, longitude = 121.3, altitudeMslM = 1000, altitudeAglM = 900, altitudePressure = 3300;
    double pitch = 2, heading = 90, bank = 0;
    double latitudeVelocity = 0, longitudeVelocity = 0, altitudeVelocity = 0;
    double pitchVelocity = 0, headingVelocity = 0, bankVelocity = 0;
    double groundSpeed = 0, noseWheelAngle = 0;
    bool onGround = true, gearDown = true;
    double flapsRatio = 0, speedbrakeRatio = 0;
    bool speedbrakeArmed = false;
    int engineCount = 2;
    bool running[4] = {true, true, false, false};
    bool reversing[4] = {false, false, false, false};
    bool beaconOn = true, landingLightsOn = false, taxiLightsOn = false, navLightsOn = true, strobesOn = false;
    bool avionicsPowerOn = true;
    bool com1Receive = true, com2Receive = false, com1Transmit = true, com2Transmit = false;
    quint32 com1Frequency = 121500, com2Frequency = 118100;
    double com1Volume = 80, com2Volume = 60;
    quint32 transponderCode = 1200;
    bool squawkingModeC = false, squawkingIdent = false, simPaused = false;

    void applyTo(ui::SimulatorPageViewModel &vm) const
    {
        vm.applySnapshot(simConnected, latitude, longitude, altitudeMslM, altitudeAglM, altitudePressure, pitch,
                         heading, bank, latitudeVelocity, longitudeVelocity, altitudeVelocity, pitchVelocity,
                         headingVelocity, bankVelocity, groundSpeed, noseWheelAngle, onGround, gearDown, flapsRatio,
                         speedbrakeRatio, speedbrakeArmed, engineCount, running[0], running[1], running[2], running[3],
                         reversing[0], reversing[1], reversing[2], reversing[3], beaconOn, landingLightsOn,
                         taxiLightsOn, navLightsOn, strobesOn, avionicsPowerOn, com1Receive, com2Receive,
                         com1Transmit, com2Transmit, com1Frequency, com2Frequency, com1Volume, com2Volume,
                         transponderCode, squawkingModeC, squawkingIdent, simPaused);
    }
};

} // namespace tarn::test
