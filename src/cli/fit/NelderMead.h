// Nelder-Mead's downhill simplex: the minimum of a cost over N free coordinates, from a start
// and a first step along each, without derivatives.
#pragma once

#include <algorithm>
#include <array>
#include <cstddef>
#include <functional>

namespace qvfit {

template <size_t N>
struct SimplexResult {
    std::array<double, N> best;  // the cheapest point evaluated
    double cost;                 // at `best`
    int evaluations;             // costs computed, the first N + 1 included
};

// Stops once `evaluations` costs are computed (a step under way may add two more) or `stop`
// says so between steps. The points are not held anywhere: bounds are the cost's to keep,
// by clamping or by pricing what lies outside.
template <size_t N>
SimplexResult<N> NelderMead(const std::function<double(const std::array<double, N>&)>& cost,
                            const std::array<double, N>& start, double step, int evaluations,
                            const std::function<bool()>& stop) {
    using Point = std::array<double, N>;
    std::array<Point, N + 1> points;
    std::array<double, N + 1> costs;
    points[0] = start;
    for (size_t i = 0; i < N; ++i) {
        points[i + 1] = start;
        points[i + 1][i] += step;
    }
    int used = 0;
    for (size_t i = 0; i < N + 1; ++i, ++used) costs[i] = cost(points[i]);
    while (used < evaluations && !stop()) {
        std::array<size_t, N + 1> order;
        for (size_t i = 0; i < N + 1; ++i) order[i] = i;
        std::sort(order.begin(), order.end(), [&](size_t a, size_t b) {
            return costs[a] < costs[b] || (costs[a] == costs[b] && a < b);
        });
        const size_t worst = order[N];
        Point centre{};
        for (size_t k = 0; k < N; ++k) {
            for (size_t i = 0; i < N; ++i) centre[i] += points[order[k]][i] / static_cast<double>(N);
        }
        const auto along = [&](double t) {
            Point p;
            for (size_t i = 0; i < N; ++i) p[i] = centre[i] + t * (points[worst][i] - centre[i]);
            return p;
        };
        const Point reflected = along(-1.0);
        const double reflectedCost = cost(reflected);
        ++used;
        if (reflectedCost < costs[order[0]]) {
            const Point expanded = along(-2.0);
            const double expandedCost = cost(expanded);
            ++used;
            if (expandedCost < reflectedCost) {
                points[worst] = expanded, costs[worst] = expandedCost;
            } else {
                points[worst] = reflected, costs[worst] = reflectedCost;
            }
        } else if (reflectedCost < costs[order[N - 1]]) {
            points[worst] = reflected, costs[worst] = reflectedCost;
        } else {
            const Point contracted = along(0.5);
            const double contractedCost = cost(contracted);
            ++used;
            if (contractedCost < costs[worst]) {
                points[worst] = contracted, costs[worst] = contractedCost;
            } else {
                // Shrink towards the best point.
                for (size_t k = 1; k < N + 1 && used < evaluations; ++k) {
                    const size_t j = order[k];
                    for (size_t i = 0; i < N; ++i) {
                        points[j][i] = 0.5 * (points[j][i] + points[order[0]][i]);
                    }
                    costs[j] = cost(points[j]);
                    ++used;
                }
            }
        }
    }
    const size_t best =
        static_cast<size_t>(std::min_element(costs.begin(), costs.end()) - costs.begin());
    return {points[best], costs[best], used};
}

}  // namespace qvfit
