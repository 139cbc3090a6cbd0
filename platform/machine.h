#pragma once

// The described machine: what the tests and the player tell the platform layer about the computer it
// pretends to be (displays, GPU, sensor, identity, clock), and the failures they inject. The product never
// includes this header. Each area keeps its part in a header of its own under platform/machine/.
#include "platform/machine/apps.h"
#include "platform/machine/clock.h"
#include "platform/machine/colour.h"
#include "platform/machine/debugger.h"
#include "platform/machine/display.h"
#include "platform/machine/events.h"
#include "platform/machine/graphics.h"
#include "platform/machine/paths.h"
#include "platform/machine/system.h"
#include "platform/machine/tracing.h"
#include "platform/machine/ui.h"
