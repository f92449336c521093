/*
 * Defines the virtual destructor, so deleting a model through a Parseable pointer runs the derived
 * destructor.
 */
#include "network/model/Parseable.h"

namespace tarn::model {

Parseable::~Parseable() = default;

} // namespace tarn::model
