#include <dlfcn.h>

#include "host_loader/module_loader.h"
#include "quintrel/quintrel.h"
