// The field a reader has when no field file is named: one card of each
// kind, as they come from the factory, with a little data to show.
#ifndef VEXA_VIRTUAL_READER_FIELD_DEFAULT_FIELD_H
#define VEXA_VIRTUAL_READER_FIELD_DEFAULT_FIELD_H

#include "field/field.h"

namespace vexa::virtual_reader {

void fillDefaultField(Field& field);

}  // namespace vexa::virtual_reader

#endif  // VEXA_VIRTUAL_READER_FIELD_DEFAULT_FIELD_H
