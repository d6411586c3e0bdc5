#pragma once

#include "lightinglayer/lumadex/resources/lumadex_curve.h"

namespace Lumadex {

// The built-in shapes: each a new curve the caller owns, in the default
// zone set. Fades use the first nine, conversion the linear one, effects
// the rest.
Curve* _CreateStartCurve();
Curve* _CreateLinearCurve();
Curve* _CreateEndCurve();
Curve* _CreateOverCurve();
Curve* _CreateUnderCurve();
Curve* _CreateDampedCurve();
Curve* _CreateBrakeCurve();
Curve* _CreateSpeedupCurve();
Curve* _CreateShakeCurve();
Curve* _CreateSineCurve();
Curve* _CreateTangentCurve();
Curve* _CreateStepCurve();
Curve* _CreateSawToothCurve();
Curve* _CreateRampCurve();
Curve* _CreateInvRampCurve();
Curve* _CreateMarkOnCurve();
Curve* _CreateMarkOffCurve();
Curve* _CreateSpiralCurve();
Curve* _CreateRand1Curve();
Curve* _CreateRand2Curve();
Curve* _CreateRand3Curve();

// A generator of a built-in shape, as the schemas' tables name them.
using CurveGenerator = Curve* (*)();

} // namespace Lumadex
