/*
 * The host interface of the train-protection plug-in.
 *
 * This header is the whole contract between the host simulator and the
 * plug-in: the four records exchanged with the host, laid out exactly as the
 * host lays them out (little-endian, natural alignment), and the sixteen
 * entry points the host resolves by their plain names. It is valid C and C++.
 *
 * The host calls every entry point from one thread, one call at a time.
 * No entry point reports an error or throws.
 */
#ifndef ATS_API_H
#define ATS_API_H

#include <stddef.h>
#include <stdint.h>

/* ATS_ENTRY(type) carries both the calling convention and the export
 * attribute of an entry point. On 32-bit Windows the host calls every entry
 * point as __stdcall (the callee pops its arguments); the DLL's plain,
 * undecorated export names come from a module-definition file. Elsewhere the
 * entry points are the only symbols with default visibility. */
#if defined(_WIN32)
#define ATS_CALL __stdcall
#define ATS_EXPORT
#else
#define ATS_CALL
#define ATS_EXPORT __attribute__((visibility("default")))
#endif
#define ATS_ENTRY(type) ATS_EXPORT type ATS_CALL

#ifdef __cplusplus
#define ATS_STATIC_ASSERT(cond, msg) static_assert(cond, msg)
extern "C" {
#else
#define ATS_STATIC_ASSERT(cond, msg) _Static_assert(cond, msg)
#endif

/* Version of the host interface this plug-in implements. */
#define ATS_INTERFACE_VERSION 0x20000

/* Given once by SetVehicleSpec. */
typedef struct VehicleSpec {
    int32_t BrakeNotchCount; /* service brake positions; emergency = count + 1 */
    int32_t PowerNotchCount; /* power positions (not read) */
    int32_t ConfirmNotch;    /* lowest brake position for the alarm confirmation */
    int32_t HostBrakeNotch;  /* another brake position of the host (not read) */
    int32_t CarCount;        /* number of cars (not read) */
} VehicleSpec;

/* Given to Elapse every frame. */
typedef struct VehicleState {
    double Location;                   /* metres (not read) */
    float TrainSpeed;                  /* km/h, negative while running backwards */
    int32_t Time;                      /* simulation clock, ms */
    float BrakeCylinderPressure;       /* not read */
    float MainReservoirPressure;       /* not read */
    float EqualizingReservoirPressure; /* not read */
    float BrakePipePressure;           /* not read */
    float StraightAirPipePressure;     /* not read */
    float MotorCurrent;                /* not read */
} VehicleState;

/* Returned by Elapse. */
typedef struct HandleCommand {
    int32_t Brake;
    int32_t Power;
    int32_t Reverser;
    int32_t ConstantSpeed; /* always 0: "no change" for the host */
} HandleCommand;

/* Given to SetBeaconData for every beacon the train passes. */
typedef struct BeaconData {
    int32_t Type;
    int32_t Signal;
    float Distance; /* not read */
    int32_t Parameter;
} BeaconData;

ATS_STATIC_ASSERT(sizeof(VehicleSpec) == 20, "VehicleSpec size");
ATS_STATIC_ASSERT(offsetof(VehicleSpec, BrakeNotchCount) == 0, "VehicleSpec layout");
ATS_STATIC_ASSERT(offsetof(VehicleSpec, PowerNotchCount) == 4, "VehicleSpec layout");
ATS_STATIC_ASSERT(offsetof(VehicleSpec, ConfirmNotch) == 8, "VehicleSpec layout");
ATS_STATIC_ASSERT(offsetof(VehicleSpec, HostBrakeNotch) == 12, "VehicleSpec layout");
ATS_STATIC_ASSERT(offsetof(VehicleSpec, CarCount) == 16, "VehicleSpec layout");
ATS_STATIC_ASSERT(sizeof(VehicleState) == 40, "VehicleState size");
ATS_STATIC_ASSERT(offsetof(VehicleState, Location) == 0, "VehicleState layout");
ATS_STATIC_ASSERT(offsetof(VehicleState, TrainSpeed) == 8, "VehicleState layout");
ATS_STATIC_ASSERT(offsetof(VehicleState, Time) == 12, "VehicleState layout");
ATS_STATIC_ASSERT(offsetof(VehicleState, BrakeCylinderPressure) == 16, "VehicleState layout");
ATS_STATIC_ASSERT(offsetof(VehicleState, MotorCurrent) == 36, "VehicleState layout");
ATS_STATIC_ASSERT(sizeof(HandleCommand) == 16, "HandleCommand size");
ATS_STATIC_ASSERT(offsetof(HandleCommand, Brake) == 0, "HandleCommand layout");
ATS_STATIC_ASSERT(offsetof(HandleCommand, Power) == 4, "HandleCommand layout");
ATS_STATIC_ASSERT(offsetof(HandleCommand, Reverser) == 8, "HandleCommand layout");
ATS_STATIC_ASSERT(offsetof(HandleCommand, ConstantSpeed) == 12, "HandleCommand layout");
ATS_STATIC_ASSERT(sizeof(BeaconData) == 16, "BeaconData size");
ATS_STATIC_ASSERT(offsetof(BeaconData, Type) == 0, "BeaconData layout");
ATS_STATIC_ASSERT(offsetof(BeaconData, Signal) == 4, "BeaconData layout");
ATS_STATIC_ASSERT(offsetof(BeaconData, Distance) == 8, "BeaconData layout");
ATS_STATIC_ASSERT(offsetof(BeaconData, Parameter) == 12, "BeaconData layout");

/* The host must pass Panel and Sound arrays of at least these many slots. */
#define ATS_PANEL_SLOTS 54
#define ATS_SOUND_SLOTS 23

/* The sixteen entry points, the one list of them: X(result, name, parameters)
 * for each. The declarations below, the loaders of the runner and the tests
 * and their function-pointer types are all made from it. */
#define ATS_ENTRY_POINTS(X)                                                          \
    X(int32_t, GetPluginVersion, (void))                                             \
    X(void, Load, (void))                                                            \
    X(void, Dispose, (void))                                                         \
    X(void, SetVehicleSpec, (VehicleSpec vehicleSpec))                               \
    X(void, Initialize, (int32_t mode))                                              \
    X(HandleCommand, Elapse, (VehicleState state, int32_t * panel, int32_t * sound)) \
    X(void, SetPower, (int32_t notch))                                               \
    X(void, SetBrake, (int32_t notch))                                               \
    X(void, SetReverser, (int32_t position))                                         \
    X(void, KeyDown, (int32_t key))                                                  \
    X(void, KeyUp, (int32_t key))                                                    \
    X(void, HornBlow, (int32_t horn))                                                \
    X(void, DoorOpen, (void))                                                        \
    X(void, DoorClose, (void))                                                       \
    X(void, SetSignal, (int32_t signal))                                             \
    X(void, SetBeaconData, (BeaconData beacon))

#define ATS_DECLARE_ENTRY_POINT(result, name, parameters) ATS_ENTRY(result) name parameters;
ATS_ENTRY_POINTS(ATS_DECLARE_ENTRY_POINT)
#undef ATS_DECLARE_ENTRY_POINT

#ifdef __cplusplus
}
#endif

#endif /* ATS_API_H */
