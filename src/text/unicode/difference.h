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

// Myers' O((N+M)D) algorithm. eq compares one element of a with one of b.
template <typename A, typename B, typename Eq>
Difference difference(const std::vector<A>& a, const std::vector<B>& b, Eq eq) {
    const long n = static_cast<long>(a.size());
    const long m = static_cast<long>(b.size());
    Difference out{std::vector<bool>(a.size(), false), std::vector<bool>(b.size(), false)};
    // Common prefix and suffix need no search.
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
    std::vector<long> v(2 * max + 2, 0);
    std::vector<std::vector<long>> trace;
    long found = -1;
    for (long d = 0; d <= max && found < 0; ++d) {
        trace.push_back(v);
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
    // Walk the snapshots back from (N, M) to mark each step.
    long x = N, y = M;
    for (long d = found; d > 0; --d) {
        const std::vector<long>& pv = trace[d];
        const long k = x - y;
        long prevK;
        if (k == -d || (k != d && pv[offset + k - 1] < pv[offset + k + 1])) prevK = k + 1;
        else prevK = k - 1;
        const long prevX = pv[offset + prevK];
        const long prevY = prevX - prevK;
        while (x > prevX && y > prevY) --x, --y;
        if (prevK == k + 1) out.inserted[start + prevY] = true;  // down: b[prevY] inserted
        else out.removed[start + prevX] = true;                  // right: a[prevX] removed
        x = prevX;
        y = prevY;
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
