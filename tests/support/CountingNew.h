#pragma once

#include <atomic>

/// For a test program of its own that counts every allocation: CountingNew.cpp, linked
/// into it, replaces the global `operator new` and `operator delete` with ones that keep
/// these counts of the bytes the heap hands out.
namespace testing_support {

/// The bytes allocated and not yet freed.
extern std::atomic<long long> liveBytes;
/// The most `liveBytes` has been since it was last set (a test sets it to start afresh).
extern std::atomic<long long> peakBytes;

}  // namespace testing_support
