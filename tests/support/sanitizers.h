// IMGFILL_ADDRESS_SANITIZER is 1 in a build under the address sanitizer,
// with g++ and clang alike: tests that limit the address space skip there,
// since the sanitizer reserves terabytes of it. IMGFILL_THREAD_SANITIZER is
// 1 under the thread sanitizer, whose shadow memory is several times what
// the program itself takes.
#pragma once

#if defined(__SANITIZE_ADDRESS__)
#define IMGFILL_ADDRESS_SANITIZER 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define IMGFILL_ADDRESS_SANITIZER 1
#endif
#endif

#if defined(__SANITIZE_THREAD__)
#define IMGFILL_THREAD_SANITIZER 1
#elif defined(__has_feature)
#if __has_feature(thread_sanitizer)
#define IMGFILL_THREAD_SANITIZER 1
#endif
#endif
