// Counts the calls of the allocation functions made while counting is on.
//
// alloc_counter.cpp replaces the global operator new and delete (every form)
// in the test program, and counts the C allocation functions too: in a plain
// build by defining malloc, calloc, realloc, free and the aligned forms over
// the C library's own allocator, under AddressSanitizer (which owns those
// functions) through the sanitizer's allocation hooks. An allocation made
// anywhere in the process, inside the dlopen'ed plug-in library included, is
// counted.
#pragma once

#include <cstdint>

namespace ats::test {

void StartCountingAllocations();
// Stops counting and returns the number of allocation and deallocation
// calls since the start.
uint64_t StopCountingAllocations();

}  // namespace ats::test
