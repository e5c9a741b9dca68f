#pragma once
// Building, opening and closing tables.

#include <string>

#include "storage/isfile.h"

// Frees a file structure and everything it owns (it must be unregistered).
void ireleasefile(IsamFile* file);
void iclose(IsamFile* file);
// The process's temporary table name in the folder of name.
std::string istempname(const std::string& name);
