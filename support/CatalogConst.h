// The column-to-element table that every database service passes when it
// writes rows into an answer: a result column named on the left is written
// under the element name on the right, any other column under its own name.
#pragma once

#include "framework/Data.h"

const TxQELFieldNameTable& QEL3Const_FieldNameTable();
