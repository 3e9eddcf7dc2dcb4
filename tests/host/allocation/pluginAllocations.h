#ifndef TESTS_HOST_ALLOCATION_PLUGINALLOCATIONS_H
#define TESTS_HOST_ALLOCATION_PLUGINALLOCATIONS_H
// Failing one chosen allocation of the loaded plug-in. Every operator new of this test program goes
// through the allocator here; an allocation counts as the plug-in's when operator new is called from
// the plug-in's own code (its caller lies in the code of the watched shared object). Allocations of the
// host, of the standard library's compiled parts and of the test itself are never counted or failed,
// so a failure always starts inside the plug-in, as it would when the plug-in's buffers run out.

#include <cstddef>
#include <string>

namespace pluginallocations {

// Watches the loaded shared object whose file name ends with the name; false when none is loaded.
bool watch(const std::string& fileName);
// Watches the shared object of that file name from the moment it is loaded, its static initialisers
// included: until it is found, every allocation's caller is looked up by address.
void watchWhenLoaded(const std::string& fileName);
// The nth allocation of the plug-in from now (1: the next) throws std::bad_alloc (or returns null for
// the nothrow forms), once; 0 disarms. Counting starts anew.
void failNth(size_t nth);
// True once the armed failure has happened.
bool failed();
// The plug-in's allocations since the last failNth.
size_t counted();

}  // namespace pluginallocations

#endif
