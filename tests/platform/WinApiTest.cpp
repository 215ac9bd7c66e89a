/*
 * Tests the thread-id, thread-message and sleep calls reached through platform/win/WinApi.h,
 * together with the post hook, the sleep hook and the SleepRecorder built on it. The message tests
 * fix when PostThreadMessageW succeeds or fails, the order messages arrive in, how the queue is
 * filtered and how far it can fill. A thread needs a queue before a post to it can succeed, so
 * most tests call PeekMessageW first. Tests that post to the test thread itself take every message
 * back out, because later tests run on that same thread.
 */
#include <gtest/gtest.h>

#include <map>
#include <mutex>
#include <set>
#include <thread>
#include <vector>

#include "platform/win/WinApi.h"
#include "tests/support/Signal.h"
#include "tests/support/SleepRecorder.h"

namespace {

using KESUTest::Signal;

// Nine threads in all, the test thread and eight workers, must give nine different ids, none of
// them 0, and each thread must get the same id on every call.
TEST(ThreadIdTest, StableNonZeroAndDistinctPerThread) {
    const DWORD mine = GetCurrentThreadId();
    EXPECT_NE(0u, mine);
    EXPECT_EQ(mine, GetCurrentThreadId());

    // The set starts with this thread's id, so a worker that got the same id would leave the count
    // at 8.
    std::set<DWORD> ids{mine};
    std::mutex mutex;
    std::vector<std::thread> threads;
    for (int i = 0; i < 8; ++i)
        threads.emplace_back([&] {
            DWORD id = GetCurrentThreadId();
            EXPECT_EQ(id, GetCurrentThreadId());
            std::lock_guard<std::mutex> lock(mutex);
            ids.insert(id);
        });
    for (auto& t : threads) t.join();
    // Expecting 9 proves that all nine ids differ, since the set keeps duplicates only once.
    EXPECT_EQ(9u, ids.size());
    EXPECT_EQ(0u, ids.count(0));
}

// The target thread never calls PeekMessageW before the post, so it has no queue yet.
TEST(ThreadMessageTest, PostBeforeTheTargetHasAQueueFailsAndIsLost) {
    Signal idKnown, posted;
    DWORD targetId = 0;
    // It starts true, so the test also fails if the thread body never reaches its PeekMessageW.
    bool foundAfterwards = true;
    std::thread target([&] {
        targetId = GetCurrentThreadId();
        idKnown.Raise();
        // The post below must happen before the target looks at its queue, so the thread waits
        // here for it.
        ASSERT_TRUE(posted.Wait());
        MSG msg;
        // Its first PeekMessageW gives the thread a queue, and finding nothing there shows that
        // the refused post was not kept anywhere.
        foundAfterwards = PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE) != FALSE;
    });
    ASSERT_TRUE(idKnown.Wait());
    EXPECT_EQ(FALSE, PostThreadMessageW(targetId, WM_USER + 1, 0, 0));
    posted.Raise();
    target.join();
    EXPECT_FALSE(foundAfterwards);
}

