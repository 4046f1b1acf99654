#include <cstdint>
  #  include <Netinet/in.h>
