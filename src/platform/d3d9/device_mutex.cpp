/*
 * Each device lock reads one process-wide atomic flag at construction, so changing the flag leaves
 * existing locks as they are.
 */
#include "platform/d3d9/device_mutex.h"

#include <atomic>

namespace platform::d3d9 {
namespace {
std::atomic<bool> g_standardDeviceLock{false};
}  // namespace

DeviceMutex::DeviceMutex()
    : standard_(g_standardDeviceLock.load() ? std::make_unique<std::recursive_mutex>() : nullptr) {}

void UseStandardDeviceLock(bool standard) {
    g_standardDeviceLock.store(standard);
}

}  // namespace platform::d3d9
