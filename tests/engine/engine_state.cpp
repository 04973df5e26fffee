// engine_state.cpp - snapshot and restore of the engine's process-wide values.
#include "engine_state.h"

#include <unistd.h>

#include <cstdio>
#include <iostream>

#include "working_values.h"

// Keeps a table from names to the addresses of the engine's process-wide doubles, which capture
// and restore both walk, so a double added there is covered by both; the three integers are copied
// by hand. One capture made during static initialisation is the baseline that tests return to.
// Separately, StdoutCapture points descriptor 1 at a temporary file and hands back what was
// written.
typedef Pipefns P;

const std::map<std::string, double *> &engine_doubles() {
    // Built on the first call, so the table is ready when load_time below captures during static
    // initialisation.
    static const std::map<std::string, double *> all = {
        {"_accuracy", &P::_accuracy}, {"_Flow", &P::_Flow}, {"_HHV", &P::_HHV},
        {"_Pu", &P::_Pu}, {"_Pd", &P::_Pd}, {"_Diam", &P::_Diam}, {"_Leng", &P::_Leng},
        {"_Deltah", &P::_Deltah}, {"_Rough", &P::_Rough}, {"_Tabs", &P::_Tabs},
        {"_Eta", &P::_Eta}, {"_SG", &P::_SG}, {"_N2", &P::_N2}, {"_CO2", &P::_CO2},
        {"_Dragf", &P::_Dragf}, {"_Z", &P::_Z}, {"myglobal", &myglobal},
        {"ftsplo", &ftsplo}, {"ftspln", &ftspln}, {"ft", &ft}, {"ffc", &ffc}, {"nre", &nre},
        {"nrefvalue", &nrefvalue}, {"pav", &pav}, {"a6dke", &a6dke}, {"ftrpl", &ftrpl},
        {"nrecrit", &nrecrit}, {"pupu", &pupu}, {"pfX", &pfX}, {"pfX1", &pfX1},
        {"pfY", &pfY}, {"pfY1", &pfY1},
    };
    return all;
}

const std::vector<std::string> &working_value_names() {
    static const std::vector<std::string> names = {
        "ftsplo", "ftspln", "ft", "ffc", "nre", "nrefvalue", "pav", "a6dke",
        "ftrpl", "nrecrit", "pupu", "pfX", "pfX1", "pfY", "pfY1"};
    return names;
}

EngineState EngineState::capture() {
    EngineState s;
    for (const auto &entry : engine_doubles()) s.doubles[entry.first] = *entry.second;
    s.i = P::i;
    s.j = P::j;
    s.k = P::k;
    return s;
}

void EngineState::restore() const {
    for (const auto &entry : engine_doubles()) *entry.second = doubles.at(entry.first);
    P::i = i;
    P::j = j;
    P::k = k;
}

// Captured during static initialisation of the test program: the engine's
// values are constant-initialised, so they already hold their defaults.
static const EngineState load_time = EngineState::capture();

const EngineState &load_time_state() { return load_time; }

StdoutCapture::StdoutCapture() : file_(std::tmpfile()), saved_fd_(-1) {
    // Both buffers are flushed before the switch, or text printed earlier would land in the file.
    std::cout.flush();
    std::fflush(stdout);
    if (file_ == nullptr) return;
    saved_fd_ = dup(1);
    dup2(fileno(file_), 1);
}

// text() sets saved_fd_ to -1, so this puts descriptor 1 back only if text() was not called
// before.
StdoutCapture::~StdoutCapture() {
    if (saved_fd_ >= 0) text();
}

std::string StdoutCapture::text() {
    std::string out;
    if (file_ == nullptr) return out;
    // Flushing must come before descriptor 1 is switched back, or output still buffered would miss
    // the file.
    std::cout.flush();
    std::fflush(stdout);
    dup2(saved_fd_, 1);
    close(saved_fd_);
    saved_fd_ = -1;
    std::rewind(file_);
    char buf[4096];
    size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, file_)) > 0) out.append(buf, n);
    std::fclose(file_);
    file_ = nullptr;
    return out;
}
