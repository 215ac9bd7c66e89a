// The placeholder device as the host drives it: start and stop, the settings
// it carries to the driver and the devices, and bad input from the host.
#include "tests/plugin/SharedConfigDeviceTest.h"

#include <algorithm>
#include <stdexcept>
#include <thread>

using ::testing::ElementsAre;
using ::testing::ElementsAreArray;
using ::testing::IsEmpty;

namespace KESUTest {

namespace {

// Counts exact matches, so a test can tell "once" from "never" or "twice" in log lines and library
// calls.
size_t Count(const std::vector<std::string>& items, const std::string& item) {
    return static_cast<size_t>(std::count(items.begin(), items.end(), item));
}

// The placeholder's parameters read from the host, by name.
std::vector<std::string> ParameterReads(const FakeHost& host) {
    std::vector<std::string> names;
    // Only reads through the placeholder's device host count: the name equals kName. texts[0]
    // holds the parameter name, so amplifier devices' reads are left out.
    for (const FakeCall& call : host.CallsOf("GetParameterValue"))
        if (call.deviceHost == "KESU Shared Config Device") names.push_back(call.texts[0]);
    return names;
}

}  // namespace

TEST_F(PlaceholderTest, ACallFromInsideAWriteReturnsAndActsOnceAfterTheBlockInTheOrderAsked) {
    Connect({Amp(300, 0)});
    const Device device = Devices().at(0);
    // Wraps amplifier 0's stored host so that its WriteSamples runs the case's step. The step
    // therefore runs while the driver is handling a block.
    AskingDeviceHost plateHost(host.DeviceHost("AS0PS0"), *device);
    device->Connect(&plateHost);
    // The host owes the changed ids only during its notice: it forgets them after.
    auto notice = [](FakeDeviceHost& stored, IDevice& noticed, uint64_t id) {
        // The ids are set just before the notice and cleared right after. A device that asks for
        // them later finds none, so anything it acts on must have been read during the notice.
        stored.SetChangedParameterIds({id});
        noticed.OnParametersChanged();
        stored.SetChangedParameterIds({});
    };
    auto storeRate = [&](const char* text) {
        // Starts from a copy of the definition's rate value so the text is stored with the enum
        // type the device reads back.
        ZentuDigitalDevice::IParameterValueEnum value = KESU::g_sharedConfigDefinition.sampleRate.value;
        value.SetValue(text);
        ASSERT_TRUE(placeholderHost->inner.SetStoredValue("SampleRate", value));
    };
    auto rate = [&](const char* text) {
        storeRate(text);
        // Id 1 names the sample rate, as the rate cases of
        // ChangedParameterIdsActOnTheSettingsNamed show.
        notice(placeholderHost->inner, *placeholder, 1);
    };
    // Expected calls for a start at the rate last stored. The third case leaves the stored rate at
    // 250, and the invalid-rate case restores 250.
    const std::vector<std::string> start = {"fmBroadcastAcquisitionRate(250)", "fmBroadcastStop()",
                                            "fmBroadcastStart()"};
    // Counts WriteSamples over all device hosts. Each case feeds one-amplifier blocks, so one
    // block adds one write.
    const auto writes = [&] { return host.CallsOf("WriteSamples").size(); };
    struct Case {
        const char* what;
        std::function<void()> inside;
        std::vector<std::string> calls;  // library calls while its block is handled
        // Run only on the first pass, after that pass's library calls have been checked.
        std::function<void()> after = nullptr;
        bool detects = false;  // instead of the calls: one detection
    };
    const Case cases[] = {
        {"rate", [&] { rate("500"); }, {"fmBroadcastStop()", "fmBroadcastAcquisitionRate(500)"}},
        {"zero, then the write throws",
         [&] {
             // Id 3 asks for a zero. The throw then leaves WriteSamples, yet the zero must still
             // act exactly once after the block.
             notice(placeholderHost->inner, *placeholder, 3);
             throw std::runtime_error("host write failed");
         },
         {"fmBroadcastZero()"}},
        {"zero and rate in one write",
         [&] {
             notice(placeholderHost->inner, *placeholder, 3);
             rate("250");
         },
         {"fmBroadcastZero()", "fmBroadcastStop()", "fmBroadcastAcquisitionRate(250)"}},
        {"blink of the plate itself",
         [&] { notice(plateHost.inner, *device, 5); },
         {"fmDLLSelectDeviceIndex(0)", "fmSetBlink()"}},
        {"a call from another host thread is no call from inside",
         [&] {
             bool elsewhere = true;
             // The check runs on a fresh thread while the writing thread holds the placeholder's
             // mutex. The fresh thread must report that it holds nothing, so host calls from other
             // threads are not treated as reentrant.
             std::thread([&] { elsewhere = KESU::VCallingThread::HoldsAny(); }).join();
             EXPECT_FALSE(elsewhere);
             EXPECT_TRUE(KESU::VCallingThread::Holds(&placeholder->mutex));
         },
         {}},
        // The amplifiers run on, as after any host stop.
        {"stop", [&] { placeholder->Stop(); }, {}, [&] { EXPECT_EQ(StateOf(*placeholder), 2u); }},
        {"the plate's own start",
         [&] {
             const size_t declared = host.CallsOf("SetSamplesPerPacket").size();
             // Starting the plate from inside its own write declares its packet size once more,
             // right away.
             EXPECT_TRUE(device->Start(7, &host));
             EXPECT_EQ(declared + 1, host.CallsOf("SetSamplesPerPacket").size());
         },
         {}},
        {"stop, then start, then its start time",
         [&] {
             placeholder->Stop();
             EXPECT_TRUE(placeholder->Start(0, &host));
             // The whole stop, start and start-time sequence runs inside one write. The calls
             // after the block show the deferred steps running in the order asked.
             placeholder->SetStartTime(1.0);
         },
         {"fmBroadcastAcquisitionRate(250)", "fmBroadcastStop()", "fmBroadcastStart()"},
         [&] {
             EXPECT_EQ(StateOf(*placeholder), 1u) << "the stop came before the start";
             const size_t written = writes();
             // One more block gives one more write, because the start time was given inside the
             // block.
             Feed(Block(1, 2000));
             EXPECT_EQ(writes(), written + 1);
         }},
        {"start, written on once the start time is given",
         [&] { EXPECT_TRUE(placeholder->Start(0, &host)); },
         {"fmBroadcastAcquisitionRate(250)", "fmBroadcastStop()", "fmBroadcastStart()"},
         [&] {
             const size_t written = writes();
             // Without a start time the block is handled but not written.
             Feed(Block(1, 2000));
             EXPECT_EQ(writes(), written);
             placeholder->SetStartTime(0.0);
             // 2016 is 2000 plus the 16 samples of one block, so the count carries on from the
             // block before.
             Feed(Block(1, 2016));
             EXPECT_EQ(writes(), written + 1);
         }},
        {"start with a rate that is no rate: refused at once, and said so, as on a host thread",
         [&] {
             // Only stored, with no notice, so the start itself is what reads the invalid text.
             storeRate("fast");
             EXPECT_FALSE(placeholder->Start(0, &host));
         },
         {},
         [&] {
             EXPECT_EQ(Count(Log(), "3 Sample rate \"fast\" is not a valid rate"), 1u);
             EXPECT_EQ(StateOf(*placeholder), 2u);
             // Restores a valid rate so that later cases and passes can start again.
             storeRate("250");
         }},
        // The start reaches the amplifiers after the stop: they run, the capture does not.
        {"start, then stop",
         [&] {
             EXPECT_TRUE(placeholder->Start(0, &host));
             placeholder->Stop();
         },
         start,
         [&] {
             EXPECT_EQ(StateOf(*placeholder), 2u);
             EXPECT_EQ(StateOf(*device), 2u);
         }},
        {"a stop asked from inside the deferred start, which runs after it",
         [&] {
             // The second read of the rate is the start's own, after the block.
             placeholderHost->onGet = [&, reads = 0](const std::string& name) mutable {
                 // The init-capture counter is kept across calls by the mutable lambda. The stop
                 // fires on the second SampleRate read only.
                 if (name == "SampleRate" && ++reads == 2) placeholder->Stop();
             };
             EXPECT_TRUE(placeholder->Start(0, &host));
         },
         start,
         [&] {
             placeholderHost->onGet = nullptr;
             EXPECT_EQ(StateOf(*placeholder), 2u);
         }},
        {"two deferred steps that throw: every step runs, the first exception goes on",
         [&] {
             placeholderHost->onGet = [](const std::string& name) {
                 if (name == "DataThreshold") throw std::runtime_error("first failure");
                 if (name == "SyncMode") throw std::runtime_error("second failure");
             };
             // Id 2 reads DataThreshold and id 0 reads SyncMode. Both reads throw, and both steps
             // are deferred until after the block.
             notice(placeholderHost->inner, *placeholder, 2);
             notice(placeholderHost->inner, *placeholder, 0);
             placeholder->Stop();
         },
         {"fmBroadcastStop()"},
         [&] {
             placeholderHost->onGet = nullptr;
             EXPECT_EQ(StateOf(*placeholder), 2u) << "the stop after them did not run";
             EXPECT_EQ(Count(Log(), "3 KESU driver worker caught an exception: first failure"), 1u);
             // Only the first exception is logged. The second step still ran, but its exception is
             // dropped.
             EXPECT_EQ(Count(Log(), "3 KESU driver worker caught an exception: second failure"), 0u);
         }},
        // Its detection runs after the block, and queues the rate and the mode in turn.
        {"the placeholder connected again", [&] { placeholder->Connect(placeholderHost.get()); }, {},
         [&] { ASSERT_TRUE(Drain()); }, true},
    };
    // Every case runs two passes. The first checks the deferred calls. The second shows the step
    // ran only once, because WriteSamples swaps `inside` out and leaves it empty.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        plateHost.inside = c.inside;
        for (const bool first : {true, false}) {
            // Restarts the capture each pass, since several cases stop it. The start time of zero
            // lets the fed block be written, which is what triggers the plate's write.
            ASSERT_TRUE(StartCapture());
            placeholder->SetStartTime(0.0);
            UsbAmpSim::ClearCalls();
            Feed(Block(1, 1000));
            const std::vector<std::string> calls = LibraryCalls();
            // Detection makes many library calls, so that case checks only that it initialised the
            // library once.
            if (first && c.detects)
                EXPECT_EQ(Count(calls, "fmDLLInit()"), 1u);
            else
                EXPECT_THAT(calls, ElementsAreArray(first ? c.calls : std::vector<std::string>()))
                    << "the calls must act once, at its block";
            if (first && c.after) c.after();
            // A fatal ASSERT inside a case lambda only leaves the lambda, so the loop stops here
            // instead.
            if (HasFatalFailure()) return;
            // Outside any write a notice from the worker itself acts at once,
            // also after a write that threw.
            UsbAmpSim::ClearCalls();
            // Run on the worker itself and outside any write, so id 0 must act at once with a stop
            // and a genlock of 0. The second pass checks this again after a case that threw.
            service->Enqueue([&] { notice(placeholderHost->inner, *placeholder, 0); });
            ASSERT_TRUE(Drain());
            EXPECT_THAT(LibraryCalls(), ElementsAre("fmBroadcastStop()", "fmBroadcastGenlock(0)"));
        }
    }
    // The rate ends at 250, not 500, because later cases store 250 again.
    EXPECT_EQ(placeholder->sampleRate, 250u);
}

