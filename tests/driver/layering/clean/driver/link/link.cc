#include "quintrel/quintrel.h"
#include "transport/eip_session.h"
