#include "driver/VCallingThread.h"

#include <deque>
#include <utility>

namespace KESU {

// Plain, so that the data path reaches it without a guard of its own: the
// deferred steps are made only when a host calls back in.
struct VCallingThread::Record {
    VCallingThread::Holding* innermost;
    int inside;
    bool running;
    std::deque<boost::function<void()>>* deferred;
};

namespace {

thread_local VCallingThread::Record t_thread;

}  // namespace

VCallingThread::Holding::Holding(const void* what)
    : what_(what), thread_(&t_thread), outer_(thread_->innermost) {
    thread_->innermost = this;
}

VCallingThread::Holding::~Holding() noexcept(false) {
    if (!held_) return;
    const std::exception_ptr failure = End();
    // Unwinding already: the exception on its way is the first.
    if (failure && std::uncaught_exceptions() == 0) std::rethrow_exception(failure);
}

void VCallingThread::Holding::Release() {
    if (!held_) return;
    const std::exception_ptr failure = End();
    if (failure) std::rethrow_exception(failure);
}

std::exception_ptr VCallingThread::Holding::End() {
    held_ = false;
    Record& thread = *thread_;
    if (thread.innermost == this) {
        thread.innermost = outer_;
    } else {
        // Ended out of turn: taken out wherever it stands.
        for (Holding** link = &thread.innermost; *link != nullptr; link = &(*link)->outer_)
            if (*link == this) {
                *link = outer_;
                break;
            }
    }
    if (thread.innermost != nullptr || thread.deferred == nullptr) return nullptr;
    return RunDeferred(thread);
}

VCallingThread::Inside::Inside() {
    ++t_thread.inside;
}

VCallingThread::Inside::~Inside() {
    --t_thread.inside;
}

bool VCallingThread::Holds(const void* what) {
    for (const Holding* held = t_thread.innermost; held != nullptr; held = held->outer_)
        if (held->what_ == what) return true;
    return false;
}

bool VCallingThread::HoldsAny() {
    return t_thread.innermost != nullptr;
}

bool VCallingThread::IsInside() {
    return t_thread.inside > 0;
}

void VCallingThread::Defer(const boost::function<void()>& step) {
    VCallingThread::Record& thread = t_thread;
    if (thread.deferred == nullptr) thread.deferred = new std::deque<boost::function<void()>>;
    thread.deferred->push_back(step);
    if (thread.innermost == nullptr) {
        const std::exception_ptr failure = RunDeferred(thread);
        if (failure) std::rethrow_exception(failure);
    }
}

std::exception_ptr VCallingThread::RunDeferred(VCallingThread::Record& thread) {
    // A step that took a lock and let it go is still running: the steps
    // after it wait for it to end.
    if (thread.innermost != nullptr || thread.running || thread.deferred == nullptr) return nullptr;
    thread.running = true;
    std::exception_ptr failure;
    while (!thread.deferred->empty()) {
        const boost::function<void()> step = std::move(thread.deferred->front());
        thread.deferred->pop_front();
        try {
            step();
        } catch (...) {
            if (!failure) failure = std::current_exception();
        }
    }
    delete thread.deferred;
    thread.deferred = nullptr;
    thread.running = false;
    return failure;
}

}  // namespace KESU
