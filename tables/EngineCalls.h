#pragma once
// The storage engine's public calls that the table classes and the storage server use. Calls
// that the engine's header does not declare yet are declared here with the engine's signatures
// and answered by stand-ins that fail with ENOSYS (EngineCallsPending.cpp); the build checks
// the header and drops each stand-in as soon as the engine declares the call.

#include "storage/isam.h"
#include "tables/KeyDesc.h"

#if !KESH_ENGINE_HAS_ISREAD
int isread(int handle, char* record, int mode);
#endif
#if !KESH_ENGINE_HAS_ISSTART
int isstart(int handle, KeyDesc* key, int keyLength, char* record, int mode);
#endif
#if !KESH_ENGINE_HAS_ISREWRITE
int isrewrite(int handle, char* record);
#endif
#if !KESH_ENGINE_HAS_ISWRITE
int iswrite(int handle, char* record);
#endif
#if !KESH_ENGINE_HAS_ISREWCURR
int isrewcurr(int handle, char* record);
#endif

// True when every call above is the engine's own.
constexpr bool kEngineReadsAndWrites = KESH_ENGINE_HAS_ISREAD && KESH_ENGINE_HAS_ISSTART &&
                                       KESH_ENGINE_HAS_ISREWRITE && KESH_ENGINE_HAS_ISREWCURR &&
                                       KESH_ENGINE_HAS_ISWRITE;
