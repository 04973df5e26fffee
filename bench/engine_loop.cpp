// engine_loop.cpp - the engine's own speed, without Python: the limit the
// Python faces are measured against.
//
//   engine_loop CASES [--rounds N] [--paths P,...] [--solvers S,...] [--json FILE] [--values FILE]
//
// CASES is a case file of bench/cases.py. For every solver the same cases go
// through four paths, and each path's time per case is printed:
//   legacy     each case written through the Pipefns accessors, then the
//              Pipefns solver (the legacy iteration over the process-wide
//              data set, its working values published)
//   sound      core::solve per case (checked inputs, fallback, choke check)
//   batch/1    core::solve_batch over the column arrays on one thread
//   batch/2    the same on two threads (for reference)
// The rounds are interleaved (every solver and path once per round) and the
// median round is reported, so a slow spell of a shared machine hits every
// row alike. The sound and batch answers must agree bit for bit, and so
// must batch/1 and batch/2; a disagreement fails the run. --paths runs only
// the named paths (legacy, sound, batch1, batch2), --solvers only the named
// solvers (flow, pu, pd, diam, leng).
//
// Times are wall-clock. --json writes, for the Python benchmark, each path's
// median and best round (ns per case), its median process CPU time (for one
// thread, the time the path ran, whatever else shared the core) and the
// status counts; --values writes the batch answers (float64, solver after
// solver), so that it can check it solved the same cases to the same values.
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>
#include <vector>

#include "core/fields.h"
#include "core/line/batch.h"
#include "core/line/sound.h"
#include "pipefns.h"

using namespace ductrix::core;

namespace {

const char *const kSolverNames[kQuantityCount] = {"flow", "pu", "pd", "diam", "leng"};
const char *const kPathNames[] = {"legacy", "sound", "batch1", "batch2"};
const int kPathCount = 4;
const int kStatusCount = 5;

// The cases, column after column in the core's field order; a view of the
// first `rows` rows of columns `stride` values apart.
struct Cases {
    std::size_t rows = 0;
    std::size_t stride = 0;
    const double *data = nullptr;
    const double *column(int field) const { return data + field * stride; }
    Cases first(std::size_t n) const {
        Cases view = *this;
        view.rows = std::min(n, rows);
        return view;
    }
};

[[noreturn]] void fail(const std::string &message) {
    std::fprintf(stderr, "engine_loop: %s\n", message.c_str());
    std::exit(1);
}

Cases read_cases(const char *path, std::vector<double> &storage) {
    FILE *f = std::fopen(path, "rb");
    if (!f) fail(std::string("cannot open ") + path);
    char magic[8];
    std::uint64_t rows = 0, count = 0;
    if (std::fread(magic, 1, 8, f) != 8 || std::memcmp(magic, "DXCASES1", 8) != 0
        || std::fread(&rows, 8, 1, f) != 1 || std::fread(&count, 8, 1, f) != 1)
        fail(std::string(path) + " is not a case file");
    if (count != static_cast<std::uint64_t>(kFieldCount)) fail("the case file has the wrong number of columns");
    for (int field = 0; field < kFieldCount; ++field) {
        char name[17] = {0};
        if (std::fread(name, 1, 16, f) != 16 || std::strcmp(name, kFields[field].name) != 0)
            fail(std::string("column ") + std::to_string(field) + " is not " + kFields[field].name);
    }
    storage.resize(rows * count);
    if (std::fread(storage.data(), sizeof(double), storage.size(), f) != storage.size())
        fail("the case file is short");
    Cases cases;
    cases.rows = cases.stride = rows;
    cases.data = storage.data();
    std::fclose(f);
    return cases;
}

// The answers of one path for one solver.
struct Answers {
    std::vector<double> values;
    std::vector<std::int8_t> status;
    explicit Answers(std::size_t rows) : values(rows), status(rows) {}
};

typedef double (Pipefns::*LegacySolver)();
const LegacySolver kLegacySolvers[kQuantityCount] = {
    &Pipefns::Flowfn, &Pipefns::Pupfn, &Pipefns::Pdownfn, &Pipefns::Diamfn, &Pipefns::Lengfn};

// Each case through the accessors (engineering units, as a program of the
// legacy API writes them), then the solver; the answer is in stored units.
void run_legacy(const Cases &c, Quantity q, Answers &out) {
    Pipefns p;
    LegacySolver solver = kLegacySolvers[static_cast<int>(q)];
    const double *flow = c.column(kFlow), *pu = c.column(kPu), *pd = c.column(kPd),
                 *diam = c.column(kDiam), *leng = c.column(kLeng), *deltah = c.column(kDeltah),
                 *rough = c.column(kRough), *temp = c.column(kTemp), *eta = c.column(kEta),
                 *sg = c.column(kSg), *n2 = c.column(kN2), *co2 = c.column(kCo2),
                 *dragf = c.column(kDragf), *hhv = c.column(kHhv), *accuracy = c.column(kAccuracy);
    for (std::size_t i = 0; i < c.rows; ++i) {
        p.Flow(flow[i]);
        p.Pu(pu[i]);
        p.Pd(pd[i]);
        p.Diam(diam[i]);
        p.Leng(leng[i]);
        p.Deltah(deltah[i]);
        p.Rough(rough[i]);
        p.TempC(temp[i]);
        p.Eta(eta[i]);
        p.SG(sg[i]);
        p.N2(n2[i]);
        p.CO2(co2[i]);
        p.Dragf(dragf[i]);
        p.HHV(hhv[i]);
        p.accuracy(accuracy[i]);
        out.values[i] = (p.*solver)();
    }
}

void run_sound(const Cases &c, Quantity q, Answers &out) {
    const Options options;
    for (std::size_t i = 0; i < c.rows; ++i) {
        Inputs in;
        for (int f = 0; f < kFieldCount; ++f) in.value[f] = c.column(f)[i];
        Trace trace;
        Outcome o = solve(q, in, options, trace);
        out.values[i] = o.value;
        out.status[i] = static_cast<std::int8_t>(o.status);
    }
}

// The default methods (NX-19, AGA) for every row, as core::solve takes them
// with Options().
const std::int8_t kDefaultMethod = 0;

void run_batch(const Cases &c, Quantity q, Answers &out, int threads) {
    Batch b;
    b.quantity = q;
    b.z_method = CodeColumn{&kDefaultMethod, true};
    b.friction = CodeColumn{&kDefaultMethod, true};
    for (int f = 0; f < kFieldCount; ++f) b.columns[f] = Column{c.column(f), false};
    b.rows = c.rows;
    b.values = out.values.data();
    b.status = out.status.data();
    solve_batch(b, threads);
}

void run_path(int path, const Cases &c, Quantity q, Answers &out) {
    switch (path) {
    case 0: run_legacy(c, q, out); break;
    case 1: run_sound(c, q, out); break;
    case 2: run_batch(c, q, out, 1); break;
    default: run_batch(c, q, out, 2); break;
    }
}

// Marks the names of a comma-separated list in `selected` (indexed like
// `names`); fails on an unknown name.
void select(const std::string &list, const char *const *names, int count, bool *selected) {
    std::fill(selected, selected + count, false);
    std::size_t begin = 0;
    while (begin <= list.size()) {
        std::size_t end = std::min(list.find(',', begin), list.size());
        std::string name = list.substr(begin, end - begin);
        int i = 0;
        while (i < count && name != names[i]) ++i;
        if (i == count) {
            std::string known;
            for (int k = 0; k < count; ++k) known += std::string(k ? ", " : "") + names[k];
            fail("unknown name '" + name + "': choose from " + known);
        }
        selected[i] = true;
        begin = end + 1;
    }
}

double cpu_seconds() {
    timespec t;
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return t.tv_sec + t.tv_nsec * 1e-9;
}

bool same_bits(double a, double b) { return std::memcmp(&a, &b, sizeof a) == 0; }

void check_agree(const Answers &a, const Answers &b, const char *what, const char *solver) {
    for (std::size_t i = 0; i < a.values.size(); ++i)
        if (!same_bits(a.values[i], b.values[i]) || a.status[i] != b.status[i])
            fail(std::string(what) + " disagree for " + solver + " at row " + std::to_string(i));
}

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    std::size_t n = v.size();
    return n % 2 ? v[n / 2] : 0.5 * (v[n / 2 - 1] + v[n / 2]);
}

}  // namespace

