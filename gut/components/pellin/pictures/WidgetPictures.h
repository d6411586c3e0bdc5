#pragma once

#include "pellin/peg/PegBitmap.h"

// The pictures of the panel's widgets, in the four grey levels. Their pixels
// are filled from the colour variables when the library loads.
extern PegBitmap tinyCheckBoxOffBitmap;
extern PegBitmap tinyCheckBoxOnBitmap;
extern PegBitmap tinyCheckBoxOffInvertBitmap;
extern PegBitmap tinyCheckBoxOnInvertBitmap;
extern PegBitmap tinyCheckBoxOffDisabledBitmap;
extern PegBitmap tinyCheckBoxOnDisabledBitmap;
extern PegBitmap scrollArrowsBitmap;
extern PegBitmap scrollArrowsInvertBitmap;
extern PegBitmap scrollArrowsSelectedBitmap;
extern PegBitmap scrollArrowsSelInvertBitmap;
extern PegBitmap arrowLeftBitmap;
extern PegBitmap arrowRightBitmap;
extern PegBitmap arrowLeftInvertBitmap;
extern PegBitmap arrowRightInvertBitmap;
extern PegBitmap arrowLeftSelectedBitmap;
extern PegBitmap arrowRightSelectedBitmap;
extern PegBitmap arrowLeftSelInvertBitmap;
extern PegBitmap arrowRightSelInvertBitmap;
extern PegBitmap gbethernetswitchBitmap;