TEST_F(PlaceholderTest, StartIsRefusedWithoutAUsableDetection) {
    struct Case {
        const char* what;
        int32_t readyAfterPolls;  // -1: no detection at all
        int32_t productType;
    };
    // A negative poll count skips connecting entirely. kNeverReady makes detection time out.
    // Product type 200 yields only unsupported amplifiers.
    for (const Case& c : {Case{"no detection", -1, 300}, Case{"timed out", UsbAmpSim::kNeverReady, 300},
                          Case{"unsupported only", 1, 200}}) {
        SCOPED_TRACE(c.what);
        if (c.readyAfterPolls >= 0) {
            UsbAmpSim::SetReadyAfterPolls(c.readyAfterPolls);
            // After the first connect the placeholder host exists, so later cases rescan instead
            // of connecting again.
            placeholderHost ? Rescan({Amp(c.productType, 0)}) : Connect({Amp(c.productType, 0)});
        }
        UsbAmpSim::ClearCalls();
        recorder.Clear();
        EXPECT_FALSE(placeholder->Start(0, &host));
        EXPECT_EQ(StateOf(*placeholder), 2u);
        ASSERT_TRUE(Drain());
        // A refused start queues nothing: no library call and no pause reaches the worker.
        EXPECT_THAT(LibraryCalls(), IsEmpty());
        EXPECT_THAT(recorder.Pauses(), IsEmpty());
    }
}

