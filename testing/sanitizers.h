// Whether this build runs under AddressSanitizer, for the tests that measure
// memory or time and leave such checks to plain builds. gcc and clang say so
// in different ways.
#pragma once

#if defined(__SANITIZE_ADDRESS__)
#define VEXLON_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define VEXLON_ASAN 1
#endif
#endif
#ifndef VEXLON_ASAN
#define VEXLON_ASAN 0
#endif
