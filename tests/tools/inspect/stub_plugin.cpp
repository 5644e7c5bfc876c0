// A stand-in plug-in for the inspect tests: the sixteen entry points, doing
// nothing, built in the broken ways a library can reach a host. With
// STUB_WITHOUT_BEACONS it lacks SetBeaconData; with STUB_CPP_RUNTIME it uses
// the C++ runtime, so that a build linked without -static imports its DLLs;
// with STUB_PROGRAM it is a program instead; STUB_VERSION is the interface
// version it reports.
#include "abi/ats_api.h"

#ifdef STUB_CPP_RUNTIME
#include <string>
static std::string* name;
#endif

#ifndef STUB_VERSION
#define STUB_VERSION ATS_INTERFACE_VERSION
#endif

ATS_ENTRY(int32_t) GetPluginVersion(void) { return STUB_VERSION; }
ATS_ENTRY(void) Load(void) {
#ifdef STUB_CPP_RUNTIME
    name = new std::string("stub plug-in");
#endif
}
ATS_ENTRY(void) Dispose(void) {
#ifdef STUB_CPP_RUNTIME
    delete name;
#endif
}
ATS_ENTRY(void) SetVehicleSpec(VehicleSpec) {}
ATS_ENTRY(void) Initialize(int32_t) {}
ATS_ENTRY(HandleCommand) Elapse(VehicleState, int32_t*, int32_t*) { return HandleCommand{}; }
ATS_ENTRY(void) SetPower(int32_t) {}
ATS_ENTRY(void) SetBrake(int32_t) {}
ATS_ENTRY(void) SetReverser(int32_t) {}
ATS_ENTRY(void) KeyDown(int32_t) {}
ATS_ENTRY(void) KeyUp(int32_t) {}
ATS_ENTRY(void) HornBlow(int32_t) {}
ATS_ENTRY(void) DoorOpen(void) {}
ATS_ENTRY(void) DoorClose(void) {}
ATS_ENTRY(void) SetSignal(int32_t) {}
#ifndef STUB_WITHOUT_BEACONS
ATS_ENTRY(void) SetBeaconData(BeaconData) {}
#endif

#ifdef STUB_PROGRAM
int main() { return GetPluginVersion() == ATS_INTERFACE_VERSION ? 0 : 1; }
#endif
