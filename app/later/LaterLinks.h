#pragma once
// What the start-up and the closing of the main window call in parts of the program built in
// other rooms: the script engine, the table objects of the GROUP and USERS tables and the storage
// server's client.

#include "engine/QPX.h"
#include "tables/ioIsam.h"
#include "tables/rmIsam.h"
