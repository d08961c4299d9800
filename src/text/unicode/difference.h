#pragma once

#include <cstddef>
#include <utility>
#include <vector>

namespace sorane::text {

// A minimal difference (insertions and removals only) turning a into b.
struct Difference {
    std::vector<bool> removed;   // per position of a
    std::vector<bool> inserted;  // per position of b
};

// Myers' O((N+M)D) algorithm. eq compares one element of a with one of b. The trace keeps only
// the diagonals each round reached: memory grows with D², not (N+M)·D, which matters when a
// short text is compared with a wide window.
template <typename A, typename B, typename Eq>
Difference difference(const std::vector<A>& a, const std::vector<B>& b, Eq eq) {
    const long n = static_cast<long>(a.size());
    const long m = static_cast<long>(b.size());
    Difference out{std::vector<bool>(a.size(), false), std::vector<bool>(b.size(), false)};
    long start = 0;
    while (start < n && start < m && eq(a[start], b[start])) ++start;
    long endA = n, endB = m;
    while (endA > start && endB > start && eq(a[endA - 1], b[endB - 1])) --endA, --endB;
    const long N = endA - start, M = endB - start;
    if (N == 0 || M == 0) {
        for (long i = start; i < endA; ++i) out.removed[i] = true;
        for (long j = start; j < endB; ++j) out.inserted[j] = true;
        return out;
    }
    const long max = N + M;
    const long offset = max;
    // Kept between calls: fresh large blocks cost a page fault per page.
    thread_local std::vector<long> v;
    thread_local std::vector<long> trace;
    thread_local std::vector<std::size_t> base;
    v.assign(static_cast<std::size_t>(2 * max + 2), 0);
    trace.clear();
    base.clear();
    // Round d starts from the furthest x of diagonals -(d-1)..d-1, stored from base[d].
    long found = -1;
    for (long d = 0; d <= max && found < 0; ++d) {
        base.push_back(trace.size());
        for (long k = -(d - 1); k <= d - 1; ++k) trace.push_back(v[offset + k]);
        for (long k = -d; k <= d; k += 2) {
            long x;
            if (k == -d || (k != d && v[offset + k - 1] < v[offset + k + 1])) x = v[offset + k + 1];
            else x = v[offset + k - 1] + 1;
            long y = x - k;
            while (x < N && y < M && eq(a[start + x], b[start + y])) ++x, ++y;
            v[offset + k] = x;
            if (x >= N && y >= M) {
                found = d;
                break;
            }
        }
    }
    long x = N, y = M;
    for (long d = found; d > 0; --d) {
        auto pv = [&](long k) { return trace[base[d] + static_cast<std::size_t>(k + d - 1)]; };
        const long k = x - y;
        long prevK;
        if (k == -d || (k != d && pv(k - 1) < pv(k + 1))) prevK = k + 1;
        else prevK = k - 1;
        const long prevX = pv(prevK);
        const long prevY = prevX - prevK;
        while (x > prevX && y > prevY) --x, --y;
        if (prevK == k + 1) out.inserted[start + prevY] = true;
        else out.removed[start + prevX] = true;
        x = prevX;
        y = prevY;
    }
    if (trace.capacity() > (std::size_t{1} << 20)) {
        // A rare huge comparison: do not hold on to its memory.
        std::vector<long>().swap(trace);
        std::vector<long>().swap(v);
    }
    return out;
}

template <typename T>
Difference difference(const std::vector<T>& a, const std::vector<T>& b) {
    return difference(a, b, [](const T& l, const T& r) { return l == r; });
}

// The common subsequence of a difference, as index pairs (i in a, j in b), in order.
inline std::vector<std::pair<std::size_t, std::size_t>> commonPairs(const Difference& d) {
    std::vector<std::pair<std::size_t, std::size_t>> out;
    std::size_t i = 0, j = 0;
    while (i < d.removed.size() && j < d.inserted.size()) {
        if (d.removed[i]) ++i;
        else if (d.inserted[j]) ++j;
        else out.emplace_back(i++, j++);
    }
    return out;
}

}  // namespace sorane::text
