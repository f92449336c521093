/*
 * Stores the sender and receiver, moving the by-value arguments into the fields.
 */
#include "fsd/pdu/PDUBase.h"

#include <utility>

namespace tarn::fsd::pdu {

PDUBase::PDUBase(QString from, QString to)
    : from(std::move(from)), to(std::move(to))
{
}

} // namespace tarn::fsd::pdu
