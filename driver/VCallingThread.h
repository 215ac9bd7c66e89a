// What the calling thread holds of the module's locks, and whether it is
// inside the module at all.
//
// The module calls the host while it holds a device's lock or the driver's
// state lock (a log line, the clock, a parameter, a status notice, a sample
// write), and the host may call back in from there, on that same thread. Such
// a call must neither wait for a lock its own thread holds nor take one
// against the lock order (a device's lock, then a plate's, then the driver's
// state lock): either way the host's process would hang. So every thread
// keeps here the locks it holds, innermost first, and what it was asked
// meanwhile that has to wait until it holds none.
#pragma once

#include <exception>

#include <boost/function.hpp>
#include <boost/thread/locks.hpp>
#include <boost/thread/mutex.hpp>

namespace KESU {

class VCallingThread {
public:
    // What one thread holds and was asked; kept by the .cpp, one per thread.
    struct Record;

    // Marks the calling thread as holding `what` (a mutex, or the driver
    // worker's turn at the devices) from construction until Release or
    // destruction, on the thread that made it. Once the thread holds nothing
    // any more, what was deferred meanwhile runs there.
    class Holding {
    public:
        explicit Holding(const void* what);
        // Also ends the mark; a deferred step's exception goes on from here
        // unless another one is already on its way.
        ~Holding() noexcept(false);
        Holding(const Holding&) = delete;
        Holding& operator=(const Holding&) = delete;

        // Ends the mark; the first exception of the steps it ran goes on.
        void Release();

    private:
        friend class VCallingThread;
        std::exception_ptr End();

        const void* what_;
        // The thread's record, looked up once: the data path holds a lock per
        // plate and block.
        Record* const thread_;
        Holding* outer_;
        bool held_ = true;
    };

    // Marks the calling thread as inside the module (in a call into it, or
    // the driver's worker) while it lives.
    class Inside {
    public:
        Inside();
        ~Inside();
        Inside(const Inside&) = delete;
        Inside& operator=(const Inside&) = delete;
    };

    // Any thread, about itself.
    static bool Holds(const void* what);
    static bool HoldsAny();
    static bool IsInside();

    // `step` runs on the calling thread once it holds nothing, after every
    // step deferred before it, each once: also a step deferred by a step. A
    // step that throws does not keep the next from running; the first
    // exception goes on once all have run. On a thread that holds nothing,
    // it runs at once.
    static void Defer(const boost::function<void()>& step);

private:
    // Runs what was deferred, unless the thread holds something or is
    // already running them further up; answers the first exception.
    static std::exception_ptr RunDeferred(Record& thread);
};

// A mutex held the way boost::unique_lock holds it, with the calling thread
// marked as its holder (VCallingThread) meanwhile. Letting it go runs what the
// thread was asked to do once it holds nothing.
class VHeldLock {
public:
    explicit VHeldLock(boost::mutex& mutex) : lock_(mutex), holding_(&mutex) {}
    // Adopts a lock the caller took.
    explicit VHeldLock(boost::unique_lock<boost::mutex>&& taken)
        : lock_(std::move(taken)), holding_(lock_.mutex()) {}
    ~VHeldLock() noexcept(false) {
        if (lock_.owns_lock()) lock_.unlock();
    }
    VHeldLock(const VHeldLock&) = delete;
    VHeldLock& operator=(const VHeldLock&) = delete;

    void unlock() {
        lock_.unlock();
        holding_.Release();
    }

private:
    // Declared in this order: the mark ends after the mutex is let go.
    boost::unique_lock<boost::mutex> lock_;
    VCallingThread::Holding holding_;
};

}  // namespace KESU
