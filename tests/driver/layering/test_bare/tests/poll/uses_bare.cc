#include "support/temp_dir.h"
#include "poll_fixture.h"