// Four senders each post 500 messages with their own message id and a running wParam. Each
// sender's numbers must arrive complete and in order, while the senders may interleave freely.
TEST(ThreadMessageTest, PostsFromManyThreadsArriveInOrderPerSenderAndNoneIsLost) {
    constexpr int kSenders = 4;
    constexpr int kPerSender = 500;
    Signal queueReady;
    DWORD targetId = 0;
    std::map<UINT, std::vector<WPARAM>> received;
    std::thread target([&] {
        MSG msg;
        // The queue must exist before the id is published, or the first posts would fail as in the
        // test above.
        PeekMessageW(&msg, nullptr, 0, 0, PM_NOREMOVE);
        targetId = GetCurrentThreadId();
        queueReady.Raise();
        // Exactly 2000 GetMessageW calls are made, so a lost message leaves the target waiting and
        // join never returns.
        for (int i = 0; i < kSenders * kPerSender; ++i) {
            ASSERT_NE(FALSE, GetMessageW(&msg, nullptr, 0, 0));
            received[msg.message].push_back(msg.wParam);
        }
    });
    ASSERT_TRUE(queueReady.Wait());
    std::vector<std::thread> senders;
    for (int s = 0; s < kSenders; ++s)
        senders.emplace_back([&, s] {
            for (int i = 0; i < kPerSender; ++i)
                EXPECT_NE(FALSE, PostThreadMessageW(targetId, WM_USER + s, static_cast<WPARAM>(i), 0));
        });
    for (auto& t : senders) t.join();
    target.join();

    // One map entry per sender shows that no message id was changed along the way.
    ASSERT_EQ(static_cast<size_t>(kSenders), received.size());
    for (int s = 0; s < kSenders; ++s) {
        const std::vector<WPARAM>& seq = received[WM_USER + s];
        ASSERT_EQ(static_cast<size_t>(kPerSender), seq.size());
        for (int i = 0; i < kPerSender; ++i) EXPECT_EQ(static_cast<WPARAM>(i), seq[i]);
    }
}

// Both messages go to this thread's own queue and come out in posting order. The user message
// comes first with its wParam and lParam intact, and then GetMessageW answers FALSE for WM_QUIT
// while still filling msg.
TEST(ThreadMessageTest, GetMessageAnswersZeroForQuitAndNonZeroOtherwise) {
    MSG msg;
    PeekMessageW(&msg, nullptr, 0, 0, PM_NOREMOVE);
    const DWORD me = GetCurrentThreadId();
    ASSERT_NE(FALSE, PostThreadMessageW(me, WM_USER + 7, 11, 22));
    ASSERT_NE(FALSE, PostThreadMessageW(me, WM_QUIT, 0, 0));

    EXPECT_NE(FALSE, GetMessageW(&msg, nullptr, 0, 0));
    EXPECT_EQ(WM_USER + 7, msg.message);
    EXPECT_EQ(11u, msg.wParam);
    EXPECT_EQ(22, msg.lParam);
    EXPECT_EQ(FALSE, GetMessageW(&msg, nullptr, 0, 0));
    EXPECT_EQ(WM_QUIT, msg.message);
}

TEST(ThreadMessageTest, GetMessageWaitsForALaterPost) {
    Signal queueReady;
    DWORD targetId = 0;
    UINT got = 0;
    std::thread target([&] {
        MSG msg;
        PeekMessageW(&msg, nullptr, 0, 0, PM_NOREMOVE);
        targetId = GetCurrentThreadId();
        queueReady.Raise();
        // GetMessageW is called while the queue is still empty, so the message can only come from
        // the post made after queueReady.
        if (GetMessageW(&msg, nullptr, 0, 0)) got = msg.message;
    });
    ASSERT_TRUE(queueReady.Wait());
    ASSERT_NE(FALSE, PostThreadMessageW(targetId, 1133, 0, 0));
    target.join();
    EXPECT_EQ(1133u, got);
}

TEST(ThreadMessageTest, PostToAThreadThatEndedFails) {
    DWORD targetId = 0;
    std::thread target([&] {
        MSG msg;
        PeekMessageW(&msg, nullptr, 0, 0, PM_NOREMOVE);
        targetId = GetCurrentThreadId();
        // This post succeeds, but nobody takes it before the thread ends.
        EXPECT_NE(FALSE, PostThreadMessageW(targetId, WM_USER, 0, 0));
    });
    target.join();
    // The id of a thread that has ended no longer accepts posts, even though that thread once had
    // a queue.
    EXPECT_EQ(FALSE, PostThreadMessageW(targetId, WM_USER, 0, 0));
}

