// The field a reader has when no field file is named: one card of each
// kind, as they come from the factory, with a little data to show.
#pragma once

#include "field/field.h"

namespace vexa::virtual_reader {

void fillDefaultField(Field& field);

}  // namespace vexa::virtual_reader