TEST_F(PlaceholderTest, StartQueuesRateStopAndStartWithOnePauseBetweenStopAndStart) {
    Connect({Amp(300, 0)});
    UsbAmpSim::ClearCalls();
    recorder.Clear();
    // The worker waits in the first command, so what Start queues stays queued.
    UsbAmpSim::HoldCall("fmBroadcastAcquisitionRate");
    // -1 stays if no 500 ms pause happens. Otherwise it records whether a stop was still pending
    // at that pause.
    std::atomic<int> stopPendingAtPause{-1};
    recorder.SetPauseCallback([&](DWORD ms) {
        // The callback runs inside the pause. It shows the stop is queued but not yet done while
        // Start waits.
        if (ms == 500) stopPendingAtPause = service->IsStopPending();
    });
    EXPECT_TRUE(placeholder->Start(0, &host));
    EXPECT_EQ(stopPendingAtPause, 1);
    EXPECT_FALSE(service->IsStopPending()) << "the start was not queued after the pause";
    recorder.SetPauseCallback(nullptr);
    UsbAmpSim::ReleaseHeldCall();
    ASSERT_TRUE(Drain());
    // Exactly one pause, on the calling thread (the thread that called Start), and none on the
    // worker.
    EXPECT_THAT(recorder.PausesOf(GetCurrentThreadId()), ElementsAre(500u));
    EXPECT_THAT(LibraryCalls(),
                ElementsAre("fmBroadcastAcquisitionRate(1000)", "fmBroadcastStop()", "fmBroadcastStart()"));
}

