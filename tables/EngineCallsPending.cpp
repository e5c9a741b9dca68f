// Stand-ins for engine calls that the engine does not provide yet; see EngineCalls.h.
#include "tables/EngineCalls.h"

#include <cerrno>

namespace {

[[maybe_unused]] int NotYet() {
    iserror = ENOSYS;
    return -1;
}

}  // namespace

#if !KESH_ENGINE_HAS_ISREAD
int isread(int, char*, int) { return NotYet(); }
#endif
#if !KESH_ENGINE_HAS_ISSTART
int isstart(int, KeyDesc*, int, char*, int) { return NotYet(); }
#endif
#if !KESH_ENGINE_HAS_ISREWRITE
int isrewrite(int, char*) { return NotYet(); }
#endif
#if !KESH_ENGINE_HAS_ISWRITE
int iswrite(int, char*) { return NotYet(); }
#endif
#if !KESH_ENGINE_HAS_ISREWCURR
int isrewcurr(int, char*) { return NotYet(); }
#endif
