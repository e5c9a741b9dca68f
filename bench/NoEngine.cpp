// Builds without the storage engine's public functions run the peers alone.

#include "bench/StorageWorkload.h"

namespace bench {

void AddEnginePeers(PeerList&) {}

}  // namespace bench
