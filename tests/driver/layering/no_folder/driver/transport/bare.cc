#include "transport/eip_session.h"
#include "socket.h"
