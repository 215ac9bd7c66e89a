/*
 * Implements the host side of the plug-in interfaces. ExampleHost collects device definitions
 * through builder calls, each of which applies to the most recently defined device, and
 * instantiates a DeviceHost from the latest matching definition. Each DeviceHost keeps its own
 * parameter values as byte images keyed by name, with a leading type tag, and either keeps the
 * sample packets written to it or hands them to a sink. All state sits under the host's single
 * recursive mutex, and every change notifies `changed_` so WaitUntil re-checks its condition.
 * Reentry hooks are copied under the lock and run after it is released.
 */
#include "host/ExampleHost.h"

#include <algorithm>
#include <atomic>

#include "sdk/ValueImage.h"

namespace KESUHost {

using ZentuDigitalDevice::IDevice;
using ZentuDigitalDevice::IParameterValue;
using ZentuDigitalDevice::IResult;
using ZentuDigitalDevice::ResultPtr;

namespace {

// The result handed back for every refusal. Its count starts at one for the creator's reference,
// and the last Release deletes it.
class Refusal final : public IResult {
public:
    explicit Refusal(std::string text) : text_(std::move(text)) {}
    const char* GetText() const override { return text_.c_str(); }
    void AddRef() override { ++references_; }
    void Release() override {
        if (--references_ == 0) delete this;
    }

private:
    const std::string text_;
    // Atomic, so references taken and dropped on different threads keep one consistent count.
    std::atomic<int> references_{1};
};

// Every method here signals refusal with a non-empty ResultPtr and success with an empty
// ResultPtr().
ResultPtr Refuse(const std::string& text) {
    return ResultPtr(new Refusal(text));
}

// Empty when there is no value or it gives no image.
std::vector<unsigned char> ImageOf(const IParameterValue* value) {
    // A null value gives an empty image, which TypeOf reports as -1, so callers refuse it.
    return value == nullptr ? std::vector<unsigned char>() : ZentuDigitalDevice::ImageOf(*value);
}

// The type tag leads every image, little-endian; -1 for an image too short to hold one.
int64_t TypeOf(const std::vector<unsigned char>& image) {
    // Bytes 02 01 00 00 give 0x0102 = 258. The tag is widened to int64_t, so a top byte of 0xFF
    // stays positive and -1 can only mean a short image.
    if (image.size() < 4) return -1;
    return int64_t(image[0]) | int64_t(image[1]) << 8 | int64_t(image[2]) << 16 | int64_t(image[3]) << 24;
}

std::string Text(const char* text) {
    // Null C strings become empty, so lookups and message concatenation never read through a null
    // pointer.
    return text ? text : "";
}

}  // namespace

std::string LevelName(int level) {
    static const char* const names[] = {"trace", "info", "warning", "error"};
    // LevelName(2) gives "warning"; LevelName(7) gives "level 7" and LevelName(-1) gives "level
    // -1".
    if (level >= 0 && level < 4) return names[level];
    return "level " + std::to_string(level);
}

// ---- DeviceHost ---------------------------------------------------------------

DeviceHost::DeviceHost(ExampleHost& host, uint32_t hostDeviceId, std::string instanceName,
                       Definition definition, IDevice* device)
    : host_(host),
      hostDeviceId_(hostDeviceId),
      instanceName_(std::move(instanceName)),
      definition_(std::move(definition)),
      device_(device) {
    // Each instance starts from its own copy of the definition's parameters. When a name appears
    // twice in the definition, the later one wins.
    for (const Parameter& parameter : definition_.parameters) values_[parameter.name] = parameter;
}

ResultPtr DeviceHost::GetParameterValue(IParameterValue* into, const char* name, const char*) {
    std::lock_guard<std::recursive_mutex> lock(host_.mutex_);
    if (host_.Refuses("GetParameterValue")) return Refuse("Parameter reads are refused");
    const auto held = values_.find(Text(name));
    if (held == values_.end()) return Refuse("Unknown parameter " + Text(name));
    const std::vector<unsigned char>& image = held->second.image;
    // LoadFromBytes decides whether the held image fits the caller's value type; a null `into` is
    // refused the same way.
    if (into == nullptr || !into->LoadFromBytes(image.data(), static_cast<uint32_t>(image.size())))
        return Refuse("Parameter " + Text(name) + " holds a value of another type");
    return ResultPtr();
}

ResultPtr DeviceHost::SetParameterValue(const IParameterValue* value, const char* name, const char*) {
    // Store takes and releases the lock itself, so the reentry below runs unlocked and also runs
    // after a refused store.
    ResultPtr result = Store(value, name);
    host_.Reenter("SetParameterValue", *this);
    return result;
}

ResultPtr DeviceHost::Store(const IParameterValue* value, const char* name) {
    const std::vector<unsigned char> image = ImageOf(value);
    std::lock_guard<std::recursive_mutex> lock(host_.mutex_);
    if (TypeOf(image) < 0) return Refuse("Parameter value without an image");
    // operator[] adds an entry with an empty image for a name not in the definition, so Store
    // accepts new names. Store records no changed id; only SetValue does.
    Parameter& held = values_[Text(name)];
    // A type check applies only when an image is already held. With held tag 3 and new tag 5, the
    // call is refused and the old image stays.
    if (!held.image.empty() && TypeOf(held.image) != TypeOf(image))
        return Refuse("Parameter " + Text(name) + " holds a value of another type");
    held.name = Text(name);
    held.image = image;
    // Wakes any WaitUntil callers so they re-check their condition.
    host_.Changed();
    return ResultPtr();
}

uint32_t DeviceHost::GetChangedParameterCount() {
    std::lock_guard<std::recursive_mutex> lock(host_.mutex_);
    // Remembered so the next GetChangedParameterIds copies no more ids than the device made room
    // for. Suppose 2 is answered and a third change then arrives: the next call copies 2 ids and
    // leaves the third.
    answeredCount_ = static_cast<uint32_t>(changedIds_.size());
    return answeredCount_;
}

ResultPtr DeviceHost::GetChangedParameterIds(const uint32_t*, uint64_t* ids, uint32_t* count) {
    std::lock_guard<std::recursive_mutex> lock(host_.mutex_);
    // The device made room for the count it was last answered; a change that
    // came after that is answered next time.
    const uint32_t n = std::min(answeredCount_, static_cast<uint32_t>(changedIds_.size()));
    // `ids` must hold n entries. Without a prior count call, answeredCount_ is 0, so nothing is
    // copied and `*count` becomes 0.
    std::copy(changedIds_.begin(), changedIds_.begin() + n, ids);
    changedIds_.erase(changedIds_.begin(), changedIds_.begin() + n);
    *count = n;
    // Reset so that a second fetch without a new count copies nothing.
    answeredCount_ = 0;
    return ResultPtr();
}

ResultPtr DeviceHost::WriteSamples(uint32_t, int64_t firstIndex, uint32_t sampleCount, const uint32_t*,
                                   uint32_t outputCount, const float* values, uint32_t valueCount) {
    // Checked before locking. For example, 4 samples need exactly 36 values: three outputs of
    // three components each.
    if (outputCount != 3 || valueCount != sampleCount * 9 || values == nullptr)
        return Refuse("Samples do not match the three outputs of three components");
    {
        std::lock_guard<std::recursive_mutex> lock(host_.mutex_);
        // Waiters look again only once the lock is released, so one notice
        // covers the count and the packet kept below.
        ++packetCount_;
        host_.Changed();
        // The count and the notice above come before this check, so refused packets are counted
        // too.
        if (host_.Refuses("WriteSamples")) return Refuse("Sample writes are refused");
        if (host_.sink_) {
            host_.sink_(*this, firstIndex, sampleCount, values);
        } else {
            Packet packet;
            packet.firstIndex = firstIndex;
            packet.sampleCount = sampleCount;
            // The caller's buffer is only lent for the call, so a kept packet copies all
            // valueCount floats.
            packet.values.assign(values, values + valueCount);
            packets_.push_back(std::move(packet));
        }
    }
    // Reached only when the write was accepted; a refused write returns inside the lock and skips
    // the reentry.
    host_.Reenter("WriteSamples", *this);
    return ResultPtr();
}

void DeviceHost::NotifyStatusChanged() {
    {
        std::lock_guard<std::recursive_mutex> lock(host_.mutex_);
        ++statusNotifications_;
        host_.Changed();
    }
    host_.Reenter("NotifyStatusChanged", *this);
}

ResultPtr DeviceHost::SetRateDivisor(uint32_t divisor) {
    std::lock_guard<std::recursive_mutex> lock(host_.mutex_);
    // The stream settings are simply overwritten, so the last call wins.
    stream_.rateDivisor = divisor;
    return ResultPtr();
}

ResultPtr DeviceHost::DeclareSyncPort(const char* name, uint32_t, uint32_t, uint32_t, uint32_t, bool) {
    std::lock_guard<std::recursive_mutex> lock(host_.mutex_);
    // Sync ports are appended, and repeated names are kept.
    stream_.syncPorts.push_back(Text(name));
    return ResultPtr();
}

void DeviceHost::SetStreamMode(uint32_t mode) {
    std::lock_guard<std::recursive_mutex> lock(host_.mutex_);
    stream_.streamMode = mode;
}

ResultPtr DeviceHost::SetSamplesPerPacket(uint32_t samples) {
    std::lock_guard<std::recursive_mutex> lock(host_.mutex_);
    stream_.samplesPerPacket = samples;
    return ResultPtr();
}

bool DeviceHost::SetValue(const std::string& name, const IParameterValue& value) {
    const std::vector<unsigned char> image = ImageOf(&value);
    std::lock_guard<std::recursive_mutex> lock(host_.mutex_);
    const auto held = values_.find(name);
    // Unlike Store, an unknown name is refused here, and the type tags must match exactly.
    if (held == values_.end() || TypeOf(held->second.image) != TypeOf(image)) return false;
    held->second.image = image;
    // An id is queued once, however often it changes before the device asks; ids stay in order of
    // first change.
    if (std::find(changedIds_.begin(), changedIds_.end(), held->second.id) == changedIds_.end())
        changedIds_.push_back(held->second.id);
    return true;
}

bool DeviceHost::ReadValue(const std::string& name, IParameterValue& into) const {
    std::lock_guard<std::recursive_mutex> lock(host_.mutex_);
    const auto held = values_.find(name);
    // False for an unknown name or when LoadFromBytes rejects the image.
    return held != values_.end() &&
           into.LoadFromBytes(held->second.image.data(), static_cast<uint32_t>(held->second.image.size()));
}

std::vector<Packet> DeviceHost::Packets() const {
    std::lock_guard<std::recursive_mutex> lock(host_.mutex_);
    // Returns a copy, so callers read it without holding the lock.
    return packets_;
}

size_t DeviceHost::PacketCount() const {
    std::lock_guard<std::recursive_mutex> lock(host_.mutex_);
    return packetCount_;
}

void DeviceHost::ClearPackets() {
    std::lock_guard<std::recursive_mutex> lock(host_.mutex_);
    packets_.clear();
    // Resets the count along with the kept packets, so PacketCount starts again from zero.
    packetCount_ = 0;
}

int DeviceHost::StatusNotifications() const {
    std::lock_guard<std::recursive_mutex> lock(host_.mutex_);
    return statusNotifications_;
}

StreamDeclaration DeviceHost::Stream() const {
    std::lock_guard<std::recursive_mutex> lock(host_.mutex_);
    return stream_;
}

// ---- ExampleHost ----------------------------------------------------------------

ExampleHost::ExampleHost(std::ostream& log) : log_(log) {
    // Captured once, so the default GetTime reports seconds since construction.
    const auto start = std::chrono::steady_clock::now();
    clock_ = [start] {
        return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    };
}

ExampleHost::~ExampleHost() = default;

void ExampleHost::Log(const char* text, int level) {
    const std::string line = "[" + LevelName(level) + "] " + Text(text);
    {
        std::lock_guard<std::recursive_mutex> lock(mutex_);
        // Flushed line by line so the stream shows each line at once; the line is also kept for
        // LogLines.
        log_ << line << '\n' << std::flush;
        logLines_.push_back(line);
        Changed();
    }
    // Runs after the lock is released, with the raw text rather than the formatted line.
    ReenterHost("Log", Text(text));
}

uint32_t ExampleHost::GetBaseRate() {
    return kBaseRate;
}

void ExampleHost::Unused2() {}

double ExampleHost::GetTime() {
    double now = 0.0;
    {
        std::lock_guard<std::recursive_mutex> lock(mutex_);
        // Called under the lock because SetClock may replace clock_ from another thread.
        now = clock_();
    }
    ReenterHost("GetTime", "");
    return now;
}

ResultPtr ExampleHost::DefineDevice(const char* maker, const char* name, const char* version,
                                    const char* description, const char* type, const char*, const char*) {
    // Starts a new definition; AddParameter, SetSyncPort, AddOutput, AddComponent and Finish all
    // act on definitions_.back().
    Definition definition;
    definition.maker = Text(maker);
    definition.name = Text(name);
    definition.version = Text(version);
    definition.description = Text(description);
    definition.type = Text(type);
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    definitions_.push_back(std::move(definition));
    return ResultPtr();
}

ResultPtr ExampleHost::AddParameter(const char* name, const char*, const char*, const char*, bool,
                                    const IParameterValue* value, uint64_t id) {
    Parameter parameter;
    parameter.name = Text(name);
    parameter.id = id;
    parameter.image = ImageOf(value);
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    // Refused before any DefineDevice, and likewise for a value whose image is too short to hold a
    // type tag.
    if (definitions_.empty()) return Refuse("No device is being defined");
    if (TypeOf(parameter.image) < 0) return Refuse("Parameter value without an image");
    definitions_.back().parameters.push_back(std::move(parameter));
    return ResultPtr();
}

ResultPtr ExampleHost::SetSyncPort(const char* name) {
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    if (definitions_.empty()) return Refuse("No device is being defined");
    definitions_.back().syncPort = Text(name);
    return ResultPtr();
}

ResultPtr ExampleHost::AddOutput(const char* name, uint32_t) {
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    if (definitions_.empty()) return Refuse("No device is being defined");
    // Outputs are stored as "name:" and AddComponent appends " component", so Force with Fx, Fy,
    // Fz becomes "Force: Fx Fy Fz".
    definitions_.back().outputs.push_back(Text(name) + ":");
    return ResultPtr();
}

ResultPtr ExampleHost::AddComponent(const char* name) {
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    // A component needs both a current definition and an output in it to attach to.
    if (definitions_.empty() || definitions_.back().outputs.empty())
        return Refuse("No output is being defined");
    definitions_.back().outputs.back() += " " + Text(name);
    return ResultPtr();
}

void ExampleHost::Unused5() {}

ResultPtr ExampleHost::Finish() {
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    if (definitions_.empty()) return Refuse("No device is being defined");
    // InstantiateDevice matches a definition whether or not this flag is set.
    definitions_.back().finished = true;
    return ResultPtr();
}

ResultPtr ExampleHost::InstantiateDevice(const char* maker, const char* definitionName, const char* version,
                                         const char* instanceName, IDevice* device) {
    DeviceHost* instance = nullptr;
    {
        std::lock_guard<std::recursive_mutex> lock(mutex_);
        if (Refuses("InstantiateDevice")) return Refuse("Instantiation is refused");
        // Searched from the back, so when a maker, name and version triple is defined twice, the
        // later definition is used.
        const auto found = std::find_if(definitions_.rbegin(), definitions_.rend(), [&](const Definition& d) {
            return d.maker == Text(maker) && d.name == Text(definitionName) && d.version == Text(version);
        });
        if (found == definitions_.rend())
            return Refuse("No definition " + Text(maker) + " " + Text(definitionName) + " " + Text(version));
        if (device == nullptr) return Refuse("No device");
        // Ids start at 1 and follow instantiation order; instances_ only grows in this file, so
        // ids are not reused.
        const uint32_t id = static_cast<uint32_t>(instances_.size() + 1);
        // The DeviceHost gets its own copy of the definition, so later builder calls leave it
        // unchanged.
        instances_.emplace_back(new DeviceHost(*this, id, Text(instanceName), *found, device));
        instance = instances_.back().get();
        Changed();
    }
    // The pointer stays valid after unlocking because instances_ owns the DeviceHost for the
    // host's lifetime.
    Reenter("InstantiateDevice", *instance);
    return ResultPtr();
}

void ExampleHost::SetPacketSink(PacketSink sink) {
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    sink_ = std::move(sink);
}

void ExampleHost::RefuseEvery(const std::string& operation, bool on) {
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    // Every copy is removed first, so switching on twice does not duplicate an entry and switching
    // off clears it.
    refused_.erase(std::remove(refused_.begin(), refused_.end(), operation), refused_.end());
    if (on) refused_.push_back(operation);
}

void ExampleHost::SetReentry(Reentry reentry) {
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    reentry_ = std::move(reentry);
}

bool ExampleHost::Refuses(const char* operation) const {
    // The caller must hold mutex_, which guards refused_.
    return std::find(refused_.begin(), refused_.end(), operation) != refused_.end();
}

void ExampleHost::Reenter(const char* operation, DeviceHost& device) const {
    // Copying under the lock lets the hook call back into the host or a device without the mutex
    // held. A SetReentry made meanwhile does not affect a call already in progress.
    Reentry reentry;
    {
        std::lock_guard<std::recursive_mutex> lock(mutex_);
        reentry = reentry_;
    }
    if (reentry) reentry(operation, device);
}

void ExampleHost::SetHostReentry(HostReentry reentry) {
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    hostReentry_ = std::move(reentry);
}

void ExampleHost::ReenterHost(const char* operation, const std::string& text) const {
    HostReentry reentry;
    {
        std::lock_guard<std::recursive_mutex> lock(mutex_);
        reentry = hostReentry_;
    }
    if (reentry) reentry(operation, text);
}

void ExampleHost::SetClock(std::function<double()> clock) {
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    // Replaces the time source GetTime reads under the lock; later calls report whatever the new
    // clock returns.
    clock_ = std::move(clock);
}

std::vector<Definition> ExampleHost::Definitions() const {
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    return definitions_;
}

std::vector<DeviceHost*> ExampleHost::Instances() const {
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    std::vector<DeviceHost*> instances;
    for (const auto& instance : instances_) instances.push_back(instance.get());
    return instances;
}

std::vector<std::string> ExampleHost::LogLines() const {
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    return logLines_;
}

std::vector<std::string> ExampleHost::LogLinesFrom(size_t first) const {
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    if (first >= logLines_.size()) return {};
    return std::vector<std::string>(logLines_.begin() + static_cast<std::ptrdiff_t>(first), logLines_.end());
}

bool ExampleHost::WaitUntil(const std::function<bool()>& condition, std::chrono::milliseconds timeout) const {
    std::unique_lock<std::recursive_mutex> lock(mutex_);
    // The condition is evaluated under the recursive mutex, so it may call locking accessors of
    // this host. It is re-evaluated after each Changed notice, and at the timeout its last value
    // is returned.
    return changed_.wait_for(lock, timeout, condition);
}

}  // namespace KESUHost
