/*
 * Serves one amplifier and its force plate. The constructor copies the amplifier's identity into
 * plateDefinition, converts the platform offsets from inches to metres and keeps them in origin.
 * Connect then publishes these values to the device host. Host operations run their bodies through
 * HostCall under mutex. Start resets the wrap tracking and configures the stream. After that, each
 * TransferData call turns one block into 16 samples of 9 values and writes them at an index
 * counted from startCounter, a field this file only reads.
 */
#include "plugin/VKESUMirtDevice.h"

#include <algorithm>
#include <cmath>

#include <boost/format.hpp>
#include <boost/thread/lock_guard.hpp>

#include "driver/DriverValues.h"

namespace KESU {

namespace {

// Each block holds 16 samples; each sample has an 8-float group per amplifier, with the counter at
// index 0, forces at 1 to 3 and moments at 4 to 6.
const uint32_t kSamplesPerBlock = 16;
const uint32_t kGroupFloats = 8;
const uint32_t kValuesPerSample = 9;
// 16 x 9 = 144 floats go to the host in each WriteSamples call.
const uint32_t kValuesPerPacket = kSamplesPerBlock * kValuesPerSample;
const uint64_t kBlinkActionId = 5;
// Sample counters wrap at this value, and each wrap adds it to wrapOffset.
const int64_t kCounterRange = 16777216;  // 2^24
const float kInchesToMetres = 0.0254f;

// A record built by hand may carry fewer than three offsets.
float Offset(const VKESUDriverService::VDeviceInfo& record, size_t axis) {
    return axis < record.platformXYZOffsets.size() ? record.platformXYZOffsets[axis] : 0.0f;
}

}  // namespace

// Every identity string is copied, so nothing keeps a reference to record or definition.
VKESUMirtDevice::VKESUMirtDevice(uint32_t sampleRate, const VKESUDriverService::VDeviceInfo& record,
                                 const VKESUGenericPlateDefinition& definition,
                                 ZentuDigitalDevice::IHost* host, VKESUDriverService* driver)
    : driver(driver),
      deviceHost(nullptr),
      host(host),
      deviceIndex(record.deviceIndex),
      origin{Offset(record, 0), Offset(record, 1), Offset(record, 2)},
      outputIds(3, 0),
      hostDeviceId(0),
      changedIdsSelector(1),
      plateDefinition(definition),
      amplifierModelNumber(record.amplifierModelNumber),
      amplifierSerialNumber(record.amplifierSerialNumber),
      platformModelNumber(record.platformModelNumber),
      platformSerialNumber(record.platformSerialNumber),
      amplifierFirmwareVersion(record.amplifierFirmwareVersion),
      state(1),
      syncMode(0),
      sampleRate(sampleRate),
      startCounter(0),
      wrapOffset(0),
      lastCounter(-1),
      dataThreshold(0.0),
      instantiated(false) {
    outputIds[0] = 0;
    outputIds[1] = 1;
    outputIds[2] = 2;

    plateDefinition.amplifierModel.value.SetValue(amplifierModelNumber);
    plateDefinition.amplifierSerial.value.SetValue(amplifierSerialNumber);
    plateDefinition.platformModel.value.SetValue(platformModelNumber);
    plateDefinition.platformSerial.value.SetValue(platformSerialNumber);
    plateDefinition.firmwareVersion.value.SetValue(amplifierFirmwareVersion);

    // The factor is a float so that the origin, and what the host is shown,
    // come out as the single-precision products.
    origin[0] = origin[0] * kInchesToMetres;
    origin[1] = origin[1] * kInchesToMetres;
    // The z offset takes the negated factor, so 2 inches becomes -0.0508 m here, and ParameterAZ0
    // below shows 0.0508.
    origin[2] = origin[2] * -kInchesToMetres;

    plateDefinition.parameterA.value.SetValue(static_cast<double>(-origin[0]));
    plateDefinition.parameterB.value.SetValue(static_cast<double>(origin[1]));
    plateDefinition.parameterAZ0.value.SetValue(static_cast<double>(-origin[2]));

    // This serial pair is the device's instance name.
    name = plateDefinition.amplifierSerial.value.GetValue() + plateDefinition.platformSerial.value.GetValue();

    if (host)
        host->Log(boost::str(boost::format("Instantiating device %d: %s %s %s %s") % deviceIndex %
                             amplifierModelNumber % amplifierSerialNumber % platformModelNumber %
                             platformSerialNumber)
                      .c_str(),
                  LogLevel::kInformation);
}

VKESUMirtDevice::~VKESUMirtDevice() = default;

template <class Body>
auto VKESUMirtDevice::HostCall(const Body& body) -> decltype(body()) {
    VHostTurns::Call call(hostTurns);
    // boost::mutex is not recursive, so a thread already inside one of this device's callbacks
    // runs the body directly rather than deadlocking on itself.
    if (VCallingThread::Holds(&mutex)) return body();
    // When a hostTurns object is shared, the lock is taken through it; otherwise mutex is locked
    // plainly.
    VHeldLock lock(hostTurns ? hostTurns->Lock(mutex) : boost::unique_lock<boost::mutex>(mutex));
    return body();
}

void VKESUMirtDevice::Connect(ZentuDigitalDevice::IDeviceHost* newDeviceHost) {
    HostCall([this, newDeviceHost] { ConnectLocked(newDeviceHost); });
}

void VKESUMirtDevice::ConnectLocked(ZentuDigitalDevice::IDeviceHost* newDeviceHost) {
    // The pointer is stored even when null, so TransferData and SetConnected then skip the host
    // entirely.
    deviceHost = newDeviceHost;
    // A host that connects nothing gets nothing published, rather than a crash.
    if (!deviceHost) return;
    deviceHost->SetParameterValue(&plateDefinition.amplifierSerial.value, "AmplifierSerial", "");
    deviceHost->SetParameterValue(&plateDefinition.amplifierModel.value, "AmplifierModel", "");
    deviceHost->SetParameterValue(&plateDefinition.platformModel.value, "PlatformModel", "");
    deviceHost->SetParameterValue(&plateDefinition.platformSerial.value, "PlatformSerial", "");
    deviceHost->SetParameterValue(&plateDefinition.firmwareVersion.value, "FirmwareVersion", "");
    deviceHost->SetParameterValue(&plateDefinition.parameterA.value, "ParameterA", "");
    deviceHost->SetParameterValue(&plateDefinition.parameterB.value, "ParameterB", "");
    deviceHost->SetParameterValue(&plateDefinition.parameterAZ0.value, "ParameterAZ0", "");
    deviceHost->GetParameterValue(&connected, "Connected", "");
    connected.SetValue(true);
    deviceHost->SetParameterValue(&connected, "Connected", "");
}

void VKESUMirtDevice::OnParametersChanged() {
    HostCall([this] {
        // A host may write the ids and leave the count at 0.
        for (uint64_t id :
             ChangedParameterIds(deviceHost, &changedIdsSelector, ChangedIdEntries::kWholeBuffer))
            if (id == kBlinkActionId) driver->Blink(deviceIndex);
    });
}

bool VKESUMirtDevice::Start(uint32_t newHostDeviceId, ZentuDigitalDevice::IStreamConfig* streamConfig) {
    return HostCall([&] { return StartLocked(newHostDeviceId, streamConfig); });
}

bool VKESUMirtDevice::StartLocked(uint32_t newHostDeviceId, ZentuDigitalDevice::IStreamConfig* streamConfig) {
    // The state and the counter reset happen before either failure return, so a refused Start
    // still leaves state 0 and a fresh wrap count.
    state = 0;
    wrapOffset = 0;
    // Below any counter, so that the capture's first block never counts as a wrap.
    lastCounter = -1;
    hostDeviceId = newHostDeviceId;
    if (!connected.GetValue() || !streamConfig) return false;

    streamConfig->SetSamplesPerPacket(kSamplesPerBlock);
    // A zero rate is refused before the division below.
    if (sampleRate == 0) return false;
    // Integer division truncates; for example, a base rate of 10000 and a rate of 1000 give 10,
    // while a rate of 3000 gives 3.
    const uint32_t divisor = host->GetBaseRate() / sampleRate;
    streamConfig->SetRateDivisor(divisor);
    streamConfig->SetStreamMode(2);
    if (syncMode == 1 && deviceIndex == 0) {
        // The window is 1.5 divisors and never less than 1: a divisor of 10 gives 15, and a
        // divisor of 0 gives 1. Only device 0 in sync mode 1 declares the port.
        const auto window = static_cast<uint32_t>(static_cast<double>(std::max<uint32_t>(divisor, 1)) * 1.5);
        streamConfig->DeclareSyncPort(plateDefinition.syncPort.c_str(), 1, window, 0, 0, true);
    }
    return true;
}

void VKESUMirtDevice::Unused4() {}

void VKESUMirtDevice::SetStartTime(double) {}

void VKESUMirtDevice::Stop() {}

void VKESUMirtDevice::GetStatus(uint32_t* stateOut, uint8_t* flag) {
    // No mutex is taken because state is atomic, and the flag is always 0.
    VHostTurns::Call call(hostTurns);
    *flag = 0;
    *stateOut = state;
}

void VKESUMirtDevice::SetConnected(bool value) {
    VHeldLock lock(mutex);
    connected.SetValue(value);
    if (deviceHost) deviceHost->SetParameterValue(&connected, "Connected", "");
}

void VKESUMirtDevice::SetDataThreshold(double threshold) {
    dataThreshold = threshold;
}

void VKESUMirtDevice::SetSyncMode(uint32_t mode) {
    syncMode = mode;
}

void VKESUMirtDevice::SetDeviceIndex(uint32_t index) {
    boost::lock_guard<boost::mutex> lock(mutex);
    deviceIndex = index;
}

void VKESUMirtDevice::TransferData(const float* block, uint32_t deviceCount) {
    VHeldLock lock(mutex);
    if (!deviceHost) return;

    // Only a counter the library could have sent converts to an integer
    // without undefined behaviour; anything else leaves the capture's
    // numbering as it was.
    const float counter = block[deviceIndex * kGroupFloats];
    if (!(counter >= 0.0f && counter < static_cast<float>(kCounterRange))) return;

    // The buffer is zeroed, so samples below the threshold are written as all zeros.
    float values[kValuesPerPacket] = {};
    const float a = origin[0];
    const float b = origin[1];
    const float c = origin[2];
    for (uint32_t s = 0; s < kSamplesPerBlock; ++s) {
        // Group for sample s of this amplifier: (deviceIndex + s * deviceCount) * 8. With 3
        // amplifiers, device 1 and sample 2, that is float 56.
        const float* group = block + (deviceIndex + s * deviceCount) * kGroupFloats;
        float* out = values + s * kValuesPerSample;
        const float fx = group[1];
        const float fy = group[2];
        const float fz = group[3];
        const float mx = group[4];
        const float my = group[5];
        const float mz = group[6];
        // A NaN Fz fails this test too, and a non-negative threshold keeps Fz
        // = 0 out of the divisions below.
        if (!(static_cast<double>(std::fabs(fz)) > dataThreshold)) continue;

        // Centre of pressure: with a = c = 0, my = 10 and fz = 100, cx0 is -0.1, and out[6] is
        // 0.1.
        const float cx0 = a - ((c * fx + my) / fz);
        const float cy0 = ((mx - c * fy) / fz) + b;
        // Each moment adds the matching component of origin x force, moving the moments from the
        // origin point to the sensor.
        const float mx0 = mx - (c * fy - b * fz);
        const float my0 = my - (a * fz - c * fx);
        const float mz0 = mz - (b * fx - a * fy);
        // The x and z components of force, moment and centre of pressure are negated; y passes as
        // computed.
        out[0] = -fx;
        out[1] = fy;
        out[2] = -fz;
        out[3] = -mx0;
        out[4] = my0;
        out[5] = -mz0;
        out[6] = -cx0;
        out[7] = cy0;
        out[8] = 0.0f;
    }

    const auto k = static_cast<int64_t>(counter);
    // A counter that is not above the last one counts as a wrap. For example, a last counter of
    // 16777210 followed by 4 gives firstIndex = 16777216 - startCounter + 4. A repeated counter
    // also counts as a wrap.
    if (k <= lastCounter) wrapOffset += kCounterRange;
    lastCounter = k;
    const int64_t firstIndex = wrapOffset - startCounter + k;

    deviceHost->WriteSamples(hostDeviceId, firstIndex, kSamplesPerBlock, outputIds.data(),
                             static_cast<uint32_t>(outputIds.size()), values, kValuesPerPacket);
}

}  // namespace KESU