// The host asks for the status inside every notification and connects each
// device inside its instantiation; neither may wait on the placeholder's lock.
TEST_F(PlaceholderTest, StatusFollowsStartTheDriverAndStopAndIsAskedFromInsideCallbacks) {
    Connect({Amp(300, 0), Amp(400, 1)});
    // Stopped and connected after detection, and after the driver's stop report.
    EXPECT_THAT(placeholderHost->Statuses(), ElementsAre(21u, 21u));
    ASSERT_TRUE(StartCapture());
    // The stop queued ahead of the start leaves "starting"; the start makes it running.
    EXPECT_THAT(placeholderHost->Statuses(), ElementsAre(21u, 21u, 0u, 10u));
    for (const Device& device : Devices()) EXPECT_EQ(StateOf(*device), 1u);
    placeholder->SetStartTime(0.0);
    // Two amplifiers in the block give one write per amplifier device.
    Feed(Block(2, 0));
    EXPECT_EQ(host.CallsOf("WriteSamples").size(), 2u);

    UsbAmpSim::ClearCalls();
    placeholder->Stop();
    EXPECT_EQ(StateOf(*placeholder), 2u);
    for (const Device& device : Devices()) EXPECT_EQ(StateOf(*device), 2u);
    ASSERT_TRUE(Drain());
    // The host's stop ends the capture without stopping the amplifiers.
    EXPECT_THAT(LibraryCalls(), IsEmpty());

    // A stop right after a start holds once the start has reached the amplifiers.
    UsbAmpSim::HoldCall("fmBroadcastStart");
    EXPECT_TRUE(placeholder->Start(0, &host));
    placeholder->Stop();
    // Waits until the worker sits in the held start. This proves the queued start reached the
    // library even though the stop came first.
    ASSERT_TRUE(UsbAmpSim::WaitUntilHeld(kSafetyNet));
    UsbAmpSim::ReleaseHeldCall();
    ASSERT_TRUE(Drain());
    EXPECT_EQ(LibraryCalls().back(), "fmBroadcastStart()");
    // The stop still holds after the library's start: device states read stopped.
    EXPECT_EQ(StateOf(*placeholder), 2u);
    for (const Device& device : Devices()) EXPECT_EQ(StateOf(*device), 2u);
}

