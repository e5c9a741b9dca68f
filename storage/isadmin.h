#pragma once
// Building, opening and closing tables.

#include "storage/isfile.h"

// Frees a file structure and everything it owns (it must be unregistered).
void ireleasefile(IsamFile* file);
void iclose(IsamFile* file);