int main(int argc, char **argv) {
    const char *usage =
        "usage: engine_loop CASES [--rounds N] [--paths P,...] [--solvers S,...] [--json FILE] [--values FILE]";
    const char *cases_path = nullptr, *json_path = nullptr, *values_path = nullptr;
    int rounds = 5;
    bool run[kPathCount] = {true, true, true, true};
    bool solver[kQuantityCount] = {true, true, true, true, true};
    for (int a = 1; a < argc; ++a) {
        std::string arg = argv[a];
        if (arg == "--rounds" && a + 1 < argc) rounds = std::max(1, std::atoi(argv[++a]));
        else if (arg == "--paths" && a + 1 < argc) select(argv[++a], kPathNames, kPathCount, run);
        else if (arg == "--solvers" && a + 1 < argc) select(argv[++a], kSolverNames, kQuantityCount, solver);
        else if (arg == "--json" && a + 1 < argc) json_path = argv[++a];
        else if (arg == "--values" && a + 1 < argc) values_path = argv[++a];
        else if (!cases_path && arg[0] != '-') cases_path = argv[a];
        else fail(usage);
    }
    if (!cases_path) fail(usage);
    if (values_path && (!run[2] || std::count(solver, solver + kQuantityCount, false)))
        fail("--values needs the batch1 path and every solver");
    std::vector<double> storage;
    Cases cases = read_cases(cases_path, storage);
    const std::size_t rows = cases.rows;

    // answers[q][path]: the latest round's answers, kept for the checks.
    std::vector<std::vector<Answers>> answers(kQuantityCount);
    for (int q = 0; q < kQuantityCount; ++q)
        for (int path = 0; path < kPathCount; ++path) answers[q].emplace_back(run[path] && solver[q] ? rows : 0);
    std::vector<double> ns[kQuantityCount][kPathCount], cpu_ns[kQuantityCount][kPathCount];

    // An untimed pass over the first rows brings in the code and starts a
    // thread once.
    for (int q = 0; q < kQuantityCount; ++q)
        for (int path = 0; path < kPathCount; ++path)
            if (run[path] && solver[q]) run_path(path, cases.first(8192), static_cast<Quantity>(q), answers[q][path]);
    for (int round = 0; round < rounds; ++round) {
        for (int q = 0; q < kQuantityCount; ++q) {
            for (int path = 0; path < kPathCount; ++path) {
                if (!run[path] || !solver[q]) continue;
                double cpu_start = cpu_seconds();
                auto start = std::chrono::steady_clock::now();
                run_path(path, cases, static_cast<Quantity>(q), answers[q][path]);
                auto stop = std::chrono::steady_clock::now();
                cpu_ns[q][path].push_back((cpu_seconds() - cpu_start) * 1e9 / rows);
                ns[q][path].push_back(std::chrono::duration<double, std::nano>(stop - start).count() / rows);
            }
        }
    }

    for (int q = 0; q < kQuantityCount; ++q) {
        if (!solver[q]) continue;
        if (run[1] && run[2]) check_agree(answers[q][1], answers[q][2], "sound and batch/1", kSolverNames[q]);
        if (run[2] && run[3]) check_agree(answers[q][2], answers[q][3], "batch/1 and batch/2", kSolverNames[q]);
    }

    // Medians (NaN for a path not run) and the status counts of the sound answers.
    double med[kQuantityCount][kPathCount];
    long counts[kQuantityCount][kStatusCount] = {};
    int counted = run[1] ? 1 : run[2] ? 2 : run[3] ? 3 : -1;
    for (int q = 0; q < kQuantityCount; ++q) {
        for (int path = 0; path < kPathCount; ++path)
            med[q][path] = run[path] && solver[q] ? median(ns[q][path]) : NAN;
        if (counted >= 0 && solver[q])
            for (std::int8_t s : answers[q][counted].status)
                if (s >= 0 && s < kStatusCount) ++counts[q][s];
    }

    std::printf("C++ loop over the engine: %zu cases, median of %d rounds, ns per case\n\n", rows, rounds);
    std::printf("%-7s %9s %9s %9s %9s %13s %13s %9s\n", "solver", "legacy", "sound", "batch/1", "batch/2",
                "sound/legacy", "batch1/batch2", "answered");
    std::printf("%-7s %9s %9s %9s %9s %13s %13s %9s\n", "-------", "---------", "---------", "---------",
                "---------", "-------------", "-------------", "---------");
    for (int q = 0; q < kQuantityCount; ++q) {
        if (!solver[q]) continue;
        std::printf("%-7s", kSolverNames[q]);
        for (int path = 0; path < kPathCount; ++path)
            if (run[path]) std::printf(" %9.1f", med[q][path]); else std::printf(" %9s", "-");
        double sound_legacy = med[q][1] / med[q][0], scaling = med[q][2] / med[q][3];
        if (std::isnan(sound_legacy)) std::printf(" %13s", "-"); else std::printf(" %13.2f", sound_legacy);
        if (std::isnan(scaling)) std::printf(" %13s", "-"); else std::printf(" %13.2f", scaling);
        if (counted >= 0) std::printf(" %7.1f %%\n", 100.0 * counts[q][0] / rows); else std::printf(" %9s\n", "-");
    }

    if (json_path) {
        FILE *f = std::fopen(json_path, "w");
        if (!f) fail(std::string("cannot write ") + json_path);
        std::fprintf(f, "{\"rows\": %zu, \"rounds\": %d, \"solvers\": {", rows, rounds);
        bool first = true;
        for (int q = 0; q < kQuantityCount; ++q) {
            if (!solver[q]) continue;
            std::fprintf(f, "%s\"%s\": {", first ? "" : ", ", kSolverNames[q]);
            first = false;
            for (int path = 0; path < kPathCount; ++path)
                if (run[path])
                    std::fprintf(f, "\"%s\": %.3f, \"%s_best\": %.3f, \"%s_cpu\": %.3f, ", kPathNames[path],
                                 med[q][path], kPathNames[path],
                                 *std::min_element(ns[q][path].begin(), ns[q][path].end()), kPathNames[path],
                                 median(cpu_ns[q][path]));
            std::fprintf(f, "\"status\": [");
            for (int s = 0; s < kStatusCount; ++s) std::fprintf(f, "%s%ld", s ? ", " : "", counts[q][s]);
            std::fprintf(f, "]}");
        }
        std::fprintf(f, "}}\n");
        std::fclose(f);
    }
    if (values_path) {
        FILE *f = std::fopen(values_path, "wb");
        if (!f) fail(std::string("cannot write ") + values_path);
        for (int q = 0; q < kQuantityCount; ++q)
            std::fwrite(answers[q][2].values.data(), sizeof(double), rows, f);
        std::fclose(f);
    }
    return 0;
}
