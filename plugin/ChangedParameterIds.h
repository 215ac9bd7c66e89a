// The ids of the parameters the host reports changed, as both devices ask for
// them.
#pragma once

#include <algorithm>
#include <cstdint>
#include <vector>

#include "sdk/IDeviceHost.h"

namespace KESU {

// None without a device host. Entries past the buffer were never written,
// whatever count the host claims.
inline std::vector<uint64_t> ChangedParameterIds(ZentuDigitalDevice::IDeviceHost* deviceHost,
                                                 const uint32_t* selector) {
    if (!deviceHost) return {};
    const uint32_t count = deviceHost->GetChangedParameterCount();
    std::vector<uint64_t> ids(count, 0);
    uint32_t written = 0;
    deviceHost->GetChangedParameterIds(selector, ids.data(), &written);
    ids.resize(std::min(written, count));
    return ids;
}

}  // namespace KESU
