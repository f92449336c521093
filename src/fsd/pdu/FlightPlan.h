/*
 * Declares the flight plan record: fifteen text fields after sender and receiver, in the order the
 * line carries them, with a token writer and reader that share that order.
 */
#pragma once

#include "fsd/pdu/PDUBase.h"

#include <QMetaType>
#include <QString>
#include <QStringList>

namespace tarn::fsd::pdu {

// A pilot's flight plan, every field text exactly as the wire gives it. The
// route is last and may hold ":".
class FlightPlan : public PDUBase
{
public:
    FlightPlan();
    // Parameter order is the wire order; fromTokens passes tokens 0 to 15 straight through.
    FlightPlan(QString from, QString to, QString flightRules, QString aircraftType, QString trueAirspeed,
               QString departure, QString departureTime, QString actualDepartureTime, QString cruiseAltitude,
               QString destination, QString hoursEnroute, QString minutesEnroute, QString hoursFuel,
               QString minutesFuel, QString alternate, QString remarks, QString route);

    QStringList toTokens() const;
    static FlightPlan fromTokens(const QStringList &tokens);

    QString flightRules;
    QString aircraftType;
    QString trueAirspeed;
    QString departure;
    QString departureTime;
    QString actualDepartureTime;
    QString cruiseAltitude;
    QString destination;
    QString hoursEnroute;
    QString minutesEnroute;
    QString hoursFuel;
    QString minutesFuel;
    QString alternate;
    QString remarks;
    // Holds everything from token 16 on, so it may contain the separator.
    QString route;
};

} // namespace tarn::fsd::pdu

Q_DECLARE_METATYPE(tarn::fsd::pdu::FlightPlan)
