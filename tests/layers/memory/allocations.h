#ifndef TESTS_LAYERS_MEMORY_ALLOCATIONS_H
#define TESTS_LAYERS_MEMORY_ALLOCATIONS_H
// The allocation counter of this test program: every operator new of the process goes through it, so a
// test can see the peak of the bytes held during a call, and make one chosen allocation fail.

#include <cstddef>

namespace allocations {

// Bytes held now through operator new.
size_t current();
// Starts a new peak at the bytes held now; peakSinceReset() is then the most held since, above that.
void resetPeak();
size_t peakSinceReset();
// Allocations made since the process started.
size_t count();
// The nth allocation from now (1 = the next) throws std::bad_alloc, once; 0 disarms.
void failNth(size_t nth);
// True once the armed failure has happened.
bool failed();

}  // namespace allocations

#endif
