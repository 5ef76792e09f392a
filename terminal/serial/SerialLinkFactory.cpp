/*
 * Creates serial links through a replaceable, mutex-guarded factory.
 */
#include "SerialLink.h"
#include "SerialPortThread.h"

#include <mutex>

namespace {
std::mutex g_factoryMutex;
SerialLinkFactory g_factory;
} // namespace

void SetSerialLinkFactory(SerialLinkFactory factory)
{
    std::lock_guard lock(g_factoryMutex);
    g_factory = std::move(factory);
}

std::unique_ptr<ISerialLink> CreateSerialLink(int linkId)
{
    // Held while the factory runs, so a factory must not call either function here: the mutex is
    // not recursive.
    std::lock_guard lock(g_factoryMutex);
    if (g_factory)
        return g_factory(linkId);
    return std::make_unique<CSerialPortThread>(linkId);
}
