// thermal_line.h - a single line with temperature: the case's flow, end
// pressures and outlet temperature from the steady (p, T) march of
// flow/thermal_march.h, when Options::thermal asks for it.
//
// The case's temperature is the inlet's; the ground is at Options::soil_temp
// (the case's temperature when NaN), the exchange through Options::u on the
// inner diameter's surface; the kinetic term is kept. The unknowns:
//   pd    the march's outlet from pu
//   flow  the flow whose march from pu ends at pd (flow_for_pressures)
//   pu    the inlet pressure whose march ends at pd (inlet_pressure_for_outlet)
//   diam, leng   the diameter or length whose march ends at pd: Brent's
//         method on the march, bracketed around the isothermal line's
//         answer (end pressures that cannot drive the gas are refused as the
//         isothermal line refuses them)
// NX-19, AGA8 GROSS and the ideal gas know no heat capacity: they need
// Options::cp, and are refused without it (Cause::thermal_no_cp).
#ifndef DUCTRIX_CORE_THERMAL_LINE_H
#define DUCTRIX_CORE_THERMAL_LINE_H

#include <vector>

#include "case.h"
#include "flow/thermal_march.h"
#include "line/sound.h"

namespace ductrix {
namespace core {

// Inputs: the options. Outputs: ok, or bad_input naming the first thermal
// option out of range (u finite and >= 0, soil_temp finite above 0 K, cp
// finite above 0 when given), a method that needs cp without one, or cp
// given to a method with its own enthalpy (DETAIL, GERG-2008), which would
// not read it.
Outcome check_thermal_options(const Options &o);

// The ground exchange of the case's march (soil_temp resolved to the
// case's temperature when the options give none).
ThermalPipe thermal_pipe(const Case &c, const Options &o);

// Inputs: the unknown, the case in stored units (valid inputs), options with
// thermal on (a composed gas attached for DETAIL and GERG-2008); profile
// (optional) receives the march of the answer (km 0 to the outlet).
// Outputs: the answer in stored units with temp_out, the march's outlet
// temperature (K), or the refusal.
Outcome solve_thermal(Quantity q, const Case &c, const Options &o, std::vector<MarchPoint> *profile = nullptr);

}  // namespace core
}  // namespace ductrix

#endif
