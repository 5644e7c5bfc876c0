/* Compiles the public header as C and checks the record sizes from C. */
#include "abi/ats_api.h"

int main(void) {
    return (sizeof(VehicleSpec) == 20 && sizeof(VehicleState) == 40 &&
            sizeof(HandleCommand) == 16 && sizeof(BeaconData) == 16)
               ? 0
               : 1;
}
