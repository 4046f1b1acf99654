// Channel transactions. Devices get no link yet, so every request is refused and every reply
// collection reports failure, exactly as for a device that cannot be reached.
#include "quintrel.h"

int Set_yyy(union IA&, int& sent, int& sentToo, struct RSDATA*, char*) {
  sent = 0;
  sentToo = 0;
  return 1;
}

int Get_yyy(union IA&, int&, int& count, struct RSDATA* records, char*, int&) {
  for (int k = 0; k < count; ++k) records[k].error = 1;
  return 0;
}
