#include "pages/Register.h"
#include "tests/catalog/SampleCatalog.h"
