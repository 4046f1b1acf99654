#include "peer_process.h"
#include "slcsim/slc_simulator.h"
