// The module ended, by Shutdown or by unloading it without one, while it is
// busy: blocks streaming, a detection held inside a library call, a host
// thread in the placeholder's start pause or in a slow log line of its start,
// the worker inside a write. Nothing may crash, wait for ever,
// leak, or call back into an object that is gone (the sanitizer builds catch
// the last two).
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <sstream>
#include <thread>
#include <vector>

#include "driver/VKESUDriverService.h"
#include "tests/module/ModuleFixture.h"
#include "tests/support/ThreadState.h"

namespace KESUTest {
namespace {

using LifetimeScenariosTest = ModuleTest;

// Whether every thread of the process but the caller sleeps, all at one
// moment: asleep on two looks, and none ran between them (its time run the
// same), so that none can have woken another meanwhile.
bool OthersAsleep() {
    const auto look = [] {
        std::ostringstream seen;
        for (const auto& task : std::filesystem::directory_iterator("/proc/self/task")) {
            const long id = std::stol(task.path().filename());
            if (id == KernelThreadId()) continue;
            if (ThreadState(id) != 'S') return std::string();
            seen << id << ' ' << std::ifstream(task.path() / "schedstat").rdbuf();
        }
        return seen.str();
    };
    const std::string seen = look();
    return !seen.empty() && look() == seen;
}

TEST_F(LifetimeScenariosTest, EndingTheModuleWhileItIsBusyEndsCleanly) {
    struct Busy {
        const char* what;
        // Brings the module into the state, from a detected and connected session.
        std::function<void(HostSession&)> enter;
        // Runs on the test thread right after the end began on another thread.
        std::function<void()> release;
        // What must hold once the module is gone.
        std::function<void(HostSession&)> after;
    };

    std::unique_ptr<std::thread> feeder, starter;
    std::atomic<bool> feeding{false};
    std::unique_ptr<Signal> paused, resume;
    std::atomic<DWORD> starterId{0}, heldWorker{0};
    // Whether the ending returned, and whether it told a worker to quit, which
    // it does once it releases what the worker uses.
    std::atomic<bool> ended{false}, quitPosted{false};
    // The post hook sees the locals above, and goes before they do.
    struct NoPostHook {
        ~NoPostHook() { WinApi::SetPostHook(nullptr); }
    } noPostHook;

    // The placeholder's Start on a host thread of its own, which calls nothing
    // after it. Like any host, it keeps the module loaded while it is inside:
    // no module can keep its code mapped under a thread returning into it.
    const auto startOnHostThread = [&](HostSession& s) {
        starter.reset(new std::thread([&] {
            void* pin = dlopen(KESU_MODULE_FILE, RTLD_NOW | RTLD_NOLOAD);
            starterId = GetCurrentThreadId();
            EXPECT_TRUE(s.placeholder->Device()->Start(s.placeholder->HostDeviceId(), s.placeholder));
            if (pin) dlclose(pin);
        }));
    };

    const std::vector<Busy> states = {
        {"blocks streaming",
         [&](HostSession& s) {
             ASSERT_TRUE(s.Start());
             feeding = true;
             // Until the library is shut down under it, or a bound.
             feeder.reset(new std::thread([&] {
                 for (int b = 0; b < 5000 && feeding; ++b)
                     if (!UsbAmpSim::HandOverBlock()) break;
             }));
             ASSERT_TRUE(s.WaitForPackets(20));
         },
         [&] {}, [&](HostSession&) { feeding = false; feeder->join(); }},
        {"a detection held inside a library call",
         [&](HostSession& s) {
             UsbAmpSim::HoldCall("fmDLLGetDeviceCount");
             ASSERT_TRUE(s.Rescan());
             ASSERT_TRUE(UsbAmpSim::WaitUntilHeld(kSafetyNet));
         },
         [&] { UsbAmpSim::ReleaseHeldCall(); },
         [&](HostSession& s) {
             // The held detection ended and reached the placeholder device, which still stood.
             EXPECT_EQ(2u, s.LogCount("Detected 2 KESU digital devices"));
         }},
        {"a host thread in the start pause",
         [&](HostSession& s) {
             sleeps_.SetPauseCallback([&](DWORD milliseconds) {
                 if (milliseconds == 500 && GetCurrentThreadId() == starterId) {
                     paused->Raise();
                     resume->Wait();
                 }
             });
             for (KESUHost::DeviceHost* plate : s.plates)
                 ASSERT_TRUE(plate->Device()->Start(plate->HostDeviceId(), plate));
             startOnHostThread(s);
             ASSERT_TRUE(paused->Wait());
         },
         // Either order of the end and the pause's end must do.
         [&] { resume->Raise(); }, [&](HostSession&) { starter->join(); }},
        {"the worker held inside a plate's write",
         [&](HostSession& s) {
             s.host.SetReentry([&](const std::string& operation, KESUHost::DeviceHost&) {
                 if (operation != "WriteSamples" || heldWorker.exchange(GetCurrentThreadId()) != 0) return;
                 paused->Raise();
                 // Let go once the ending told this worker to quit: what the
                 // write returns into must stand until the worker has ended.
                 EXPECT_TRUE(resume->Wait());
             });
             ASSERT_TRUE(s.Start());
             ASSERT_TRUE(UsbAmpSim::HandOverBlock());
             ASSERT_TRUE(paused->Wait());
         },
         [&] {}, [&](HostSession&) {}},
        {"a host thread in a slow log line of the placeholder's start",
         [&](HostSession& s) {
             // Read by the start; not announced, so that the worker stays idle.
             ZentuDigitalDevice::IParameterValueEnum rate;
             ASSERT_TRUE(s.placeholder->ReadValue("SampleRate", rate));
             rate.SetValue("1999");
             ASSERT_TRUE(s.placeholder->SetValue("SampleRate", rate));
             s.host.SetHostReentry([&](const std::string&, const std::string& text) {
                 if (text != "Sample rate 1999 adjusted to 2000 to match devices") return;
                 paused->Raise();
                 // Until the ending is over, or the whole process is stuck
                 // before it told any worker to quit: the ending waits for this
                 // call. The ender alone may also sleep on its way there, for
                 // as long as a new worker takes to start.
                 const auto giveUp = std::chrono::steady_clock::now() + kSafetyNet;
                 while (!ended && (!OthersAsleep() || quitPosted)) {
                     ASSERT_LT(std::chrono::steady_clock::now(), giveUp);
                     std::this_thread::yield();
                 }
                 EXPECT_FALSE(quitPosted) << "the devices were released under a call";
             });
             startOnHostThread(s);
             ASSERT_TRUE(paused->Wait());
         },
         [&] {},
         [&](HostSession&) {
             starter->join();
             // What the start asked for reached the amplifiers before the library went.
             EXPECT_EQ(1u, LibraryCalls("fmBroadcastStart"));
         }},
    };

    // A second Initialise must release the busy service before the busy placeholder device.
    enum Ending { kShutdown, kUnload, kInitialise };
    const char* const endings[] = {", Shutdown", ", unloaded without Shutdown", ", Initialise again"};
    for (const Busy& busy : states)
        for (const Ending ending : {kShutdown, kUnload, kInitialise}) {
            SCOPED_TRACE(std::string(busy.what) + endings[ending]);
            UsbAmpSim::Reset();
            UsbAmpSim::SetAmplifiers(Amplifiers(2));
            sleeps_.SetPauseCallback(nullptr);
            paused.reset(new Signal);
            resume.reset(new Signal);
            starterId = heldWorker = 0;
            ended = quitPosted = false;
            WinApi::SetPostHook([&](DWORD thread, UINT message) {
                if (message != KESU::VKESUDriverService::WM_DRIVER_QUIT) return;
                quitPosted = true;
                if (thread == heldWorker) resume->Raise();
            });
            {
                HostSession s;
                UnloadAtEnd unload{*this};
                KESUHost::PluginModule& module = Load();
                ASSERT_TRUE(s.Boot(module));
                ASSERT_TRUE(s.Detect());
                ASSERT_EQ(2u, s.plates.size());
                busy.enter(s);
                if (HasFatalFailure()) return;

                std::thread ender([&] {
                    if (ending == kInitialise) module.Initialise(&s.host);
                    if (ending != kUnload) module.Shutdown();
                    Unload();
                    ended = true;
                });
                busy.release();
                ender.join();
                busy.after(s);
                EXPECT_EQ(nullptr, dlopen(KESU_MODULE_FILE, RTLD_NOW | RTLD_NOLOAD));
                EXPECT_EQ(1u, LibraryCalls("fmDLLShutDown"));
                const size_t written = s.plates[0]->PacketCount();
                // Nothing is left to write: a block handed over now reaches nobody.
                EXPECT_FALSE(UsbAmpSim::HandOverBlock());
                EXPECT_EQ(written, s.plates[0]->PacketCount());
            }
        }
}

}  // namespace
}  // namespace KESUTest
