// Host threads and the driver's worker share the devices' locks. In a flood
// the worker takes the placeholder device's lock for every block and again
// microseconds after letting it go, and a host may call from any number of
// threads back to back; a mutex hands itself to no waiter in particular, so
// either side could wait for seconds. Turns settle it: each worker callback
// is a turn, which waits for the host threads already waiting for a device's
// lock when it begins, and no others; host threads that come during the turn
// wait until it ends. So a host call gets its lock within the block being
// handled and the next, and the worker never waits for a stream of newcomers.
//
// The placeholder device owns one and shares it with every plate it makes,
// which also lets the module wait for the host's calls into them to return
// before it releases them.
#pragma once

#include <atomic>

#include <boost/shared_ptr.hpp>
#include <boost/thread/condition_variable.hpp>
#include <boost/thread/locks.hpp>
#include <boost/thread/mutex.hpp>

#include "driver/VCallingThread.h"

namespace KESU {

class VHostTurns {
public:
    // Any thread entering a device operation: the call counts as under way
    // while this lives, and the thread as inside the module. A device on its
    // own (no turns) counts nothing.
    class Call {
    public:
        explicit Call(const boost::shared_ptr<VHostTurns>& turns) : turns_(turns) {
            if (turns_) turns_->calls_.fetch_add(1);
        }
        ~Call() {
            if (turns_ && turns_->calls_.fetch_sub(1) == 1 && turns_->ending_.load()) turns_->Notify();
        }
        Call(const Call&) = delete;
        Call& operator=(const Call&) = delete;

    private:
        // Its own reference: once the count is down, the module may release
        // the devices, and these turns with them, before this call has ended.
        const boost::shared_ptr<VHostTurns> turns_;
        VCallingThread::Inside inside_;
    };

    // The worker, holding nothing, for the whole of a callback that takes the
    // placeholder device's lock. Host threads calling in from inside the
    // callback hold a lock and pass; what they defer runs once the turn has
    // ended, as calls of their own.
    class WorkerTurn {
    public:
        explicit WorkerTurn(VHostTurns& turns) : turns_(turns), holding_(turns.Close()) {}
        ~WorkerTurn() noexcept(false) { turns_.Open(); }
        WorkerTurn(const WorkerTurn&) = delete;
        WorkerTurn& operator=(const WorkerTurn&) = delete;

    private:
        VHostTurns& turns_;
        VCallingThread::Holding holding_;
    };

    // Host threads: takes a device's mutex for the caller, once no turn of the
    // worker is under way. A thread that already holds a lock of the module is
    // calling from inside a callback: it neither waits for a turn, which might
    // wait for it, nor counts as waiting.
    boost::unique_lock<boost::mutex> Lock(boost::mutex& deviceMutex) {
        if (VCallingThread::HoldsAny()) return boost::unique_lock<boost::mutex>(deviceMutex);
        waiting_.fetch_add(1);
        if (closed_.load()) WaitForTurnToEnd();
        boost::unique_lock<boost::mutex> lock(deviceMutex);
        Arrived();
        return lock;
    }

    // The module, on a thread that is inside no call: returns once no call
    // into the devices is under way. A call that begins later is outside the
    // host's calling order, which ends with Shutdown.
    void WaitForCalls() {
        ending_.store(true);
        boost::unique_lock<boost::mutex> lock(gate_);
        while (calls_.load() != 0) changed_.wait(lock);
    }

private:
    const void* Close() {
        closed_.store(true);
        if (waiting_.load() != 0) {
            boost::unique_lock<boost::mutex> lock(gate_);
            while (waiting_.load() != 0) changed_.wait(lock);
        }
        return this;
    }
    void Open() {
        closed_.store(false);
        if (atGate_.load() == 0) return;
        boost::lock_guard<boost::mutex> lock(gate_);
        // Those who came during the turn count as waiting from now on, before
        // they are even awake: the next turn waits for them.
        waiting_.fetch_add(atGate_.exchange(0));
        ++turnsEnded_;
        opened_.notify_all();
    }
    // A host thread counted as waiting that found a turn under way: it backs
    // out, so that the turn does not wait for it, unless the turn ended
    // meanwhile, and is counted again when the turn ends.
    void WaitForTurnToEnd() {
        boost::unique_lock<boost::mutex> lock(gate_);
        // Counted at the gate before it looks at closed_: an Open that saw
        // nobody at the gate came before this look.
        ++atGate_;
        if (!closed_.load()) {
            --atGate_;
            return;
        }
        if (waiting_.fetch_sub(1) == 1) changed_.notify_all();
        const unsigned turn = turnsEnded_;
        while (turnsEnded_ == turn) opened_.wait(lock);
    }
    // A host thread stopped waiting, with its lock or to come back later.
    void Arrived() {
        if (waiting_.fetch_sub(1) == 1 && closed_.load()) Notify();
    }
    void Notify() {
        boost::lock_guard<boost::mutex> lock(gate_);
        changed_.notify_all();
    }

    // Sequentially consistent, each paired with a look at the other side's:
    // a host thread counts itself, then looks at closed_; the worker closes,
    // then looks at waiting_. One of them sees the other.
    std::atomic<bool> closed_{false};
    std::atomic<int> waiting_{0};
    std::atomic<int> atGate_{0};  // raised under gate_
    unsigned turnsEnded_ = 0;     // under gate_
    std::atomic<int> calls_{0};
    std::atomic<bool> ending_{false};
    boost::mutex gate_;
    boost::condition_variable changed_;  // waiting_ or calls_ fell to 0
    boost::condition_variable opened_;
};

}  // namespace KESU
