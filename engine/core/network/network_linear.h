// network_linear.h - the linear algebra of the network solver's Newton
// steps: the Jacobian in compressed columns with its pattern fixed for a
// solve, its LU factorization (networks with devices), the LDL^T
// factorization of its symmetric part in a mesh-suited order (networks of
// pipes alone), and the solves on them: refinement against the whole
// Jacobian, and BiCGSTAB preconditioned by a kept factorization.
#ifndef DUCTRIX_CORE_NETWORK_LINEAR_H
#define DUCTRIX_CORE_NETWORK_LINEAR_H

#include <algorithm>
#include <cmath>
#include <memory>
#include <vector>

#include <Eigen/IterativeLinearSolvers>
#include <Eigen/SparseCholesky>
#include <Eigen/SparseCore>
#include <Eigen/SparseLU>

#include "network/nested_dissection.h"

namespace ductrix {
namespace core {
namespace network_linear {

// Sweeps of the refinement of a symmetric step.
const int kRefinementSweeps = 20;
// A refinement that stops gaining below this share still gives the step.
const double kRefinementEnough = 1e-4;
// Iterations of a Krylov solve on a kept factorization before a fresh one
// (each costs two solves by the factorization).
const int kKrylovIterations = 8;

// The ordering of the symmetric factorization: approximate minimum degree
// below this many unknowns, where it finds as good an order sooner, nested
// dissection (nested_dissection.h) from it up, where its factor takes a
// tenth less time and memory on meshes.
const Eigen::Index kNestedDissectionFrom = 20000;

// The most entries of L whose storage a thread keeps between solves of one
// pattern (about 50 MB; a mesh of 100,000 nodes takes half of it).
const Eigen::Index kKeptFactorEntries = Eigen::Index(1) << 22;

// As Eigen's sparse Cholesky factorization takes an ordering:
// `perm.indices()[k]` is the column eliminated k-th.
struct MeshOrdering {
    template <typename MatrixType>
    void operator()(const MatrixType &pattern, Eigen::PermutationMatrix<Eigen::Dynamic, Eigen::Dynamic, int> &perm) {
        if (pattern.cols() < kNestedDissectionFrom) {
            Eigen::AMDOrdering<int>()(pattern, perm);
            return;
        }
        Eigen::SparseMatrix<double> compressed = pattern;
        compressed.makeCompressed();
        std::vector<int> order = nested_dissection_order(static_cast<int>(compressed.cols()),
                                                         compressed.outerIndexPtr(), compressed.innerIndexPtr());
        perm.indices() = Eigen::Map<const Eigen::VectorXi>(order.data(), static_cast<Eigen::Index>(order.size()));
    }
};

// LDL^T of the symmetric part S = (J + J^T) / 2 of a matrix J whose
// pattern is fixed: the elimination order (MeshOrdering) and S's upper
// triangle in that order are worked out once, and each factorization
// writes S's values straight into that triangle, without building S, its
// transpose or a permuted copy of it again.
class SymmetricFactor {
public:
    typedef Eigen::PermutationMatrix<Eigen::Dynamic, Eigen::Dynamic, int> Order;
    typedef Eigen::SimplicialLDLT<Eigen::SparseMatrix<double>, Eigen::Upper, Eigen::NaturalOrdering<int>> Ldlt;

    SymmetricFactor() : ldlt_(new Ldlt) {}
    SymmetricFactor(const SymmetricFactor &) = delete;
    SymmetricFactor &operator=(const SymmetricFactor &) = delete;

    // Hands its factor's storage, analysed for the kept pattern, back to
    // the thread's analysis (see Analysis).
    ~SymmetricFactor() {
        Analysis &kept = last_analysis();
        if (generation_ == 0 || generation_ != kept.generation || kept.factor) return;
        if (factor_entries_ > 0 && factor_entries_ <= kKeptFactorEntries) kept.factor = std::move(ldlt_);
    }

    // The order and the permuted pattern of J's symmetric part (J
    // compressed), taken from the thread's last analysis where J's pattern
    // is the one that analysis was made for.
    void analyse(const Eigen::SparseMatrix<double> &matrix) {
        Analysis &kept = last_analysis();
        if (kept.analyses(matrix)) {
            eliminated_ = kept.eliminated;
            position_ = kept.position;
            permuted_ = kept.permuted;
            forward_ = kept.forward;
            backward_ = kept.backward;
        } else {
            analyse_afresh(matrix);
            kept.outer.assign(matrix.outerIndexPtr(), matrix.outerIndexPtr() + matrix.cols() + 1);
            kept.inner.assign(matrix.innerIndexPtr(), matrix.innerIndexPtr() + matrix.nonZeros());
            kept.eliminated = eliminated_;
            kept.position = position_;
            kept.permuted = permuted_;
            kept.forward = forward_;
            kept.backward = backward_;
            kept.factor.reset();
            ++kept.generation;
        }
        generation_ = kept.generation;
        if (kept.factor) {
            ldlt_ = std::move(kept.factor);
        } else {
            ldlt_.reset(new Ldlt);
            ldlt_->analyzePattern(permuted_);
        }
    }

