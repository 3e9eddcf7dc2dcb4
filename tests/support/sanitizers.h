#ifndef TESTS_SUPPORT_SANITIZERS_H
#define TESTS_SUPPORT_SANITIZERS_H
// QV_ADDRESS_SANITIZER is 1 in a build with AddressSanitizer. Its allocator ends the process on a
// request it cannot meet instead of throwing std::bad_alloc, so cases that need that throw from a real
// allocation are left out there.

#if defined(__SANITIZE_ADDRESS__)
#define QV_ADDRESS_SANITIZER 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define QV_ADDRESS_SANITIZER 1
#endif
#endif
#ifndef QV_ADDRESS_SANITIZER
#define QV_ADDRESS_SANITIZER 0
#endif

#endif
