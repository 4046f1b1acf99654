#include "slcsim/slc_simulator.h"
#include "poll/command_line.h"