    // The factorization of J's symmetric part; false where it fails.
    bool factorize(const Eigen::SparseMatrix<double> &matrix) {
        const double *values = matrix.valuePtr();
        double *into = permuted_.valuePtr();
        for (std::size_t t = 0; t < forward_.size(); ++t)
            into[t] = 0.5 * ((forward_[t] >= 0 ? values[forward_[t]] : 0.0)
                             + (backward_[t] >= 0 ? values[backward_[t]] : 0.0));
        ldlt_->factorize(permuted_);
        factor_entries_ = ldlt_->matrixL().nestedExpression().nonZeros();
        if (ldlt_->info() != Eigen::Success) return false;
        inverse_d_ = ldlt_->vectorD().cwiseInverse();
        return true;
    }

    // S^-1 b, in the matrix's own order: b in elimination order, solved by
    // L, D and L^T in place (the arithmetic of Eigen's own solve, step by
    // step, without its temporaries), and put back in the matrix's order.
    Eigen::VectorXd solve(const Eigen::VectorXd &b) const {
        const auto &factor = ldlt_->matrixL().nestedExpression();
        if (ldlt_->info() != Eigen::Success || !factor.isCompressed()) {
            Eigen::VectorXd x = position_ * b;
            x = ldlt_->solve(x);
            return eliminated_ * x;
        }
        const Eigen::Index size = b.size();
        const int *at = eliminated_.indices().data();
        work_.resize(size);
        double *x = work_.data();
        for (Eigen::Index k = 0; k < size; ++k) x[k] = b[at[k]];
        const int *outer = factor.outerIndexPtr(), *inner = factor.innerIndexPtr();
        const double *value = factor.valuePtr(), *inverse_d = inverse_d_.data();
        // L y = x, L unit lower, column by column (its strict lower part
        // stored, each column's rows in order).
        for (Eigen::Index i = 0; i < size; ++i) {
            double t = x[i];
            if (t == 0.0) continue;
            int p = outer[i], end = outer[i + 1];
            while (p < end && inner[p] <= i) ++p;
            for (; p < end; ++p) x[inner[p]] -= t * value[p];
        }
        // D^-1, as the product by the inverses.
        for (Eigen::Index i = 0; i < size; ++i) x[i] = inverse_d[i] * x[i];
        // L^T z = y, row by row of L^T (the columns of L) from the last.
        for (Eigen::Index i = size - 1; i >= 0; --i) {
            double t = x[i];
            int p = outer[i], end = outer[i + 1];
            while (p < end && inner[p] <= i) ++p;
            for (; p < end; ++p) t -= value[p] * x[inner[p]];
            x[i] = t;
        }
        Eigen::VectorXd out(size);
        const int *when = position_.indices().data();
        for (Eigen::Index j = 0; j < size; ++j) out[j] = x[when[j]];
        return out;
    }

private:
    // An analysis and the pattern (J's compressed columns) it was made for.
    // Each thread keeps its last: the solves of one network (again, from a
    // warm start, or with other demands through with_nodes) share the
    // Jacobian's pattern, and its ordering and triangle are a tenth of a
    // solve of 10,000 nodes. The factorization itself is not kept.
    // With it, while no solve uses it, the last factor analysed for it:
    // its elimination tree and the storage of L, whose fresh pages (2.5 MB
    // at 10,000 nodes) cost a solve more than its analysis, up to
    // kKeptFactorEntries entries of L. `generation` tells the analyses apart.
    struct Analysis {
        std::vector<int> outer, inner;
        Order eliminated, position;
        Eigen::SparseMatrix<double> permuted;
        std::vector<int> forward, backward;
        std::unique_ptr<Ldlt> factor;
        long generation = 0;

        bool analyses(const Eigen::SparseMatrix<double> &matrix) const {
            std::size_t cols = static_cast<std::size_t>(matrix.cols());
            std::size_t entries = static_cast<std::size_t>(matrix.nonZeros());
            return matrix.isCompressed() && matrix.rows() == matrix.cols() && outer.size() == cols + 1
                   && inner.size() == entries && std::equal(outer.begin(), outer.end(), matrix.outerIndexPtr())
                   && std::equal(inner.begin(), inner.end(), matrix.innerIndexPtr());
        }
    };

