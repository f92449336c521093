/*
 * Keeps the moved-in message and raw line, and implements QException's raise and clone so Qt can
 * copy and rethrow it by its exact type.
 */
#include "fsd/exception/PDUFormatException.h"

#include <utility>

namespace tarn::fsd::exception {

PDUFormatException::PDUFormatException(QString message, QString rawPacket)
    : m_message(std::move(message)), m_rawPacket(std::move(rawPacket))
{
}

void PDUFormatException::raise() const
{
    throw *this;
}

PDUFormatException *PDUFormatException::clone() const
{
    return new PDUFormatException(*this);
}

} // namespace tarn::fsd::exception