// The hook sees what was queued, where, on the posting thread; a refused post is no post.
TEST(ThreadMessageTest, ThePostHookSeesEveryQueuedPostOnThePostingThread) {
    MSG msg;
    // This gives the test thread a queue before any post is made.
    PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE);
    const DWORD me = GetCurrentThreadId();
    std::vector<std::vector<DWORD>> seen;
    // The hook records the target id, the message and the thread the hook itself runs on.
    WinApi::SetPostHook([&](DWORD thread, UINT message) {
        seen.push_back({thread, message, GetCurrentThreadId()});
    });
    EXPECT_NE(FALSE, PostThreadMessageW(me, WM_USER + 7, 0, 0));
    // me + 100000 is used as an id that has no queue here. The refused post must not reach the
    // hook.
    EXPECT_EQ(FALSE, PostThreadMessageW(me + 100000, WM_USER + 8, 0, 0));
    WinApi::SetPostHook(nullptr);
    EXPECT_NE(FALSE, PostThreadMessageW(me, WM_USER + 9, 0, 0));
    // Only WM_USER + 7 appears. The refused post and the one made after the hook was cleared are
    // both missing.
    EXPECT_EQ((std::vector<std::vector<DWORD>>{{me, WM_USER + 7, me}}), seen);
    // WM_USER + 7 and WM_USER + 9 are still queued on the shared test thread, so they are removed
    // here.
    while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
    }
}

// A thread that falls behind costs bounded memory: its senders are told.
TEST(ThreadMessageTest, APostToAFullQueueFailsUntilAMessageIsTaken) {
    MSG msg;
    PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE);
    const DWORD me = GetCurrentThreadId();
    // This fills the queue to exactly kPostedMessageLimit entries, with wParam 0 up to limit − 1.
    for (WPARAM i = 0; i < WinApi::kPostedMessageLimit; ++i)
        ASSERT_NE(FALSE, PostThreadMessageW(me, WM_USER, i, 0)) << i;
    // With the queue full, even WM_QUIT is refused.
    EXPECT_EQ(FALSE, PostThreadMessageW(me, WM_QUIT, 0, 0));
    // Taking the oldest message, wParam 0, frees exactly one slot. WM_USER + 1 fits into it and
    // WM_USER + 2 is refused again.
    ASSERT_NE(FALSE, PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE));
    EXPECT_EQ(0u, msg.wParam);
    EXPECT_NE(FALSE, PostThreadMessageW(me, WM_USER + 1, 0, 0));
    EXPECT_EQ(FALSE, PostThreadMessageW(me, WM_USER + 2, 0, 0));
    size_t taken = 0;
    while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) ++taken;
    // After that the queue holds limit − 1 of the first posts plus WM_USER + 1, again limit
    // messages in all, and WM_USER + 1 comes out last.
    EXPECT_EQ(WinApi::kPostedMessageLimit, taken);
    EXPECT_EQ(WM_USER + 1, msg.message);
}

TEST(ThreadMessageTest, PeekHonoursTheFilterAndTheRemoveFlag) {
    MSG msg;
    PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE);  // creates the queue; empty
    const DWORD me = GetCurrentThreadId();
    ASSERT_NE(FALSE, PostThreadMessageW(me, 100, 1, 0));
    ASSERT_NE(FALSE, PostThreadMessageW(me, 200, 2, 0));

    // The range 150 to 250 skips message 100, so 200 is found even though it was posted after 100.
    ASSERT_NE(FALSE, PeekMessageW(&msg, nullptr, 150, 250, PM_NOREMOVE));
    EXPECT_EQ(200u, msg.message);
    ASSERT_NE(FALSE, PeekMessageW(&msg, nullptr, 150, 250, PM_REMOVE));
    EXPECT_EQ(200u, msg.message);
    // With 200 removed nothing is left in the range, yet 100 is still queued for the unfiltered
    // peek below.
    EXPECT_EQ(FALSE, PeekMessageW(&msg, nullptr, 150, 250, PM_REMOVE));
    ASSERT_NE(FALSE, PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE));
    EXPECT_EQ(100u, msg.message);
    EXPECT_EQ(FALSE, PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE));
}