    static Analysis &last_analysis() {
        static thread_local Analysis kept;
        return kept;
    }

    void analyse_afresh(const Eigen::SparseMatrix<double> &matrix) {
        Eigen::SparseMatrix<double> symmetric = matrix + Eigen::SparseMatrix<double>(matrix.transpose());
        Eigen::SparseMatrix<double> pattern;
        pattern = symmetric.selfadjointView<Eigen::Lower>();
        MeshOrdering()(pattern, eliminated_);
        position_ = eliminated_.inverse();
        permuted_.resize(symmetric.rows(), symmetric.cols());
        permuted_.selfadjointView<Eigen::Upper>() = symmetric.selfadjointView<Eigen::Lower>().twistedBy(position_);
        permuted_.makeCompressed();
        // Each entry of the permuted triangle: the slots of J's (i, j) and
        // (j, i), -1 where J has none.
        const int *outer = permuted_.outerIndexPtr(), *inner = permuted_.innerIndexPtr();
        const int *at = eliminated_.indices().data();
        forward_.assign(static_cast<std::size_t>(permuted_.nonZeros()), -1);
        backward_.assign(forward_.size(), -1);
        for (Eigen::Index c = 0; c < permuted_.cols(); ++c)
            for (int t = outer[c]; t < outer[c + 1]; ++t) {
                int i = at[inner[t]], j = at[c];
                forward_[t] = slot(matrix, i, j);
                backward_[t] = slot(matrix, j, i);
            }
    }

    static int slot(const Eigen::SparseMatrix<double> &matrix, int row, int col) {
        const int *inner = matrix.innerIndexPtr(), *outer = matrix.outerIndexPtr();
        const int *found = std::lower_bound(inner + outer[col], inner + outer[col + 1], row);
        return found != inner + outer[col + 1] && *found == row ? static_cast<int>(found - inner) : -1;
    }

    Order eliminated_;  // indices()[k]: the column eliminated k-th
    Order position_;    // indices()[i]: when column i is eliminated
    Eigen::SparseMatrix<double> permuted_;  // upper triangle of S in elimination order
    std::vector<int> forward_, backward_;
    Eigen::VectorXd inverse_d_;     // 1 / D of the factorization
    mutable Eigen::VectorXd work_;  // a solve's vector in elimination order
    std::unique_ptr<Ldlt> ldlt_;
    long generation_ = 0;  // of the analysis it was made with (0: none)
    Eigen::Index factor_entries_ = 0;  // of L, once factorized
};

// A kept factorization as the preconditioner of a Krylov solve (Eigen's
// preconditioner interface; the factorization is set, not computed).
struct FactorPreconditioner {
    const SymmetricFactor *factor = nullptr;
    template <typename MatrixType>
    FactorPreconditioner &analyzePattern(const MatrixType &) { return *this; }
    template <typename MatrixType>
    FactorPreconditioner &factorize(const MatrixType &) { return *this; }
    template <typename MatrixType>
    FactorPreconditioner &compute(const MatrixType &) { return *this; }
    Eigen::VectorXd solve(const Eigen::VectorXd &b) const { return factor->solve(b); }
    Eigen::ComputationInfo info() const { return Eigen::Success; }
};

// The Jacobian in compressed columns, its pattern fixed for the whole solve
// (every evaluation emits the same entries in the same order, zeros
// included), its LU factorization analysed once, and each entry's slot.
struct Jacobian {
    Eigen::SparseMatrix<double> matrix;
    std::vector<int> slot;  // position in matrix.valuePtr() of each emitted entry
    Eigen::SparseLU<Eigen::SparseMatrix<double>, Eigen::COLAMDOrdering<int>> lu;
    bool analysed = false;

    // The matrix of an evaluation's entries, each divided by `divisor` of its
    // column where one is given. The first evaluation builds the pattern and
    // the position of each entry in it; later ones refill the values in place.
    void fill(const std::vector<Eigen::Triplet<double>> &entries, std::size_t size,
              const std::vector<double> *divisor) {
        if (!analysed) {
            matrix.resize(static_cast<long>(size), static_cast<long>(size));
            matrix.setFromTriplets(entries.begin(), entries.end());
            matrix.makeCompressed();
            slot.resize(entries.size());
            const int *inner = matrix.innerIndexPtr(), *outer = matrix.outerIndexPtr();
            for (std::size_t i = 0; i < entries.size(); ++i) {
                int begin = outer[entries[i].col()], end = outer[entries[i].col() + 1];
                slot[i] = static_cast<int>(std::lower_bound(inner + begin, inner + end, entries[i].row()) - inner);
            }
        }
        double *values = matrix.valuePtr();
        std::fill(values, values + matrix.nonZeros(), 0.0);
        for (std::size_t i = 0; i < entries.size(); ++i)
            values[slot[i]] += divisor ? entries[i].value() / (*divisor)[entries[i].col()] : entries[i].value();
    }

