/*
 * Maps a flight plan line to and from FlightPlan. The line has seventeen tokens: sender and
 * receiver, then fifteen text fields in a fixed order, each kept as wire text with no number
 * parsing. The route is last and takes in every token from index 16 on, so a route holding the
 * separator survives reading.
 */
#include "fsd/pdu/FlightPlan.h"

#include "fsd/LineGrammar.h"

#include <utility>

namespace tarn::fsd::pdu {

using namespace Qt::StringLiterals;

FlightPlan::FlightPlan()
    : PDUBase(QString(), QString())
{
}

FlightPlan::FlightPlan(QString from, QString to, QString flightRules, QString aircraftType,
                       QString trueAirspeed, QString departure, QString departureTime,
                       QString actualDepartureTime, QString cruiseAltitude, QString destination,
                       QString hoursEnroute, QString minutesEnroute, QString hoursFuel, QString minutesFuel,
                       QString alternate, QString remarks, QString route)
    : PDUBase(std::move(from), std::move(to))
    , flightRules(std::move(flightRules))
    , aircraftType(std::move(aircraftType))
    , trueAirspeed(std::move(trueAirspeed))
    , departure(std::move(departure))
    , departureTime(std::move(departureTime))
    , actualDepartureTime(std::move(actualDepartureTime))
    , cruiseAltitude(std::move(cruiseAltitude))
    , destination(std::move(destination))
    , hoursEnroute(std::move(hoursEnroute))
    , minutesEnroute(std::move(minutesEnroute))
    , hoursFuel(std::move(hoursFuel))
    , minutesFuel(std::move(minutesFuel))
    , alternate(std::move(alternate))
    , remarks(std::move(remarks))
    , route(std::move(route))
{
}

QStringList FlightPlan::toTokens() const
{
    // This order must match fromTokens index for index. The route must stay last, because reading
    // joins the tail into it.
    return {from, to, flightRules, aircraftType, trueAirspeed, departure, departureTime, actualDepartureTime,
            cruiseAltitude, destination, hoursEnroute, minutesEnroute, hoursFuel, minutesFuel, alternate, remarks,
            route};
}

FlightPlan FlightPlan::fromTokens(const QStringList &tokens)
{
    grammar::requireTokens(tokens, 17, "Invalid field count for FlightPlan command.");
    // Seventeen tokens is the minimum; with more, joinFrom(tokens, 16) folds the extras into the
    // route instead of dropping them.
    return FlightPlan(tokens.at(0), tokens.at(1), tokens.at(2), tokens.at(3), tokens.at(4), tokens.at(5),
                      tokens.at(6), tokens.at(7), tokens.at(8), tokens.at(9), tokens.at(10), tokens.at(11),
                      tokens.at(12), tokens.at(13), tokens.at(14), tokens.at(15), grammar::joinFrom(tokens, 16));
}

} // namespace tarn::fsd::pdu
