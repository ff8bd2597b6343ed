// Stages of the run sequence that are not built yet.  Each does nothing, so
// the run goes on to the next stage; a stage that is built moves out of here
// into a step file of its own.
#include "driver/steps.h"

namespace korvan {

void step_refine(RunData&) {}

}  // namespace korvan
