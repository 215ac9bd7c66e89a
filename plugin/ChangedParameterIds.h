// The ids of the parameters the host reports changed, as both devices ask for
// them.
#pragma once

#include <algorithm>
#include <cstdint>
#include <vector>

#include "sdk/IDeviceHost.h"

namespace KESU {

// Which entries of the zeroed id buffer a device reads: those the host says
// it wrote (entries past the buffer were never written, whatever count it
// claims), or all of them, for a device to which an unwritten 0 means nothing.
enum class ChangedIdEntries { kWritten, kWholeBuffer };

// None without a device host.
inline std::vector<uint64_t> ChangedParameterIds(ZentuDigitalDevice::IDeviceHost* deviceHost,
                                                 const uint32_t* selector,
                                                 ChangedIdEntries entries = ChangedIdEntries::kWritten) {
    if (!deviceHost) return {};
    const uint32_t count = deviceHost->GetChangedParameterCount();
    std::vector<uint64_t> ids(count, 0);
    uint32_t written = 0;
    deviceHost->GetChangedParameterIds(selector, ids.data(), &written);
    if (entries == ChangedIdEntries::kWritten) ids.resize(std::min(written, count));
    return ids;
}

}  // namespace KESU
