// Memory for large buffers that are written in full once they are taken (a picture, the
// values of a big data file). Such a buffer comes in 2 MB-aligned pieces the kernel may back
// with huge pages: filling 240 MB then costs about 120 page faults instead of 60,000, and on
// a virtual machine each fault costs some ten microseconds. Small buffers come from the heap.
#pragma once
#include <cstddef>

// At least bytes bytes, aligned to 64 bytes; nullptr when there is no memory (or bytes is 0).
// Its contents are undefined. Give it back with FreeLargeBuffer and the same size.
void* AllocateLargeBuffer(std::size_t bytes);
void FreeLargeBuffer(void* buffer, std::size_t bytes);

// The smallest buffer that is mapped on its own rather than taken from the heap: one huge
// page (a smaller one would leave most of its page unused).
constexpr std::size_t kLargeBufferThreshold = std::size_t(2) << 20;

// Gives the pages the heap holds free back to the system. The heap keeps what a finished piece
// of work freed, in every thread's arena, for reuse; after loads and pictures that freed tens
// of megabytes, a long session otherwise grows by what is kept. The pages given back fault in
// again when the heap reuses them: some milliseconds for tens of megabytes.
void GiveBackFreedMemory();
// The same, kGiveBackPauseMs after the first request, in an event of its own: the requests of
// a run of loads and saves are served together, at most once every kGiveBackPauseMs. The
// calling thread's event loop runs it; call it from the GUI thread.
constexpr int kGiveBackPauseMs = 1000;
void GiveBackFreedMemorySoon();