    // Forgets the pattern (and with it both factorizations): the next
    // evaluation's entries make a new one.
    void reset() {
        analysed = factored = fresh = false;
    }

    // The matrix of an evaluation's entries (each divided by `divisor` of
    // its column where given); false when the factorization fails.
    bool factorize(const std::vector<Eigen::Triplet<double>> &entries, std::size_t size,
                   const std::vector<double> *divisor = nullptr) {
        fill(entries, size, divisor);
        if (!analysed) {
            lu.analyzePattern(matrix);
            analysed = true;
        }
        lu.factorize(matrix);
        return lu.info() == Eigen::Success;
    }

    // A network of pipes alone: its Jacobian in the squares of the free
    // pressures is a weighted graph Laplacian, symmetric but for the small
    // terms of Z and the elevation term's mean pressure. Its symmetric part
    // is factorized by LDL^T, several times cheaper than LU.
    SymmetricFactor ldlt;
    bool factored = false;  // ldlt holds a factorization
    bool fresh = false;     // of the present matrix's symmetric part (else of an earlier matrix)

    // With `reuse`, the matrix takes the new values but the factorization
    // of an earlier one is kept: near the answer, where the Jacobian hardly
    // changes, it still serves the solve below as its preconditioner.
    bool factorize_symmetric(const std::vector<Eigen::Triplet<double>> &entries, std::size_t size,
                             const std::vector<double> &twice_pressure, bool reuse) {
        fill(entries, size, &twice_pressure);
        if (reuse && factored) {
            fresh = false;
            return true;
        }
        if (!analysed) {
            ldlt.analyse(matrix);
            analysed = true;
        }
        factored = fresh = ldlt.factorize(matrix);
        return factored;
    }

    // The Newton step J dx = r to the tolerance a step needs: `share` of the
    // right-hand side or `enough`, a residual that no longer matters.
    // `settled`: that tolerance was reached. On a fresh factorization the
    // refinement, and where the Jacobian is too far from symmetric for it
    // (steep hills), BiCGSTAB on the same factorization.
    Eigen::VectorXd solve_step(const Eigen::VectorXd &rhs, double share, double enough, bool &settled) {
        double target = std::max(share * rhs.norm(), enough);
        if (!fresh) return krylov_solve(rhs, target, settled);
        Eigen::VectorXd dx = refined_solve(rhs, target, settled);
        return settled ? dx : krylov_solve(rhs, target, settled);
    }

    // With the present matrix's symmetric part factorized: its solution
    // refined against the whole Jacobian (dx += S^-1 (r - J dx)), which the
    // small asymmetry lets converge in a few sweeps. A refinement that stops
    // gaining has reached the rounding of the factorization, which still
    // makes a good Newton step, or does not converge at all.
    Eigen::VectorXd refined_solve(const Eigen::VectorXd &rhs, double target, bool &settled) {
        Eigen::VectorXd dx = ldlt.solve(rhs);
        double last = HUGE_VAL;
        settled = false;
        for (int sweep = 0; sweep < kRefinementSweeps; ++sweep) {
            Eigen::VectorXd left = rhs - matrix * dx;
            double size = left.norm();
            settled = !(size > target);
            if (settled) break;
            if (!(size < last / 2)) {
                settled = size <= kRefinementEnough * rhs.norm();
                break;
            }
            last = size;
            dx += ldlt.solve(left);
        }
        return dx;
    }

    // BiCGSTAB on the whole Jacobian, preconditioned by the factorization
    // (an earlier matrix's, or this one's symmetric part), a few iterations
    // at most (beyond them a fresh factorization, or LU, is cheaper);
    // settled only where the true residual meets the target.
    Eigen::VectorXd krylov_solve(const Eigen::VectorXd &rhs, double target, bool &settled) {
        Eigen::BiCGSTAB<Eigen::SparseMatrix<double>, FactorPreconditioner> krylov;
        krylov.compute(matrix);
        krylov.preconditioner().factor = &ldlt;
        krylov.setTolerance(target / rhs.norm());
        krylov.setMaxIterations(kKrylovIterations);
        Eigen::VectorXd dx = krylov.solve(rhs);
        settled = dx.allFinite() && !((rhs - matrix * dx).norm() > target);
        return dx;
    }
};

}  // namespace network_linear
}  // namespace core
}  // namespace ductrix

#endif
