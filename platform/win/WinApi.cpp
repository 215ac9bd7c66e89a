/*
 * Emulates part of the Windows thread-message API with standard C++ threads. Each thread gets a
 * lazily assigned id, and on its first peek or get a queue registered under that id in a shared
 * registry. PostThreadMessageW finds the queue under the registry lock, appends under the queue's
 * own lock and wakes waiters; GetMessageW blocks until a message within its filter arrives, while
 * PeekMessageW returns at once. Sleep and posts can be intercepted by hooks set through WinApi,
 * which are copied under their mutex and called outside it.
 */
#include "platform/win/WinApi.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <thread>

#define WINAPI_EXPORT __attribute__((visibility("default")))

namespace {

struct MessageQueue {
    std::mutex mutex;
    std::condition_variable arrived;
    std::deque<MSG> messages;
};

// Queues by thread id. Leaked on purpose: threads may still end (and so
// unregister) while the process runs its static destructors.
struct Registry {
    std::mutex mutex;
    std::map<DWORD, std::shared_ptr<MessageQueue>> queues;
};

Registry& registry() {
    static Registry* instance = new Registry;
    return *instance;
}

// Ids count up from here, one per thread that asks, so a zero in t_threadId marks a thread with no
// id yet.
std::atomic<DWORD> nextThreadId{0x1000};

// The calling thread's own queue; it is unregistered when the thread ends, so
// later posts to that id fail as they do on Windows.
struct ThreadQueue {
    DWORD id = 0;
    std::shared_ptr<MessageQueue> queue;

    ~ThreadQueue() {
        if (!queue) return;
        Registry& r = registry();
        std::lock_guard<std::mutex> lock(r.mutex);
        r.queues.erase(id);
    }
};

thread_local DWORD t_threadId = 0;
thread_local ThreadQueue t_queue;

MessageQueue& ownQueue() {
    if (!t_queue.queue) {
        t_queue.id = GetCurrentThreadId();
        t_queue.queue = std::make_shared<MessageQueue>();
        Registry& r = registry();
        std::lock_guard<std::mutex> lock(r.mutex);
        r.queues[t_queue.id] = t_queue.queue;
    }
    return *t_queue.queue;
}

// A filter of 0 to 0 takes any message; otherwise both bounds are inclusive, so 5 to 5 takes only
// message 5.
bool inRange(UINT message, UINT filterMin, UINT filterMax) {
    if (filterMin == 0 && filterMax == 0) return true;
    return message >= filterMin && message <= filterMax;
}

// Caller holds queue.mutex.
bool takeFirst(MessageQueue& queue, MSG* msg, UINT filterMin, UINT filterMax, bool remove) {
    // Takes the oldest message in range, leaving earlier out-of-range ones queued; with remove
    // false the match stays queued too.
    for (auto it = queue.messages.begin(); it != queue.messages.end(); ++it) {
        if (!inRange(it->message, filterMin, filterMax)) continue;
        if (msg) *msg = *it;
        if (remove) queue.messages.erase(it);
        return true;
    }
    return false;
}

std::mutex sleepHookMutex;
std::function<void(DWORD)> sleepHook;
std::mutex postHookMutex;
std::function<void(DWORD, UINT)> postHook;
std::atomic<bool> postHookSet{false};

}  // namespace

extern "C" {

WINAPI_EXPORT DWORD GetCurrentThreadId(void) {
    if (t_threadId == 0) t_threadId = nextThreadId.fetch_add(1);
    return t_threadId;
}

WINAPI_EXPORT BOOL PostThreadMessageW(DWORD idThread, UINT msg, WPARAM wParam, LPARAM lParam) {
    std::shared_ptr<MessageQueue> queue;
    {
        Registry& r = registry();
        std::lock_guard<std::mutex> lock(r.mutex);
        auto it = r.queues.find(idThread);
        if (it == r.queues.end()) return FALSE;
        // Holding a copy keeps the queue alive after the registry lock is released, even if the
        // target thread ends and unregisters meanwhile.
        queue = it->second;
    }
    {
        std::lock_guard<std::mutex> lock(queue->mutex);
        // A full queue refuses the post and the message is dropped.
        if (queue->messages.size() >= WinApi::kPostedMessageLimit) return FALSE;
        queue->messages.push_back(MSG{nullptr, msg, wParam, lParam});
    }
    queue->arrived.notify_all();
    // The flag lets posts skip the hook mutex when no hook is set; the hook runs after the message
    // is queued and without any lock held.
    if (postHookSet.load()) {
        std::function<void(DWORD, UINT)> hook;
        {
            std::lock_guard<std::mutex> lock(postHookMutex);
            hook = postHook;
        }
        if (hook) hook(idThread, msg);
    }
    return TRUE;
}

WINAPI_EXPORT BOOL PeekMessageW(MSG* msg, HWND, UINT filterMin, UINT filterMax, UINT removeMsg) {
    MessageQueue& queue = ownQueue();
    std::lock_guard<std::mutex> lock(queue.mutex);
    return takeFirst(queue, msg, filterMin, filterMax, (removeMsg & PM_REMOVE) != 0) ? TRUE : FALSE;
}

WINAPI_EXPORT BOOL GetMessageW(MSG* msg, HWND, UINT filterMin, UINT filterMax) {
    MessageQueue& queue = ownQueue();
    MSG taken{};
    std::unique_lock<std::mutex> lock(queue.mutex);
    // The predicate removes the match while the lock is held, so two waiters never take the same
    // message; messages outside the filter stay and the wait continues.
    queue.arrived.wait(lock, [&] { return takeFirst(queue, &taken, filterMin, filterMax, true); });
    if (msg) *msg = taken;
    // WM_QUIT is still removed and copied out, only the return value differs.
    return taken.message == WM_QUIT ? FALSE : TRUE;
}

WINAPI_EXPORT void Sleep(DWORD milliseconds) {
    std::function<void(DWORD)> hook;
    {
        std::lock_guard<std::mutex> lock(sleepHookMutex);
        hook = sleepHook;
    }
    if (hook) {
        hook(milliseconds);
        return;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds));
}
}

namespace WinApi {

WINAPI_EXPORT void SetSleepHook(std::function<void(DWORD)> hook) {
    std::lock_guard<std::mutex> lock(sleepHookMutex);
    sleepHook = std::move(hook);
}

WINAPI_EXPORT void SetPostHook(std::function<void(DWORD idThread, UINT msg)> hook) {
    std::lock_guard<std::mutex> lock(postHookMutex);
    // The flag mirrors whether a non-empty hook is stored, so clearing the hook lets posts stop
    // locking.
    postHookSet = static_cast<bool>(hook);
    postHook = std::move(hook);
}

}  // namespace WinApi
