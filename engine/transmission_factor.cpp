// transmission_factor.cpp - Reynolds number, rough- and smooth-pipe laws.
#include "transmission_factor.h"

#include <cmath>

#include "pipefns.h"
#include "working_values.h"

// Inputs: fx (previous smooth-pipe value), nre (Reynolds number).
// Outputs: one step of the smooth-pipe law, 4 log10(nre / (1.413 fx)) with
// 4 log10 written as _a0 ln. Reads and writes no shared state.
double Pipefns::ftspl(double fx, double nre) {
    return _a0 * std::log(nre / (_a1 * fx));
}

namespace ductrix {

PipeTerms pipe_terms(double diam) {
    PipeTerms t;
    t.nrefvalue = _a2 / Pipefns::_Eta * Pipefns::_SG / diam;
    t.a6dke = diam * _a6 / Pipefns::_Rough;
    t.ftrpl = _a0 * std::log(t.a6dke);
    t.nrecrit = std::pow(t.a6dke, 1 / Pipefns::_Dragf) * _a1 * t.ftrpl;
    return t;
}

SmoothPipe smooth_pipe(double start, double nre, double tolerance, int max_steps) {
    Pipefns law;
    SmoothPipe s{start, start, 0};
    do {
        s.previous = s.latest;
        s.latest = law.ftspl(s.previous, nre);
        ++s.steps;
    } while (std::fabs(s.latest - s.previous) > tolerance && s.steps < max_steps);
    return s;
}

TransmissionFactor transmission_factor(double diam, double flow, const TransmissionRule &rule) {
    TransmissionFactor tf;
    tf.pipe = pipe_terms(diam);
    tf.nre = tf.pipe.nrefvalue * flow;
    if (rule.clamp_reynolds && tf.nre < kMinReynolds) tf.nre = kMinReynolds;
    tf.fully_turbulent = tf.nre >= tf.pipe.nrecrit;
    if (tf.fully_turbulent) {
        tf.smooth = SmoothPipe{0, 0, 0};
        tf.ft = tf.pipe.ftrpl;
        tf.ffc = 1;
    } else {
        tf.smooth = smooth_pipe(rule.start, tf.nre, rule.tolerance, rule.max_steps);
        tf.ft = tf.smooth.latest;
        tf.ffc = Pipefns::_Dragf;
    }
    return tf;
}

void publish_transmission_factor(const TransmissionFactor &tf) {
    nrefvalue = tf.pipe.nrefvalue;
    nre = tf.nre;
    a6dke = tf.pipe.a6dke;
    ftrpl = tf.pipe.ftrpl;
    nrecrit = tf.pipe.nrecrit;
    ft = tf.ft;
    ffc = tf.ffc;
    if (!tf.fully_turbulent) {
        ftsplo = tf.smooth.previous;
        ftspln = tf.smooth.latest;
    }
}

}  // namespace ductrix
