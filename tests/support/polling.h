#pragma once
// Waiting in tests for something another thread or process brings about.
#include <chrono>
#include <thread>

// Checks done() until it holds or limit has passed, running between() after
// each miss; gives whether it held. between() is where a test turns its own
// loop while it waits.
template <typename Done, typename Between>
bool waitFor(Done done, std::chrono::milliseconds limit, Between between) {
    const auto end = std::chrono::steady_clock::now() + limit;
    while (!done()) {
        if (std::chrono::steady_clock::now() >= end) return false;
        between();
    }
    return true;
}

// The same, looking again every 20 ms.
template <typename Done>
bool waitFor(Done done, std::chrono::milliseconds limit) {
    return waitFor(done, limit, [] { std::this_thread::sleep_for(std::chrono::milliseconds(20)); });
}
