// nested_dissection.cpp - George's nested dissection on level structures.
#include "network/nested_dissection.h"

#include <utility>

namespace ductrix {
namespace core {

namespace {

// Parts this small keep the reverse of their level structure's order.
const std::size_t kLeafSize = 8;
// Searches for a pseudo-peripheral node: each roots a level structure at a
// far end of the last one, while the structure deepens.
const int kPeripheralSearches = 3;

struct Graph {
    const int *outer, *inner;
    std::vector<int> part;   // the part each node is in; -1 once ordered
    std::vector<int> level;  // level of each node in the last structure of its part
};

// The level structure rooted at `root` within its part: `reached` in
// breadth-first order, `starts` the offset of each level in it (and the end).
void levels(Graph &g, int root, std::vector<int> &reached, std::vector<int> &starts) {
    int id = g.part[root];
    reached.clear();
    starts.clear();
    reached.push_back(root);
    g.level[root] = 0;
    starts.push_back(0);
    for (std::size_t head = 0; head < reached.size(); ++head) {
        int i = reached[head];
        if (g.level[i] == static_cast<int>(starts.size())) starts.push_back(static_cast<int>(head));
        for (int p = g.outer[i]; p < g.outer[i + 1]; ++p) {
            int j = g.inner[p];
            if (g.part[j] != id || g.level[j] >= 0) continue;
            g.level[j] = g.level[i] + 1;
            reached.push_back(j);
        }
    }
    starts.push_back(static_cast<int>(reached.size()));
}

void clear_levels(Graph &g, const std::vector<int> &nodes) {
    for (int i : nodes) g.level[i] = -1;
}

int degree_in_part(const Graph &g, int i) {
    int d = 0;
    for (int p = g.outer[i]; p < g.outer[i + 1]; ++p) d += g.part[g.inner[p]] == g.part[i] && g.inner[p] != i;
    return d;
}

struct Part {
    std::vector<int> nodes;
    int end;  // its nodes take the positions [end - size, end)
};

}  // namespace

std::vector<int> nested_dissection_order(int n, const int *outer, const int *inner) {
    std::vector<int> order(static_cast<std::size_t>(n));
    Graph g{outer, inner, std::vector<int>(n, 0), std::vector<int>(n, -1)};
    std::vector<Part> stack(1);
    stack[0].end = n;
    for (int i = 0; i < n; ++i) stack[0].nodes.push_back(i);
    int next_id = 1;
    std::vector<int> reached, starts, tried, tried_starts;
    while (!stack.empty()) {
        Part part = std::move(stack.back());
        stack.pop_back();
        if (part.nodes.empty()) continue;
        int size = static_cast<int>(part.nodes.size());
        int begin = part.end - size;
        // A part in pieces: each piece a part of its own.
        int id = g.part[part.nodes[0]];
        levels(g, part.nodes[0], reached, starts);
        if (static_cast<int>(reached.size()) < size) {
            clear_levels(g, reached);
            int end = part.end;
            for (int i : part.nodes) {
                if (g.part[i] != id) continue;  // in a piece already
                levels(g, i, reached, starts);
                Part piece{reached, end};
                end -= static_cast<int>(reached.size());
                int piece_id = next_id++;
                for (int j : reached) g.part[j] = piece_id;
                clear_levels(g, reached);
                stack.push_back(std::move(piece));
            }
            continue;
        }
        // A pseudo-peripheral root: from the far end of each structure, the
        // node of least degree, until the structure stops deepening.
        for (int search = 0; search < kPeripheralSearches && static_cast<std::size_t>(size) > kLeafSize; ++search) {
            int depth = static_cast<int>(starts.size()) - 1;
            int far = reached[starts[depth - 1]], least = degree_in_part(g, far);
            for (int k = starts[depth - 1] + 1; k < starts[depth]; ++k) {
                int d = degree_in_part(g, reached[k]);
                if (d < least) least = d, far = reached[k];
            }
            clear_levels(g, reached);
            levels(g, far, tried, tried_starts);
            if (tried_starts.size() <= starts.size()) {
                clear_levels(g, tried);
                for (std::size_t l = 0; l + 1 < starts.size(); ++l)
                    for (int k = starts[l]; k < starts[l + 1]; ++k) g.level[reached[k]] = static_cast<int>(l);
                break;
            }
            reached.swap(tried);
            starts.swap(tried_starts);
        }
        int depth = static_cast<int>(starts.size()) - 1;  // number of levels
        if (static_cast<std::size_t>(size) <= kLeafSize || depth < 3) {
            // The level structure's order, reversed (reverse Cuthill-McKee).
            for (int k = 0; k < size; ++k) order[begin + k] = reached[size - 1 - k];
            for (int i : reached) g.part[i] = -1;
            clear_levels(g, reached);
            continue;
        }
        // The middle level: the first whose end passes half the nodes, kept
        // clear of the first and the last level.
        int middle = 1;
        while (middle < depth - 2 && starts[middle + 1] < size / 2) ++middle;
        // The separator: the middle level's nodes with a neighbour beyond it;
        // the others join the near half.
        Part near{{}, 0}, beyond{{}, 0};
        std::vector<int> separator;
        int near_id = next_id++, beyond_id = next_id++;
        for (int k = 0; k < size; ++k) {
            int i = reached[k], l = g.level[i];
            if (l < middle) {
                near.nodes.push_back(i);
            } else if (l > middle) {
                beyond.nodes.push_back(i);
            } else {
                bool cuts = false;
                for (int p = outer[i]; p < outer[i + 1] && !cuts; ++p) cuts = g.level[inner[p]] == middle + 1 &&
                                                                                g.part[inner[p]] == g.part[i];
                (cuts ? separator : near.nodes).push_back(i);
            }
        }
        clear_levels(g, reached);
        int sep = static_cast<int>(separator.size());
        for (int k = 0; k < sep; ++k) order[part.end - sep + k] = separator[k], g.part[separator[k]] = -1;
        for (int i : near.nodes) g.part[i] = near_id;
        for (int i : beyond.nodes) g.part[i] = beyond_id;
        beyond.end = part.end - sep;
        near.end = beyond.end - static_cast<int>(beyond.nodes.size());
        stack.push_back(std::move(near));
        stack.push_back(std::move(beyond));
    }
    return order;
}

}  // namespace core
}  // namespace ductrix
