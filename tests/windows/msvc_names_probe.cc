// Compiled by clang for a Microsoft target, never linked: it refers to the six entry points as the
// chief header declares them, so its undefined symbols are the names a Microsoft compiler gives
// them, which is what a host asks GetProcAddress for.
#include "quintrel/quintrel.h"

void* entryPointsOfTheHost[] = {
    reinterpret_cast<void*>(&Open_yyy),  reinterpret_cast<void*>(&Close_yyy),
    reinterpret_cast<void*>(&Set_yyy),   reinterpret_cast<void*>(&Get_yyy),
    reinterpret_cast<void*>(&Check_yyy), reinterpret_cast<void*>(&zCompare_yyy),
};
