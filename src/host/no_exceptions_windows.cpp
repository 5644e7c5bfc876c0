// Keeps the compiler's exception runtime out of the Windows DLL: a stand-in personality routine.
//
// Nothing in the DLL throws, and no C++ exception from elsewhere can pass through its frames: the
// host calls in, and the plug-in calls out only to the system. But the compiled number conversions
// of the C++ library (std::from_chars, std::to_chars) carry unwind tables that name the personality
// routine, and linking the library's own routine statically drags in the whole exception runtime:
// the unwinder, an emergency allocation pool, emulated thread-local storage and the POSIX thread
// layer. Those take resources at every load that no unload gives back (the pool's heap block; on
// 32-bit x86, where the unwinder registers the DLL's frames at load, a thread-local storage index
// and a thread record), so a process that loads and unloads the DLL again and again grows, and runs
// out of TLS indexes after about a thousand loads.
//
// The build (src/CMakeLists.txt) binds the personality symbol to the function below. It answers
// as a frame without handlers does, which is what every frame of this DLL is.
#include <windows.h>

#if defined(_WIN64)

// Called by the system's exception dispatcher for a frame whose unwind data names it.
extern "C" EXCEPTION_DISPOSITION AtsNoHandlerPersonality(PEXCEPTION_RECORD /*record*/,
                                                         void* /*frame*/, PCONTEXT /*context*/,
                                                         PDISPATCHER_CONTEXT /*dispatch*/) {
    return ExceptionContinueSearch;
}

#else
#include <unwind.h>

// Called by a DWARF unwinder for a frame whose unwind data names it.
extern "C" _Unwind_Reason_Code AtsNoHandlerPersonality(int /*version*/, _Unwind_Action /*actions*/,
                                                       _Unwind_Exception_Class /*exceptionClass*/,
                                                       _Unwind_Exception* /*exception*/,
                                                       _Unwind_Context* /*context*/) {
    return _URC_CONTINUE_UNWIND;
}

#endif