// The recorder keeps each Sleep argument with the id of the thread that called Sleep, in call
// order per thread.
TEST(SleepHookTest, RecorderKeepsEveryPauseWithItsThread) {
    KESUTest::SleepRecorder recorder;
    Sleep(250);
    DWORD otherId = 0;
    std::thread other([&] {
        otherId = GetCurrentThreadId();
        Sleep(13000);
        Sleep(500);
    });
    other.join();
    Sleep(1000);

    EXPECT_EQ((std::vector<DWORD>{250, 1000}), recorder.PausesOf(GetCurrentThreadId()));
    EXPECT_EQ((std::vector<DWORD>{13000, 500}), recorder.PausesOf(otherId));
    // Milliseconds holds the pauses of both threads together, four here.
    EXPECT_EQ(4u, recorder.Milliseconds().size());
    recorder.Clear();
    EXPECT_TRUE(recorder.Pauses().empty());
}

// The callback may read the recorder (a callback run under its lock would
// deadlock here) and already finds its own pause recorded.
TEST(SleepHookTest, ThePauseCallbackRunsOnThePausingThreadAfterThePauseIsRecorded) {
    // The callback gets each pause, and this records what the recorder already holds at that
    // moment, on the pausing thread.
    KESUTest::SleepRecorder recorder;
    struct Seen {
        DWORD milliseconds;
        DWORD threadId;
        size_t recorded;
    };
    std::mutex seenMutex;
    std::vector<Seen> seen;
    recorder.SetPauseCallback([&](DWORD ms) {
        // Calling Pauses from inside the callback is the point of the test: it must not deadlock.
        const size_t recorded = recorder.Pauses().size();
        std::lock_guard<std::mutex> lock(seenMutex);
        seen.push_back(Seen{ms, GetCurrentThreadId(), recorded});
    });
    Sleep(250);
    DWORD otherId = 0;
    std::thread other([&] {
        otherId = GetCurrentThreadId();
        Sleep(500);
    });
    other.join();
    // The callback is cleared before Sleep(1000), so that pause is recorded without being seen.
    recorder.SetPauseCallback(nullptr);
    Sleep(1000);

    ASSERT_EQ(2u, seen.size());
    EXPECT_EQ(250u, seen[0].milliseconds);
    EXPECT_EQ(GetCurrentThreadId(), seen[0].threadId);
    // A count of 1 during the first callback shows that its own pause was recorded before the
    // callback ran.
    EXPECT_EQ(1u, seen[0].recorded);
    EXPECT_EQ(500u, seen[1].milliseconds);
    EXPECT_EQ(otherId, seen[1].threadId);
    EXPECT_EQ(2u, seen[1].recorded);
    // Cleared, the callback is no longer called, and the pause is still recorded.
    EXPECT_EQ((std::vector<DWORD>{250, 500, 1000}), recorder.Milliseconds());
}

TEST(SleepHookTest, RemovingTheHookRestoresRealSleeping) {
    int probed = 0;
    // While this hook is set, Sleep calls the lambda instead, so probed counts the calls.
    WinApi::SetSleepHook([&probed](DWORD) { ++probed; });
    Sleep(7);
    EXPECT_EQ(1, probed);
    WinApi::SetSleepHook(nullptr);
    // After the hook is cleared, Sleep(0) no longer reaches the lambda.
    Sleep(0);
    EXPECT_EQ(1, probed);

    {
        KESUTest::SleepRecorder first;
        Sleep(7);
        // A recorder that is destroyed must take its hook with it, so the Sleep(0) below reaches
        // neither recorder, and the second recorder starts empty.
        EXPECT_EQ(1u, first.Pauses().size());
    }
    Sleep(0);  // must not reach the destroyed recorder
    KESUTest::SleepRecorder second;
    EXPECT_TRUE(second.Pauses().empty());
}

}  // namespace