TEST_F(PlaceholderTest, SecondConnectRegistersAgainAndDetectsAgain) {
    Connect({Amp(300, 0)});
    // The second host reads statuses from the placeholder, just as the first one does.
    AskingDeviceHost second(host.DeviceHost("second"), *placeholder);
    placeholder->Connect(&second);
    ASSERT_TRUE(Drain());
    // Each connect runs its own detection, so the detection line appears twice.
    EXPECT_EQ(Count(Log(), "1 Detected 1 KESU digital devices"), 2u);
    EXPECT_THAT(second.Statuses(), ElementsAre(21u, 21u));
    ASSERT_TRUE(StartCapture());
    placeholder->SetStartTime(0.0);
    Feed(Block(1, 100));
    // One packet from the amplifier device shows its data still flows once after the placeholder
    // registers again.
    EXPECT_EQ(FirstIndices("AS0PS0").size(), 1u) << "the data callback is gone";
}

TEST_F(PlaceholderTest, ChangedParameterIdsActOnTheSettingsNamed) {
    Connect({Amp(300, 0), Amp(300, 1)});
    struct Case {
        std::vector<uint64_t> ids;
        uint32_t extraRoom, extraClaimed;
        std::vector<std::string> reads;  // the placeholder's parameters read from the host
        std::vector<std::string> libraryCalls;
    };
    const Case cases[] = {
        {{2}, 0, 0, {"DataThreshold"}, {}},
        {{3}, 0, 0, {}, {"fmBroadcastZero()"}},
        {{4, 99}, 0, 0, {}, {}},
        // More ids claimed than there is room for, or fewer written than there
        // is room for: the unwritten zeros would read as "SyncMode".
        {{2}, 0, 3, {"DataThreshold"}, {}},
        {{2}, 3, 0, {"DataThreshold"}, {}},
        // A rate or mode change stops the capture and does not restart it.
        {{0}, 0, 0, {"SyncMode"}, {"fmBroadcastStop()", "fmBroadcastGenlock(0)"}},
        {{1}, 0, 0, {"SampleRate"}, {"fmBroadcastStop()", "fmBroadcastAcquisitionRate(1000)"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::PrintToString(c.ids));
        ASSERT_TRUE(StartCapture());
        host.ClearCalls();
        UsbAmpSim::ClearCalls();
        placeholderHost->extraRoom = c.extraRoom;
        placeholderHost->extraClaimed = c.extraClaimed;
        // The threshold is stored as 12.5 every time. Whether it is read depends only on the ids,
        // so cases without id 2 read nothing.
        Change("DataThreshold", "12.5", c.ids);
        ASSERT_TRUE(Drain());
        EXPECT_THAT(ParameterReads(host), ElementsAreArray(c.reads));
        EXPECT_THAT(LibraryCalls(), ElementsAreArray(c.libraryCalls));
    }
    // The stored 12.5 reached every amplifier device through the id 2 cases.
    for (const Device& device : Devices()) EXPECT_EQ(device->dataThreshold, 12.5);

    placeholderHost->extraRoom = placeholderHost->extraClaimed = 0;
    UsbAmpSim::ClearCalls();
    // With the count offsets back at zero, a rescan still detects once.
    Rescan({Amp(300, 0)});
    EXPECT_EQ(Count(LibraryCalls(), "fmDLLInit()"), 1u);
}

TEST_F(PlaceholderTest, EachBlinkActionIdBlinksItsAmplifierOnce) {
    Connect({Amp(300, 0), Amp(300, 1)});
    const Device device = Devices().at(1);
    AskingDeviceHost plateHost(host.DeviceHost("AS1PS1"), *device);
    device->Connect(&plateHost);
    struct Case {
        std::vector<uint64_t> ids;
        // -1 lowers the count told to 0 while the id is still written.
        int32_t extraClaimed;
        std::vector<std::string> calls;
    };
    for (const Case& c :
         {Case{{5, 5},
               0,
               {"fmDLLSelectDeviceIndex(1)", "fmSetBlink()", "fmDLLSelectDeviceIndex(1)", "fmSetBlink()"}},
          Case{{0, 1, 2, 3, 4, 6}, 0, {}},
          // The id written, a count of 0 told: the plate reads its whole buffer.
          Case{{5}, -1, {"fmDLLSelectDeviceIndex(1)", "fmSetBlink()"}}}) {
        plateHost.inner.SetChangedParameterIds(c.ids);
        plateHost.extraClaimed = c.extraClaimed;
        host.ClearCalls();
        UsbAmpSim::ClearCalls();
        // Duplicate blink ids each blink. Ids other than 5 do nothing on the plate.
        device->OnParametersChanged();
        ASSERT_TRUE(Drain());
        EXPECT_THAT(LibraryCalls(), ElementsAreArray(c.calls));
        const std::vector<FakeCall> asked = host.CallsOf("GetChangedParameterIds");
        // The plate asks for the changed ids once per notice, however many there are.
        ASSERT_EQ(asked.size(), 1u);
        EXPECT_EQ(asked[0].numbers[0], 1);  // the selector
    }
}

TEST_F(PlaceholderTest, InvalidSampleRateTextChangesNothingAndThrowsNothing) {
    Connect({Amp(300, 0)});
    // Covers text that is not a number, empty text, a fraction, a negative, a value past the
    // 32-bit signed range, and surrounding spaces.
    for (const char* text : {"fast", "", "12.5", "-100", "2147483648", " 500", "500 "}) {
        SCOPED_TRACE(text);
        host.ClearCalls();
        UsbAmpSim::ClearCalls();
        // The threshold after the rate is still applied.
        Change("SampleRate", text, {1, 2});
        // The bad rate is reported once at level 3, and nothing is thrown to the host.
        EXPECT_THAT(Log(), ElementsAre(std::string("3 Sample rate \"") + text + "\" is not a valid rate"));
        EXPECT_THAT(ParameterReads(host), ElementsAre("SampleRate", "DataThreshold"));
        EXPECT_FALSE(placeholder->Start(0, &host));
        EXPECT_EQ(StateOf(*placeholder), 2u);
        ASSERT_TRUE(Drain());
        // A stop is the only library call. No rate reaches the library.
        EXPECT_THAT(LibraryCalls(), ElementsAre("fmBroadcastStop()"));
        // The amplifier keeps its rate of 1000.
        EXPECT_EQ(Devices()[0]->sampleRate, 1000u);
    }
    host.ClearCalls();
    Rescan({Amp(300, 0), Amp(300, 1)});
    EXPECT_EQ(Devices()[1]->sampleRate, 1000u);
    // A device detected later also gets 1000. The rescan reads all three settings.
    EXPECT_THAT(ParameterReads(host), ElementsAre("SampleRate", "SyncMode", "DataThreshold"));
}

TEST_F(PlaceholderTest, NullPointersFromOutsideAreSurvived) {
    // Null outputs and a notice before any connect must return without touching the host. Only a
    // null data pointer is logged.
    placeholder->GetStatus(nullptr, nullptr);
    placeholder->OnParametersChanged();
    placeholder->OnDataReady(nullptr);
    EXPECT_THAT(Log(), ElementsAre("2 Transfer data called with null pointer"));
    EXPECT_THAT(host.CallsOf("GetChangedParameterCount"), IsEmpty());

    UsbAmpSim::SetAmplifiers({Amp(300, 0)});
    // A null host still lets detection run and create the device, but no status notice goes
    // anywhere.
    placeholder->Connect(nullptr);
    ASSERT_TRUE(Drain());
    EXPECT_EQ(Devices().size(), 1u);
    EXPECT_THAT(host.CallsOf("NotifyStatusChanged"), IsEmpty());

    host.ClearCalls();
    Connect({Amp(300, 0), Amp(300, 1)});
    // With no factory, the third amplifier's device is created but is not instantiated through the
    // host.
    placeholder->SetFactory(nullptr);
    Rescan({Amp(300, 0), Amp(300, 1), Amp(300, 2)});
    placeholder->SetFactory(&factory);
    // The factory now answers with itself as a result whose text is null. This is logged as "" for
    // the fourth amplifier.
    factory.refuseWithNullText = true;
    Rescan({Amp(300, 0), Amp(300, 1), Amp(300, 2), Amp(300, 3)});
    EXPECT_EQ(Count(Log(), "2 No host device factory to instantiate device PM2"), 1u);
    EXPECT_EQ(Count(Log(), "2 Host returned \"\" when trying to instantiate device PM3"), 1u);
    // Every AddRef on the refusing result was matched by a Release.
    EXPECT_EQ(factory.references, 0);
    EXPECT_EQ(Devices().size(), 4u);
    EXPECT_EQ(host.CallsOf("InstantiateDevice").size(), 2u) << "the placeholder and the second amplifier";
}

}  // namespace KESUTest
