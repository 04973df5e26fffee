// nested_dissection.h - a fill-reducing ordering of a sparse symmetric
// matrix by nested dissection, for the factorizations of meshed networks.
//
// The graph of the matrix is cut in two by a separator, the nodes of the
// middle level of a breadth-first level structure rooted at a
// pseudo-peripheral node; the two halves are ordered first, each dissected in
// the same way, and the separator last. On a grid of n nodes the factor then
// holds about n log n entries, where a minimum degree ordering leaves more
// and takes longer to find at a hundred thousand nodes and beyond. Parts of
// a few nodes are not cut further: they keep the order of their level
// structure.
#ifndef DUCTRIX_CORE_NESTED_DISSECTION_H
#define DUCTRIX_CORE_NESTED_DISSECTION_H

#include <vector>

namespace ductrix {
namespace core {

// Inputs: the pattern of a square matrix in compressed columns (n columns,
// `outer` of n + 1 offsets into `inner`'s row indices), symmetric; its
// diagonal is ignored.
// Outputs: the elimination order, a permutation of 0..n-1: order[k] is the
// column eliminated k-th.
std::vector<int> nested_dissection_order(int n, const int *outer, const int *inner);

}  // namespace core
}  // namespace ductrix

#endif
