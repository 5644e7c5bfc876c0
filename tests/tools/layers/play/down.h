// A player file that includes the route below it, as it may.
#include "route/up.h"
