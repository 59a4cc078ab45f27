// Whether this build runs under AddressSanitizer or ThreadSanitizer, for the
// tests that measure memory and leave that to plain builds, or that replace
// the allocation functions a sanitizer's runtime owns. gcc and clang say so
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

#if defined(__SANITIZE_THREAD__)
#define VEXLON_TSAN_BUILD 1
#elif defined(__has_feature)
#if __has_feature(thread_sanitizer)
#define VEXLON_TSAN_BUILD 1
#endif
#endif
#ifndef VEXLON_TSAN_BUILD
#define VEXLON_TSAN_BUILD 0
#endif
