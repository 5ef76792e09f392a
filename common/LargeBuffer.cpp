#include "LargeBuffer.h"

#include <QCoreApplication>
#include <QPointer>
#include <QTimer>

#include <cstdint>
#include <cstdlib>
#if defined(__GLIBC__)
#include <malloc.h>
#endif
#include <sys/mman.h>

namespace {
constexpr std::size_t kHugePage = std::size_t(2) << 20;

std::size_t MappedBytes(std::size_t bytes) { return (bytes + kHugePage - 1) / kHugePage * kHugePage; }
} // namespace

void* AllocateLargeBuffer(std::size_t bytes)
{
    if (bytes == 0)
        return nullptr;
    if (bytes < kLargeBufferThreshold)
        return std::aligned_alloc(64, (bytes + 63) / 64 * 64);
    const std::size_t mapped = MappedBytes(bytes);
    if (mapped < bytes)
        return nullptr;
    // Mapped one huge page longer than needed and cut to a huge page boundary: a huge page
    // can only back an aligned 2 MB range.
    void* whole = ::mmap(nullptr, mapped + kHugePage, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (whole == MAP_FAILED)
        return nullptr;
    const auto start = reinterpret_cast<std::uintptr_t>(whole);
    const std::uintptr_t aligned = (start + kHugePage - 1) & ~std::uintptr_t(kHugePage - 1);
    if (aligned > start)
        ::munmap(whole, aligned - start);
    if (const std::size_t tail = start + kHugePage - aligned)
        ::munmap(reinterpret_cast<void*>(aligned + mapped), tail);
    // Only a hint: without huge pages (switched off, none free) the buffer still works.
    ::madvise(reinterpret_cast<void*>(aligned), mapped, MADV_HUGEPAGE);
    return reinterpret_cast<void*>(aligned);
}

void FreeLargeBuffer(void* buffer, std::size_t bytes)
{
    if (!buffer)
        return;
    if (bytes < kLargeBufferThreshold)
        std::free(buffer);
    else
        ::munmap(buffer, MappedBytes(bytes));
}

void GiveBackFreedMemory()
{
#if defined(__GLIBC__)
    ::malloc_trim(0);
#endif
}

void GiveBackFreedMemorySoon()
{
    // One timer for the application, made again should a later application replace it.
    static QPointer<QTimer> timer;
    if (!timer) {
        if (!QCoreApplication::instance())
            return GiveBackFreedMemory();
        timer = new QTimer(QCoreApplication::instance());
        timer->setSingleShot(true);
        timer->setInterval(kGiveBackPauseMs);
        QObject::connect(timer, &QTimer::timeout, [] { GiveBackFreedMemory(); });
    }
    // Not restarted by later requests: a long run of loads and saves still gives back.
    if (!timer->isActive())
        timer->start();
}
