#include <cstdio>
#include "socket.h"
