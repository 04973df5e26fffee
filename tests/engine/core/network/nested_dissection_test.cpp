// The nested dissection ordering (core/network/nested_dissection.h): a permutation
// of every graph, connected or not, and far less fill than a banded order on
// a grid.
#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <utility>
#include <vector>

#include "core/network/nested_dissection.h"

namespace {

using ductrix::core::nested_dissection_order;

// A symmetric pattern in compressed columns, the diagonal included (as a
// matrix has it).
struct Pattern {
    int n = 0;
    std::vector<int> outer, inner;

    Pattern(int nodes, const std::vector<std::pair<int, int>> &edges) : n(nodes) {
        std::vector<std::set<int>> columns(static_cast<std::size_t>(n));
        for (int i = 0; i < n; ++i) columns[i].insert(i);
        for (const auto &e : edges) columns[e.first].insert(e.second), columns[e.second].insert(e.first);
        outer.push_back(0);
        for (const auto &c : columns) {
            inner.insert(inner.end(), c.begin(), c.end());
            outer.push_back(static_cast<int>(inner.size()));
        }
    }

    std::vector<int> order() const { return nested_dissection_order(n, outer.data(), inner.data()); }

    // Entries of the Cholesky factor below the diagonal when the columns
    // are eliminated in `order`: each eliminated node joins its remaining
    // neighbours into a clique.
    long fill(const std::vector<int> &order) const {
        std::vector<std::set<int>> adjacent(static_cast<std::size_t>(n));
        for (int j = 0; j < n; ++j)
            for (int p = outer[j]; p < outer[j + 1]; ++p)
                if (inner[p] != j) adjacent[j].insert(inner[p]);
        long entries = 0;
        for (int v : order) {
            std::vector<int> rest(adjacent[v].begin(), adjacent[v].end());
            entries += static_cast<long>(rest.size());
            for (int a : rest) {
                adjacent[a].erase(v);
                for (int b : rest)
                    if (a != b) adjacent[a].insert(b);
            }
        }
        return entries;
    }
};

std::vector<std::pair<int, int>> grid_edges(int side, int first = 0) {
    std::vector<std::pair<int, int>> edges;
    for (int r = 0; r < side; ++r)
        for (int c = 0; c < side; ++c) {
            int i = first + r * side + c;
            if (c + 1 < side) edges.push_back({i, i + 1});
            if (r + 1 < side) edges.push_back({i, i + side});
        }
    return edges;
}

bool is_permutation(std::vector<int> order, int n) {
    std::sort(order.begin(), order.end());
    for (int k = 0; k < n; ++k)
        if (order[k] != k) return false;
    return static_cast<int>(order.size()) == n;
}

TEST(NestedDissection, OrdersEveryNodeOnceConnectedOrNot) {
    // Two grids apart and lone nodes; a path; a star (too shallow to cut),
    // and the star's leaves alone once its hub is cut; one node; none.
    std::vector<std::pair<int, int>> apart = grid_edges(12), second = grid_edges(9, 144);
    apart.insert(apart.end(), second.begin(), second.end());
    std::vector<std::pair<int, int>> path, star;
    for (int i = 0; i + 1 < 300; ++i) path.push_back({i, i + 1});
    for (int i = 1; i < 80; ++i) star.push_back({0, i});
    std::vector<std::pair<int, int>> star_of_paths;  // a hub, 500 spokes of 4 nodes
    for (int spoke = 0; spoke < 500; ++spoke) {
        star_of_paths.push_back({2000, 4 * spoke});
        for (int k = 0; k < 3; ++k) star_of_paths.push_back({4 * spoke + k, 4 * spoke + k + 1});
    }
    const Pattern cases[] = {Pattern(144 + 81 + 5, apart), Pattern(300, path), Pattern(80, star),
                             Pattern(2001, star_of_paths), Pattern(1, {}), Pattern(0, {})};
    for (const Pattern &p : cases) EXPECT_TRUE(is_permutation(p.order(), p.n)) << p.n << " nodes";
}

TEST(NestedDissection, LeavesFarLessFillThanABandedOrderOnAGrid) {
    // Row by row, a k x k grid's factor holds about k entries per node, twice
    // as many on a grid twice as wide; cut by separators it holds O(log k).
    double per_node[2][2];  // [side 20, 40][nested, banded]
    for (int s = 0; s < 2; ++s) {
        int side = 20 << s;
        Pattern grid(side * side, grid_edges(side));
        std::vector<int> banded(static_cast<std::size_t>(grid.n));
        for (int i = 0; i < grid.n; ++i) banded[i] = i;
        per_node[s][0] = static_cast<double>(grid.fill(grid.order())) / grid.n;
        per_node[s][1] = static_cast<double>(grid.fill(banded)) / grid.n;
    }
    EXPECT_LT(per_node[1][0], per_node[1][1] / 2);
    EXPECT_GT(per_node[1][1] / per_node[0][1], 1.9);
    EXPECT_LT(per_node[1][0] / per_node[0][0], 1.4);
}

}  // namespace
