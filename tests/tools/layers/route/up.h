// A route file that reaches up into the player: the fault the layer check finds.
#include "play/host_loop.h"
